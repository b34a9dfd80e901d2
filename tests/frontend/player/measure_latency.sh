#!/usr/bin/env bash
# Latency of the player from the stylus to the sound, over many short
# presses under Xvfb with SDL's disk audio driver, and underruns over a
# long stretch of play. Not a test: prints the figures.
# Usage: measure_latency.sh PIXITONE LATENCY_REPORT [PRESSES] [SOAK_SECONDS]
set -euo pipefail
pixitone=$(realpath "$1")
report=$(realpath "$2")
presses=${3:-100}
soak=${4:-300}
work=$(mktemp -d "${TMPDIR:-/tmp}/pixitone-latency.XXXXXX")
xvfb_pid=""
player_pid=""
cleanup() {
  [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
if [ -n "${PIXITONE_TEST_DISPLAY:-}" ]; then
  Xvfb ":$PIXITONE_TEST_DISPLAY" -screen 0 1024x900x24 -nolisten tcp 2>/dev/null &
  xvfb_pid=$!
  export DISPLAY=":$PIXITONE_TEST_DISPLAY"
  sleep 1
else
  Xvfb -displayfd 3 -screen 0 1024x900x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n 1 "$work/display")"
fi
export SDL_AUDIODRIVER=disk XDG_STATE_HOME="$work" XDG_CONFIG_HOME="$work"
cd "$work"

run() {  # NAME: starts the player logging to NAME.stats, capturing NAME.raw
  SDL_DISKAUDIOFILE="$work/$1.raw" PIXITONE_PLAYER_STATS="$work/$1.stats" "$pixitone" play >/dev/null 2>&1 &
  player_pid=$!
  window=$(timeout 10 xdotool search --sync --name '^Pixitone' | head -n 1)
  sleep 1
}
stop() {
  xdotool key ctrl+q || true
  wait "$player_pid" || true
  player_pid=""
}

# Presses of 40 to 120 ms on column 1, 250 to 450 ms apart.
run taps
for _ in $(seq "$presses"); do
  xdotool mousemove --window "$window" 91 701 mousedown 1
  sleep "0.$((RANDOM % 80 + 40))"
  xdotool mouseup 1
  sleep "0.$((RANDOM % 200 + 250))"
done
stop
buffer=$(grep -oE 'device_buffer=[0-9]+' taps.stats | cut -d= -f2)
"$report" taps.raw taps.stats "$buffer"

# A long stretch: the drone on and a note now and then.
if [ "$soak" -gt 0 ]; then
  SDL_DISKAUDIOFILE=/dev/null PIXITONE_PLAYER_STATS="$work/soak.stats" "$pixitone" play >/dev/null 2>&1 &
  player_pid=$!
  window=$(timeout 10 xdotool search --sync --name '^Pixitone' | head -n 1)
  sleep 1
  xdotool key q
  end=$((SECONDS + soak))
  while [ "$SECONDS" -lt "$end" ]; do
    xdotool mousemove --window "$window" 271 701 mousedown 1
    sleep 0.5
    xdotool mouseup 1
    sleep 2
  done
  stop
  grep '^exit' soak.stats
fi
