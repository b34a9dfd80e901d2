#!/usr/bin/env bash
# The player started in a window under Xvfb with sound to SDL's dummy
# driver (what a machine without a sound card has), one row per case:
#   - the default device buffer and an odd one from the settings file (no
#     power of two, which SDL rounds up to one, larger than 256): the
#     player plays, quits cleanly, and (in the sanitizer build, where this
#     test also runs) SDL writes nothing outside its buffers; the dummy
#     device keeps the console's frame rate;
#   - --stats to a full device: the failed write is said with the file and
#     the reason, the player plays on, the session is kept, and the exit
#     status says that the log is incomplete;
#   - --stats where no file can be made: refused before a window opens.
# Usage: player_start_test.sh PIXITONE
set -euo pipefail

pixitone=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

. "$(dirname "$0")/xvfb_test_kit.sh"
require_tools Xvfb xdotool timeout
open_workspace start
pass() { echo "| $1 | $2 |"; }

# Waits up to 60 s for a pattern (extended regex) in a file.
wait_for() {
  for _ in $(seq 600); do
    grep -qE -- "$1" "$2" 2>/dev/null && return 0
    kill -0 "$player_pid" 2>/dev/null || {
      no_report "$current"
      fail "the player ended before \"$1\" was in $2"
    }
    sleep 0.1
  done
  fail "no \"$1\" in $2"
}

start_xvfb

cd "$work"
mkdir -p state out
export XDG_STATE_HOME="$work/state" SDL_AUDIODRIVER=dummy
unset PIXITONE_PLAYER_STATS

# A sanitizer's report, or none.
no_report() { # NAME
  ! grep -qE 'AddressSanitizer|runtime error:|LeakSanitizer' "$work/$1.err" ||
    fail "$1: $(grep -m1 -E 'AddressSanitizer|runtime error:' "$work/$1.err")"
}

start_player() { # NAME CONFIG_TEXT ARGS...: the player in the background, logs NAME.out/.err
  local name=$1 config=$2
  shift 2
  current=$name
  mkdir -p "$work/$name.config/pixitone"
  printf '%s' "$config" >"$work/$name.config/pixitone/config.toml"
  XDG_CONFIG_HOME="$work/$name.config" timeout 120 "$pixitone" play --output-dir "$work/out" "$@" \
    >"$work/$name.out" 2>"$work/$name.err" &
  player_pid=$!
  window=$(timeout 30 xdotool search --sync --name '^Pixitone' | head -n 1) || {
    no_report "$name"
    fail "no window for $name"
  }
}

quit_player() { # EXPECTED_STATUS
  xdotool mousemove --window "$window" 5 5 key ctrl+q
  local status=0
  wait "$player_pid" || status=$?
  player_pid=""
  [ "$status" -eq "$1" ] || fail "the player exited with $status, expected $1"
}

# --- The dummy driver, at the default buffer and at one of 300 frames.
for case in "default:" "odd:audio_buffer = 300"; do
  name=${case%%:*}
  start_player "$name" "${case#*:}"$'\n' --stats "$work/$name.stats"
  wait_for '^frame 120 ' "$name.stats"
  # A few seconds of sound, then the frame rate the device kept.
  sleep 3
  quit_player 0
  no_report "$name"
  audio=$(grep -m1 '^audio ' "$name.stats")
  [[ $audio == "audio driver=dummy "* ]] || fail "$name: not the dummy driver: $audio"
  rate=$(grep '^exit' "$name.stats" | awk '{ for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
    printf "%.1f", v["frames"] / v["seconds"] }')
  # Below real time under the sanitizers: the figure is checked only without.
  if [ -z "${PIXITONE_SANITIZED:-}" ]; then
    awk -v r="$rate" 'BEGIN { exit !(r > 55 && r < 65) }' || fail "$name: the player ran $rate frames a second"
  fi
  grep -q 'session of [0-9]* frames kept' "$name.out" || fail "$name: no session kept"
  pass "dummy driver, $name buffer" "status 0, ${audio#audio }, $rate frames a second, no sanitizer report"
done

# --- --stats to a full device: said once, played on, session kept, status 2.
start_player full "" --stats /dev/full
wait_for 'cannot write the stats log' full.err
line=$(grep -m1 'cannot write the stats log' full.err)
[ "$line" = "pixitone: cannot write the stats log /dev/full: No space left on device; playing on without it" ] ||
  fail "the message for a full device: $line"
sleep 1
kill -0 "$player_pid" 2>/dev/null || fail "the player stopped after the failed write"
quit_player 2
no_report full
grep -q 'session of [0-9]* frames kept' full.out || fail "the session was not kept after a failed stats write"
[ "$(grep -c 'cannot write the stats log' full.err)" -eq 1 ] || fail "the failure was said more than once"
pass "--stats /dev/full" "status 2: $line; session kept"

# --- --stats where no file can be made: refused before any window.
status=0
XDG_CONFIG_HOME="$work/none" timeout 60 "$pixitone" play --output-dir "$work/out" --stats "$work/no/such/dir/log" \
  >nodir.out 2>nodir.err || status=$?
[ "$status" -eq 2 ] || fail "--stats into a missing folder: status $status, expected 2"
line=$(head -n 1 nodir.err)
[ "$line" = "pixitone: cannot write the stats log $work/no/such/dir/log: No such file or directory" ] ||
  fail "--stats into a missing folder: $line"
pass "--stats into a missing folder" "status 2: $line"
echo "player start: all checks passed"
