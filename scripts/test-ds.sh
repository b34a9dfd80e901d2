#!/usr/bin/env bash
# Console checks: builds build/pixitone.nds and runs it headless in DeSmuME
# (Xvfb), next to the host runner build/pixitone on the same input, and
# prints one PASS or FAIL line per check. Exits non-zero if any check fails.
#
# Input reaches DeSmuME through its SDL window (xdotool keys and mouse): the
# Debian build (0.9.11) cannot play .dsm movies (its command-line front end
# ignores --play-movie, the GTK one aborts on an assertion as soon as a movie
# plays; the movie check below shows which). Without frame-exact input, every
# comparison is made in a steady state that does not depend on the frame:
# the marker row of the console (row 3, whose asterisk moves one column per
# frame) is masked, everything else must match.
#
# Every emulator run has a timeout; the whole script stays within a few
# minutes.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/test-ds
mkdir -p "$out"
failures=0
passes=0

pass() { echo "PASS $1${2:+: $2}"; passes=$((passes + 1)); }
fail() { echo "FAIL $1${2:+: $2}"; failures=$((failures + 1)); }
info() { echo "INFO $*"; }

finish() {
  echo "test-ds: $passes passed, $failures failed"
  [ "$failures" -eq 0 ]
  exit $?
}

# --- build -----------------------------------------------------------------
if "$root/scripts/build-rom.sh" >"$out/build-rom.log" 2>&1; then
  pass "rom-build" "build/pixitone.nds"
else
  tail -20 "$out/build-rom.log"
  fail "rom-build" "scripts/build-rom.sh failed (log: $out/build-rom.log)"
  finish
fi
rom=$root/build/pixitone.nds
arm9_elf=$root/build-ds/arm9.elf
arm7_elf=$root/build-ds/arm7.elf

host_tools=$root/build-ds-host
cmake --build "$host_tools" --target pixitone-script-to-dsm pixitone-rom-check >"$out/host-tools.log" 2>&1 ||
  { fail "host-tools" "pixitone-script-to-dsm or pixitone-rom-check does not build"; finish; }

# --- the image as loaders read it -----------------------------------------
# Header and banner against the documented layout (a checker written apart
# from the packer), then the banner's icon as the checker renders it from
# the ROM's bytes against the icon generator's committed picture.
if "$host_tools/rom_checker/pixitone-rom-check" "$rom" --icon-png "$out/banner-icon.png" >"$out/rom-check.txt" 2>&1; then
  pass "rom-check" "$(tail -1 "$out/rom-check.txt") ($out/rom-check.txt)"
else
  grep FAIL "$out/rom-check.txt"
  fail "rom-check" "$(tail -1 "$out/rom-check.txt") ($out/rom-check.txt)"
fi
icon_diff=$(compare -metric AE "$out/banner-icon.png" "$root/tools/banner_icon/banner_icon.png" null: 2>&1)
if [ "$icon_diff" = "0" ]; then
  pass "banner-icon" "the icon rendered from the ROM equals tools/banner_icon/banner_icon.png"
else
  fail "banner-icon" "${icon_diff:-no comparison} pixels differ ($out/banner-icon.png, tools/banner_icon/banner_icon.png)"
fi
# Both side by side, eight times enlarged, on a blue field that shows the
# transparent margin: the ROM's icon left, the generator's right.
convert \( "$out/banner-icon.png" -background '#a0c0ff' -flatten \) \
  \( "$root/tools/banner_icon/banner_icon.png" -background '#a0c0ff' -flatten \) \
  -filter point -resize 800% +append "$out/banner-icon-side-by-side.png" 2>/dev/null
banner_title=$(awk '$1 ~ /^0x/ && $2 == "English" && $3 == "title" {sub(/^.*English title +/, ""); print}' "$out/rom-check.txt")
info "banner title $banner_title"

desmume_cli=$(command -v desmume-cli || command -v /usr/games/desmume-cli || true)
desmume_gtk=$(command -v desmume || command -v /usr/games/desmume || true)
if [ -z "$desmume_cli" ]; then
  echo "SKIP emulator checks: DeSmuME (desmume-cli, Debian package desmume) is not installed and scripts/setup.sh could not install it"
  finish
fi
for tool in Xvfb xdotool gdb-multiarch import compare convert g++; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    fail "tools" "$tool is missing (scripts/setup.sh installs it)"
    finish
  fi
done
measure=$out/ds-measure
g++ -O2 -std=c++20 -o "$measure" "$root/tests/ds/analysis/ds_measure.cpp" ||
  { fail "host-tools" "ds-measure does not build"; finish; }

