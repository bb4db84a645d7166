#!/usr/bin/env bash
# Builds what the start-up benchmark needs and runs it on a virtual display of
# the main window's size, in its own D-Bus session (so the keyring starts as
# it would at a first login). Pass a run count, or --idle-minutes N for the
# long idle run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${ORLAVEX_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
cmake --build "$build_dir" --target benchmarks -j"$(nproc)"
uptime
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" node "$root/bench/startup/run.mjs" "$build_dir" "${@:-5}"
