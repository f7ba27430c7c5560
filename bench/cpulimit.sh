#!/usr/bin/env bash
# The service and nginx (set up as load.sh has it) each in turn under a CPU limit, as a
# container's quota would have them: a fresh cgroup allows `cpus` CPUs' worth of time per 100 ms
# period, each server is inside it from its first instruction, and the clients stay outside.
# For each server a paced run (bench/paced_client.cc: connections x rate per connection) and a
# wrk saturation (4 threads, load.sh's rotation of ten numbers; nginx answers every path with the
# body), each with its p50, p99 (and p99.9 for the paced run), maximum, and the periods the
# cgroup was throttled in and for how long; then the ratios quorvane/nginx.
#   bench/cpulimit.sh [cpus=4] [connections=30] [rate-per-connection=4500] [seconds=5]
#                     [wrk-connections=64] [wrk-seconds=8]
# Needs root. Uses cgroup v2's cpu.max where a v2 hierarchy has the cpu controller, else v1's
# cpu.cfs_quota_us; the cgroup is named with the script's pid and removed at the end, also
# when the run fails or is stopped. Runs in network and process namespaces of its own and is
# bounded by a timeout, like load.sh. BUILD_DIR (default build-release) is the Release build it
# configures and uses; a QUORVANE_BIN given by the caller is used instead, unbuilt.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
source "$here/common.sh"

cpus=${1:-4}
connections=${2:-30}
rate=${3:-4500}
seconds=${4:-5}
wrk_connections=${5:-64}
wrk_seconds=${6:-8}
period=100000

if [[ "${QUORVANE_CPULIMIT_INNER:-}" != 1 ]]; then
  quota=$(awk -v c="$cpus" -v p="$period" 'BEGIN { if (c + 0 > 0) printf "%d", c * p }')
  if [[ -z $quota ]] || ((wrk_connections < 4)); then
    echo "usage: $0 [cpus>0] [connections] [rate] [seconds] [wrk-connections>=4] [wrk-seconds]" >&2
    exit 2
  fi
  if (($(id -u) != 0)); then
    echo "cpulimit: needs root for the cgroup" >&2
    exit 2
  fi
  load_tools
  service_binary
  client=$(bench_client paced_client)

  # The mount points of the v2 hierarchy and of the v1 one with the cpu controller, if any.
  read -r v2 v1 < <(awk '{
      for (i = 7; i < NF && $i != "-"; i++) {}
      if ($(i + 1) == "cgroup2" && v2 == "") v2 = $5
      if ($(i + 1) == "cgroup" && $(i + 3) ~ /(^|,)cpu(,|$)/) v1 = $5
    } END { print (v2 == "" ? "-" : v2), (v1 == "" ? "-" : v1) }' /proc/self/mountinfo)
  name=quorvane-cpulimit-$$
  cgroup=
  run=
  # shellcheck disable=SC2317  # run by the EXIT trap
  remove_cgroup() {
    if [[ -n $run ]]; then
      kill "$run" 2>/dev/null || true
      wait "$run" 2>/dev/null || true
    fi
    [[ -n $cgroup ]] || return 0
    # Its last processes may still be on their way out of the namespaces.
    for _ in $(seq 50); do
      rmdir "$cgroup" 2>/dev/null || true
      [[ -d $cgroup ]] || return 0
      sleep 0.1
    done
    echo "cpulimit: cannot remove $cgroup" >&2
  }
  trap remove_cgroup EXIT
  trap 'exit 1' TERM INT
  if [[ $v2 != - ]] && grep -qw cpu "$v2/cgroup.controllers"; then
    # Children of the top get cpu.max only once the controller is enabled for them.
    if ! grep -qw cpu "$v2/cgroup.subtree_control"; then
      echo "cpulimit: enabling the cpu controller for the children of $v2" >&2
      echo +cpu >"$v2/cgroup.subtree_control"
    fi
    cgroup=$v2/$name
    mkdir "$cgroup"
    echo "$quota $period" >"$cgroup/cpu.max"
    limit="v2 cpu.max \"$(cat "$cgroup/cpu.max")\""
  elif [[ $v1 != - ]]; then
    cgroup=$v1/$name
    mkdir "$cgroup"
    echo "$period" >"$cgroup/cpu.cfs_period_us"
    echo "$quota" >"$cgroup/cpu.cfs_quota_us"
    limit="v1 cpu.cfs_quota_us $(cat "$cgroup/cpu.cfs_quota_us")"
    limit+=" per cpu.cfs_period_us $(cat "$cgroup/cpu.cfs_period_us")"
  else
    echo "cpulimit: no cgroup hierarchy with the cpu controller" >&2
    exit 1
  fi

  export QUORVANE_CPULIMIT_INNER=1 QUORVANE_BIN PACED_CLIENT=$client CPULIMIT_CGROUP=$cgroup \
    CPULIMIT_LIMIT=$limit
  # Per server: start-up, a paced run that may fall behind, a wrk run. Not exec'd, so that the
  # cgroup goes once the namespaces' processes have; waited for in the background, so that a
  # signal to this shell stops the run at once.
  timeout -k 10 $((2 * (2 * seconds + wrk_seconds + 80) + 30)) \
    unshare --net --pid --fork --mount-proc --kill-child bash "$0" "$@" &
  run=$!
  status=0
  wait "$run" || status=$?
  run=
  exit "$status"