runner=${PIXITONE_HOST_RUNNER:-$root/build/pixitone}
have_runner=1
if [ ! -x "$runner" ]; then
  have_runner=0
  info "host runner $runner is missing: the comparisons with the host fail"
fi

# --- sizes -----------------------------------------------------------------
sizes=$root/build/pixitone-sizes.txt
if [ -s "$sizes" ]; then
  while read -r line; do info "size $line"; done <"$sizes"
  pass "sizes" "$(awk '$1=="arm9"||$1=="arm7" {printf "%s code %d, read-only data %d, data %d, bss %d; ", $1, $2, $3, $4, $5}' "$sizes")"
else
  fail "sizes" "$sizes missing"
fi

# --- display server --------------------------------------------------------
# PIXITONE_DS_DISPLAY (":N") and PIXITONE_DS_PORT_BASE pick the display and
# the debugger ports where several runs share a machine.
display=${PIXITONE_DS_DISPLAY:-}
if [ -z "$display" ]; then
  for n in $(seq 90 120); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=:$n; break; fi
  done
fi
[ -n "$display" ] || { fail "xvfb" "no free display number"; finish; }
Xvfb "$display" -screen 0 640x480x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb_pid=$!
emulator_pid=""
gdb_pid=""
gdb9_pid=""
cleanup() {
  [ -n "$gdb_pid" ] && kill "$gdb_pid" 2>/dev/null
  [ -n "$gdb9_pid" ] && kill "$gdb9_pid" 2>/dev/null
  [ -n "$emulator_pid" ] && kill "$emulator_pid" 2>/dev/null
  kill "$xvfb_pid" 2>/dev/null
  exec 7>&- 8>&- 2>/dev/null
}
trap cleanup EXIT
export DISPLAY=$display
# Ready once it answers a client (on a loaded machine that takes seconds).
for i in $(seq 1 50); do
  xdotool getdisplaygeometry >/dev/null 2>&1 && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.2
done
xdotool getdisplaygeometry >/dev/null 2>&1 || { fail "xvfb" "Xvfb did not start ($out/xvfb.log)"; finish; }

port_base=${PIXITONE_DS_PORT_BASE:-$((20000 + ($$ % 20000)))}

# On this loaded machine DeSmuME now and then fails to open the display that
# other clients reach (its log then says so at once): it is started again.
start_emulator() {  # LOG [extra desmume-cli options...]; sets emulator_pid
  local log=$1 attempt; shift
  for attempt in 1 2 3; do
    timeout 120 "$desmume_cli" --load-type=1 "$@" "$rom" >"$log" 2>&1 &
    emulator_pid=$!
    sleep 1
    grep -q "Couldn't open X11 display" "$log" || return 0
    info "DeSmuME could not open the display $DISPLAY (attempt $attempt of 3)"
    stop_emulator
  done
}

stop_emulator() {
  if [ -n "$emulator_pid" ]; then
    local child i
    child=$(ps -o pid= --ppid "$emulator_pid" 2>/dev/null | head -1)
    kill "$emulator_pid" 2>/dev/null
    # An emulator whose debugger stub still waits on a connection ignores
    # the signal: give it two seconds, then end it for good.
    for i in $(seq 1 10); do
      kill -0 "$emulator_pid" 2>/dev/null || break
      sleep 0.2
    done
    if kill -0 "$emulator_pid" 2>/dev/null; then
      [ -n "$child" ] && kill -KILL "$child" 2>/dev/null
      kill -KILL "$emulator_pid" 2>/dev/null
    fi
    wait "$emulator_pid" 2>/dev/null
    emulator_pid=""
  fi
}

window() { xdotool search --name "Desmume" 2>/dev/null | head -1; }

wait_window() {
  local i
  for i in $(seq 1 50); do
    [ -n "$(window)" ] && return 0
    sleep 0.2
  done
  return 1
}

# Both screens as the emulator's window shows them: upper at y 0-191, lower
# at 192-383.
screenshot() { import -window root -crop 256x384+0+0 +repage "$1"; }

# Number of pixels that differ at 5-bit precision per channel, with console
# row 3 (pixel rows 24-31 of the upper screen: the moving marker) left out.
differing_pixels() {
  local a=$1 b=$2 tag=$3 result
  convert "$a" -alpha off -crop 256x384+0+0 +repage -depth 8 "rgb:$out/$tag-a.rgb" 2>/dev/null &&
    convert "$b" -alpha off -crop 256x384+0+0 +repage -depth 8 "rgb:$out/$tag-b.rgb" 2>/dev/null &&
    result=$("$measure" screens "$out/$tag-a.rgb" "$out/$tag-b.rgb" 24 31 2>/dev/null | awk '{print $1}')
  # Anything but a plain count (unreadable file, wrong size) is a mismatch.
  if [[ "${result:-}" =~ ^[0-9]+$ ]]; then echo "$result"; else echo 999999; fi
}

