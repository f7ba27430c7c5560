#!/usr/bin/env bash
# Every reply of a fixed set of raw requests (bench/replies.py), byte for byte with the Date
# masked, written to OUT, so that two builds can be diffed; the request set comes from the work
# tree's numbering plan, whichever service answers. Runs in network and process namespaces of
# its own, bounded by a timeout.
#   bench/replies.sh OUT
# BUILD_DIR (default build-release) is the Release build it configures and uses; a
# QUORVANE_BIN given by the caller is used instead, unbuilt.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
source "$here/common.sh"
[[ $# -eq 1 ]] || { echo "usage: bench/replies.sh OUT" >&2; exit 2; }

if [[ "${QUORVANE_REPLIES_INNER:-}" != 1 ]]; then
  bash "$root/scripts/install-deps.sh" python3 curl
  service_binary
  export QUORVANE_REPLIES_INNER=1 QUORVANE_BIN
  exec timeout -k 10 300 unshare --net --pid --fork --mount-proc --kill-child bash "$0" "$(realpath -m "$1")"
fi

ip link set lo up
"$QUORVANE_BIN" 2>/dev/null &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null || true' EXIT
await_service "http://127.0.0.1:8080/"
python3 "$here/replies.py" "$root/telvora/data" >"$1"
