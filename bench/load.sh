#!/usr/bin/env bash
# Load comparison: wrk against quorvane's "/parse" and against an nginx that answers a fixed
# JSON body of the same size, same threads, connections and duration, in one run.
# Runs inside network and process namespaces of its own, so port 8080 on the host is never
# touched; everything it starts stops with it, and the whole run is bounded by a timeout.
#   bench/load.sh [duration-seconds] [connections] [threads]
# LOAD_CPUS=split gives wrk CPUs of its own (the first `threads` the run may use) and both
# servers the rest, nginx with one worker per CPU of theirs, as the service has one event loop
# per CPU it may run on; by default all three share every CPU, and the client's threads and
# the servers' then take turns on them.
# BUILD_DIR (default build-release) is the Release build it configures and uses; a
# QUORVANE_BIN given by the caller (a service built elsewhere, as bench/compare.sh does) is
# used instead, unbuilt.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
source "$here/common.sh"

duration=${1:-15}
connections=${2:-64}
threads=${3:-4}

if [[ "${QUORVANE_LOAD_INNER:-}" != 1 ]]; then
  load_tools
  service_binary
  export QUORVANE_LOAD_INNER=1 QUORVANE_BIN
  # Two wrk runs plus start-up. Own network and process namespaces: when the time is up,
  # or the run ends, the kernel ends every process it started.
  exec timeout -k 10 $((2 * duration + 60)) \
    unshare --net --pid --fork --mount-proc --kill-child bash "$0" "$@"
fi

ip link set lo up
ulimit -n "$(ulimit -Hn)"

client_pin=()
server_pin=()
workers=auto
if [[ ${LOAD_CPUS:-} == split ]]; then
  # The CPUs this run may use, one number each.
  mapfile -t cpus < <(taskset -c -p $$ | sed 's/.*: //' | tr ',' '\n' |
    awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }')
  if ((${#cpus[@]} < threads + 2)); then
    echo "load: LOAD_CPUS=split needs at least $((threads + 2)) CPUs, this run has ${#cpus[@]}" >&2
    exit 2
  fi
  client_cpus=$(IFS=,; echo "${cpus[*]:0:threads}")
  server_cpus=$(IFS=,; echo "${cpus[*]:threads}")
  client_pin=(taskset -c "$client_cpus")
  server_pin=(taskset -c "$server_cpus")
  workers=$((${#cpus[@]} - threads))
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' TERM INT

"${server_pin[@]}" "$QUORVANE_BIN" 2>"$work/quorvane.log" &
pids+=($!)
quorvane_pid=$!
await_service "http://127.0.0.1:8080/" || { cat "$work/quorvane.log" >&2; exit 1; }
load_files "$work" "$workers"
"${server_pin[@]}" "${nginx_cmd[@]}" &
pids+=($!)
await_nginx "$work"

# Each server's requests per second and p99 in microseconds, for the ratios.
declare -A rps p99
run() {  # name port
  timeout -k 5 $((duration + 20)) "${client_pin[@]}" wrk -t"$threads" -c"$connections" -d"${duration}s" --latency \
    -s "$work/rotate.lua" "http://127.0.0.1:$2" >"$work/$1.txt"
  read_wrk "$work/$1.txt"
  printf '%-9s %12s %10s %10s  %s\n' "$1" "$wrk_rps" "$wrk_p50" "$wrk_p99" "${wrk_errors:-no errors}"
  rps[$1]=$wrk_rps
  p99[$1]=$(micros "$wrk_p99")
}

echo "wrk: $threads threads, $connections connections, ${duration}s each; reply body $body_size bytes"
if ((${#client_pin[@]})); then
  echo "CPUs: wrk on $client_cpus; quorvane and nginx ($workers workers) on $server_cpus"
fi
printf '%-9s %12s %10s %10s\n' server 'req/s' p50 p99
run quorvane 8080
# What the service holds after the run: every request of the run went to it.
served=$(awk '/requests in/ {print $1}' "$work/quorvane.txt")
rss=$(awk '/^VmRSS:/ {printf "%.1f MB", $2 / 1024}' "/proc/$quorvane_pid/status")
run nginx 8081
print_ratio throughput "${rps[quorvane]}" "${rps[nginx]}"
print_ratio p99 "${p99[quorvane]}" "${p99[nginx]}"
echo "quorvane resident after its ${served:-?} requests: ${rss:-unknown}"
