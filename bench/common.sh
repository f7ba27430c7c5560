# shellcheck shell=bash
# What the scripts beside it share: the service they run and the clients they build. Sourced
# by them, with `root` set to the checkout.

# Sets QUORVANE_BIN, unless the caller set it, to a Release build of the checkout in
# BUILD_DIR (default build-release), which it configures and brings up to date.
service_binary() {
  [[ -n ${QUORVANE_BIN:-} ]] && return
  local build=${BUILD_DIR:-$root/build-release}
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF >/dev/null
  cmake --build "$build" --target quorvane >/dev/null
  QUORVANE_BIN="$build/cmd/quorvane/quorvane"
}

# Builds the client bench/NAME.cc in BUILD_DIR's bench folder when it is missing or older than
# its source, and prints its path.
bench_client() {  # name
  local dir=${BUILD_DIR:-$root/build-release}/bench
  mkdir -p "$dir"
  if [[ ! -x $dir/$1 || $dir/$1 -ot $root/bench/$1.cc ]]; then
    c++ -std=c++20 -O2 -pthread -o "$dir/$1" "$root/bench/$1.cc" || return 1
  fi
  echo "$dir/$1"
}

# Succeeds once url answers at all; fails after about ten seconds.
await_service() {  # url
  for _ in $(seq 100); do
    curl -s -o /dev/null --max-time 1 "$1" && return 0
    sleep 0.1
  done
  echo "$(basename "$0"): nothing answers at $1" >&2
  return 1
}

# The start of a script's run inside its namespaces: brings up lo, raises the open-file limit
# and makes the scratch folder `work`; when the script ends, every process in `pids` is
# stopped and the folder removed.
inside_namespaces() {
  ip link set lo up
  ulimit -n "$(ulimit -Hn)"
  work=$(mktemp -d)
  pids=()
  trap stop_all EXIT
  trap 'exit 1' TERM INT
}
stop_all() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

# Succeeds when process pid leads a session of its own (and so, with scheduler autogroups, has
# a CPU share of its own).
own_session() {  # pid
  # The session is the fourth field after the command's name, which may hold spaces.
  [[ $(sed 's/.*) //' "/proc/$1/stat" | cut -d' ' -f4) == "$1" ]] && return
  echo "$(basename "$0"): process $1 is not in a session of its own" >&2
  return 1
}

# Installs wrk, nginx-light and curl when one of them is missing.
load_tools() {
  command -v nginx >/dev/null && command -v wrk >/dev/null && command -v curl >/dev/null && return
  # Keep the package from starting a system nginx of its own on port 80.
  local policy=/usr/sbin/policy-rc.d made_policy=0 status=0
  if [[ ! -e $policy && $(id -u) -eq 0 ]]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod +x "$policy" && made_policy=1
  fi
  bash "$root/scripts/install-deps.sh" wrk nginx-light curl || status=$?
  ((made_policy)) && rm -f "$policy"
  return "$status"
}

# What a load run against the service on port 8080 and an nginx beside it needs, written to
# dir: rotate.lua, wrk's script that rotates through ten numbers (all valid replies for the
# default region US, each checked here); html/body.json, one real reply byte for byte, so that
# both servers send the same amount; nginx.conf, an nginx with `workers` worker processes on
# port 8081 that answers every path, "/parse" with any query included, with that body. Sets
# body_size and nginx_cmd, the command that runs that nginx in the foreground.
load_files() {  # dir workers
  local dir=$1 n code
  local numbers=("2015550123" "%2B442079460018" "020%207946%200018" "%2B4930123456"
                 "(650)%20253-0000" "%2B81312345678" "%2B61%202%209876%205432"
                 "%2B33%201%2023%2045%2067%2089" "011%2044%2020%207946%200018" "%2B5511987654321")
  for n in "${numbers[@]}"; do
    code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 "http://127.0.0.1:8080/parse?phone=$n&country=US")
    [[ $code == 200 ]] || { echo "$(basename "$0"): /parse?phone=$n answers $code" >&2; return 1; }
  done
  # nginx's workers run as an unprivileged user: the body must be readable for them.
  mkdir -p "$dir/html" "$dir/nginx"
  chmod 755 "$dir" "$dir/html"
  curl -s --max-time 5 -o "$dir/html/body.json" "http://127.0.0.1:8080/parse?phone=2015550123&country=US"
  body_size=$(stat -c %s "$dir/html/body.json")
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
  } >"$dir/rotate.lua"
  cat >"$dir/nginx.conf" <<NGINX
