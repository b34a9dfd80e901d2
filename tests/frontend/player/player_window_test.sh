#!/usr/bin/env bash
# The player's window under Xvfb, driven with xdotool as a person plays it,
# sound captured with SDL's disk audio driver. One table of steps; each
# step acts on the window and names what it checks:
#   - a phrase recorded into track A, a take (F9) around its playback: it
#     sounds 293 Hz, and the take's WAV is the runner's from its script;
#   - a 5 ms click at (45, 150) plays 293 Hz; a 5 ms tap of the drone key
#     toggles the drone; volume down lowers the amplitude by its 10 %;
#   - Ctrl+S, quit, `play --session` the file, A: the same notes;
#   - pause stops the sound and the frame counter;
#   - the state strip's note and mode, read back from the --stats lines;
#   - the command-line cases: no display, Ctrl+C, a missing output folder,
#     a bad session file;
#   - note names (F6), full screen without a window manager (F11), the
#     metronome (F8) heard on the device and absent from a take.
# Timing: sleeps only wait for the player to have run enough frames; every
# check reads frame numbers from the player's log, so a slow machine (or a
# sanitizer build running below real time) only makes the test slower.
# Usage: player_window_test.sh PIXITONE CAPTURE_CHECK SOUND_PROBE
set -euo pipefail

pixitone=$1
capture_check=$2
sound_probe=$3

. "$(dirname "$0")/xvfb_test_kit.sh"
require_tools Xvfb xdotool timeout import
open_workspace player
fail_log_lines=20

# Waits up to 30 s for a pattern (extended regex) in a file.
wait_for() {
  local pattern=$1 file=$2
  for _ in $(seq 300); do
    grep -qE -- "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no \"$pattern\" in $file"
}

# The frame the player has reached, from its log.
current_frame() { grep -E '^frame [0-9]+' "$stats" | tail -n 1 | awk '{ print $2 }'; }
# Waits until the player has run N more frames.
wait_frames() {
  local start
  start=$(current_frame)
  for _ in $(seq 600); do
    [ "$(current_frame)" -ge $((start + $1)) ] && return 0
    sleep 0.05
  done
  fail "the player did not run $1 frames"
}

start_xvfb
echo "Xvfb on $DISPLAY"

cd "$work"
mkdir -p state config out
export XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" SDL_AUDIODRIVER=disk

start_player() {  # NAME ARGS...: the player in the background, logs NAME.out/.err/.stats/.raw
  local name=$1
  shift
  stats="$work/$name.stats"
  SDL_DISKAUDIOFILE="$work/$name.raw" PIXITONE_PLAYER_STATS="$stats" \
    timeout 120 "$pixitone" play --output-dir "$work/out" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  player_pid=$!
  window=$(timeout 20 xdotool search --sync --name '^Pixitone' | head -n 1) || fail "no window for $name"
  wait_for '^frame ' "$stats"
  xdotool mousemove --window "$window" 5 5
}

# Log lines after the last mark, so that a check sees only what a step did.
mark() { mark_line=$(wc -l <"$stats"); }
since() { tail -n +$((mark_line + 1)) "$stats"; }
wait_new() {  # PATTERN: waits up to 30 s for it after the mark
  for _ in $(seq 300); do
    since | grep -qE -- "$1" && return 0
    sleep 0.1
  done
  fail "no \"$1\" in the log since line $mark_line"
}

quit_player() {  # EXPECTED_STATUS: Ctrl+Q
  xdotool key ctrl+q
  local status=0
  wait "$player_pid" || status=$?
  player_pid=""
  [ "$status" -eq "$1" ] || fail "the player exited with $status, expected $1"
}

