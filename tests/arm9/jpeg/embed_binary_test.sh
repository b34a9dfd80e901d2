#!/usr/bin/env bash
# cmake/EmbedBinary.cmake run twice at once into one folder, as two targets'
# copies of one generating rule would run it: both runs must succeed and leave
# the same complete files as a run on its own, PAIRS times over.
# Usage: embed_binary_test.sh EMBEDBINARY.cmake INPUT [PAIRS]
set -uo pipefail
script="$1"
input="$2"
pairs="${3:-30}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
embed() { cmake -DINPUT="$input" -DSYMBOL=picture -DOUTDIR="$1" -P "$script" > "$2" 2>&1; }

embed "$work/alone" "$work/alone.log" || { cat "$work/alone.log" >&2; exit 1; }
failures=0
for pair in $(seq 1 "$pairs"); do
  rm -rf "$work/pair"
  embed "$work/pair" "$work/first.log" &
  first=$!
  embed "$work/pair" "$work/second.log" &
  second=$!
  wait "$first" || { echo "FAIL: pair $pair, first run: $(cat "$work/first.log")" >&2; failures=$((failures + 1)); }
  wait "$second" || { echo "FAIL: pair $pair, second run: $(cat "$work/second.log")" >&2; failures=$((failures + 1)); }
  for kind in h cpp; do
    cmp -s "$work/alone/picture.$kind" "$work/pair/picture.$kind" ||
      { echo "FAIL: pair $pair left picture.$kind incomplete or missing" >&2; failures=$((failures + 1)); }
  done
  leftovers="$(find "$work/pair" -type f ! -name 'picture.*')"
  [ -z "$leftovers" ] || { echo "FAIL: pair $pair left $leftovers" >&2; failures=$((failures + 1)); }
done
if [ "$failures" -ne 0 ]; then
  echo "$failures failures in $pairs pairs" >&2
  exit 1
fi
echo "$pairs pairs of runs at once: every run succeeded, every output whole"
