#!/usr/bin/env bash
# Judges the work tree against a baseline revision on the same machine in the same run: builds
# REV (in a temporary git worktree) and the work tree side by side, Release, then runs each
# library benchmark of the two in turn, round after round, the one that goes first changing
# every round, so that a busy machine slows both alike. With LOAD=1 (as root) each round also
# runs, for each build's service, bench/load.sh in each of its set-ups (which measures it against
# nginx in the same run), bench/cpulimit.sh (both servers under a CPU limit), bench/paced.sh
# beside CPU-bound processes, then bench/burst.sh and bench/connections.sh heads (a burst after
# a quiet spell, and resident memory after large heads).
#   bench/compare.sh REV [rounds=3] [benchmark-filter=BM_ParsePipeline]
# Environment: MIN_TIME seconds per benchmark (default 1), JOBS build jobs (default 8), LOAD=1,
# LOAD_ARGS the arguments of load.sh (default "10 256 4"; several sets separated by ';'),
# LOAD_SETUPS its set-ups (LOAD_CPUS; default "shared split sessions"), CPULIMIT_ARGS those of
# cpulimit.sh (default "4 30 4500 5 64 8"), PACED_ARGS those of paced.sh (default "15 8000 5")
# and PACED_BUSY its BUSY (default 15), BURST_ARGS those of burst.sh (default "2000 200 6 20"),
# HEADS the heads of connections.sh heads (default 15); LOAD_ARGS, LOAD_SETUPS, CPULIMIT_ARGS,
# PACED_ARGS, BURST_ARGS or HEADS set empty leaves its runs out.
# The work tree's build is build-compare; the baseline's lives and goes with the temporary
# worktree.
# shellcheck disable=SC2016  # awk programs handed to best
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