# Polls the emulator's screen until it equals the host's picture (or times out).
wait_for_screen() {  # HOST_PNG TAG SECONDS
  local host=$1 tag=$2 seconds=$3 i diff=999999
  for i in $(seq 1 $((seconds * 2))); do
    screenshot "$out/$tag-desmume.png"
    diff=$(differing_pixels "$out/$tag-desmume.png" "$host" "$tag")
    [ "$diff" = "0" ] && break
    sleep 0.5
  done
  echo "$diff"
}

check_screen() {  # CHECK TAG SECONDS MESSAGE: the emulator's screens against host-TAG.png
  local name=$1 tag=$2 seconds=$3 message=$4 diff
  [ "$have_runner" = 1 ] || return 0
  diff=$(wait_for_screen "$out/host-$tag.png" "$tag" "$seconds")
  if [ "$diff" = "0" ]; then
    pass "$name" "$message"
  else
    fail "$name" "$diff pixels differ ($out/$tag-desmume.png, $out/host-$tag.png)"
  fi
}

# --- start-up: vertical blanks until the frame loop -----------------------
wait_address=$(arm-none-eabi-nm -C "$arm9_elf" | awk '/ swiWaitForVBlank\(\)$/ {print $1}')
frame_address=$(arm-none-eabi-nm -C "$arm9_elf" | awk '$3 == "frame" {print $1}')
regions_address=$(arm-none-eabi-nm "$arm9_elf" | awk '$3 == "protection_regions" {print $1}')
port9=$((port_base + 1))
start_emulator "$out/desmume-startup.log" --disable-sound --arm9gdb=$port9
sleep 1
cat >"$out/startup.gdb" <<EOF
set pagination off
set confirm off
set architecture armv5te
target remote 127.0.0.1:$port9
break *0x$wait_address
continue
printf "FRAME_AT_LOOP %d\n", *(int*)0x$frame_address
printf "POWCNT1 %x\n", *(unsigned short*)0x04000304
printf "MPU"
$(for i in $(seq 0 12); do printf 'printf " %%08x", *(unsigned int*)(0x%s + %d)\n' "$regions_address" $((4 * i)); done)
printf "\n"
kill
EOF
timeout 30 gdb-multiarch -q -nx -batch -x "$out/startup.gdb" >"$out/startup-gdb.log" 2>&1
stop_emulator
startup=$(awk '/^FRAME_AT_LOOP/ {print $2}' "$out/startup-gdb.log")
powcnt=$(awk '/^POWCNT1/ {print $2}' "$out/startup-gdb.log")
if [ -n "$startup" ] && [ "$startup" -ge 0 ] && [ "$startup" -le 60 ]; then
  pass "startup" "the frame loop starts after $startup vertical blanks (target: at most 3)"
  [ "$startup" -le 3 ] || info "start-up target missed in DeSmuME: $startup vertical blanks during start-up"
else
  fail "startup" "frame loop not reached (gdb log: $out/startup-gdb.log)"
fi
# lcdSwap toggles bit 15 of the start-up value 0x8203.
if [ "$powcnt" = "203" ]; then
  pass "power-control" "POWCNT1 0x0203 in the frame loop (start-up wrote 0x8203, the program toggled bit 15)"
else
  fail "power-control" "POWCNT1 reads '${powcnt:-nothing}' in the frame loop, expected 203"
fi

# --- host reference --------------------------------------------------------
# The same session on the host: boot, touch, record track A, play it.
script=$out/session.txt
cat >"$script" <<'EOF'
# frames in the host's count; DeSmuME gets the same actions through its window
30 touch 45 150
150 lift
200 down Y A
300 touch 45 150
1200 lift
1210 up Y A
1260 down A
1400 up A
EOF
if [ "$have_runner" = 1 ]; then
  timeout 300 "$runner" run "$script" --frames 1450 --shot 20="$out/host-boot.png" \
    --shot 100="$out/host-touch.png" --shot 260="$out/host-waiting.png" --shot 1190="$out/host-full.png" \
    --shot 1350="$out/host-play.png" --trace "$out/host-trace.txt" --wav "$out/host.wav" \
    --console 1190="$out/host-full.txt" >"$out/host-run.log" 2>&1
  host_status=$?
  if [ $host_status -ne 0 ]; then
    fail "host-run" "build/pixitone run exited with $host_status (log: $out/host-run.log)"
    have_runner=0
  fi
