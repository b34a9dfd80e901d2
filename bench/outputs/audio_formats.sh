#!/usr/bin/env bash
# What each sound format costs a headless run: frames per second of
# `pixitone run` on ten minutes of playing (a note every few frames across
# the columns and both bands), without sound, with --wav, and with --audio
# as FLAC and as Ogg Vorbis. Each is run REPEATS times and the fastest run
# counts (the others lost time to the machine's other work).
#
#   bench/outputs/audio_formats.sh [BUILD] [REPEATS]
set -euo pipefail
build=${1:-build}
repeats=${2:-5}
pixitone="$build/pixitone"
[ -x "$pixitone" ] || { echo "audio_formats: no $pixitone (build first)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=36000

# The script: a touch of 8 to 29 frames, then 1 to 5 frames up, to the end.
awk -v frames=$frames 'BEGIN {
  srand(1); f = 30
  while (f < frames - 60) {
    printf "%d touch %d %d\n", f, int(rand() * 256), (rand() < 0.5 ? 60 : 150)
    f += 8 + int(rand() * 22); printf "%d lift\n", f; f += 1 + int(rand() * 5)
  }
}' >"$work/play.script"

best() {
  local fastest=
  for _ in $(seq "$repeats"); do
    local start end
    start=$(date +%s.%N)
    "$pixitone" run "$work/play.script" --frames $frames "$@" 2>/dev/null
    end=$(date +%s.%N)
    fastest=$(echo "$start $end ${fastest:-1e9}" | awk '{ t = $2 - $1; print (t < $3 ? t : $3) }')
  done
  echo "$fastest"
}

none=$(best)
wav=$(best --wav "$work/out.wav")
flac=$(best --audio "$work/out.flac")
ogg=$(best --audio "$work/out.ogg")
printf '%-12s %8s %12s %10s %12s\n' output seconds frames/s "x --wav" bytes
row() {
  local size=${3:-}
  printf '%-12s %8.3f %12.0f %10.2f %12s\n' "$1" "$2" "$(echo "$frames $2" | awk '{ print $1 / $2 }')" \
    "$(echo "$2 $wav" | awk '{ print $1 / $2 }')" "$size"
}
row "no sound" "$none"
row "--wav" "$wav" "$(stat -c %s "$work/out.wav")"
row "flac" "$flac" "$(stat -c %s "$work/out.flac")"
row "ogg" "$ogg" "$(stat -c %s "$work/out.ogg")"
