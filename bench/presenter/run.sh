#!/usr/bin/env bash
# Builds what the presenter benchmark needs and runs it on a virtual display
# in a private D-Bus session. Usage: bench/presenter/run.sh [changes-for-memory]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${ORLAVEX_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" \
  node "$root/bench/presenter/run.mjs" "$build_dir/src/orlavex-test-host" "${1:-1000}"