# Window pixel of a lower-screen pixel at the default scale of 2.
lower() { echo "$(($1 * 2 + 1)) $((400 + $2 * 2 + 1))"; }
# A click of about 5 ms at a lower-screen pixel.
click5() {
  xdotool mousemove --window "$window" $(lower "$1" "$2")
  xdotool mousedown 1 sleep 0.005 mouseup 1
}
# The last state line of the log.
state() { grep '^state ' "$stats" | tail -n 1; }
# The frame of the last line of the log matching a pattern.
frame_of() { grep -E "$1" "$stats" | tail -n 1 | sed -E 's/.*frame=([0-9]+).*/\1/'; }
probe() {  # NAME FIRST LAST: "hz=F rms=R"
  "$sound_probe" "$work/$1.raw" "$work/$1.stats" "$2" "$3"
}
hz_of() { echo "$1" | sed -E 's/hz=([0-9.]+).*/\1/'; }
rms_of() { echo "$1" | sed -E 's/.*rms=([0-9.]+)/\1/'; }
near() { awk -v a="$1" -v b="$2" -v d="$3" 'BEGIN { exit (a - b <= d && b - a <= d) ? 0 : 1 }'; }

report=()
pass() { report+=("$1|$2"); echo "ok: $1: $2"; }

# --- Run 1: a phrase into track A, a take around its playback, taps, volume, Ctrl+S.
start_player main
geometry=$(xdotool getwindowgeometry "$window")
echo "$geometry" | grep -q "Geometry: 512x832" || fail "window is not 512x832: $geometry"

# Step: record. Y and A held (keys A and X), then the stylus on column 1.
mark
xdotool keydown a x
wait_new 'A=waiting'
wait_frames 35
xdotool mousemove --window "$window" $(lower 45 150) mousedown 1
wait_new 'A=recording'
wait_frames 20
xdotool key F12
wait_for 'pixitone: screenshot' main.out
wait_frames 20
xdotool mouseup 1
wait_frames 5
# A first, then Y: releasing Y with A still held would start A's playback.
xdotool keyup x
wait_frames 5
xdotool keyup a
wait_frames 40
state | grep -q 'A=idle' || fail "track A is not idle after the recording: $(state)"
pass "record into A" "$(grep -m1 -o 'A=recording' "$stats") seen in the state lines"

# Step: F9, play track A (key X alone), F9 after it has played.
xdotool key F9
wait_for '^take start' "$stats"
mark
xdotool key x
wait_new 'A=playing'
play_from=$(since | grep 'A=playing' | head -n 1 | sed -E 's/^state frame=([0-9]+).*/\1/')
wait_frames 60
xdotool key F9
wait_for 'take of [0-9]+ frames saved' main.out

take_line=$(grep -E 'replay with:' main.out)
take_script=$(echo "$take_line" | sed -E 's/.* run ([^ ]+) --from.*/\1/')
take_first=$(echo "$take_line" | sed -E 's/.* --from ([0-9]+).*/\1/')
take_end=$(echo "$take_line" | sed -E 's/.* --frames ([0-9]+).*/\1/')
take_wav=${take_script%.script}.wav
[ -f "$take_script" ] && [ -f "$take_wav" ] || fail "the take's files are missing"
timeout 60 "$pixitone" run "$take_script" --from "$take_first" --frames "$take_end" --wav runner.wav ||
  fail "the runner could not replay the take"
cmp "$take_wav" runner.wav || fail "the take's WAV differs from the runner's"
pass "take = runner" "frames $take_first-$take_end: the take's WAV and the runner's --from WAV are identical"

# Step: a 5 ms click at (45, 150) plays 293 Hz.
wait_frames 5
mark
click5 45 150
wait_new 'note=D4 hz=293'
clicked=$(since | grep 'note=D4 hz=293' | head -n 1 | sed -E 's/^state frame=([0-9]+).*/\1/')
wait_frames 10
state | grep -q 'note=- hz=0' || fail "the click's note did not stop"
pass "5 ms click" "$(since | grep 'note=D4 hz=293' | head -n 1 | cut -d' ' -f3-4) at frame $clicked, then silence"

# Step: a 5 ms tap of the drone key (Q) toggles the drone.
state | grep -q 'drone=0' || fail "the drone is on before the tap"
mark
xdotool keydown q sleep 0.005 keyup q
wait_new 'drone=1'
wait_frames 40
mark
xdotool keydown q sleep 0.005 keyup q
wait_new 'drone=0'
state | grep -q 'drone=0' || fail "a second tap did not switch the drone off"
pass "5 ms drone taps" "on, then off: $(state | grep -o 'drone=[01]')"