fi

# --- protection unit: every range the main processor reaches -------------
# The settings start-up wrote, read back from the running image, against the
# program's own ranges (its linked sections and stack), the register
# addresses it wrote in the host run, the video memory it fills, the shared
# transfer region, its data TCM and the BIOS: each must be allowed, and
# cached exactly where it is main RAM.
awk '/^MPU/ {$1 = ""; print}' "$out/startup-gdb.log" >"$out/mpu-settings.txt"
{
  arm-none-eabi-objdump -h "$arm9_elf" |
    awk '$2 ~ /^\.(text|rodata|ARM\.exidx|init_array|data|itcm|bss)$/ {print $2, $3, $4}' |
    while read -r name size begin; do
      [ $((0x$size)) -gt 0 ] || continue
      cached=no; [ $((0x$begin)) -ge $((0x02000000)) ] && [ $((0x$begin)) -lt $((0x02400000)) ] && cached=yes
      kind=data; [ "$name" = .text ] || [ "$name" = .itcm ] && kind=both
      printf '%08X %08X %s %s section %s\n' $((0x$begin)) $((0x$begin + 0x$size)) "$kind" "$cached" "$name"
    done
  stack_top=$(arm-none-eabi-nm "$arm9_elf" | awk '$3 == "__system_stack_top" {print $1}')
  printf '%08X %08X data yes system stack\n' $((0x$stack_top - 0x10000)) $((0x$stack_top))
  if [ -s "$out/host-trace.txt" ]; then
    awk '$3 == "arm9" {a = tolower($4); sub(/^0x/, "", a); w = $5 + 0; if (w < 8) w *= 8; print a, w / 8}' \
      "$out/host-trace.txt" | sort -u | while read -r address bytes; do
      printf '%08X %08X data no register written\n' $((0x$address)) $((0x$address + bytes))
    done
  fi
  cat <<'RANGES'
04000130 04000132 data no key register, read
04000184 04000186 data no FIFO control, read
04100000 04100004 data no FIFO receive
05000000 05000800 data no palettes
06000000 06040000 data no main engine video memory
06200000 06220000 data no sub engine video memory
027FF000 02800000 data no shared transfer region and firmware settings
0B000000 0B004000 data no data TCM: stacks, BIOS interrupt words
FFFF0000 FFFF1000 both no BIOS: exception vectors, calls
RANGES
} >"$out/mpu-accesses.txt"
if [ "$(wc -w <"$out/mpu-settings.txt")" -eq 13 ] &&
   "$measure" regions "$out/mpu-settings.txt" "$out/mpu-accesses.txt" >"$out/mpu-check.txt" 2>&1; then
  pass "protection-unit" "$(grep -c '^ok' "$out/mpu-check.txt") region and access checks: every range allowed, cached only in main RAM, no 4 GiB region ($out/mpu-check.txt)"
else
  grep FAIL "$out/mpu-check.txt" 2>/dev/null | head -5
  fail "protection-unit" "settings '$(cat "$out/mpu-settings.txt")' ($out/mpu-check.txt)"
fi

# The same session as a DeSmuME movie (for emulators that can play one).
if "$host_tools/script_to_dsm/pixitone-script-to-dsm" "$script" "$out/session.dsm" --frames 1450 --rom pixitone.nds; then
  pass "movie" "$out/session.dsm written ($(grep -c '^|' "$out/session.dsm") frames)"
else
  fail "movie" "the script could not be converted"
fi
if [ -n "$desmume_gtk" ]; then
  # In a shell of its own, so that the abort is not reported here.
  bash -c 'timeout 8 "$0" --load-type=1 --disable-sound --play-movie="$1" "$2" >"$3" 2>&1' \
    "$desmume_gtk" "$out/session.dsm" "$rom" "$out/desmume-movie.log" >/dev/null 2>&1
  if grep -q "validToProcessInput" "$out/desmume-movie.log"; then
    info "movie playback: this DeSmuME aborts when a movie plays (assertion validToProcessInput); input goes through the window"
  fi
fi

# --- one DeSmuME session with sound, the ARM7 debugger and window input ----
port7=$((port_base + 2))
raw=$out/desmume-sound.raw
rm -f "$raw"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$raw start_emulator "$out/desmume-session.log" --arm7gdb=$port7
sleep 1
rm -f "$out/gdb7.fifo"
mkfifo "$out/gdb7.fifo"
timeout 150 gdb-multiarch -q -nx <"$out/gdb7.fifo" >"$out/gdb7.log" 2>&1 &
gdb_pid=$!
exec 7>"$out/gdb7.fifo"
gdb_send() { printf '%s\n' "$@" >&7; }
gdb_send "set pagination off" "set confirm off" "set architecture armv4t" \
  "target remote 127.0.0.1:$port7" "continue &"

