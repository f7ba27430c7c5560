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
