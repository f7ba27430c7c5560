#!/usr/bin/env bash
# Connection and memory checks of the service, in a network namespace of its own:
#   bench/connections.sh idle [count]    many idle connections, then one "/parse"
#   bench/connections.sh soak [seconds]  wrk with 1,000 connections; fails on any error
# Both check replies, never times; both stop the service they start.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
mode=${1:-idle}

if [[ "${QUORVANE_CONN_INNER:-}" != 1 ]]; then
  bash "$root/scripts/install-deps.sh" python3 $([[ $mode == soak ]] && echo wrk)
  build=${BUILD_DIR:-$root/build-release}
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF >/dev/null
  cmake --build "$build" --target quorvane >/dev/null
  export QUORVANE_CONN_INNER=1 QUORVANE_BIN="$build/cmd/quorvane/quorvane"
  exec timeout 300 unshare -n bash "$0" "$@"
fi

ip link set lo up
ulimit -n 65536
"$QUORVANE_BIN" 2>/tmp/quorvane-conn.log &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  bash -c 'exec 3<>/dev/tcp/127.0.0.1/8080' 2>/dev/null && break
  sleep 0.1
done

case "$mode" in
  idle)
    python3 "$here/idle_connections.py" "$server" "${2:-10000}"
    ;;
  soak)
    out=$(wrk -t8 -c1000 -d"${2:-60}s" --latency "http://127.0.0.1:8080/parse?phone=2015550123&country=US")
    echo "$out"
    if grep -qE 'Non-2xx|Socket errors' <<<"$out"; then
      echo "soak: errors or failed replies" >&2
      exit 1
    fi
    echo "soak: no errors"
    ;;
  *) echo "usage: $0 idle [count] | soak [seconds]" >&2; exit 2 ;;
esac
