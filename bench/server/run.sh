#!/usr/bin/env bash
# Server benchmark: builds the companion server, starts it on loopback with a
# fresh data directory (one process, then two behind nginx sharing Redis; on
# SQLite, then on a private PostgreSQL started in a temporary folder), seeds
# accounts, notes and posts, then prints REST throughput and latency under wrk
# and the hub's fan-out delivery time, with their ratios.
# Needs wrk, nginx, redis-server and postgresql (scripts/packages-debian.txt)
# and web/node_modules (npm ci in web/). Options: see run.mjs (--database URL
# uses that PostgreSQL instead of a private one).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${ORLAVEX_BUILD_DIR:-$root/build}"
for tool in wrk nginx redis-server psql; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "bench/server: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done
ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1 || { echo "bench/server: the postgresql server is missing; run scripts/install-deps.sh" >&2; exit 1; }
[ -d "$root/web/node_modules/@microsoft/signalr" ] || { echo "bench/server: run npm ci in web/ first" >&2; exit 1; }
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target orlavex-server bench_bare_json_server
export ORLAVEX_BUILD_DIR="$build_dir"
exec node "$root/bench/server/run.mjs" "$@"