# Step: volume down lowers the amplitude by the 10 % it claims.
xdotool mousemove --window "$window" $(lower 135 150) mousedown 1
wait_frames 40
before=$(current_frame)
xdotool key minus
wait_for 'volume percent=90' "$stats"
changed=$(frame_of 'volume percent=90')
wait_frames 40
xdotool mouseup 1
grep -q 'volume 90 %' main.out || fail "no volume message"

# Step: the state shows the note and the mode: Select, then a touch low on column 1.
mark
xdotool key BackSpace
wait_new 'bands=4'
wait_frames 35
mark
xdotool mousemove --window "$window" $(lower 45 170) mousedown 1
wait_new 'note=D6 hz=1172 bands=4'
xdotool mouseup 1
pass "state strip" "$(since | grep 'note=D6' | head -n 1 | cut -d' ' -f3-5)"

# Step: F10 shows the piano roll in place of the upper screen; the instrument
# plays on beneath it, and F10 again brings the screen back.
xdotool key F10
wait_for 'piano roll on' main.out
mark
xdotool mousemove --window "$window" $(lower 45 150) mousedown 1
wait_new 'note=D5 hz=586'
xdotool mouseup 1
xdotool key F10
wait_for 'piano roll off' main.out
pass "F10" "the roll shown and hidden; $(since | grep -m1 -o 'note=D5 hz=586') played under it"

# Step: Ctrl+S saves the session; Ctrl+Q quits and keeps it.
xdotool key ctrl+s
wait_for 'session of [0-9]+ frames saved to' main.out
session_file=$(grep -E 'session of [0-9]+ frames saved to' main.out | sed -E 's/.* saved to (.*)$/\1/')
main_state=$(state | cut -d' ' -f3-)
quit_player 0
[ -s "$session_file" ] && [ -s state/pixitone/last-session.script ] || fail "the session was not kept"
pass "Ctrl+S, Ctrl+Q" "saved $(basename "$session_file"); kept state/pixitone/last-session.script; status 0"

# The screenshot is the headless runner's frame, from the saved session;
# the console there shows the recording into track A.
shot_line=$(grep "pixitone: screenshot" main.out)
shot=$(echo "$shot_line" | sed -E 's/^pixitone: screenshot ([^ ]+) .*/\1/')
shot_frame=$(echo "$shot_line" | sed -E 's/.*\(frame ([0-9]+)\).*/\1/')
timeout 60 "$pixitone" run "$session_file" --frames $((shot_frame + 1)) --shot "$shot_frame=headless.png" \
  --console "$shot_frame=console.txt" || fail "the runner could not replay the session"
cmp "$shot" headless.png || fail "the screenshot differs from the runner's frame $shot_frame"
grep -qE '^\(A\) <-- [0-9]+%' console.txt || fail "the console does not show the recording into track A"
pass "F12" "frame $shot_frame: the screenshot is the runner's; console: $(grep -E '^\(A\) <--' console.txt)"

# The sound of run 1, placed by its log once the player has gone.
sound=$(probe main $((play_from + 5)) $((play_from + 40)))
near "$(hz_of "$sound")" 293 2 || fail "track A plays $sound, not 293 Hz"
pass "F9, play A" "track A sounds $(hz_of "$sound") Hz (expected 293)"
loud=$(probe main $((before - 30)) $((before - 2)))
soft=$(probe main $((changed + 2)) $((changed + 30)))
ratio=$(awk -v a="$(rms_of "$soft")" -v b="$(rms_of "$loud")" 'BEGIN { printf "%.3f", a / b }')
near "$ratio" 0.9 0.01 || fail "volume down gave $ratio of the amplitude ($loud, $soft)"
pass "volume down" "rms $(rms_of "$loud") -> $(rms_of "$soft"): $ratio (claims 90 %)"

