#!/usr/bin/env bash
# Builds the companion server and the database helper, then runs the
# administration benchmark (100,000 accounts) in headless Chromium.
# Optional arguments: samples per figure, number of accounts.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${ORLAVEX_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target orlavex-server bench_admin_db
exec node "$root/bench/admin/run.mjs" "${1:-15}" "${2:-100000}"
