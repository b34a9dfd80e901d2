#!/usr/bin/env bash
# `pixitone jpeg` as a user runs it, on files that cjpeg writes in the kinds the
# decoder refuses, and on inputs and outputs that cannot be used: each must exit 2
# with a message that names the file and the reason.
# Usage: jpeg_cli_test.sh PIXITONE PICTURE.jpg [MEMORY_LIMIT_KB]
# With MEMORY_LIMIT_KB (not under the sanitizers, whose shadow memory needs far
# more address space) the hostile headers are run with that much address space.
set -uo pipefail
pixitone="$(realpath "$1")"
picture="$(realpath "$2")"
memoryLimit="${3:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1  # a "-" taken for a file name lands here, not in the build
failures=0
wrap=  # a command that runs pixitone, or none

djpeg -ppm "$picture" > "$work/picture.ppm"
cjpeg -arithmetic "$work/picture.ppm" > "$work/arithmetic.jpg"
cjpeg -quality 1 "$work/picture.ppm" > "$work/sixteen-bit-tables.jpg" 2>/dev/null
cjpeg -progressive "$work/picture.ppm" > "$work/progressive.jpg"
cjpeg -rgb "$work/picture.ppm" > "$work/rgb.jpg"
cjpeg -baseline -restart 1B "$work/picture.ppm" > "$work/restarts.jpg"
head -c 2000 "$work/restarts.jpg" > "$work/cut.jpg"
cp "$picture" "$work/in.jpg"
# Each component in a scan of its own (sequential, not interleaved).
printf '0: 0 63 0 0;\n1: 0 63 0 0;\n2: 0 63 0 0;\n' > "$work/scans.txt"
jpegtran -scans "$work/scans.txt" "$picture" > "$work/non-interleaved.jpg"

# offsetOf FILE BYTE: the offset of the first marker FF BYTE (hex) in FILE.
offsetOf() { LC_ALL=C grep -obUaP "\\xFF\\x$2" "$1" | head -1 | cut -d: -f1; }
# patch FILE OFFSET BYTES...: overwrites bytes (hex) at OFFSET.
patch() {
  local file="$1" at="$2" byte
  shift 2
  for byte in "$@"; do
    printf '%b' "\\x$byte" | dd of="$file" bs=1 seek="$at" conv=notrunc status=none
    at=$((at + 1))
  done
}
# A second frame header, of half the size, in front of the scan.
sof="$(offsetOf "$picture" C0)"
sos="$(offsetOf "$picture" DA)"
sofLength=$(($(od -An -tu1 -j$((sof + 2)) -N1 "$picture") * 256 + $(od -An -tu1 -j$((sof + 3)) -N1 "$picture")))
{
  head -c "$sos" "$picture"
  tail -c +$((sof + 1)) "$picture" | head -c $((sofLength + 2))
  tail -c +$((sos + 1)) "$picture"
} > "$work/two-frames.jpg"
patch "$work/two-frames.jpg" $((sos + 5)) 00 60 00 80
# 170 bytes that declare an 8192 x 8192 greyscale picture: a quantisation
# table, one-code DC and AC tables, the frame, the scan and 30 data bytes.
{
  printf '\xFF\xD8\xFF\xDB\x00\x43\x00'
  head -c 64 /dev/zero | tr '\0' '\1'
  printf '\xFF\xC4\x00\x14\x00\x01' && head -c 16 /dev/zero
  printf '\xFF\xC4\x00\x14\x10\x01' && head -c 16 /dev/zero
  printf '\xFF\xC0\x00\x0B\x08\x20\x00\x20\x00\x01\x01\x11\x00'
  printf '\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00'
  head -c 30 /dev/zero
  printf '\xFF\xD9'
} > "$work/huge.jpg"
[ "$(stat -c %s "$work/huge.jpg")" -eq 170 ] || { echo "FAIL: huge.jpg is not 170 bytes" >&2; failures=$((failures + 1)); }

# expect STATUS MESSAGE ARGUMENTS...: runs pixitone jpeg ARGUMENTS and checks the
# exit status and that stderr holds MESSAGE.
expect() {
  local status="$1" message="$2"
  shift 2
  local got
  $wrap "$pixitone" jpeg "$@" > "$work/stdout" 2> "$work/stderr"
  got=$?
  if [ "$got" -ne "$status" ] || { [ -n "$message" ] && ! grep -qF -- "$message" "$work/stderr"; }; then
    echo "FAIL: pixitone jpeg $*: exit $got, stderr: $(cat "$work/stderr")" >&2
    failures=$((failures + 1))
  else
    printf '%-58s exit %d  %s\n' "$*" "$got" "$(head -c 120 "$work/stderr")"
  fi
}

expect 0 "" "$work/in.jpg" "$work/out.png"
expect 0 "" "$work/restarts.jpg" "$work/out.png"
expect 2 "arithmetic coding is not supported" "$work/arithmetic.jpg" "$work/out.png"
expect 2 "16-bit quantisation tables are not supported" "$work/sixteen-bit-tables.jpg" "$work/out.png"
expect 2 "progressive JPEG is not supported" "$work/progressive.jpg" "$work/out.png"
expect 2 "component identifier 82 is not supported" "$work/rgb.jpg" "$work/out.png"
expect 2 "not interleaved" "$work/non-interleaved.jpg" "$work/out.png"
expect 2 "a second frame header (SOF0 at byte $sos)" "$work/two-frames.jpg" "$work/out.png"
[ -e "$work/out.png" ] && rm -f "$work/out.png"

