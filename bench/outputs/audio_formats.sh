#!/usr/bin/env bash
# What each sound format costs a headless run: frames per second of
# `pixitone run` on ten minutes of playing (a note every few frames across
# the columns and both bands), without sound, with --wav, and with --audio
# as FLAC and as Ogg Vorbis. Each is run REPEATS times and the fastest run
# counts (the others lost time to the machine's other work).
#
#   bench/outputs/audio_formats.sh [BUILD] [REPEATS]
#
# FRAMES sets the length (default 36000, ten minutes); wall time is taken to
# the nanosecond, CPU time as /usr/bin/time gives it (hundredths).
set -euo pipefail
build=${1:-build}
repeats=${2:-5}
pixitone="$build/pixitone"
[ -x "$pixitone" ] || { echo "audio_formats: no $pixitone (build first)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=${FRAMES:-36000}

# The script: a touch of 8 to 29 frames, then 1 to 5 frames up, to the end.
awk -v frames=$frames 'BEGIN {
  srand(1); f = 30
  while (f < frames - 60) {
    printf "%d touch %d %d\n", f, int(rand() * 256), (rand() < 0.5 ? 60 : 150)
    f += 8 + int(rand() * 22); printf "%d lift\n", f; f += 1 + int(rand() * 5)
  }
}' >"$work/play.script"

# The fastest of REPEATS runs: "WALL CPU" in seconds (CPU: user + system,
# both threads when an encoder runs beside the machine).
best() {
  local fastest="1e9 0"
  for _ in $(seq "$repeats"); do
    local times
    local start end
    start=$(date +%s%N)
    /usr/bin/time -o "$work/time" -f "%U %S" "$pixitone" run "$work/play.script" --frames $frames "$@" 2>/dev/null
    end=$(date +%s%N)
    times="$(awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }') $(tail -1 "$work/time")"
    fastest=$(echo "$times $fastest" | awk '{ print ($1 < $4 ? $1 " " $2 + $3 : $4 " " $5) }')
  done
  echo "$fastest"
}

read -r none none_cpu <<<"$(best)"
read -r wav wav_cpu <<<"$(best --wav "$work/out.wav")"
read -r flac flac_cpu <<<"$(best --audio "$work/out.flac")"
read -r ogg ogg_cpu <<<"$(best --audio "$work/out.ogg")"
printf '%-10s %8s %10s %9s %9s %8s %9s %11s\n' output "wall s" frames/s us/frame "x --wav" "cpu s" "x --wav" bytes
row() {
  printf '%-10s %8.3f %10.0f %9.3f %9.2f %8.3f %9.2f %11s\n' "$1" "$2" "$(echo "$frames $2" | awk '{ print $1 / $2 }')" \
    "$(echo "$frames $2" | awk '{ print $2 * 1e6 / $1 }')" \
    "$(echo "$2 $wav" | awk '{ print $1 / $2 }')" "$3" "$(echo "$3 $wav_cpu" | awk '{ print $1 / $2 }')" "${4:-}"
}
row "no sound" "$none" "$none_cpu"
row "--wav" "$wav" "$wav_cpu" "$(stat -c %s "$work/out.wav")"
row "flac" "$flac" "$flac_cpu" "$(stat -c %s "$work/out.flac")"
row "ogg" "$ogg" "$ogg_cpu" "$(stat -c %s "$work/out.ogg")"
