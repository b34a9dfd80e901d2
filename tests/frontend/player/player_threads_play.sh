#!/usr/bin/env bash
# The player itself with its threads at work together, for the
# ThreadSanitizer build: under Xvfb, with SDL's dummy audio driver (a real
# callback thread that runs the machine, no sound card), it opens a script
# (the frame loop replays it while the device plays silence), then is played
# live while it records a take (F9 ... F9: the take is written on a saver
# thread while the device runs frames), saves the session (Ctrl+S), opens it
# again (Ctrl+O), syncs its journal as it goes, and quits (Ctrl+Q), which
# saves a take in progress and syncs the journal. It fails on any
# ThreadSanitizer report (TSAN_OPTIONS from the caller; halt_on_error=1
# exitcode=66 make a report end the player with status 66) and checks that
# every save happened.
# Usage: player_threads_play.sh PIXITONE
set -euo pipefail

pixitone=$1
. "$(dirname "$0")/xvfb_test_kit.sh"
require_tools Xvfb xdotool timeout
open_workspace threads
fail_log_lines=40
# A player that ended early (a ThreadSanitizer report ends it with 66) fails
# the run at once, with its status and the report's summary.
check_alive() {
  [ -n "$player_pid" ] && kill -0 "$player_pid" 2>/dev/null && return 0
  local status=0
  wait "$player_pid" || status=$?
  player_pid=""
  fail "the player ended with status $status: $(grep -m1 '^SUMMARY: ThreadSanitizer' "$work/play.err" || echo 'no report')"
}
# Waits up to 60 s (ThreadSanitizer slows the player) for the COUNTth line
# (1 if left out) matching a pattern in a file.
wait_for() {
  for _ in $(seq 600); do
    [ "$(grep -cE -- "$1" "$2" 2>/dev/null)" -ge "${3:-1}" ] && return 0
    check_alive
    sleep 0.1
  done
  fail "no \"$1\" in $2"
}
current_frame() { grep -E '^frame [0-9]+' "$stats" | tail -n 1 | awk '{ print $2 }'; }
wait_frames() {  # N: until the player has run N more frames
  local start
  start=$(current_frame)
  for _ in $(seq 1200); do
    [ "$(current_frame)" -ge $((start + $1)) ] && return 0
    check_alive
    sleep 0.05
  done
  fail "the player did not run $1 frames"
}

start_xvfb

cd "$work"
mkdir -p state config out
export XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" SDL_AUDIODRIVER=dummy
stats="$work/play.stats"
printf '5 touch 45 150\n20 touch 60 150\n30 lift\n40 down A\n45 up A\n' >opening.script
PIXITONE_PLAYER_STATS="$stats" timeout 240 "$pixitone" play --output-dir "$work/out" --script opening.script \
  >play.out 2>play.err &
player_pid=$!
window=$(timeout 60 xdotool search --sync --name '^Pixitone' | head -n 1) || fail "no window"
wait_for 'live from frame' play.out
xdotool mousemove --window "$window" 5 5

# Live: the stylus on the lower screen while a take records, then a save.
xdotool key F9
wait_for '^take start' "$stats"
xdotool mousemove --window "$window" 91 701 mousedown 1
wait_frames 20
xdotool mousemove --window "$window" 121 701
wait_frames 10
xdotool mouseup 1 key x
wait_frames 10
xdotool key F9
wait_for 'take of [0-9]+ frames saved' play.out
xdotool key ctrl+s
wait_for 'session of [0-9]+ frames saved' play.out
# Opened again: the frame loop replays it while the device waits.
xdotool key ctrl+o
wait_for 'session opened; live from frame' play.out 2
xdotool key F9
wait_for 'take from frame' play.out
xdotool mousemove --window "$window" 91 701 mousedown 1
wait_frames 15
xdotool mouseup 1
# Quit with a take in progress: saved on the way out, the journal synced.
xdotool key ctrl+q
status=0
wait "$player_pid" || status=$?
player_pid=""

if grep -q 'ThreadSanitizer' play.err; then
  grep -m1 -A30 'WARNING: ThreadSanitizer' play.err
  fail "ThreadSanitizer reported (status $status)"
fi
[ "$status" -eq 0 ] || fail "the player exited with status $status"
[ "$(grep -cE 'take of [0-9]+ frames saved' play.out)" -eq 2 ] || fail "not both takes were saved"
ls out/pixitone-take-*.wav out/pixitone-take-*.script out/pixitone-session-*.script >/dev/null || fail "files missing in out/: $(ls out)"
grep -q 'session of [0-9]* frames kept in' play.out || fail "the journal was not synced at the quit"
journal=state/pixitone/last-session.script
[ -s "$journal" ] || fail "no journal in $journal"
frames=$(head -n 1 "$journal" | sed -E 's/# pixitone session: ([0-9]+).*/\1/')
timeout 120 "$pixitone" run "$journal" >/dev/null || fail "the journal does not replay"
echo "ok: replayed, took two takes, saved, opened again and quit under the dummy audio thread;" \
  "$(grep -cE '^frame ' "$stats") frames logged, journal $journal ($frames frames at its start), no ThreadSanitizer report"
