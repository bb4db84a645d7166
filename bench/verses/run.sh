#!/usr/bin/env bash
# Builds the importer and the verse benchmark, imports KJV and WEB into a
# temporary database and prints the median time of each verse command beside
# the bare SQLite statements it runs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${ORLAVEX_BUILD_DIR:-$root/build}"

cmake -S "$root" -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target orlavex-import bench_verses >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ORLAVEX_BUILD_DIR="$build_dir" "$root/scripts/import-bibles.sh" "$work/orlavex_local.db"
echo
"$build_dir/bench/verses/bench_verses" "$work/orlavex_local.db"