# Reads the sound processor's channel control words (8 to 11) and the master
# control. DeSmuME 0.9.11's debugger stub crashes the emulator on reads of
# the channel timer registers, so those are not read; the tone's frequency is
# measured from the sound instead.
read_sound_registers() {  # TAG
  gdb_send "interrupt"
  sleep 0.4
  gdb_send "printf \"REG $1 4000480 %08x\\n\", *(unsigned int*)0x04000480" \
    "printf \"REG $1 4000490 %08x\\n\", *(unsigned int*)0x04000490" \
    "printf \"REG $1 40004a0 %08x\\n\", *(unsigned int*)0x040004a0" \
    "printf \"REG $1 40004b0 %08x\\n\", *(unsigned int*)0x040004b0" \
    "printf \"REG $1 4000500 %04x\\n\", *(unsigned short*)0x04000500" \
    "printf \"TOUCH $1 %d %d\\n\", *(unsigned short*)0x027ff008, *(unsigned short*)0x027ff00a" "continue &"
  sleep 0.4
}

# Value of the last 32-bit (or 16-bit) write of the sound processor to
# ADDRESS up to FRAME in the host trace, as 8 (or 4) hex digits.
host_register() {  # ADDRESS FRAME DIGITS
  awk -v a="$1" -v f="$2" -v d="$3" '
    $3 == "arm7" && tolower($4) ~ "^(0x)?0*" a "$" && $1 + 0 <= f + 0 { v = $6 }
    END { if (v == "") print "none"; else { sub(/^0x/, "", v); printf "%0" d "s\n", tolower(v) } }' \
    "$out/host-trace.txt" | tr ' ' 0
}

compare_registers() {  # TAG HOST_FRAME
  local tag=$1 frame=$2 address digits got want bad=""
  for address in 4000480 4000490 40004a0 40004b0 4000500; do
    digits=8; [ "$address" = 4000500 ] && digits=4
    got=$(sed 's/^\((gdb) \)*//' "$out/gdb7.log" |
      awk -v t="$tag" -v a="$address" '$1 == "REG" && $2 == t && $3 "" == a "" {print $4}' | tail -1)
    want=$(host_register "$address" "$frame" "$digits")
    [ "$want" = none ] && want=$(printf "%0${digits}d" 0)
    info "registers $tag 0x0$address desmume ${got:-unread} host $want"
    [ "$got" = "$want" ] || bad="$bad 0x0$address"
  done
  if [ -z "$bad" ]; then
    pass "registers-$tag" "channel 8-11 control and master control equal the host's at frame $frame"
  else
    fail "registers-$tag" "differ at$bad"
  fi
}

# desmume-cli's keys (Debian 0.9.11): x is A, a is Y. Keyboard events reach
# the window under the pointer (no window manager), sent through XTEST;
# events sent to the window directly are ignored.
key_a=x
key_y=a
boot_ok=0
if wait_window; then
  w=$(window)
  xdotool mousemove --window "$w" 128 96 2>/dev/null
  sleep 2.5
  if [ "$have_runner" = 1 ]; then
    diff=$(wait_for_screen "$out/host-boot.png" boot 10)
    if [ "$diff" = "0" ]; then
      pass "boot-screens" "keyboard picture and console header equal the host's (5-bit channels, marker row masked)"
      boot_ok=1
    else
      fail "boot-screens" "$diff pixels differ from the host's frame 20 ($out/boot-desmume.png, $out/host-boot.png)"
    fi
  else
    screenshot "$out/boot-desmume.png"
    fail "boot-screens" "no host screenshot to compare with"
  fi

  # Touch the second column, lower band: 293 Hz on channel 8.
  xdotool mousemove --window "$w" 45 $((192 + 150)) mousedown 1 2>/dev/null
  sleep 1.5
  read_sound_registers touch
  check_screen "touch-screens" touch 3 "screens while touching equal the host's"
  sleep 0.5
  xdotool mouseup 1 2>/dev/null
  sleep 0.5

  # Track A: Y and A held, first touch, held until the memory is full.
  xdotool keydown "$key_y" 2>/dev/null
  xdotool keydown "$key_a" 2>/dev/null
  sleep 1
  check_screen "record-waiting" waiting 4 "console shows the waiting message as on the host"
  xdotool mousemove --window "$w" 45 $((192 + 150)) mousedown 1 2>/dev/null
  sleep 2
  # 800 frames after the first touch the recorder reports a full memory.
  check_screen "record-full" full 40 "console after a full recording of track A equals the host's"
  xdotool mouseup 1 2>/dev/null
  xdotool keyup "$key_a" 2>/dev/null
  xdotool keyup "$key_y" 2>/dev/null
  sleep 1

  # A held alone keeps track A at its first slot: channel 9 plays the
  # recorded 293 Hz and the console shows the playback line at 0 %.
  xdotool keydown "$key_a" 2>/dev/null
  sleep 1.5
  read_sound_registers play
  check_screen "play-track-a" play 4 "console while track A plays equals the host's"
  xdotool keyup "$key_a" 2>/dev/null
  sleep 0.5
