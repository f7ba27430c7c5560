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
  if ! command -v nginx >/dev/null || ! command -v wrk >/dev/null || ! command -v curl >/dev/null; then
    # Keep the package from starting a system nginx of its own on port 80.
    policy=/usr/sbin/policy-rc.d
    made_policy=0
    if [[ ! -e $policy && $(id -u) -eq 0 ]]; then
      printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod +x "$policy" && made_policy=1
    fi
    status=0
    bash "$root/scripts/install-deps.sh" wrk nginx-light curl || status=$?
    ((made_policy)) && rm -f "$policy"
    ((status == 0)) || exit "$status"
  fi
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
# nginx's workers run as an unprivileged user: the body must be readable for them.
mkdir -p "$work/html"
chmod 755 "$work" "$work/html"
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

# The numbers wrk rotates through (all valid replies for the default region US), and nginx's
# body: one real reply, byte for byte, so both send the same amount.
numbers=("2015550123" "%2B442079460018" "020%207946%200018" "%2B4930123456" "(650)%20253-0000"
         "%2B81312345678" "%2B61%202%209876%205432" "%2B33%201%2023%2045%2067%2089"
         "011%2044%2020%207946%200018" "%2B5511987654321")
for n in "${numbers[@]}"; do
  code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 "http://127.0.0.1:8080/parse?phone=$n&country=US")
  [[ $code == 200 ]] || { echo "load: /parse?phone=$n answers $code" >&2; exit 1; }
done
curl -s --max-time 5 -o "$work/html/body.json" "http://127.0.0.1:8080/parse?phone=2015550123&country=US"
body_size=$(stat -c %s "$work/html/body.json")
{
  echo 'local numbers = {'
  for n in "${numbers[@]}"; do echo "  \"$n\","; done
  echo '}'
  cat <<'LUA'
local i = 0
request = function()
  i = i % #numbers + 1
  return wrk.format("GET", "/parse?phone=" .. numbers[i] .. "&country=US")
end
LUA
} >"$work/rotate.lua"

mkdir -p "$work/nginx"
cat >"$work/nginx.conf" <<NGINX
worker_processes $workers;
pid $work/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 16384; }
http {
  access_log off;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  keepalive_requests 1000000;
  server {
    # As nginx is deployed for speed: a listening socket per worker, which the kernel balances.
    listen 127.0.0.1:8081 reuseport;
    root $work/html;
    default_type application/json;
    # Every path, "/parse" with any query included, gets the one body.
    location / { try_files /body.json =404; }
  }
}
NGINX
"${server_pin[@]}" nginx -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx.conf" -g 'daemon off;' &
pids+=($!)
await_service "http://127.0.0.1:8081/" || { cat "$work/nginx/error.log" >&2; exit 1; }
nginx_size=$(curl -s --max-time 5 -o /dev/null -w '%{http_code} %{size_download}' \
  "http://127.0.0.1:8081/parse?phone=2015550123&country=US")
[[ $nginx_size == "200 $body_size" ]] || { echo "load: nginx answers '$nginx_size', not '200 $body_size'" >&2; exit 1; }

run() {  # name port
  timeout -k 5 $((duration + 20)) "${client_pin[@]}" wrk -t"$threads" -c"$connections" -d"${duration}s" --latency \
    -s "$work/rotate.lua" "http://127.0.0.1:$2" >"$work/$1.txt"
  local rps p50 p99 errors
  rps=$(awk '/^Requests\/sec:/ {print $2}' "$work/$1.txt")
  p50=$(awk '$1 == "50%" {print $2}' "$work/$1.txt")
  p99=$(awk '$1 == "99%" {print $2}' "$work/$1.txt")
  errors=$(grep -E 'Non-2xx|Socket errors' "$work/$1.txt" | tr -s ' ' | paste -sd';' || true)
  if [[ -z $rps || -z $p50 || -z $p99 ]]; then
    echo "load: cannot read wrk's output for $1:" >&2
    cat "$work/$1.txt" >&2
    exit 1
  fi
  printf '%-9s %12s %10s %10s  %s\n' "$1" "$rps" "$p50" "$p99" "${errors:-no errors}"
  echo "$rps" >"$work/$1.rps"
  echo "$p99" >"$work/$1.p99"
}

# wrk's latency with its unit (us, ms or s) in microseconds.
micros() {
  awk -v t="$1" 'BEGIN {
    v = t + 0; u = t; sub(/^[0-9.]+/, "", u)
    if (u == "ms") v *= 1000; else if (u == "s") v *= 1000000; else if (u != "us") v = -1
    print v }'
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
awk -v q="$(cat "$work/quorvane.rps")" -v n="$(cat "$work/nginx.rps")" \
  'BEGIN { printf "quorvane/nginx throughput ratio: %.2f\n", q / n }'
awk -v q="$(micros "$(cat "$work/quorvane.p99")")" -v n="$(micros "$(cat "$work/nginx.p99")")" \
  'BEGIN { if (q < 0 || n <= 0) print "quorvane/nginx p99 ratio: unknown"
          else printf "quorvane/nginx p99 ratio: %.2f\n", q / n }'
echo "quorvane resident after its ${served:-?} requests: ${rss:-unknown}"
