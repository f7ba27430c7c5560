#!/usr/bin/env bash
# A burst after a quiet spell (bench/burst_client.cc): many keep-alive connections each send a
# "/parse" at a light fixed rate, then all of them send a run of pipelined requests at once; it
# prints the paced replies' p50 and p99 and the time until the burst's last reply. Runs in
# network and process namespaces of its own and is bounded by a timeout, like load.sh.
#   bench/burst.sh [connections=2000] [interval-ms=200] [seconds=6] [burst=20]
# BUILD_DIR (default build-release) is the Release build it configures and uses; a
# QUORVANE_BIN given by the caller is used instead, unbuilt.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
source "$here/common.sh"

connections=${1:-2000}
interval=${2:-200}
seconds=${3:-6}
burst=${4:-20}

if [[ "${QUORVANE_BURST_INNER:-}" != 1 ]]; then
  bash "$root/scripts/install-deps.sh" curl
  service_binary
  client=$(bench_client burst_client)
  export QUORVANE_BURST_INNER=1 QUORVANE_BIN BURST_CLIENT=$client
  exec timeout -k 10 $((seconds + 60)) \
    unshare --net --pid --fork --mount-proc --kill-child bash "$0" "$@"
fi

ip link set lo up
ulimit -n "$(ulimit -Hn)"
if (($(ulimit -n) < connections + 100)); then
  echo "burst: open-file limit $(ulimit -n) is too low for $connections connections" >&2
  exit 1
fi
work=$(mktemp -d)
"$QUORVANE_BIN" 2>"$work/quorvane.log" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null || true; rm -rf "$work"' EXIT
trap 'exit 1' TERM INT
await_service "http://127.0.0.1:8080/" || { cat "$work/quorvane.log" >&2; exit 1; }

read -r replies p50 p99 all median failed < <("$BURST_CLIENT" "$connections" "$interval" "$seconds" "$burst") || true
if [[ -z ${replies:-} ]]; then
  echo "burst: the client gave no figures" >&2
  cat "$work/quorvane.log" >&2
  exit 1
fi
printf '%d connections, one request each per %d ms for %d s: %d replies, p50 %.1f us, p99 %.1f us\n' \
  "$connections" "$interval" "$seconds" "$replies" "$p50" "$p99"
printf 'then %d pipelined each: every reply in %.1f ms, half the connections done in %.1f ms%s\n' \
  "$burst" "$all" "$median" "$( ((failed > 0)) && echo ", $failed connections failed")"
((failed == 0))
