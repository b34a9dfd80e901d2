# Sourced by the player's window tests: what each of them needs before its
# first step.
#   require_tools TOOL...  skips the test (status 77) when one is missing
#   open_workspace NAME    $work, a folder of the test's own, removed when
#                          the test passes (PIXITONE_KEEP_TEST_FILES keeps
#                          it); at exit the player ($player_pid) and Xvfb
#                          are ended whatever happened
#   fail MESSAGE           says it, with the last $fail_log_lines (30) lines
#                          of each log in the workspace, and ends the test
#   start_xvfb             an Xvfb display of the test's own (one it picks
#                          itself unless PIXITONE_TEST_DISPLAY names one),
#                          exported as DISPLAY

require_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: $tool is not installed (scripts/setup.sh installs what the tests use)"
      exit 77
    fi
  done
}

xvfb_pid=""
player_pid=""
open_workspace() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/pixitone-$1.XXXXXX")
  trap close_workspace EXIT
}
close_workspace() {
  local status=$?
  [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  if [ "$status" -eq 0 ] && [ -z "${PIXITONE_KEEP_TEST_FILES:-}" ]; then rm -rf "$work"; else echo "files kept in $work"; fi
}

fail() {
  echo "FAIL: $*"
  local log
  for log in "$work"/*.out "$work"/*.err; do
    [ -f "$log" ] && { echo "--- $log"; tail -n "${fail_log_lines:-30}" "$log"; }
  done
  exit 1
}

start_xvfb() {
  if [ -n "${PIXITONE_TEST_DISPLAY:-}" ]; then
    echo "$PIXITONE_TEST_DISPLAY" >"$work/display"
    Xvfb ":$PIXITONE_TEST_DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.err" 2>&1 &
    sleep 1
  else
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.err" 2>&1 &
  fi
  xvfb_pid=$!
  local _
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -n 1 "$work/display")"
}
