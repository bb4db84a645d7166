#!/usr/bin/env bash
# Builds what the start-up benchmark needs and runs it on a virtual display.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${ORLAVEX_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
cmake --build "$build_dir" --target benchmarks -j"$(nproc)"
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" node "$root/bench/startup/run.mjs" "$build_dir" "${1:-9}"
