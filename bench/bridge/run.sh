#!/usr/bin/env bash
# Builds the test host and runs the bridge benchmark on a virtual display.
# With a database argument (for example one filled by scripts/import-bibles.sh)
# the verse commands are timed too.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${ORLAVEX_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
export ORLAVEX_HOST_BINARY="$build_dir/src/orlavex-test-host"
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" node "$root/bench/bridge/run.mjs" "$@"
