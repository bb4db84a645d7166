#!/usr/bin/env bash
# Builds the importer, the companion server and the verse benchmark, imports
# KJV and WEB into a temporary database (timing the import) and prints the
# median time of each verse command beside the bare SQLite statements it
# runs, whole-Bible word search in the host and in the server beside the
# plain LIKE scan, and what the full-text index costs in time and size.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${ORLAVEX_BUILD_DIR:-$root/build}"

cmake -S "$root" -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target orlavex-import orlavex-server bench_verses >/dev/null

work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

start=$(date +%s.%N)
ORLAVEX_BUILD_DIR="$build_dir" "$root/scripts/import-bibles.sh" "$work/bible.db"
end=$(date +%s.%N)
echo "Import of KJV and WEB with the search index: $(awk "BEGIN { printf \"%.1f\", $end - $start }") s, file $(du -m "$work/bible.db" | cut -f1) MiB"
echo

# A free port from the kernel for the server, which reads the same file.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
mkdir -p "$work/server"
"$build_dir/server/orlavex-server" --listen "127.0.0.1:$port" --data "$work/server" --bible-db "$work/bible.db" \
  >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
  curl -sf "http://127.0.0.1:$port/api/bible/search?query=faith" >/dev/null 2>&1 && break
  sleep 0.1
done

"$build_dir/bench/verses/bench_verses" "$work/bible.db" "$port"
