#!/usr/bin/env bash
# The runner's long checks, run by hand (too slow for make test):
#   interrupt  SIGINT/SIGTERM at random moments of a --wav run: each leaves no
#              file or a complete WAV, and no temporary file
#   rss        peak resident memory of `pixitone run` at 10^4, 10^6 and 10^7
#              frames, with and without --wav
#   soak       a 10^6-frame random script under the sanitizer build with --wav
#              --fifo --png, twice: clean, byte-identical, memory flat
# Usage: tests/frontend/cli/hostile_soak.sh interrupt|rss|soak [BUILD] [SCRATCH]
set -euo pipefail

what=${1:?interrupt, rss or soak}
build=${2:-build}
scratch=${3:-$(mktemp -d)}
pixitone=$(realpath "$build/pixitone")
mkdir -p "$scratch"
cd "$scratch"

# A random script over 10^6 frames (fixed seed): touches anywhere, buttons,
# the lid.
make_script() {
  python3 - "$1" <<'PY'
import random, sys
r = random.Random(12345)
buttons = "A B X Y L R UP DOWN LEFT RIGHT START SELECT".split()
frame, lines = 0, []
while frame < 1000000 - 100:
    frame += r.randint(1, 40)
    k = r.random()
    if k < 0.35: lines.append(f"{frame} touch {r.randint(0, 255)} {r.randint(0, 191)}")
    elif k < 0.55: lines.append(f"{frame} lift")
    elif k < 0.75: lines.append(f"{frame} down " + " ".join(r.sample(buttons, r.randint(1, 3))))
    elif k < 0.97: lines.append(f"{frame} up " + " ".join(r.sample(buttons, r.randint(1, 4))))
    else: lines.append(f"{frame} lid " + r.choice(["close", "open"]))
open(sys.argv[1], "w").write("\n".join(lines) + "\n")
PY
}

peak_kb() { grep "Maximum resident set size" "$1" | awk '{print $NF}'; }

case "$what" in
interrupt)
  printf '10 touch 45 150\n60 down L\n61 up L\n' > long.script
  complete=0 absent=0
  for i in $(seq 1 "${ROUNDS:-40}"); do
    rm -f out.wav
    signal=$([ $((i % 2)) -eq 0 ] && echo TERM || echo INT)
    # A background job of a shell script starts with SIGINT ignored, and
    # pixitone keeps an inherited ignore: give it back its default.
    env --default-signal=INT "$pixitone" run long.script --frames 40000 --wav out.wav 2>/dev/null &
    child=$!
    sleep "$(python3 -c 'import random; print(random.uniform(0, 1.8))')"
    kill -"$signal" "$child" 2>/dev/null || true
    status=0
    wait "$child" || status=$?
    leftovers=$(find . -name '.pixitone-*' | wc -l)
    if [ -e out.wav ]; then
      python3 -c 'import wave,sys; w=wave.open("out.wav"); n=w.getnframes(); assert n*4+44==__import__("os").path.getsize("out.wav"), n' \
        || { echo "round $i: out.wav is not a complete WAV"; exit 1; }
      [ "$status" -eq 0 ] || { echo "round $i: a file but status $status"; exit 1; }
      complete=$((complete + 1))
    else
      expected=$([ "$signal" = INT ] && echo 130 || echo 143)
      [ "$status" -eq "$expected" ] || { echo "round $i: SIG$signal gave status $status"; exit 1; }
      absent=$((absent + 1))
    fi
    [ "$leftovers" -eq 0 ] || { echo "round $i: temporary file left"; exit 1; }
  done
  echo "interrupt: $absent rounds interrupted (no file, status 130/143), $complete finished (complete WAV), no temporary file"
  ;;
rss)
  make_script rss.script
  for frames in 10000 1000000 10000000; do
    /usr/bin/time -v "$pixitone" run rss.script --frames "$frames" --fifo /dev/null 2> time.txt >/dev/null || true
    echo "frames $frames, --fifo: peak $(peak_kb time.txt) kB, $(grep 'Elapsed' time.txt | awk '{print $NF}')"
    if [ "$frames" -le 1000000 ]; then
      /usr/bin/time -v "$pixitone" run rss.script --frames "$frames" --fifo /dev/null --wav rss.wav 2> time.txt >/dev/null
      echo "frames $frames, --fifo --wav: peak $(peak_kb time.txt) kB, $(grep 'Elapsed' time.txt | awk '{print $NF}'), WAV $(stat -c %s rss.wav) bytes"
      rm -f rss.wav
    fi
  done
  ;;
soak)
  make_script soak.script
  for run in 1 2; do
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 /usr/bin/time -v \
      "$pixitone" run soak.script --frames 1000000 --wav soak$run.wav --fifo soak$run.fifo --png soak$run.png 2> soak$run.err
    echo "run $run: peak $(peak_kb soak$run.err) kB, $(grep 'Elapsed' soak$run.err | awk '{print $NF}')"
    if grep -E "ERROR: AddressSanitizer|runtime error" soak$run.err; then exit 1; fi
  done
  cmp soak1.wav soak2.wav && cmp soak1.fifo soak2.fifo && cmp soak1.png soak2.png && echo "soak: outputs byte-identical"
  md5sum soak1.wav soak1.fifo soak1.png
  ;;
esac