else
  fail "boot-screens" "DeSmuME did not open its window (log: $out/desmume-session.log)"
fi
gdb_send "interrupt"
sleep 0.3
gdb_send "kill" "quit"
exec 7>&-
sleep 0.5
kill "$gdb_pid" 2>/dev/null
gdb_pid=""
stop_emulator

# The relay's published pixel (shared region 0x027FF008/0x027FF00A) for the
# stylus put on lower-screen pixel (45, 150): the touch controller reading
# through the firmware calibration that DeSmuME provides.
touch_pixel=$(sed 's/^\((gdb) \)*//' "$out/gdb7.log" | awk '$1 == "TOUCH" && $2 == "touch" {print $3, $4}' | tail -1)
if [ "$touch_pixel" = "45 150" ]; then
  pass "touch-pixel" "the stylus at (45, 150) is published as pixel (45, 150)"
else
  fail "touch-pixel" "the stylus at (45, 150) is published as '${touch_pixel:-nothing}'"
fi

if [ "$have_runner" = 1 ] && [ "$boot_ok" = 1 ]; then
  compare_registers touch 100
  compare_registers play 1350
fi

# --- sound: the touched note's frequency ----------------------------------
if [ -s "$raw" ]; then
  desmume_tone=$("$measure" tone "$raw" | awk '{print $1}')
  if [ "$have_runner" = 1 ] && [ -s "$out/host.wav" ]; then
    # The host's touch lasts from frame 30 to 150: measure inside it.
    host_tone=$("$measure" tone "$out/host.wav" 0.8 2.3 | awk '{print $1}')
    if [ -n "$desmume_tone" ] && [ -n "$host_tone" ] &&
       awk -v a="$desmume_tone" -v b="$host_tone" 'BEGIN { d = (a - b) / b; if (d < 0) d = -d; exit !(d <= 0.005) }'; then
      pass "tone" "DeSmuME $desmume_tone Hz, host $host_tone Hz (within 0.5 %)"
    else
      fail "tone" "DeSmuME ${desmume_tone:-none} Hz, host ${host_tone:-none} Hz"
    fi
  else
    fail "tone" "DeSmuME ${desmume_tone:-none} Hz, no host sound to compare with"
  fi
else
  fail "tone" "DeSmuME wrote no sound ($raw)"
fi


# --- controls the window cannot pass: Select, and single key frames --------
# DeSmuME's window swallows Right Shift (Select), and held keys act every 31
# frames for as long as they are held. Here the main processor's debugger
# stub presses them for exactly one frame: at the entry of keysHeld, the
# frame loop's read of the held-button word, the word gets the key's bit.
# The lid goes through the window: DeSmuME's lid key (Backspace) sets the
# hinge bit of the sound processor's extra key register. The sound
# processor's stub reads that register, the relayed word and channel 8.
# The host runs the same steps; tones, channel 8's control word (duty in
# bits 24-26) and the lid bit are compared.
keys_held_address=$(arm-none-eabi-nm -C "$arm9_elf" | awk '$3 == "keysHeld()" {print $1}')
held_keys_address=$(arm-none-eabi-nm -C "$arm9_elf" | awk '$3 == "heldKeys" {print $1}')
controls=$out/controls.txt
cat >"$controls" <<'SCRIPT'
# two-band mode: (45, 120) is column 1 of the unchanged band, 293 Hz
30 touch 45 120
100 lift
140 down SELECT
141 up SELECT
# four-band mode: (45, 120) is now in the doubling band, 586 Hz
170 touch 45 120
290 lift
320 down UP
321 up UP
350 touch 45 120
410 lift
440 down DOWN
441 up DOWN
480 down DOWN
481 up DOWN
510 touch 45 120
570 lid close
600 lift
610 lid open
SCRIPT
if [ "$have_runner" = 1 ]; then
  if ! timeout 120 "$runner" run "$controls" --frames 640 --trace "$out/controls-trace.txt" \
       --wav "$out/controls-host.wav" >"$out/controls-host.log" 2>&1; then
    fail "controls-host-run" "build/pixitone run failed ($out/controls-host.log)"
    have_runner=0
  fi
