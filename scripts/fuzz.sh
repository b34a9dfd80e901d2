#!/usr/bin/env bash
# Builds one libFuzzer target with clang (ASan + UBSan) in build-fuzz/ and
# runs it for SECONDS seconds on one core. Seeds: fuzz/corpus/TARGET/ (the
# JPEG decoder's also the conformance corpus's small files, made by
# tests/arm9/jpeg/make_corpus.sh, 4 KiB at most), with fuzz/TARGET.dict as
# the dictionary when there is one. What the fuzzer finds of new coverage
# grows build-fuzz/TARGET-corpus/ across runs; findings land in
# build-fuzz/TARGET-findings/, and the script fails if there are any.
# TARGET: jpeg (PIXITONE_FUZZ_FORM=narrow: the decoder's narrow form, the
# console's, as jpeg_narrow), midi, script, session, share_link, config.
# Usage: scripts/fuzz.sh TARGET SECONDS [extra libFuzzer options]
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/fuzz.sh jpeg|jpeg_narrow|midi|script|session|share_link|config SECONDS [libFuzzer options]"
name="${1:?$usage}"
seconds="${2:?$usage}"
shift 2
build=build-fuzz

case "$name" in
  jpeg)
    case "${PIXITONE_FUZZ_FORM:-wide}" in
      wide) target=jpeg_fuzzer ;;
      narrow) target=jpeg_fuzzer_narrow ;;
      *) echo "fuzz: PIXITONE_FUZZ_FORM must be wide or narrow" >&2; exit 2 ;;
    esac ;;
  jpeg_narrow) target=jpeg_fuzzer_narrow ;;
  midi | script | session | share_link | config) target=${name}_fuzzer ;;
  *) echo "fuzz: unknown target \"$name\"; $usage" >&2; exit 2 ;;
esac
case "$seconds" in
  '' | *[!0-9]*) echo "fuzz: SECONDS must be a whole number, got \"$seconds\"" >&2; exit 2 ;;
esac

CC=clang CXX=clang++ cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPIXITONE_FUZZ=ON >/dev/null
options=(-max_len=4096)
if [ "$name" = jpeg ] || [ "$name" = jpeg_narrow ]; then
  cmake --build "$build" --target "$target" jpeg_corpus_patterns
  tests/arm9/jpeg/make_corpus.sh "$build/jpeg-corpus" "$build/jpeg_corpus_patterns"
  seeds=(fuzz/corpus/jpeg "$build/jpeg-corpus/seeds")
  options=(-max_len=8192)
else
  cmake --build "$build" --target "$target"
  seeds=("fuzz/corpus/$name")
  [ -f "fuzz/$name.dict" ] && options+=(-dict="fuzz/$name.dict")
fi

work="$build/$target-corpus"      # grows across runs: libFuzzer's own findings of coverage
findings="$build/$target-findings"
mkdir -p "$work" "$findings"
rm -f "$findings"/crash-* "$findings"/leak-* "$findings"/timeout-* "$findings"/oom-*

echo "fuzz $name: running for ${seconds}s"
# The fuzzer's own exit status, read before anything else replaces PIPESTATUS (the
# filter's may be 1 when it passes nothing on).
set +e
"$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "${options[@]}" \
  -print_final_stats=1 -artifact_prefix="$findings/" "$@" \
  "$work" "${seeds[@]}" 2>&1 | tee "$build/$target.log" | grep -E '^(#[0-9]+ *(DONE|INITED)|stat::|==|SUMMARY|.*ERROR)'
status=${PIPESTATUS[0]}
set -e
# The last progress line: executions, coverage, and in fork mode the crash count.
grep -E '^#[0-9]+' "$build/$target.log" | tail -1 || true
if [ "$status" -ne 0 ] || ls "$findings"/* >/dev/null 2>&1; then
  echo "fuzz $name: FAILED (status $status); see $build/$target.log and $findings/" >&2
  exit 1
fi
echo "fuzz $name: no findings"
