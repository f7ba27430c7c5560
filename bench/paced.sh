#!/usr/bin/env bash
# What the service spends below saturation: a client at fixed rates (bench/paced_client.cc)
# against "/parse", and for each rate the replies' p50, p99, p99.9 and maximum (each timed from
# when its request was due) and the service's CPU time per request and in all, read from /proc
# around the run. Runs in network and process namespaces of its own and is bounded by a
# timeout, like load.sh.
#   bench/paced.sh [connections=15] [rates-per-connection=1000,4000,8000] [seconds=5]
# BUSY=N runs N CPU-bound processes beside the service throughout, as a machine shared with
# other work has, and prints the CPU time they got: the service in a session of its own and the
# N together in another, so that with scheduler autogroups each side has a CPU share of its
# own, as a service beside a batch job would. BUILD_DIR (default build-release) is the Release
# build it configures and uses; a QUORVANE_BIN given by the caller is used instead, unbuilt.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
source "$here/common.sh"

connections=${1:-15}
rates=${2:-1000,4000,8000}
seconds=${3:-5}

if [[ "${QUORVANE_PACED_INNER:-}" != 1 ]]; then
  bash "$root/scripts/install-deps.sh" curl
  service_binary
  client=$(bench_client paced_client)
  export QUORVANE_PACED_INNER=1 QUORVANE_BIN PACED_CLIENT=$client
  count=$(tr ',' '\n' <<<"$rates" | wc -l)
  exec timeout -k 10 $((count * (seconds + 5) + 30)) \
    unshare --net --pid --fork --mount-proc --kill-child bash "$0" "$@"
fi

ip link set lo up
ulimit -n "$(ulimit -Hn)"
work=$(mktemp -d)
nbusy=${BUSY:-0}
service_with=()
((nbusy > 0)) && service_with=(setsid)
"${service_with[@]}" "$QUORVANE_BIN" 2>"$work/quorvane.log" &
server=$!
busy=()
busy_leader=
trap 'kill $server ${busy[*]} $busy_leader 2>/dev/null; wait $server 2>/dev/null || true; rm -rf "$work"' EXIT
trap 'exit 1' TERM INT
await_service "http://127.0.0.1:8080/"

if ((nbusy > 0)); then
  own_session "$server"
  # One shell leads their session and lists their pids, for the CPU time they get.
  # shellcheck disable=SC2016  # the inner shell's own argument and pids
  setsid bash -c 'for ((i = 0; i < $1; i++)); do sh -c "while :; do :; done" & echo $!; done; wait' \
    busy "$nbusy" >"$work/busy.pids" &
  busy_leader=$!
  for _ in $(seq 50); do
    (($(wc -l <"$work/busy.pids") == nbusy)) && break
    sleep 0.1
  done
  mapfile -t busy <"$work/busy.pids"
  ((${#busy[@]} == nbusy)) || { echo "paced: the CPU-bound processes did not start" >&2; exit 1; }
  own_session "$busy_leader"
fi

ticks=$(getconf CLK_TCK)
cpu() { awk '{ print $14, $15 }' "/proc/$server/stat"; }
busy_cpu() {
  local p total=0
  for p in "${busy[@]}"; do total=$((total + $(awk '{ print $14 + $15 }' "/proc/$p/stat"))); done
  echo "$total"
}
for rate in ${rates//,/ }; do
  read -r user0 sys0 < <(cpu)
  busy0=$(busy_cpu)
  start=$(date +%s.%N)
  read -r replies p50 p99 p999 max failed < <("$PACED_CLIENT" "$connections" "$rate" "$seconds") || true
  read -r user1 sys1 < <(cpu)
  busy1=$(busy_cpu)
  end=$(date +%s.%N)
  if [[ -z ${replies:-} || $replies -eq 0 ]]; then
    echo "paced: no replies at $rate requests/s per connection" >&2
    cat "$work/quorvane.log" >&2
    exit 1
  fi
  awk -v c="$connections" -v r="$rate" -v n="$replies" -v p50="$p50" -v p99="$p99" \
      -v p999="$p999" -v max="$max" -v f="$failed" -v u=$((user1 - user0)) -v s=$((sys1 - sys0)) \
      -v t="$ticks" -v b=$((busy1 - busy0)) -v nb="${#busy[@]}" \
      -v wall="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" 'BEGIN {
    printf "%d x %d req/s: %d replies, p50 %.1f us, p99 %.1f us, p99.9 %.1f us, max %.1f us; service CPU %.1f us per request (user %.1f, system %.1f), %.0f%% of one CPU%s\n",
      c, r, n, p50, p99, p999, max, (u + s) / t * 1e6 / n, u / t * 1e6 / n, s / t * 1e6 / n,
      (u + s) / t / wall * 100, (f > 0 ? sprintf(", %d connections failed", f) : "")
    if (nb > 0) printf "  %d CPU-bound processes beside it, in a session of their own, got %.0f%% of one CPU\n", nb, b / t / wall * 100
  }'
done
