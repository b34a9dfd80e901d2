#!/usr/bin/env bash
# The keyboard picture's decode time on the console, in DeSmuME at start-up:
# scanlines from the decoder's entry to its return (frame counter and VCOUNT at
# breakpoints of the ARM9 GDB stub), and the split by stage in timer ticks
# (console_decode_time.py). Builds the ROM first (scripts/build-rom.sh).
# Usage: bench/jpeg/console_decode_time.sh [DISPLAY_NUMBER [GDB_PORT]]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
display="${1:-43}"
port="${2:-20430}"
"$root/scripts/build-rom.sh" >/dev/null
elf="$root/build-ds/arm9.elf"
symbol() { arm-none-eabi-nm -C "$elf" | awk -v name="$1" 'index($0, name) && !found++ { print $1 }'; }
symbols="entry=$(symbol ' JPEG_DecompressImage(')"
symbols="$symbols,decode=$(symbol '::decodeBlock(')"
symbols="$symbols,transform=$(symbol '::transformBlock(')"
symbols="$symbols,convert=$(symbol ' JPEG_ConvertBlock(')"
symbols="$symbols,convertFlat=$(symbol '::convertFlatChroma420(')"
symbols="$symbols,frame=$(arm-none-eabi-nm -C "$elf" | awk '$3 == "frame" { print $1 }')"
work="$(mktemp -d)"
Xvfb ":$display" -screen 0 640x480x24 >/dev/null 2>&1 &
xvfb=$!
emulator=""
cleanup() {
  [ -n "$emulator" ] && kill "$emulator" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
sleep 1
DISPLAY=":$display" timeout 600 /usr/games/desmume-cli --load-type=1 --disable-sound --arm9gdb="$port" \
  "$root/build/pixitone.nds" >"$work/desmume.log" 2>&1 &
emulator=$!
sleep 3
PIXITONE_GDB_PORT="$port" PIXITONE_SYMBOLS="$symbols" timeout 600 gdb-multiarch -q -nx -batch \
  -x "$root/bench/jpeg/console_decode_time.py" "$elf" 2>&1 | grep -E '^(DECODE|CYCLES|STAGE)|Error|error'
