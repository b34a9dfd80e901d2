#!/usr/bin/env bash
# CPU use of the player over a stretch of seconds under Xvfb, idle and while
# playing (stylus held, drone on, track A playing), with SDL's disk audio
# driver into /dev/null. Not a test: prints the figures.
# Usage: measure_player.sh PIXITONE [SECONDS]
set -euo pipefail
pixitone=$(realpath "$1")  # the script changes folder below
seconds=${2:-10}
work=$(mktemp -d "${TMPDIR:-/tmp}/pixitone-measure.XXXXXX")
xvfb_pid=""
player_pid=""
cleanup() {
  [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1024x900x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")"
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-disk} SDL_DISKAUDIOFILE=/dev/null PIXITONE_PLAYER_STATS="$work/stats.txt"
export XDG_STATE_HOME="$work" XDG_CONFIG_HOME="$work"  # the session kept on quit stays in $work
cd "$work"
"$pixitone" play >/dev/null 2>&1 &
player_pid=$!
window=$(timeout 10 xdotool search --sync --name '^Pixitone' | head -n 1)
sleep 1

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$player_pid/stat"; }
measure() {  # LABEL
  local before after start end
  before=$(cpu_ticks)
  start=$(date +%s.%N)
  sleep "$seconds"
  after=$(cpu_ticks)
  end=$(date +%s.%N)
  awk -v label="$1" -v used=$((after - before)) -v hz="$ticks" -v start="$start" -v end="$end" \
    'BEGIN { printf "%s: %.1f %% of one core over %.1f s\n", label, 100 * used / hz / (end - start), end - start }'
}

xdotool mousemove --window "$window" 20 20
measure "idle"

# Record a phrase into track A, start its playback, the drone, then hold a note.
xdotool keydown a x
sleep 0.2
xdotool mousemove --window "$window" 91 701 mousedown 1
sleep 0.5
xdotool mouseup 1 keyup a
sleep 0.3
xdotool keyup x
sleep 0.1
xdotool key x q
xdotool mousemove --window "$window" 271 701 mousedown 1
measure "playing"
xdotool mouseup 1
kill -TERM "$player_pid"
wait "$player_pid" || true
player_pid=""
grep -E "^(video|audio|exit)" "$work/stats.txt"