fi

inside_namespaces

# Starts command in the cgroup: the shell that will exec it moves itself in first.
start() {  # log command...
  local log=$1
  shift
  # shellcheck disable=SC2016  # the inner shell's own pid and arguments
  sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' sh "$CPULIMIT_CGROUP" "$@" 2>"$log" &
  server=$!
  pids=("$server")
}
stop() {
  kill "$server"
  wait "$server" 2>/dev/null || true
  pids=()
}
in_cgroup() {
  grep -qx "$server" "$CPULIMIT_CGROUP/cgroup.procs" && return
  echo "cpulimit: the server is not in $CPULIMIT_CGROUP" >&2
  return 1
}

# The cgroup's periods so far, those it was throttled in, and its throttled time in
# microseconds (v1 counts it in nanoseconds), summed over the CPUs it was held back on.
throttling() {
  awk '$1 == "nr_periods" { p = $2 } $1 == "nr_throttled" { t = $2 }
       $1 == "throttled_time" { us = $2 / 1000 } $1 == "throttled_usec" { us = $2 }
       END { print p + 0, t + 0, us + 0 }' "$CPULIMIT_CGROUP/cpu.stat"
}
row() {  # server run p50 p99 p99.9 max req/s throttling-before throttling-after note
  awk -v server="$1" -v run="$2" -v p50="$3" -v p99="$4" -v p999="$5" -v max="$6" -v rps="$7" \
      -v before="$8" -v after="$9" -v note="${10}" '
    function f(x, digits) { return x == "-" ? "-" : sprintf("%." digits "f", x) }
    BEGIN {
      split(before, b, " "); split(after, a, " ")
      printf "%-9s %-6s %10s %10s %10s %10s %10s  throttled in %d of %d periods, %.1f ms%s\n",
        server, run, f(p50, 1), f(p99, 1), f(p999, 1), f(max, 1), f(rps, 0), a[2] - b[2],
        a[1] - b[1], (a[3] - b[3]) / 1000, (note == "" ? "" : "; " note)
    }'
}

# Each server's paced p99, wrk requests per second and wrk p99 in microseconds, for the ratios.
declare -A paced_p99_of rps_of p99_of
measure() {  # server port
  local before replies p50 p99 p999 max failed
  before=$(throttling)
  read -r replies p50 p99 p999 max failed < <(timeout -k 5 $((2 * seconds + 30)) \
    "$PACED_CLIENT" "$connections" "$rate" "$seconds" "$2") || true
  if [[ -z ${replies:-} ]]; then
    echo "cpulimit: no paced replies from $1" >&2
    exit 1
  fi
  row "$1" paced "$p50" "$p99" "$p999" "$max" - "$before" "$(throttling)" \
    "$( ((failed > 0)) && echo "$failed connections failed")"
  paced_p99_of[$1]=$p99

  before=$(throttling)
  timeout -k 5 $((wrk_seconds + 20)) wrk -t4 -c"$wrk_connections" -d"${wrk_seconds}s" --latency \
    -s "$work/rotate.lua" "http://127.0.0.1:$2" >"$work/$1.txt"
  read_wrk "$work/$1.txt"
  row "$1" wrk "$(micros "$wrk_p50")" "$(micros "$wrk_p99")" - "$(micros "$wrk_max")" "$wrk_rps" \
    "$before" "$(throttling)" "$wrk_errors"
  rps_of[$1]=$wrk_rps
  p99_of[$1]=$(micros "$wrk_p99")
}

start "$work/quorvane.log" "$QUORVANE_BIN"
await_service "http://127.0.0.1:8080/" || { cat "$work/quorvane.log" >&2; exit 1; }
in_cgroup
load_files "$work" auto
echo "cgroup $CPULIMIT_CGROUP: $cpus CPUs ($CPULIMIT_LIMIT); the clients outside it"
echo "paced: $connections connections x $rate req/s, ${seconds}s;" \
  "wrk: 4 threads, $wrk_connections connections, ${wrk_seconds}s; reply body $body_size bytes"
printf '%-9s %-6s %10s %10s %10s %10s %10s\n' server run 'p50 us' 'p99 us' 'p99.9 us' 'max us' 'req/s'
measure quorvane 8080
stop

start "$work/nginx/start.log" "${nginx_cmd[@]}"
await_nginx "$work" || { cat "$work/nginx/start.log" >&2; exit 1; }
in_cgroup
measure nginx 8081
stop

print_ratio "paced p99" "${paced_p99_of[quorvane]}" "${paced_p99_of[nginx]}"
print_ratio "wrk throughput" "${rps_of[quorvane]}" "${rps_of[nginx]}"
print_ratio "wrk p99" "${p99_of[quorvane]}" "${p99_of[nginx]}"
