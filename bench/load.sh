#!/usr/bin/env bash
# Load comparison: wrk against quorvane's "/parse" and against an nginx that answers a fixed
# JSON body of the same size, same threads, connections and duration, in one run.
# Runs inside a network namespace of its own, so port 8080 on the host is never touched;
# everything it starts stops with it.
#   bench/load.sh [duration-seconds] [connections] [threads]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

if [[ "${QUORVANE_LOAD_INNER:-}" != 1 ]]; then
  if ! command -v nginx >/dev/null || ! command -v wrk >/dev/null; then
    # Keep the package from starting a system nginx of its own on port 80.
    policy=/usr/sbin/policy-rc.d
    made_policy=0
    if [[ ! -e $policy && $(id -u) -eq 0 ]]; then
      printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod +x "$policy" && made_policy=1
    fi
    bash "$root/scripts/install-deps.sh" wrk nginx-light || { ((made_policy)) && rm -f "$policy"; exit 1; }
    ((made_policy)) && rm -f "$policy"
  fi
  build=${BUILD_DIR:-$root/build-release}
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF >/dev/null
  cmake --build "$build" --target quorvane >/dev/null
  export QUORVANE_LOAD_INNER=1 QUORVANE_BIN="$build/cmd/quorvane/quorvane"
  exec timeout 600 unshare -n bash "$0" "$@"
fi

duration=${1:-15}
connections=${2:-64}
threads=${3:-4}
ip link set lo up
ulimit -n 65536 || true

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$QUORVANE_BIN" 2>"$work/quorvane.log" &
pids+=($!)
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:8080/" 2>/dev/null && break
  bash -c 'exec 3<>/dev/tcp/127.0.0.1/8080' 2>/dev/null && break
  sleep 0.1
done

# The numbers wrk rotates through, and nginx's body: one real reply of the same size.
numbers=("2015550123" "%2B442079460018" "020%207946%200018" "%2B4930123456" "(650)%20253-0000"
         "%2B81312345678" "%2B61%202%209876%205432" "%2B33%201%2023%2045%2067%2089"
         "011%2044%2020%207946%200018" "%2B5511987654321")
body=$(exec 3<>/dev/tcp/127.0.0.1/8080; printf 'GET /parse?phone=2015550123&country=US HTTP/1.0\r\n\r\n' >&3; cat <&3 | sed '1,/^\r$/d')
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
printf '%s' "$body" >"$work/body.json"
cat >"$work/nginx.conf" <<NGINX
worker_processes auto;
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
    listen 127.0.0.1:8081;
    location / {
      default_type application/json;
      alias $work/body.json;
    }
  }
}
NGINX
nginx -c "$work/nginx.conf" -g 'daemon off;' &
pids+=($!)
sleep 0.5

run() {  # name port
  wrk -t"$threads" -c"$connections" -d"${duration}s" --latency -s "$work/rotate.lua" \
    "http://127.0.0.1:$2" >"$work/$1.txt"
  local rps p50 p99 errors
  rps=$(awk '/^Requests\/sec/ {print $2}' "$work/$1.txt")
  p50=$(awk '$1 == "50%" {print $2}' "$work/$1.txt")
  p99=$(awk '$1 == "99%" {print $2}' "$work/$1.txt")
  errors=$(grep -E 'Non-2xx|Socket errors' "$work/$1.txt" | tr -s ' ' || true)
  printf '%-9s %12s %10s %10s  %s\n' "$1" "$rps" "$p50" "$p99" "${errors:-no errors}"
  echo "$rps" >"$work/$1.rps"
}

echo "wrk: $threads threads, $connections connections, ${duration}s each; reply body ${#body} bytes"
printf '%-9s %12s %10s %10s\n' server 'req/s' p50 p99
run quorvane 8080
run nginx 8081
awk -v q="$(cat "$work/quorvane.rps")" -v n="$(cat "$work/nginx.rps")" \
  'BEGIN { printf "quorvane/nginx throughput ratio: %.2f\n", q / n }'
