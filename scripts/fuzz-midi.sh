#!/usr/bin/env bash
# Builds the MIDI file reader's libFuzzer target with clang (ASan + UBSan) in
# build-fuzz/ and runs it for SECONDS seconds on one core, seeded with a few
# small files made here: a run's --midi output when the pixitone executable
# is built (build/pixitone), and hand-made files with running status, a tempo
# change, an SMPTE division and a chunk of an unknown kind. Findings land in
# build-fuzz/midi_fuzzer-findings/; the script fails if there are any.
# Usage: scripts/fuzz-midi.sh SECONDS [extra libFuzzer options]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:?usage: scripts/fuzz-midi.sh SECONDS}"
shift
build=build-fuzz
target=midi_fuzzer

CC=clang CXX=clang++ cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPIXITONE_FUZZ=ON >/dev/null
cmake --build "$build" --target "$target"

seeds="$build/midi-seeds"
mkdir -p "$seeds"
header() { printf 'MThd\0\0\0\6\0%b\0%b%b' "$1" "$2" "$3"; }
track() { # BYTES (printf escapes) as one MTrk chunk
  local body
  body=$(printf '%b' "$1" | od -An -tx1 | tr -d ' \n')
  local length=$((${#body} / 2))
  printf 'MTrk'
  printf "\\x$(printf %02x $((length >> 24 & 255)))\\x$(printf %02x $((length >> 16 & 255)))"
  printf "\\x$(printf %02x $((length >> 8 & 255)))\\x$(printf %02x $((length & 255)))"
  printf '%b' "$1"
}
{ header '\0' '\1' '\1\340'; track '\0\377\121\3\7\241\40\0\220\74\100\140\76\100\140\74\0\0\76\0\0\377\57\0'; } \
  >"$seeds/running-status.mid"
{ header '\1' '\2' '\0\140'; track '\0\377\121\3\17\102\100\100\377\121\3\3\15\100\0\377\57\0'
  track '\0\220\30\100\201\0\200\30\0\0\220\140\100\10\220\141\100\20\200\140\0\0\377\57\0'; } >"$seeds/tempo.mid"
{ header '\1' '\1' '\347\50'; printf 'XFIH\0\0\0\2ab'; track '\0\220\100\100\50\220\100\0'; } >"$seeds/smpte.mid"
# A note years after the start: times past the longest script.
{ header '\0' '\1' '\0\1'; track '\0\377\121\3\377\377\377\377\377\377\177\220\74\100\0\220\74\0'; } \
  >"$seeds/far.mid"
if [ -x build/pixitone ]; then
  printf '10 touch 45 150\n30 down R\n40 lift\n41 up R\n50 down L\n51 up L\n' >"$seeds/run.script"
  build/pixitone run "$seeds/run.script" --frames 90 --midi "$seeds/run.mid" >/dev/null
  rm -f "$seeds/run.script"
fi

work="$build/$target-corpus"
findings="$build/$target-findings"
mkdir -p "$work" "$findings"
rm -f "$findings"/crash-* "$findings"/leak-* "$findings"/timeout-* "$findings"/oom-*

echo "fuzz-midi: running for ${seconds}s"
set +e
"$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=4096 -print_final_stats=1 -artifact_prefix="$findings/" "$@" \
  "$work" "$seeds" 2>&1 | tee "$build/$target.log" | grep -E '^(#[0-9]+ *(DONE|INITED)|stat::|==|SUMMARY|.*ERROR)'
status=${PIPESTATUS[0]}
set -e
grep -E '^#[0-9]+' "$build/$target.log" | tail -1 || true
if [ "$status" -ne 0 ] || ls "$findings"/* >/dev/null 2>&1; then
  echo "fuzz-midi: FAILED (status $status); see $build/$target.log and $findings/" >&2
  exit 1
fi
echo "fuzz-midi: no findings"
