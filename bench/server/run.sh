#!/usr/bin/env bash
# Server benchmark: builds the companion server, starts it on loopback with a
# fresh data directory, seeds accounts, notes and posts, then prints REST
# throughput and latency under wrk and the hub's fan-out delivery time.
# Needs wrk (scripts/packages-debian.txt) and web/node_modules (npm ci in web/).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${ORLAVEX_BUILD_DIR:-$root/build}"
command -v wrk >/dev/null || { echo "bench/server: wrk is missing; run scripts/install-deps.sh" >&2; exit 1; }
[ -d "$root/web/node_modules/@microsoft/signalr" ] || { echo "bench/server: run npm ci in web/ first" >&2; exit 1; }
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target orlavex-server bench_bare_json_server
export ORLAVEX_BUILD_DIR="$build_dir"
exec node "$root/bench/server/run.mjs" "$@"