fi
last_arm7_write() {  # ADDRESS FRAME: the sound processor's last write there up to FRAME, 8 hex digits
  awk -v a="$1" -v f="$2" '$3 == "arm7" && tolower($4) == "0x0" a && $1 + 0 <= f + 0 { v = $6 }
    END { sub(/^0x/, "", v); printf "%08s\n", tolower(v) }' "$out/controls-trace.txt" | tr ' ' 0
}

port9=$((port_base + 3))
port7=$((port_base + 4))
raw=$out/controls-sound.raw
rm -f "$raw"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$raw start_emulator "$out/desmume-controls.log" --arm9gdb=$port9 --arm7gdb=$port7
sleep 1
rm -f "$out/gdb9.fifo" "$out/gdb7c.fifo"
mkfifo "$out/gdb9.fifo" "$out/gdb7c.fifo"
timeout 100 gdb-multiarch -q -nx <"$out/gdb9.fifo" >"$out/gdb9.log" 2>&1 &
gdb9_pid=$!
timeout 100 gdb-multiarch -q -nx <"$out/gdb7c.fifo" >"$out/gdb7c.log" 2>&1 &
gdb_pid=$!
exec 8>"$out/gdb9.fifo"
exec 7>"$out/gdb7c.fifo"
gdb9_send() { printf '%s\n' "$@" >&8; }
gdb_send "set pagination off" "set confirm off" "set architecture armv4t" "target remote 127.0.0.1:$port7" "continue &"
gdb9_send "set pagination off" "set confirm off" "set architecture armv5te" "target remote 127.0.0.1:$port9" "continue &"

press_for_one_frame() {  # KEY_BIT: the next keysHeld returns the word with KEY_BIT set
  gdb9_send "interrupt"
  sleep 0.2
  gdb9_send "tbreak *0x$keys_held_address" "continue" \
    "set var *(unsigned int*)0x$held_keys_address = *(unsigned int*)0x$held_keys_address | $1" \
    "printf \"PRESSED %x\\n\", *(unsigned int*)0x$held_keys_address" "continue &"
  sleep 0.7
}
read_channel() {  # TAG: channel 8's control word, the extra key register and the relayed word
  gdb_send "interrupt"
  sleep 0.3
  gdb_send "printf \"CH8 $1 %08x %04x %04x\\n\", *(unsigned int*)0x04000480, *(unsigned short*)0x04000136, *(unsigned short*)0x027ff018" \
    "continue &"
  sleep 0.3
}
touch_at() { xdotool mousemove --window "$w" 45 $((192 + 120)) mousedown 1 2>/dev/null; }
lift() { xdotool mouseup 1 2>/dev/null; }

controls_ok=0
if wait_window; then
  w=$(window)
  xdotool mousemove --window "$w" 128 96 2>/dev/null
  sleep 2.5
  touch_at; sleep 1.2; read_channel two-band; lift; sleep 0.6
  press_for_one_frame 0x4   # Select
  touch_at; sleep 1.4; read_channel four-band; lift; sleep 0.6
  press_for_one_frame 0x40  # Up
  touch_at; sleep 0.9; read_channel duty-up; lift; sleep 0.6
  press_for_one_frame 0x80  # Down
  press_for_one_frame 0x80  # Down again, more than 30 frames later
  touch_at; sleep 0.9; read_channel duty-down
  # Closed for about two seconds, read four times: the relay's copy of the
  # register is taken twice a frame, the stub's reads land anywhere.
  xdotool keydown BackSpace 2>/dev/null
  for i in 1 2 3 4; do sleep 0.3; read_channel lid-closed; done
  xdotool keyup BackSpace 2>/dev/null; lift; sleep 0.5
  controls_ok=1
else
  fail "controls" "DeSmuME did not open its window (log: $out/desmume-controls.log)"
fi
# One stub at a time: while one processor's stub holds the emulator, the
# other's cannot stop.
gdb9_send "interrupt"
sleep 0.4
gdb9_send "kill" "quit"
sleep 0.4
gdb_send "interrupt"
sleep 0.4
gdb_send "kill" "quit"
exec 7>&- 8>&-
sleep 0.5
kill "$gdb_pid" "$gdb9_pid" 2>/dev/null
gdb_pid=""; gdb9_pid=""
stop_emulator

