#!/usr/bin/env bash
# Builds the companion server and the Bible importer, then runs the reader
# benchmark in headless Chromium. Optional argument: samples per figure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${ORLAVEX_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target orlavex-server orlavex-import
exec node "$root/bench/reader/run.mjs" "${1:-15}"