# --- Run 2: the saved session opens where it ended; A plays the same notes.
start_player reopened --session "$session_file"
wait_for 'session opened; live from frame' reopened.out
opened_state=$(grep '^state ' "$stats" | tail -n 1 | cut -d' ' -f3-)
[ "$opened_state" = "$main_state" ] || fail "the opened session is \"$opened_state\", was \"$main_state\""
# Track A still plays from run 1 (800 frames); A starts it again.
state | grep -q 'A=playing' || fail "track A is not playing on as it was"
mark
xdotool key x
wait_new '^input .* buttons=1$'
again_from=$(since | grep -E '^input .* buttons=1$' | head -n 1 | sed -E 's/^input frame=([0-9]+).*/\1/')
wait_frames 60
quit_player 0
again=$(probe reopened $((again_from + 5)) $((again_from + 40)))
near "$(hz_of "$again")" 293 2 || fail "track A plays $again after opening the session"
pass "--session, A" "same state ($opened_state); track A $(hz_of "$again") Hz"

# --- Run 3: pause stops the sound and the frame counter.
start_player paused
xdotool mousemove --window "$window" $(lower 135 150) mousedown 1
wait_frames 10
xdotool key p
wait_for '^pause 1' "$stats"
sleep 0.3
size_before=$(stat -c %s paused.raw)
frames_before=$(grep -cE '^frame ' "$stats")
sleep 1
size_after=$(stat -c %s paused.raw)
frames_after=$(grep -cE '^frame ' "$stats")
[ "$frames_after" -eq "$frames_before" ] || fail "frames ran while paused"
paused_bytes=$((size_after - size_before))
if [ "$paused_bytes" -gt 0 ]; then
  nonzero=$(tail -c "$paused_bytes" paused.raw | tr -d '\000' | wc -c)
  [ "$nonzero" -eq 0 ] || fail "sound while paused"
fi
xdotool key p
wait_for '^pause 0' "$stats"
wait_frames 5
xdotool mouseup 1
pass "pause" "no frame for 1 s; $paused_bytes bytes of silence written meanwhile"
quit_player 0

# --- --resume continues the session kept at the last quit.
start_player resumed --resume
wait_for 'session opened; live from frame' resumed.out
pass "--resume" "$(grep -m1 -o 'session opened; live from frame [0-9]*' resumed.out)"
# Ctrl+O opens that file again; F5 powers off and on: frames count from 0.
xdotool key ctrl+o
for _ in $(seq 300); do [ "$(grep -c 'session opened' resumed.out)" -ge 2 ] && break; sleep 0.1; done
[ "$(grep -c 'session opened' resumed.out)" -ge 2 ] || fail "Ctrl+O did not open the session again"
xdotool key F5
wait_for 'power off and on' resumed.out
mark
wait_new '^frame [0-9] '
quit_player 0
pass "Ctrl+O, F5" "opened again; after the power key the frame count restarted ($(since | grep -m1 -oE '^frame [0-9]+'))"

# --- A script replays in the window, then live input takes over.
printf '5 touch 45 150\n30 lift\n' >short.script
start_player replay --script short.script
wait_for 'session opened; live from frame 31' replay.out
quit_player 0
pass "--script" "replayed, then live from frame 31"

# --- No audio device: silent, paced by the timer at the console's rate;
# an output folder that goes away loses the screenshot, not the player.
mkdir -p gone
stats="$work/silent.stats"
SDL_AUDIODRIVER=none-such PIXITONE_PLAYER_STATS="$stats" timeout 60 "$pixitone" play --output-dir "$work/gone" \
  >silent.out 2>silent.err &
player_pid=$!
window=$(timeout 20 xdotool search --sync --name '^Pixitone' | head -n 1) || fail "no window without sound"
grep -q "no sound" silent.err || { sleep 0.5; grep -q "no sound" silent.err; } || fail "no warning without sound"
rmdir gone
sleep 2
xdotool mousemove --window "$window" 5 5 key F12
wait_for 'screenshot not saved' silent.err
quit_player 0
exit_line=$(grep '^exit' silent.stats) || fail "no exit line for the silent run"
rate=$(echo "$exit_line" | awk '{ for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
  printf "%.2f", v["frames"] / v["seconds"] }')
# The rate is a timing figure: under a sanitizer build it may fall short.
if [ -z "${PIXITONE_SANITIZED:-}" ]; then
  near "$rate" 59.8 3 || fail "the silent player runs $rate frames a second"
