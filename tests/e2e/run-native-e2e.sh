#!/usr/bin/env bash
# Runs the native end-to-end tests: the real host (test build) under Xvfb, in a
# private D-Bus session with an unlocked headless keyring for the credential store.
# Usage: run-native-e2e.sh <path to orlavex-test-host>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [ "${1:-}" != "--inside-session" ]; then
  export ORLAVEX_HOST_BINARY="$(realpath "$1")"
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" "$0" --inside-session
fi

inside_session() {
  # A throwaway home so the keyring and WebKit caches never touch the user's own.
  export HOME="$(mktemp -d)"
  export XDG_RUNTIME_DIR="$(mktemp -d)"
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache" XDG_CONFIG_HOME="$HOME/.config"
  mkdir -p "$XDG_DATA_HOME"
  eval "$(printf 'orlavex-test\n' | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL
  # The login collection appears a moment after the unlock; the first test
  # must not race it, so wait until a secret can be stored and read back.
  for _ in $(seq 50); do
    if printf 'ready' | secret-tool store --label='Orlavex test warm-up' orlavex-test warm-up 2>/dev/null &&
       [ "$(secret-tool lookup orlavex-test warm-up 2>/dev/null)" = ready ]; then
      secret-tool clear orlavex-test warm-up
      break
    fi
    sleep 0.2
  done
  status=0
  # One file at a time: the hosts share this session's keyring, and two
  # windows' worth of WebKit at once is slow on a small machine. Each test
  # starts its own companion server on a free port, so no port is needed.
  # A failing file is named at the end.
  failed=()
  for file in "$here"/*.test.mjs; do
    node --test "$file" || { status=$?; failed+=("$(basename "$file")"); }
  done
  [ ${#failed[@]} -eq 0 ] || echo "native end-to-end tests failed in: ${failed[*]}" >&2
  rm -rf "$HOME" "$XDG_RUNTIME_DIR"
  return $status
}
inside_session
