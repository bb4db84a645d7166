#!/usr/bin/env bash
# Runs the native end-to-end tests: the real host (test build) on a display
# server with three monitors of different sizes (Xorg with the dummy driver,
# laid out with xrandr) under a window manager (openbox, which places
# full-screen windows on the chosen monitor), in a private D-Bus session with
# an unlocked headless keyring for the credential store. Everything it starts
# is stopped at the end.
# Usage: run-native-e2e.sh <path to orlavex-test-host>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/support/unlock-keyring.sh"

if [ "${1:-}" != "--inside-session" ]; then
  export ORLAVEX_HOST_BINARY="$(realpath "$1")"
  exec dbus-run-session -- "$0" --inside-session
fi

# The monitors the tests see, in the window system's order:
#   DUMMY0 1920x1080 at 0,0 (primary), DUMMY1 1280x720 at 1920,0,
#   DUMMY2 1024x768 at 0,1080.
export ORLAVEX_E2E_MONITORS='[{"output":"DUMMY0","x":0,"y":0,"width":1920,"height":1080,"primary":true},
  {"output":"DUMMY1","x":1920,"y":0,"width":1280,"height":720,"primary":false},
  {"output":"DUMMY2","x":0,"y":1080,"width":1024,"height":768,"primary":false}]'

x_dir=""
xorg_pid=""
wm_pid=""
stop_display() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null || true
  [ -n "$xorg_pid" ] && kill "$xorg_pid" 2>/dev/null && wait "$xorg_pid" 2>/dev/null || true
  [ -n "$x_dir" ] && rm -rf "$x_dir"
  return 0
}

# Xorg picks a free display number itself (-displayfd) and writes it once it
# accepts clients. An empty -configdir keeps the machine's own snippets out;
# the log goes to our folder so nothing needs /var/log.
start_display() {
  x_dir="$(mktemp -d)"
  mkdir "$x_dir/conf.d"
  Xorg -noreset -nolisten tcp +extension RANDR -novtswitch -sharevts \
    -config "$here/support/xorg-dummy.conf" -configdir "$x_dir/conf.d" \
    -logfile "$x_dir/xorg.log" -displayfd 3 3>"$x_dir/display" >"$x_dir/xorg.out" 2>&1 &
  xorg_pid=$!
  for _ in $(seq 100); do
    [ -s "$x_dir/display" ] && break
    kill -0 "$xorg_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$x_dir/display" ]; then
    echo "Xorg did not start:" >&2
    tail -n 30 "$x_dir/xorg.log" "$x_dir/xorg.out" >&2 2>/dev/null || true
    return 1
  fi
  export DISPLAY=":$(tr -d '\n' <"$x_dir/display")"

  # Modes for the outputs (the dummy driver's unconnected outputs have none).
  xrandr --newmode o1920x1080 173.00 1920 2048 2248 2576 1080 1083 1088 1120 -hsync +vsync
  xrandr --newmode o1280x720 74.50 1280 1344 1472 1664 720 723 728 748 -hsync +vsync
  xrandr --newmode o1024x768 63.50 1024 1072 1176 1328 768 771 775 798 -hsync +vsync
  for output in DUMMY0 DUMMY1 DUMMY2; do
    for mode in o1920x1080 o1280x720 o1024x768; do xrandr --addmode "$output" "$mode"; done
  done
  xrandr --output DUMMY0 --mode o1920x1080 --pos 0x0 --primary \
         --output DUMMY1 --mode o1280x720 --pos 1920x0 \
         --output DUMMY2 --mode o1024x768 --pos 0x1080
  [ "$(xrandr --listmonitors | head -n1)" = "Monitors: 3" ] || { echo "xrandr did not give three monitors" >&2; return 1; }

  openbox --sm-disable >"$x_dir/openbox.log" 2>&1 &
  wm_pid=$!
  # The window manager owns the screen once it has set its check window.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "openbox did not start:" >&2
  cat "$x_dir/openbox.log" >&2
  return 1
}

inside_session() {
  # A throwaway home so the keyring and WebKit caches never touch the user's own.
  export HOME="$(mktemp -d)"
  export XDG_RUNTIME_DIR="$(mktemp -d)"
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache" XDG_CONFIG_HOME="$HOME/.config"
  mkdir -p "$XDG_DATA_HOME"
  trap 'stop_display; rm -rf "$HOME" "$XDG_RUNTIME_DIR"' EXIT
  start_display
  # Failing to unlock is reported there; the tests that need the keyring say so.
  unlock_test_keyring orlavex-test orlavex-test || true
  status=0
  # One file at a time: the hosts share this session's keyring and display,
  # and two windows' worth of WebKit at once is slow on a small machine. Each
  # test starts its own companion server on a free port, so no port is
  # needed. A failing file is named at the end. ORLAVEX_E2E_ONLY=<name>
  # runs one file.
  failed=()
  for file in "$here"/*.test.mjs; do
    [ -n "${ORLAVEX_E2E_ONLY:-}" ] && [ "$(basename "$file")" != "$ORLAVEX_E2E_ONLY" ] && continue
    node --test "$file" || { status=$?; failed+=("$(basename "$file")"); }
  done
  [ ${#failed[@]} -eq 0 ] || echo "native end-to-end tests failed in: ${failed[*]}" >&2
  return $status
}
inside_session