# Each refused kind names the command that converts it, and the file that the
# command writes decodes.
convertible() {
  local file="$1" command="$2"
  expect 2 "$command" "$file" "$work/out.png"
  (cd "$work" && sh -c "${command//IN.jpg/$(basename "$file")}") 2> "$work/convert-stderr" ||
    { echo "FAIL: $command on $file: $(cat "$work/convert-stderr")" >&2; failures=$((failures + 1)); }
  expect 0 "" "$work/OUT.jpg" "$work/converted.png"
  rm -f "$work/OUT.jpg"
}
convertible "$work/progressive.jpg" "jpegtran -copy none IN.jpg > OUT.jpg"
convertible "$work/arithmetic.jpg" "jpegtran -copy none IN.jpg > OUT.jpg"
convertible "$work/non-interleaved.jpg" "jpegtran -copy none IN.jpg > OUT.jpg"
convertible "$work/rgb.jpg" "djpeg IN.jpg | cjpeg -baseline > OUT.jpg"
convertible "$work/sixteen-bit-tables.jpg" "djpeg IN.jpg | cjpeg -baseline > OUT.jpg"

# Memory follows the data, not the header: the 170-byte file is refused before
# anything is allocated for its 2^26 pixels (with --partial, only the rows its
# data can reach are), and --max-pixels has a ceiling.
limited() { if [ -n "$memoryLimit" ]; then (ulimit -v "$memoryLimit" && "$@"); else "$@"; fi; }
wrap=limited
expect 2 "the image data (32 bytes from byte 138) is too short for 8192x8192 pixels, which take at least 262144 bytes" \
  "$work/huge.jpg" "$work/out.png"
[ -e "$work/out.png" ] && { echo "FAIL: a PNG was written for huge.jpg" >&2; failures=$((failures + 1)); }
expect 2 "writing the part that the data can reach (the first 8 rows)" --partial "$work/huge.jpg" "$work/huge.png"
wrap=
file "$work/huge.png" | grep -qF "8192 x 8," || { echo "FAIL: --partial huge.png: $(file "$work/huge.png")" >&2; failures=$((failures + 1)); }
expect 2 "--max-pixels may be at most 134217728" --max-pixels 4294967296 "$work/in.jpg" "$work/out.png"
expect 0 "" --max-pixels 134217728 "$work/in.jpg" "$work/out.png"

# Standard input and output as "-": the same PNG as from and to files.
expect 0 "" "$work/in.jpg" "$work/reference.png"
"$pixitone" jpeg - "$work/stdin.png" < "$picture" 2> "$work/stderr" && cmp -s "$work/stdin.png" "$work/reference.png" ||
  { echo "FAIL: jpeg - OUT.png: $(cat "$work/stderr")" >&2; failures=$((failures + 1)); }
"$pixitone" jpeg "$picture" - > "$work/stdout.png" 2> "$work/stderr" && cmp -s "$work/stdout.png" "$work/reference.png" ||
  { echo "FAIL: jpeg IN.jpg -: $(cat "$work/stderr")" >&2; failures=$((failures + 1)); }
"$pixitone" jpeg - - < "$picture" 2> "$work/stderr" | cmp -s - "$work/reference.png" ||
  { echo "FAIL: jpeg - - in a pipe: $(cat "$work/stderr")" >&2; failures=$((failures + 1)); }
[ ! -e "$work/-" ] || { echo "FAIL: a file named - was written" >&2; failures=$((failures + 1)); }
# A terminal can neither hold a PNG nor be read as one.
if command -v script > /dev/null; then
  for arguments in "$work/in.jpg -" "- $work/out.png"; do
    script -qec "$pixitone jpeg $arguments" /dev/null > "$work/terminal" 2>&1 < /dev/null
    got=$?
    grep -qF "is a terminal" "$work/terminal" && [ "$got" -eq 2 ] ||
      { echo "FAIL: jpeg $arguments on a terminal: exit $got, $(cat "$work/terminal")" >&2; failures=$((failures + 1)); }
  done
fi
expect 2 "pixitone: standard input: not a JPEG file" - "$work/out.png" < /dev/null
expect 2 "pixitone: standard input: progressive JPEG is not supported" - "$work/out.png" < "$work/progressive.jpg"
expect 2 "before the last MCU" "$work/cut.jpg" "$work/out.png"
rm -f "$work/partial.png"
expect 2 "writing the part that was decoded" --partial "$work/cut.jpg" "$work/partial.png"
[ -s "$work/partial.png" ] || { echo "FAIL: --partial wrote no PNG" >&2; failures=$((failures + 1)); }
expect 2 "is the input file too" "$work/in.jpg" "$work/in.jpg"
expect 2 "is the input file too" "$work/in.jpg" "$work/../$(basename "$work")/in.jpg"
expect 2 "is a folder, not a JPEG file" "$work" "$work/out.png"
expect 2 "is a folder" "$work/in.jpg" "$work"
expect 2 "not a JPEG file" /dev/zero "$work/out.png"
expect 2 "does not exist" "$work/in.jpg" "$work/missing/out.png"
expect 2 "more than the limit of 100 (--max-pixels)" --max-pixels 100 "$work/in.jpg" "$work/out.png"
cmp -s "$picture" "$work/in.jpg" || { echo "FAIL: the input was changed" >&2; failures=$((failures + 1)); }

if [ "$failures" -ne 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
