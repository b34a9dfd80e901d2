#!/usr/bin/env bash
# The decoder's speed at an earlier revision and now, measured in one run: builds
# jpeg_bench of REV (from `git archive`, in a temporary folder) and of this tree
# (build-bench/), runs both on the benchmark set (make_bench_set.sh) one after the
# other, and prints one table: by sampling, the geometric mean and the lowest file
# of the ratio ours / libjpeg-turbo, with SIMD (our wide form, AVX2 copy where the
# processor has it) and without (our narrow form against JSIMD_FORCENONE=1), and
# how many files are below 1.0. With --console it also times the keyboard picture's
# decode on the console in DeSmuME (console_decode_time.sh) at both revisions.
# The full per-file tables go to OUT_DIR/REV.txt and OUT_DIR/now.txt.
# Usage: bench/jpeg/compare_revisions.sh REV OUT_DIR [--console] [SET_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
rev="${1:?usage: compare_revisions.sh REV OUT_DIR [--console] [SET_DIR]}"
out="${2:?usage: compare_revisions.sh REV OUT_DIR [--console] [SET_DIR]}"
shift 2
console=0
if [ "${1:-}" = "--console" ]; then
  console=1
  shift
fi
set_dir="${1:-$out/set}"
mkdir -p "$out"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-4}"

old="$out/tree-$rev"
if [ ! -d "$old" ]; then
  mkdir -p "$old.tmp"
  git -C "$root" archive "$rev" | tar -x -C "$old.tmp"
  mv "$old.tmp" "$old"
fi
build() {  # source build
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$2" --target jpeg_bench >/dev/null
}
build "$old" "$old/build-bench"
build "$root" "$root/build-bench"
# Copies, so that a rebuild during the run does not change what runs.
cp "$old/build-bench/jpeg_bench" "$out/jpeg_bench-$rev"
cp "$root/build-bench/jpeg_bench" "$out/jpeg_bench-now"

mapfile -t files < <("$root/bench/jpeg/make_bench_set.sh" "$set_dir" "$root/build/jpeg-corpus/cache")
echo "compare_revisions: ${#files[@]} files; $rev, then this tree" >&2
"$out/jpeg_bench-$rev" "${files[@]}" >"$out/$rev.txt"
"$out/jpeg_bench-now" "${files[@]}" >"$out/now.txt"

if [ "$console" = 1 ]; then
  "$old/bench/jpeg/console_decode_time.sh" >"$out/console-$rev.txt" 2>&1 || true
  "$root/bench/jpeg/console_decode_time.sh" >"$out/console-now.txt" 2>&1 || true
fi

python3 - "$out" "$rev" "$console" <<'EOF'
import math, re, sys
out, rev, console = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
def read(name):
    rows = {}
    for line in open(f"{out}/{name}.txt"):
        parts = line.split("|")
        if len(parts) < 4 or parts[0].startswith("file"):
            continue
        head = parts[0].split()
        simd, c = parts[1].split(), parts[2].split()
        rows[head[0]] = (head[1], float(simd[2]), float(c[2]))
    return rows
def summary(rows, index):
    by = {}
    for sampling, *ratios in rows.values():
        by.setdefault(sampling, []).append(ratios[index])
    return {s: (math.exp(sum(map(math.log, v)) / len(v)), min(v), sum(x < 1.0 for x in v), len(v))
            for s, v in by.items()}
before, now = read(rev), read("now")
print(f"Ratio ours / libjpeg-turbo (geometric mean, lowest file, files below 1.0) by sampling; {len(now)} files")
print(f"{'sampling':8} | {'SIMD ' + rev:>20} | {'SIMD now':>20} | {'C ' + rev:>20} | {'C now':>20}")
for sampling in sorted(summary(now, 0)):
    cells = []
    for index in (0, 1):
        for rows in (before, now):
            mean, low, below, count = summary(rows, index)[sampling]
            cells.append(f"{mean:5.2f} {low:5.2f} {below:3d}/{count:<3d}")
    print(f"{sampling:8} | " + " | ".join(f"{c:>20}" for c in (cells[0], cells[1], cells[2], cells[3])))
if console:
    for name in (rev, "now"):
        text = open(f"{out}/console-{name}.txt").read()
        match = re.search(r"DECODE .*?: (\d+) scanlines, ([\d.]+) ms", text)
        print(f"console keyboard picture {name}: " + (f"{match.group(1)} scanlines, {match.group(2)} ms" if match else "not measured"))
EOF