if [ "$controls_ok" = 1 ]; then
  pressed=$(sed 's/^\((gdb) \)*//' "$out/gdb9.log" | awk '$1 == "PRESSED" {printf "0x%s ", $2}')
  if [ "$(echo $pressed | wc -w)" = 4 ]; then
    pass "inject-keys" "the frame loop read the held-button word with Select, Up, Down, Down added: $pressed"
  else
    fail "inject-keys" "held-button words seen: '${pressed}' ($out/gdb9.log)"
  fi
  # The first reading of a step (the lid step has four, the first closed).
  channel() { sed 's/^\((gdb) \)*//' "$out/gdb7c.log" | awk -v t="$1" -v f="$2" '$1 == "CH8" && $2 == t {print $f}' | head -1; }
  # Host frames inside each DeSmuME reading: the same step of the session.
  for step in two-band:90 four-band:280 duty-up:400 duty-down:560 lid-closed:590; do
    tag=${step%%:*}; frame=${step##*:}
    got=$(channel "$tag" 3)
    want=""; [ "$have_runner" = 1 ] && want=$(last_arm7_write 4000480 "$frame")
    info "channel 8 control $tag desmume ${got:-unread} host ${want:-none}"
    if [ -n "$got" ] && [ "$got" = "$want" ]; then
      pass "control-$tag" "channel 8 control word 0x$got, as on the host at frame $frame"
    else
      fail "control-$tag" "channel 8 control word DeSmuME '${got:-unread}', host '${want:-none}'"
    fi
  done
  # The relayed word is what the relay read from the extra key register at
  # its last run; the main processor's key scan turns its bit 7 into the lid
  # bit. The register itself, read by the stub, is shown alongside.
  relayed_open=$(channel duty-down 5)
  lid_reads=$(sed 's/^\((gdb) \)*//' "$out/gdb7c.log" | awk '$1 == "CH8" && $2 == "lid-closed" {printf "%s/%s ", $4, $5}')
  relayed=$(sed 's/^\((gdb) \)*//' "$out/gdb7c.log" | awk '$1 == "CH8" && $2 == "lid-closed" {print $5}' |
    while read -r word; do [[ "$word" =~ ^[0-9a-f]{4}$ ]] && (( (0x$word & 0x80) != 0 )) && echo "$word"; done | head -1)
  info "lid closed: extra key register / relayed word at each read: $lid_reads"
  if [[ "$relayed_open" =~ ^[0-9a-f]{4}$ ]] && (( (0x$relayed_open & 0x80) == 0 )) && [ -n "$relayed" ]; then
    pass "lid" "hinge bit in the relayed extra keys: 0x$relayed_open open, 0x$relayed closed; the tone plays on"
  else
    fail "lid" "relayed extra keys open '${relayed_open}', closed (register/relayed): ${lid_reads:-none}"
  fi
  # Tones: DeSmuME's stretches of sound in order against the host's.
  # DeSmuME's disk audio holds less than the wall-clock time of a touch (a
  # 0.9 s touch gives about 0.47 s of sound): stretches from 0.3 s count.
  "$measure" tones "$raw" 0.3 >"$out/controls-desmume-tones.txt" 2>&1
  "$measure" tones "$out/controls-host.wav" 0.3 >"$out/controls-host-tones.txt" 2>&1
  desmume_tones=$(awk '{printf "%s ", $1}' "$out/controls-desmume-tones.txt")
  host_tones=$(awk '{printf "%s ", $1}' "$out/controls-host-tones.txt")
  info "tones desmume: $desmume_tones"
  info "tones host:    $host_tones"
  if [ "$(wc -l <"$out/controls-desmume-tones.txt")" = 4 ] && [ "$(wc -l <"$out/controls-host-tones.txt")" = 4 ] &&
     paste -d ' ' "$out/controls-desmume-tones.txt" "$out/controls-host-tones.txt" |
       awk '{ d = ($1 - $4) / $4; if (d < 0) d = -d; if (NF != 6 || d > 0.005) bad = 1 } END { exit bad }'; then
    pass "four-band-tone" "touch at (45, 120): DeSmuME $(awk 'NR == 1 {print $1}' "$out/controls-desmume-tones.txt") Hz before Select, $(awk 'NR == 2 {print $1}' "$out/controls-desmume-tones.txt") Hz after (host $(awk 'NR == 1 {print $1}' "$out/controls-host-tones.txt"), $(awk 'NR == 2 {print $1}' "$out/controls-host-tones.txt")); all four tones within 0.5 %"
  else
    fail "four-band-tone" "DeSmuME '$desmume_tones', host '$host_tones'"
  fi
fi

finish
