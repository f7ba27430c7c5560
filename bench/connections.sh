#!/usr/bin/env bash
# Connection and memory checks of the service, in network and process namespaces of its own:
#   bench/connections.sh idle [count]    many idle connections, then one "/parse"
#   bench/connections.sh soak [seconds]  wrk with 1,000 connections; fails on any error or
#                                        on any reply that is not the expected one
#   bench/connections.sh heads [count]   that many malformed 1 MB heads at once, then the
#                                        service's resident memory
# They check replies, never times or sizes; each stops the service it starts and is bounded by
# a timeout. BUILD_DIR (default build-release) is the Release build they configure and use; a
# QUORVANE_BIN given by the caller is used instead, unbuilt.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
source "$here/common.sh"
mode=${1:-idle}
case "$mode" in
  idle) arg=${2:-10000}; limit=120 ;;
  soak) arg=${2:-60}; limit=$((arg + 60)) ;;
  heads) arg=${2:-15}; limit=120 ;;
  *) echo "usage: $0 idle [count] | soak [seconds] | heads [count]" >&2; exit 2 ;;
esac

if [[ "${QUORVANE_CONN_INNER:-}" != 1 ]]; then
  bash "$root/scripts/install-deps.sh" python3 curl $([[ $mode == soak ]] && echo wrk)
  service_binary
  export QUORVANE_CONN_INNER=1 QUORVANE_BIN
  # Own network and process namespaces: when the time is up, or the run ends, the kernel
  # ends every process it started.
  exec timeout -k 10 "$limit" \
    unshare --net --pid --fork --mount-proc --kill-child bash "$0" "$mode" "$arg"
fi

ip link set lo up
# Each side of 10,000 connections needs a descriptor per connection.
ulimit -n "$(ulimit -Hn)"
if (($(ulimit -n) < 10100)); then
  echo "connections: open-file limit $(ulimit -n) is too low" >&2
  exit 1
fi

work=$(mktemp -d)
"$QUORVANE_BIN" 2>"$work/quorvane.log" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null || true; rm -rf "$work"' EXIT
trap 'exit 1' TERM INT
url="http://127.0.0.1:8080/parse?phone=2015550123&country=US"
await_service "$url" || true
curl -s -o "$work/expected.json" --max-time 5 "$url" || {
  echo "connections: the service does not answer" >&2
  cat "$work/quorvane.log" >&2
  exit 1
}

case "$mode" in
  idle)
    python3 "$here/idle_connections.py" "$server" "$arg"
    ;;
  heads)
    python3 "$here/large_heads.py" "$server" "$arg"
    ;;
  soak)
    # Every reply is compared with the one fetched above; wrk's own counts cover the rest.
    {
      printf 'local expected = [==[%s]==]\n' "$(cat "$work/expected.json")"
      cat <<'LUA'
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init(args) wrong = 0 end
function response(status, headers, body)
  if status ~= 200 or body ~= expected then wrong = wrong + 1 end
end
function done(summary, latency, requests)
  local total = 0
  for _, t in ipairs(threads) do total = total + t:get("wrong") end
  io.write(string.format("wrong replies: %d\n", total))
end
LUA
    } >"$work/check.lua"
    out=$(wrk -t8 -c1000 -d"${arg}s" --timeout 10s --latency -s "$work/check.lua" "$url")
    echo "$out"
    if grep -qE 'Non-2xx|Socket errors' <<<"$out" || ! grep -q '^wrong replies: 0$' <<<"$out"; then
      echo "soak: errors or failed replies" >&2
      exit 1
    fi
    echo "soak: no errors, every reply correct"
    ;;
esac
