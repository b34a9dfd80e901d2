#!/usr/bin/env bash
# Builds the JPEG decoder's libFuzzer target with clang (ASan + UBSan) in
# build-fuzz/ and runs it for SECONDS seconds on one core, seeded with the
# conformance corpus's small files (tests/arm9/jpeg/make_corpus.sh: 4 KiB at most). Findings land in
# build-fuzz/jpeg_fuzzer-findings/; the script fails if there are any.
# PIXITONE_FUZZ_FORM=narrow fuzzes the decoder's narrow form (the console's) with
# its own corpus and findings folders.
# Usage: scripts/fuzz-jpeg.sh SECONDS [extra libFuzzer options]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:?usage: scripts/fuzz-jpeg.sh SECONDS}"
shift
build=build-fuzz

CC=clang CXX=clang++ cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPIXITONE_FUZZ=ON >/dev/null
case "${PIXITONE_FUZZ_FORM:-wide}" in
  wide) target=jpeg_fuzzer ;;
  narrow) target=jpeg_fuzzer_narrow ;;
  *) echo "fuzz-jpeg: PIXITONE_FUZZ_FORM must be wide or narrow" >&2; exit 2 ;;
esac
cmake --build "$build" --target "$target" jpeg_corpus_patterns

corpus="$build/jpeg-corpus"
tests/arm9/jpeg/make_corpus.sh "$corpus" "$build/jpeg_corpus_patterns"

work="$build/$target-corpus"      # grows across runs: libFuzzer's own findings of coverage
findings="$build/$target-findings"
mkdir -p "$work" "$findings"
rm -f "$findings"/crash-* "$findings"/leak-* "$findings"/timeout-* "$findings"/oom-*

echo "fuzz-jpeg: running for ${seconds}s"
# The fuzzer's own exit status, read before anything else replaces PIPESTATUS (the
# filter's may be 1 when it passes nothing on).
set +e
"$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=8192 -print_final_stats=1 -artifact_prefix="$findings/" "$@" \
  "$work" "$corpus/seeds" 2>&1 | tee "$build/$target.log" | grep -E '^(#[0-9]+ *(DONE|INITED)|stat::|==|SUMMARY|.*ERROR)'
status=${PIPESTATUS[0]}
set -e
# The last progress line: executions, coverage, and in fork mode the crash count.
grep -E '^#[0-9]+' "$build/$target.log" | tail -1 || true
if [ "$status" -ne 0 ] || ls "$findings"/* >/dev/null 2>&1; then
  echo "fuzz-jpeg: FAILED (status $status); see $build/$target.log and $findings/" >&2
  exit 1
fi
echo "fuzz-jpeg: no findings"