if [[ $# -lt 1 ]]; then
  echo "usage: bench/compare.sh REV [rounds] [benchmark-filter]" >&2
  exit 2
fi
rev=$1
rounds=${2:-3}
filter=${3:-BM_ParsePipeline}
min_time=${MIN_TIME:-1}
jobs=${JOBS:-8}
commit=$(git -C "$root" rev-parse --verify --quiet "$rev^{commit}") || {
  echo "compare: no revision $rev" >&2
  exit 2
}

tmp=$(mktemp -d)
cleanup() {
  git -C "$root" worktree remove --force "$tmp/src" >/dev/null 2>&1 || true
  git -C "$root" worktree prune >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' TERM INT

git -C "$root" worktree add --detach --quiet "$tmp/src" "$commit"

build() {  # source-dir build-dir
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BENCH=ON \
    -DQUORVANE_TESTS=OFF >/dev/null
  cmake --build "$2" -j "$jobs" --target telvora_bench quorvane >/dev/null
}
echo "compare: building ${rev} (${commit:0:10}) and the work tree, Release"
build "$tmp/src" "$tmp/build"
build "$root" "$root/build-compare"
declare -A dir=([base]="$tmp/build" [work]="$root/build-compare")
label() { [[ $1 == base ]] && echo "$rev" || echo "work tree"; }

# Items per second (or, for a benchmark without items, its time per iteration) of every
# benchmark in a CSV report, whose header line follows the context lines: "name value unit".
rates() {  # csv
  awk -F, '
    /^name,/ { for (i = 1; i <= NF; i++) col[$i] = i; next }
    /^"/ {
      name = $1; gsub(/"/, "", name)
      if (name ~ /_(mean|median|stddev|cv)$/) next
      ips = $col["items_per_second"]
      if (ips != "") print name, ips, "items/s"; else print name, $col["real_time"], $col["time_unit"]
    }' "$1"
}

# Each benchmark on its own, the two builds right after one another, so that the two figures
# of a pair come from the same minute of the machine.
mapfile -t names < <(for which in work base; do
  "${dir[$which]}/bench/telvora_bench" --benchmark_list_tests --benchmark_filter="$filter" 2>/dev/null
done | awk '!seen[$0]++')
((${#names[@]} > 0)) || { echo "compare: no benchmark matches $filter" >&2; exit 1; }
for ((r = 1; r <= rounds; r++)); do
  order=(base work)
  ((r % 2 == 0)) && order=(work base)
  for name in "${names[@]}"; do
    for which in "${order[@]}"; do
      out="$tmp/$which-$r.csv"
      "${dir[$which]}/bench/telvora_bench" --benchmark_filter="^${name}\$" \
        --benchmark_min_time="$min_time" --benchmark_out="$out" --benchmark_out_format=csv \
        >"$tmp/$which-$r.txt" 2>&1
      rates "$out" | sed "s/^/$which $r /" >>"$tmp/all.txt"
    done
  done
  echo "round $r of $rounds done"
done

echo
echo "median over $rounds rounds ($rev / work tree; ratio = work tree over $rev, higher is better"
echo "for items/s, lower for times):"
awk '
  { key = $3; unit[key] = $5; v[$1, key, ++n[$1, key]] = $4; if (!(key in seen)) { seen[key] = 1; keys[++k] = key } }
  function median(which, key,   m, i, j, t, a) {
    m = n[which, key]; if (m == 0) return -1
    for (i = 1; i <= m; i++) a[i] = v[which, key, i]
    for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
  }
  END {
    for (i = 1; i <= k; i++) {
      key = keys[i]; b = median("base", key); w = median("work", key)
      if (key ~ /^BM_ParsePipeline/ && key !~ /threads:/) { one["base"] = b; one["work"] = w }
      if (key ~ /^BM_ParsePipeline.*threads:/) { t = key; sub(/.*threads:/, "", t); thr[++nt] = t + 0; thrkey[t + 0] = key }
      if (b < 0 || w < 0) {
        printf "  %-42s %14s %14s\n", key, (b < 0 ? "-" : sprintf("%.0f", b)), (w < 0 ? "-" : sprintf("%.0f", w))
        continue
      }
      printf "  %-42s %14.0f %14.0f %s  ratio %.2f\n", key, b, w, unit[key], w / b
    }
    for (i = 1; i <= nt; i++) for (j = i + 1; j <= nt; j++) if (thr[j] < thr[i]) { x = thr[i]; thr[i] = thr[j]; thr[j] = x }
    for (i = 1; i <= nt; i++) {
      t = thr[i]; key = thrkey[t]
      split("base work", both, " ")
      for (j = 1; j <= 2; j++) {
        which = both[j]; x = median(which, key)
        if (x > 0 && one[which] > 0)
          scale[t] = scale[t] sprintf(" %s %.2fx (%.2f x N)", which == "base" ? "baseline" : "work tree",
                                      x / one[which], x / one[which] / t)
      }
      printf "  BM_ParsePipeline %s threads over one:%s\n", t, scale[t]
    }
  }' "$tmp/all.txt"

# Runs `script args...` once a round for each build's service, the two in turn and the one that
# goes first changing every round; keeps each output in $tmp/<tag>-<build>-<round>.txt and shows
# the lines that match `keep`.
service_rounds() {  # tag keep script args...
  local tag=$1 keep=$2 script=$3 r which out
  shift 3
  for ((r = 1; r <= rounds; r++)); do
    order=(base work)
    ((r % 2 == 0)) && order=(work base)
    for which in "${order[@]}"; do
      out="$tmp/$tag-$which-$r.txt"
      QUORVANE_BIN="${dir[$which]}/cmd/quorvane/quorvane" bash "$here/$script" "$@" \
        >"$out" 2>&1 || { cat "$out" >&2; exit 1; }
      echo "round $r, $(label "$which"):"
      grep -E "$keep" "$out" | sed 's/^/  /'
    done
  done
}

# The best round of one build's runs of tag: `program` (awk) reads a line of figures from each
# round's output, and the first line in `order` (sort's option: -n, lowest first, or -rn) is it.
best() {  # tag build order program
  local r
  for ((r = 1; r <= rounds; r++)); do awk "$4" "$tmp/$1-$2-$r.txt"; done | sort "$3" | head -1
}

if [[ ${LOAD:-} == 1 ]]; then
  IFS=';' read -r -a load_sets <<<"${LOAD_ARGS-10 256 4}"
  read -r -a setups <<<"${LOAD_SETUPS-shared split sessions}"
  for setup in "${setups[@]}"; do
    for ((k = 0; k < ${#load_sets[@]}; k++)); do
      read -r -a load_args <<<"${load_sets[$k]}"
      echo
      echo "load, ${rounds} rounds of LOAD_CPUS=$setup bench/load.sh ${load_args[*]} for each service:"
      LOAD_CPUS=$setup service_rounds "load-$setup-$k" '^(quorvane|nginx) |ratio|resident' load.sh \
        "${load_args[@]}"
      echo "best of $rounds (throughput ratio to nginx, and the p99 ratio of that round):"
      for which in base work; do
        best "load-$setup-$k" "$which" -rn '/throughput ratio/ { t = $NF } /p99 ratio/ { p = $NF }
                                            END { print t, p }' |
          awk -v l="$(label "$which")" '{ printf "  %-10s throughput %sx nginx, p99 %sx nginx\n", l, $1, $2 }'
      done
    done
  done

  read -r -a cpulimit_args <<<"${CPULIMIT_ARGS-4 30 4500 5 64 8}"
  if ((${#cpulimit_args[@]})); then
    echo
    echo "CPU limit, ${rounds} rounds of bench/cpulimit.sh ${cpulimit_args[*]} for each service:"
    service_rounds cpulimit '^(quorvane|nginx) |ratio' cpulimit.sh "${cpulimit_args[@]}"
    echo "best of $rounds (the lowest paced p99 ratio to nginx; the highest wrk throughput ratio,"
    echo "and the wrk p99 ratio of that round):"
    for which in base work; do
      p=$(best cpulimit "$which" -n '/paced p99 ratio: [0-9]/ { print $NF }')
      best cpulimit "$which" -rn '/wrk throughput ratio/ { t = $NF } /wrk p99 ratio/ { p = $NF }
                                  END { print t, p }' |
        awk -v l="$(label "$which")" -v p="${p:-unknown}" \
          '{ printf "  %-10s paced p99 %sx nginx; wrk throughput %sx nginx, p99 %sx nginx\n", l, p, $1, $2 }'
    done
  fi

  read -r -a paced_args <<<"${PACED_ARGS-15 8000 5}"
  if ((${#paced_args[@]})); then
    busy=${PACED_BUSY-15}
    echo
    echo "paced, ${rounds} rounds of BUSY=${busy:-0} bench/paced.sh ${paced_args[*]} for each service:"
    BUSY=${busy:-0} service_rounds paced ' req/s: |CPU-bound' paced.sh "${paced_args[@]}"
    echo "best of $rounds (the lowest p99 at each rate, with that round's other latencies):"
    for which in base work; do
      for ((r = 1; r <= rounds; r++)); do
        awk '/ req\/s: / {
            line = $0; sub(/;.*/, "", line); rate = line; sub(/:.*/, "", rate)
            match(line, /p99 [0-9.]+/); print rate "\t" substr(line, RSTART + 4, RLENGTH - 4) "\t" line }' \
          "$tmp/paced-$which-$r.txt"
      done | sort -t$'\t' -k1,1 -k2,2n | awk -F'\t' -v l="$(label "$which")" \
        '!seen[$1]++ { printf "  %-10s %s\n", l, $3 }'
    done
  fi

  read -r -a burst_args <<<"${BURST_ARGS-2000 200 6 20}"
  if ((${#burst_args[@]})); then
    echo
    echo "burst, ${rounds} rounds of bench/burst.sh ${burst_args[*]} for each service:"
    service_rounds burst '' burst.sh "${burst_args[@]}"
    echo "best of $rounds (time until the burst's last reply):"
    for which in base work; do
      best burst "$which" -n \
        '/every reply in/ { for (i = 1; i <= NF; i++) if ($i == "in") { print $(i + 1); exit } }' |
        awk -v l="$(label "$which")" '{ printf "  %-10s %s ms\n", l, $1 }'
    done
  fi

  if [[ -n ${HEADS-15} ]]; then
    echo
    echo "memory, ${rounds} rounds of bench/connections.sh heads ${HEADS-15} for each service:"
    service_rounds heads 'malformed heads' connections.sh heads "${HEADS-15}"
  fi
fi
