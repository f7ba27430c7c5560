#!/usr/bin/env bash
# What the machine itself allows BM_ParsePipeline to scale to, next to what it does scale to.
# Runs the one-thread benchmark alone, then in N separate processes at once (they share no
# written memory, so their joint throughput is the machine's limit for this work: cores,
# caches and clock, not the library), then on N threads of one process; round after round,
# and prints the median of each with both ratios. Then the one-thread benchmark pinned to
# each CPU in turn, since a virtual machine's CPUs need not be equally fast.
#   bench/ceiling.sh [threads=8] [rounds=3]
# BUILD_DIR (default build-bench) is the Release build with benchmarks it configures and uses.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
threads=${1:-8}
rounds=${2:-3}
build=${BUILD_DIR:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BENCH=ON \
  -DQUORVANE_TESTS=OFF >/dev/null
cmake --build "$build" --target telvora_bench >/dev/null
bench="$build/bench/telvora_bench"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# items/s of the one benchmark a run's console output holds.
rate() {  # file
  awk 'match($0, /items_per_second=[0-9.]+[kM]?/) {
         v = substr($0, RSTART + 17, RLENGTH - 17); m = 1
         if (v ~ /k$/) m = 1e3; else if (v ~ /M$/) m = 1e6
         sub(/[kM]$/, "", v); print v * m; exit }' "$1"
}
one() { "$bench" --benchmark_filter='^BM_ParsePipeline$' --benchmark_min_time=2 "$@" 2>/dev/null; }

for ((r = 1; r <= rounds; r++)); do
  one >"$tmp/alone" && echo "alone $(rate "$tmp/alone")" >>"$tmp/all"
  pids=()
  for ((i = 0; i < threads; i++)); do
    one >"$tmp/proc-$i" &
    pids+=($!)
  done
  wait "${pids[@]}"
  for ((i = 0; i < threads; i++)); do rate "$tmp/proc-$i"; done |
    awk '{ s += $1 } END { print "processes", s }' >>"$tmp/all"
  "$bench" --benchmark_filter="^BM_ParsePipeline/real_time/threads:${threads}\$" \
    --benchmark_min_time=2 >"$tmp/threads" 2>/dev/null || true
  t=$(rate "$tmp/threads")
  [[ -n $t ]] || { echo "ceiling: no $threads-thread BM_ParsePipeline in this build" >&2; exit 1; }
  echo "threads $t" >>"$tmp/all"
  echo "round $r of $rounds done"
done

awk -v n="$threads" '
  { v[$1, ++c[$1]] = $2 }
  function median(k,   m, i, j, t, a) {
    m = c[k]; for (i = 1; i <= m; i++) a[i] = v[k, i]
    for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
  }
  END {
    a = median("alone"); p = median("processes"); t = median("threads")
    printf "one thread alone:             %10.0f items/s\n", a
    printf "%2d processes of one thread:   %10.0f items/s  %.2fx alone (the machine'"'"'s limit)\n", n, p, p / a
    printf "%2d threads of one process:    %10.0f items/s  %.2fx alone, %.2fx the processes\n", n, t, t / a, t / p
  }' "$tmp/all"

echo "one thread pinned to each CPU (items/s):"
for cpu in $(seq 0 $(($(nproc) - 1))); do
  taskset -c "$cpu" "$bench" --benchmark_filter='^BM_ParsePipeline$' --benchmark_min_time=0.5 \
    >"$tmp/cpu" 2>/dev/null || continue
  printf '  cpu %-3s %10.0f\n' "$cpu" "$(rate "$tmp/cpu")"
done
