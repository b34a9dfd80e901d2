#!/usr/bin/env bash
# Measures `pixitone run` of this tree against a base commit in one run, on
# the same scripts and the same machine: no outputs, --fifo, --wav, --trace.
# The base is built in a worktree of its own beside this tree (kept for the
# next run); both are built RelWithDebInfo. Runs alternate between the two
# binaries and the fastest of the repeats counts, so that other load on the
# machine weighs on both alike.
#
#   bench/machine/compare_runner.sh BASE_COMMIT [FRAMES] [REPEATS]
#
# Environment: BUILD (this tree's build folder, default build), SCRIPT (the
# input script, default examples/demo.script), JOBS (default 4), CPU (a core
# to run both binaries on with taskset: on a shared machine whose cores are
# loaded unevenly this keeps the ratios steady).
set -euo pipefail

base=${1:?usage: compare_runner.sh BASE_COMMIT [FRAMES] [REPEATS]}
frames=${2:-100000}
repeats=${3:-5}
root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
build=$(realpath -m "${BUILD:-$root/build}")
script=$(realpath "${SCRIPT:-$root/examples/demo.script}")
jobs=${JOBS:-4}

commit=$(git -C "$root" rev-parse --verify "$base^{commit}")
short=$(git -C "$root" rev-parse --short "$commit")
tree=$(dirname "$root")/$(basename "$root")-bench-$short
if [[ ! -d $tree ]]; then
  git -C "$root" worktree add --detach "$tree" "$commit" >/dev/null
fi

build_pixitone() {
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$2" -j "$jobs" --target pixitone >/dev/null
}
echo "building $short in $tree/build and this tree in $build" >&2
build_pixitone "$tree" "$tree/build"
build_pixitone "$root" "$build"

pin=()
[[ -n ${CPU:-} ]] && pin=(taskset -c "$CPU")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Seconds of one run, with its outputs written to the scratch folder.
run_once() {
  local binary=$1 mode=$2
  local -a outputs=()
  [[ $mode != none ]] && outputs=("--$mode" "$scratch/out.$mode")
  local start end
  start=$(date +%s%N)
  "${pin[@]}" "$binary" run "$script" --frames "$frames" "${outputs[@]}"
  end=$(date +%s%N)
  rm -f "$scratch/out.$mode"
  echo $(((end - start) / 1000))
}

printf '%-8s %14s %14s %12s %12s %7s\n' output "$short fps" "tree fps" "$short us/fr" "tree us/fr" ratio
for mode in none fifo wav trace; do
  best_base=0
  best_tree=0
  for ((repeat = 0; repeat < repeats; repeat++)); do
    b=$(run_once "$tree/build/pixitone" "$mode")
    t=$(run_once "$build/pixitone" "$mode")
    ((best_base == 0 || b < best_base)) && best_base=$b
    ((best_tree == 0 || t < best_tree)) && best_tree=$t
  done
  awk -v m="$mode" -v f="$frames" -v b="$best_base" -v t="$best_tree" 'BEGIN {
    printf "%-8s %14.0f %14.0f %12.3f %12.3f %6.2fx\n", m, f / (b / 1e6), f / (t / 1e6), b / f, t / f, b / t }'
done
echo "($frames frames of $(basename "$script"), fastest of $repeats runs each, ${CPU:+on core $CPU of }$(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
