#!/usr/bin/env bash
# Installs what the build needs, builds the service and runs it on :8080.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF
cmake --build "$build" --target quorvane
exec "$build/cmd/quorvane/quorvane"
