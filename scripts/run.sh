#!/usr/bin/env bash
# Installs what is missing, builds, fills the Bible texts on first run, starts
# the companion server and opens the desktop app. With no display it leaves
# the server running and prints the address to open in a browser instead.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${ORLAVEX_BUILD_DIR:-$root/build}"

listen="${ORLAVEX_SERVER_LISTEN:-127.0.0.1:5080}"
# The front end is built to talk to the server this script starts.
export VITE_API_BASE_URL="${VITE_API_BASE_URL:-http://$listen}"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
app_dir="$data_home/app.orlavex.desktop"
server_dir="$data_home/orlavex-server"
mkdir -p "$app_dir" "$server_dir"

# The Bible texts: imported once into the app's local database (and the
# server's, for browser use). The app may be open meanwhile.
if [ -x "$root/scripts/import-bibles.sh" ] && [ -x "$build_dir/tools/import/orlavex-import" ]; then
  "$root/scripts/import-bibles.sh" "$app_dir/orlavex_local.db"
  "$root/scripts/import-bibles.sh" "$server_dir/bible.db"
fi

server_pid=""
if [ -x "$build_dir/server/orlavex-server" ]; then
  # The desktop app calls the server from its own origin; browser pages come from the server itself.
  # Language song packs come from this server too (ORLAVEX_SONG_PACKS names a
  # checkout of a pack repository; the default is the small sample pack).
  "$build_dir/server/orlavex-server" --listen "$listen" --data "$server_dir" \
    --bible-db "$server_dir/bible.db" --web "$root/web/dist" --allowed-origin orlavex://localhost \
    --song-packs "${ORLAVEX_SONG_PACKS:-$root/tests/fixtures/song-pack}" \
    ${ORLAVEX_ADMIN_EMAIL:+--admin-email "$ORLAVEX_ADMIN_EMAIL"} &
  server_pid=$!
  trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true' EXIT
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$build_dir/src/orlavex"
else
  echo
  echo "No display was found, so the desktop window cannot open here."
  if [ -n "$server_pid" ]; then
    echo "Open http://$listen/ in a browser to use Orlavex (press Ctrl+C to stop the server),"
  fi
  echo "or run the desktop app on a virtual display: xvfb-run -a $build_dir/src/orlavex"
  [ -n "$server_pid" ] && wait "$server_pid"
fi
