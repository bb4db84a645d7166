#!/usr/bin/env bash
# Builds what the presenter benchmark needs and runs it on a virtual display
# (one monitor is enough: the presenter window opens on it) in a private D-Bus
# session with an unlocked throwaway keyring, since the control page needs a
# signed-in user. Prints the machine's load beside the figures, as the
# measurement shares the CPU with whatever else runs.
# Usage: bench/presenter/run.sh [changes-for-memory] [deck-changes] [chapter-changes]
# (a load given 0 changes is left out: run.sh 2000 0 0 measures memory only)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${ORLAVEX_BUILD_DIR:-$root/build}"
. "$root/tests/e2e/support/unlock-keyring.sh"

if [ "${1:-}" = "--inside-session" ]; then
  shift
  export HOME="$(mktemp -d)"
  export XDG_RUNTIME_DIR="$(mktemp -d)"
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache" XDG_CONFIG_HOME="$HOME/.config"
  mkdir -p "$XDG_DATA_HOME"
  trap 'rm -rf "$HOME" "$XDG_RUNTIME_DIR"' EXIT
  unlock_test_keyring orlavex-bench orlavex-bench || true
  echo "load before: $(uptime)"
  status=0
  xvfb-run -a -s "-screen 0 1920x1080x24" node "$root/bench/presenter/run.mjs" "$build_dir/src/orlavex-test-host" "$@" || status=$?
  echo "load after:  $(uptime)"
  exit "$status"
fi

[ -n "${ORLAVEX_BENCH_NO_BUILD:-}" ] || "$root/scripts/build.sh"
exec dbus-run-session -- "$0" --inside-session "${1:-1000}" "${2:-25}" "${3:-200}"
