#!/usr/bin/env bash
# Load comparison: wrk against quorvane's "/parse" and against an nginx that answers a fixed
# JSON body of the same size, same threads, connections and duration, in one run.
# Runs inside network and process namespaces of its own, so port 8080 on the host is never
# touched; everything it starts stops with it, and the whole run is bounded by a timeout.
#   bench/load.sh [duration-seconds] [connections] [threads]
# LOAD_CPUS is the set-up. shared (the default): all three in the script's session on every
# CPU, so the client's threads and the servers' take turns on them. split: wrk on CPUs of its
# own (the first `threads` the run may use) and both servers on the rest, nginx with one worker
# per CPU of theirs, as the service has one event loop per CPU it may run on. sessions: every
# CPU, but each server in a session of its own and wrk in the script's, so that with scheduler
# autogroups each of the three gets a CPU share of its own, as separate services would.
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
setup=${LOAD_CPUS:-shared}
case "$setup" in
  shared | split | sessions) ;;
  *) echo "load: LOAD_CPUS is shared, split or sessions, not '$setup'" >&2; exit 2 ;;
esac

if [[ "${QUORVANE_LOAD_INNER:-}" != 1 ]]; then
  load_tools
  service_binary
  export QUORVANE_LOAD_INNER=1 QUORVANE_BIN
  # Two wrk runs plus start-up. Own network and process namespaces: when the time is up,
  # or the run ends, the kernel ends every process it started.
  exec timeout -k 10 $((2 * duration + 60)) \
    unshare --net --pid --fork --mount-proc --kill-child bash "$0" "$@"
fi

# What each side is started with.
client_with=()
server_with=()
workers=auto
if [[ $setup == sessions ]]; then
  server_with=(setsid)
elif [[ $setup == split ]]; then
  # The CPUs this run may use, one number each.
  mapfile -t cpus < <(taskset -c -p $$ | sed 's/.*: //' | tr ',' '\n' |
    awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }')
  if ((${#cpus[@]} < threads + 2)); then
    echo "load: LOAD_CPUS=split needs at least $((threads + 2)) CPUs, this run has ${#cpus[@]}" >&2
    exit 2
  fi
  client_cpus=$(IFS=,; echo "${cpus[*]:0:threads}")
  server_cpus=$(IFS=,; echo "${cpus[*]:threads}")
  client_with=(taskset -c "$client_cpus")
  server_with=(taskset -c "$server_cpus")
  workers=$((${#cpus[@]} - threads))
fi

inside_namespaces

"${server_with[@]}" "$QUORVANE_BIN" 2>"$work/quorvane.log" &
pids+=($!)
quorvane_pid=$!
await_service "http://127.0.0.1:8080/" || { cat "$work/quorvane.log" >&2; exit 1; }
load_files "$work" "$workers"
"${server_with[@]}" "${nginx_cmd[@]}" &
pids+=($!)
nginx_pid=$!
await_nginx "$work"
if [[ $setup == sessions ]]; then
  own_session "$quorvane_pid"
  own_session "$nginx_pid"
fi

# Each server's requests per second and p99 in microseconds, for the ratios.
declare -A rps p99
run() {  # name port
  timeout -k 5 $((duration + 20)) "${client_with[@]}" wrk -t"$threads" -c"$connections" -d"${duration}s" --latency \
    -s "$work/rotate.lua" "http://127.0.0.1:$2" >"$work/$1.txt"
  read_wrk "$work/$1.txt"
  printf '%-9s %12s %10s %10s  %s\n' "$1" "$wrk_rps" "$wrk_p50" "$wrk_p99" "${wrk_errors:-no errors}"
  rps[$1]=$wrk_rps
  p99[$1]=$(micros "$wrk_p99")
}

echo "wrk: $threads threads, $connections connections, ${duration}s each; reply body $body_size bytes"
case "$setup" in
  shared) echo "set-up: shared (wrk, quorvane and nginx in the script's session, every CPU)" ;;
  split) echo "set-up: split (wrk on CPUs $client_cpus; quorvane and nginx, $workers workers, on $server_cpus)" ;;
  sessions) echo "set-up: sessions (quorvane and nginx each in a session of its own, wrk in the script's; every CPU)" ;;
esac
printf '%-9s %12s %10s %10s\n' server 'req/s' p50 p99
run quorvane 8080
# What the service holds after the run: every request of the run went to it.
served=$(awk '/requests in/ {print $1}' "$work/quorvane.txt")
rss=$(awk '/^VmRSS:/ {printf "%.1f MB", $2 / 1024}' "/proc/$quorvane_pid/status")
run nginx 8081
print_ratio throughput "${rps[quorvane]}" "${rps[nginx]}"
print_ratio p99 "${p99[quorvane]}" "${p99[nginx]}"
echo "quorvane resident after its ${served:-?} requests: ${rss:-unknown}"