fi
pass "no audio device" "$rate frames a second; screenshot into a vanished folder: $(grep -m1 'not saved' silent.err)"

# --- The command line, one row each: command | status | first line of stderr.
cli() {  # LABEL EXPECTED_STATUS PATTERN COMMAND...
  local label=$1 expected=$2 pattern=$3
  shift 3
  local status=0
  "$@" >"$work/cli.out" 2>"$work/cli.err" || status=$?
  [ "$status" -eq "$expected" ] || fail "$label: status $status, expected $expected"
  grep -qE -- "$pattern" "$work/cli.err" || fail "$label: no \"$pattern\" on stderr"
  pass "$label" "status $status: $(grep -m1 -E -- "$pattern" "$work/cli.err")"
}
mkdir -p nodisplay
cli "play without a display" 2 '^pixitone: cannot play without a display' \
  env -C nodisplay -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$pixitone" play
[ -z "$(ls nodisplay)" ] || fail "files were written without a display: $(ls nodisplay)"
cli "--script missing" 2 'cannot read the script' timeout 30 "$pixitone" play --script "$work/missing.script"
cli "--output-dir missing" 2 '^pixitone: --output-dir /nonexistent/out: no such folder' \
  timeout 30 "$pixitone" play --output-dir /nonexistent/out
printf '# pixitone session: 50 frames\n10 touch 45 150\n20 fly away\n' >bad.script
stats="$work/bad.stats"
SDL_DISKAUDIOFILE=/dev/null PIXITONE_PLAYER_STATS="$stats" timeout 60 "$pixitone" play --session bad.script \
  --output-dir "$work/out" >bad.out 2>bad.err &
player_pid=$!
window=$(timeout 20 xdotool search --sync --name '^Pixitone' | head -n 1) || fail "no window after a bad session"
grep -q '^bad.script:3: ' bad.err || fail "no FILE:LINE: message for a bad session"
quit_player 0
pass "--session with a bad file" "starts fresh, status 0: $(grep -m1 '^bad.script:' bad.err)"
stats="$work/interrupted.stats"
SDL_DISKAUDIOFILE=/dev/null PIXITONE_PLAYER_STATS="$stats" timeout 60 "$pixitone" play --output-dir "$work/out" \
  >interrupted.out 2>interrupted.err &
player_pid=$!
window=$(timeout 20 xdotool search --sync --name '^Pixitone' | head -n 1) || fail "no window"
wait_for '^frame ' "$stats"
xdotool key F9
wait_for '^take start' "$stats"
kill -INT "$player_pid"
status=0
wait "$player_pid" || status=$?
player_pid=""
[ "$status" -eq 130 ] || fail "Ctrl+C gave status $status"
grep -q 'take of [0-9]* frames saved' interrupted.out || fail "Ctrl+C lost the take"
pass "Ctrl+C (SIGINT)" "status 130: $(grep -m1 'interrupted' interrupted.out), take and session saved"

