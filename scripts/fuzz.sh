#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds
# (default 60), starting from its seed corpus. Fails on the first finding, leaving the input
# that caused it in <build>/findings/.
#   [FUZZ_BUILD_DIR=dir] [FUZZ_JOBS=n] scripts/fuzz.sh [seconds] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
bash scripts/install-deps.sh
build=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVANE_FUZZ=ON -DQUORVANE_TESTS=OFF >/dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-$(nproc)}"
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for f in fuzz/*_fuzz.cc; do targets+=("$(basename "$f" .cc)"); done
fi
for t in "${targets[@]}"; do
  seeds="fuzz/corpus/${t%_fuzz}"
  work="$build/corpus/$t"
  mkdir -p "$work" "$build/findings"
  echo "-- $t for ${seconds}s"
  log="$build/findings/$t.log"
  if ! "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="$build/findings/$t-" -print_final_stats=1 "$work" "$seeds" >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "-- $t: finding, see $build/findings/" >&2
    exit 1
  fi
  tail -n 12 "$log"
done