worker_processes $2;
pid $dir/nginx.pid;
error_log $dir/nginx/error.log;
events { worker_connections 16384; }
http {
  access_log off;
  client_body_temp_path $dir/nginx;
  proxy_temp_path $dir/nginx;
  fastcgi_temp_path $dir/nginx;
  uwsgi_temp_path $dir/nginx;
  scgi_temp_path $dir/nginx;
  keepalive_requests 1000000;
  server {
    # As nginx is deployed for speed: a listening socket per worker, which the kernel balances.
    listen 127.0.0.1:8081 reuseport;
    root $dir/html;
    default_type application/json;
    location / { try_files /body.json =404; }
  }
}
NGINX
  # shellcheck disable=SC2034  # for the caller
  nginx_cmd=(nginx -p "$dir/nginx" -e "$dir/nginx/error.log" -c "$dir/nginx.conf" -g 'daemon off;')
}

# Succeeds once the nginx of load_files answers with the body.
await_nginx() {  # dir
  await_service "http://127.0.0.1:8081/" || { cat "$1/nginx/error.log" >&2; return 1; }
  local got
  got=$(curl -s --max-time 5 -o /dev/null -w '%{http_code} %{size_download}' \
    "http://127.0.0.1:8081/parse?phone=2015550123&country=US")
  [[ $got == "200 $body_size" ]] && return
  echo "$(basename "$0"): nginx answers '$got', not '200 $body_size'" >&2
  return 1
}

# Reads wrk's output (with --latency) in file into wrk_rps, and wrk_p50, wrk_p99 and wrk_max
# with wrk's units; wrk_errors holds its error lines, if any. Fails, showing the output, when
# a figure is missing.
read_wrk() {  # file
  wrk_rps=$(awk '/^Requests\/sec:/ {print $2}' "$1")
  wrk_p50=$(awk '$1 == "50%" {print $2}' "$1")
  wrk_p99=$(awk '$1 == "99%" {print $2}' "$1")
  wrk_max=$(awk '$1 == "Latency" && $2 ~ /^[0-9]/ {print $4}' "$1")
  # shellcheck disable=SC2034  # for the caller
  wrk_errors=$(grep -E 'Non-2xx|Socket errors' "$1" | tr -s ' ' | paste -sd';' || true)
  [[ -n $wrk_rps && -n $wrk_p50 && -n $wrk_p99 && -n $wrk_max ]] && return
  echo "$(basename "$0"): cannot read wrk's output:" >&2
  cat "$1" >&2
  return 1
}

# wrk's latency with its unit (us, ms or s) in microseconds.
micros() {
  awk -v t="$1" 'BEGIN {
    v = t + 0; u = t; sub(/^[0-9.]+/, "", u)
    if (u == "ms") v *= 1000; else if (u == "s") v *= 1000000; else if (u != "us") v = -1
    print v }'
}

# Prints "quorvane/nginx <what> ratio: q/n", or "unknown" when a figure is missing.
print_ratio() {  # what quorvane nginx
  awk -v w="$1" -v q="$2" -v n="$3" 'BEGIN {
    if (q < 0 || n <= 0) printf "quorvane/nginx %s ratio: unknown\n", w
    else printf "quorvane/nginx %s ratio: %.2f\n", w, q / n }'
}