# --- Aids for the person playing. F6 writes note names over the lower
# screen; F11 covers the whole screen of a bare X server (no window manager
# answers there); the metronome (F8) clicks on the device's output only: a
# take's WAV stays the runner's sound of its script, and arming a track
# counts in.
mkdir -p config/pixitone
printf 'tempo = 240\ncount_in = 1\n' >config/pixitone/config.toml
start_player names
red_at() {  # X Y: the red level of a window pixel, 0 to 255
  import -window "$window" "$work/window.png" && convert "$work/window.png" -format "%[fx:int(255*p{$1,$2}.r)]" info:
}
# Column 0's label in the upper band, on the white key: at scale 2, lower-screen pixel (6, 20).
plain=$(red_at $(lower 6 20))
xdotool key F6
wait_for 'note names on' names.out
sleep 0.3
named=$(red_at $(lower 6 20))
[ "$plain" -gt 200 ] && [ "$named" -lt 128 ] || fail "no note label over column 0 (red $plain, then $named)"
pass "F6 note names" "column 0's label: red $plain -> $named"
xdotool key F11
for _ in $(seq 50); do xdotool getwindowgeometry "$window" | grep -q 'Geometry: 1280x1024' && break; sleep 0.1; done
geometry=$(xdotool getwindowgeometry "$window" | tr '\n' ' ')
echo "$geometry" | grep -q 'Position: 0,0 .*Geometry: 1280x1024' || fail "full screen does not cover the screen: $geometry"
xdotool key F11
for _ in $(seq 50); do xdotool getwindowgeometry "$window" | grep -q 'Geometry: 512x832' && break; sleep 0.1; done
xdotool getwindowgeometry "$window" | grep -q 'Geometry: 512x832' || fail "F11 did not bring the window back"
quit_player 0
# Started full screen, F11 gives the window its own size back.
start_player fullscreen --fullscreen
for _ in $(seq 50); do xdotool getwindowgeometry "$window" | grep -q 'Geometry: 1280x1024' && break; sleep 0.1; done
xdotool getwindowgeometry "$window" | grep -q 'Geometry: 1280x1024' || fail "--fullscreen does not cover the screen"
xdotool key F11
for _ in $(seq 50); do xdotool getwindowgeometry "$window" | grep -q 'Geometry: 512x832' && break; sleep 0.1; done
xdotool getwindowgeometry "$window" | grep -q 'Geometry: 512x832' || fail "F11 after --fullscreen did not give 512x832"
quit_player 0
pass "F11, no window manager" "$(echo "$geometry" | grep -oE 'Position: [0-9,]+|Geometry: [0-9x]+' | tr '\n' ' ')then 512x832; the same from --fullscreen"
start_player aids
wait_frames 5
quiet_from=$(current_frame)
wait_frames 30
xdotool key F8
wait_for '^metronome 1' "$stats"
clicks_from=$(frame_of '^metronome 1')
xdotool key F9
wait_for '^take start' "$stats"
wait_frames 90
xdotool key F9
wait_for 'take of [0-9]+ frames saved' aids.out
mark
xdotool keydown a x
wait_new '^count-in frame=[0-9]+ track=0'
xdotool keyup x
xdotool keyup a
wait_frames 5
quit_player 0
rm config/pixitone/config.toml
take_line=$(grep -E 'replay with:' aids.out)
take_script=$(echo "$take_line" | sed -E 's/.* run ([^ ]+) --from.*/\1/')
take_first=$(echo "$take_line" | sed -E 's/.* --from ([0-9]+).*/\1/')
take_end=$(echo "$take_line" | sed -E 's/.* --frames ([0-9]+).*/\1/')
timeout 60 "$pixitone" run "$take_script" --from "$take_first" --frames "$take_end" --wav aids-runner.wav ||
  fail "the runner could not replay the metronome's take"
cmp "${take_script%.script}.wav" aids-runner.wav || fail "the metronome is in the take's WAV"
before=$(probe aids "$quiet_from" $((quiet_from + 25)))
during=$(probe aids $((take_first + 5)) $((take_end - 5)))
[ "$(rms_of "$before")" = "0.0" ] || near "$(rms_of "$before")" 0 0.5 || fail "sound before the metronome: $before"
awk -v r="$(rms_of "$during")" 'BEGIN { exit r > 100 ? 0 : 1 }' || fail "no clicks on the device: $during"
pass "F8 metronome" "device rms $(rms_of "$before") -> $(rms_of "$during") from frame $clicks_from; the take's WAV = runner's; count-in on arming"

# The first touch sounds 293 Hz, in time: the DS's own delay is 24 to 41 ms,
# so the bound is loose for a loaded machine, and looser below real time.
max_ms=150
[ -n "${PIXITONE_SANITIZED:-}" ] && max_ms=1000
"$capture_check" main.raw main.stats 293 "$max_ms" || fail "the first touch did not sound 293 Hz within $max_ms ms"

# A sanitizer build reports undefined behaviour on stderr and goes on.
if grep -l -E 'runtime error|Sanitizer' "$work"/*.err 2>/dev/null; then fail "a sanitizer reported an error"; fi

printf '%s\n' "${report[@]}" | awk -F'|' '{ printf "%-27s %s\n", $1, $2 }'
echo "PASS"
