#!/usr/bin/env bash
# `pixitone jpeg` as a user runs it, on files that cjpeg writes in the kinds the
# decoder refuses, and on inputs and outputs that cannot be used: each must exit 2
# with a message that names the file and the reason.
# Usage: jpeg_cli_test.sh PIXITONE PICTURE.jpg
set -uo pipefail
pixitone="$1"
picture="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

djpeg -ppm "$picture" > "$work/picture.ppm"
cjpeg -arithmetic "$work/picture.ppm" > "$work/arithmetic.jpg"
cjpeg -quality 1 "$work/picture.ppm" > "$work/sixteen-bit-tables.jpg" 2>/dev/null
cjpeg -progressive "$work/picture.ppm" > "$work/progressive.jpg"
cjpeg -rgb "$work/picture.ppm" > "$work/rgb.jpg"
cjpeg -baseline -restart 1B "$work/picture.ppm" > "$work/restarts.jpg"
head -c 2000 "$work/restarts.jpg" > "$work/cut.jpg"
cp "$picture" "$work/in.jpg"

# expect STATUS MESSAGE ARGUMENTS...: runs pixitone jpeg ARGUMENTS and checks the
# exit status and that stderr holds MESSAGE.
expect() {
  local status="$1" message="$2"
  shift 2
  local got
  "$pixitone" jpeg "$@" > "$work/stdout" 2> "$work/stderr"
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
