#!/usr/bin/env bash
# Instructions per whole-Bible search in KJV, counted by callgrind rather than
# timed, so the figure holds on a busy machine: the server's search endpoint
# (the same 20 queries as run.sh, sent one after the other on one kept-alive
# connection) beside the host's search command in process, and the
# difference, which is what the HTTP path and the answer's JSON add.
#
# Usage: bench/verses/instructions.sh [--rounds N] [--db FILE] [--keep DIR]
#   --rounds N  rounds of the 20 queries counted (default 10)
#   --db FILE   a Bible database already filled (default: import KJV and WEB into a temporary one)
#   --keep DIR  leave the callgrind.out files there for callgrind_annotate
# Needs valgrind and curl (scripts/packages-debian.txt).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${ORLAVEX_BUILD_DIR:-$root/build}"
rounds=10
db=""
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --db) db="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    *) echo "usage: $0 [--rounds N] [--db FILE] [--keep DIR]" >&2; exit 2 ;;
  esac
done
for tool in valgrind callgrind_control curl python3; do
  command -v "$tool" >/dev/null || { echo "bench/verses: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done

cmake -S "$root" -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target orlavex-import orlavex-server bench_verses >/dev/null

work="$(mktemp -d)"
out="${keep:-$work}"
mkdir -p "$out"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ -z "$db" ]; then
  db="$work/bible.db"
  ORLAVEX_BUILD_DIR="$build_dir" "$root/scripts/import-bibles.sh" "$db" >/dev/null
fi

# The query table, URL-encoded, from the benchmark itself so both count the same searches.
mapfile -t queries < <("$build_dir/bench/verses/bench_verses" --list-search-queries)
urls=()
for ((r = 0; r < rounds; r++)); do
  for q in "${queries[@]}"; do urls+=("-o" "/dev/null" "http://127.0.0.1:PORT/api/bible/search?query=$q&translation=KJV"); done
done

# The server, under callgrind from the start; counters zeroed after a warm-up round.
mkdir -p "$work/server"
valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.out.server" \
  "$build_dir/server/orlavex-server" --listen 127.0.0.1:0 --data "$work/server" --bible-db "$db" --threads 1 \
  >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
base=""
for _ in $(seq 1 600); do
  base="$(sed -n 's/^listening on \(http:[^ ]*\)$/\1/p' "$work/server.out")"
  [ -n "$base" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.err" >&2; exit 1; }
  sleep 0.5
done
[ -n "$base" ] || { echo "bench/verses: the server did not start under valgrind" >&2; exit 1; }
port="${base##*:}"
warm=()
for q in "${queries[@]}"; do warm+=("-o" "/dev/null" "$base/api/bible/search?query=$q&translation=KJV"); done
curl -sf "${warm[@]}"  # statements prepared, pages cached
callgrind_control --zero "$server_pid" >/dev/null 2>&1
curl -sf "${urls[@]//PORT/$port}"  # one invocation: one kept-alive connection
callgrind_control --dump=measured "$server_pid" >/dev/null 2>&1
dump="$(ls "$out"/callgrind.out.server.* | sort | tail -1)"
server_total="$(sed -n 's/^\(summary\|totals\): *\([0-9]*\).*/\2/p' "$dump" | head -1)"
kill "$server_pid"; wait "$server_pid" 2>/dev/null || true
server_pid=""

# The host's command, counted only inside the measured loop (warm-up outside it).
valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.out.host" --collect-atstart=no \
  --toggle-collect='*countedHostSearches*' \
  "$build_dir/bench/verses/bench_verses" --host-searches "$rounds" "$db" >/dev/null 2>"$work/host.err"
host_total="$(sed -n 's/^\(summary\|totals\): *\([0-9]*\).*/\2/p' "$out/callgrind.out.host" | head -1)"

searches=$((rounds * ${#queries[@]}))
python3 - "$server_total" "$host_total" "$searches" "$rounds" "${#queries[@]}" <<'EOF'
import sys
server, host, n, rounds, queries = (int(v) for v in sys.argv[1:])
k = lambda v: f"{v / 1000:,.0f} k"
print(f"Whole-Bible search, KJV, {queries} queries x {rounds} rounds, instructions per search (callgrind):")
print(f"  server /api/bible/search  {k(server / n):>12}   (one kept-alive connection, HTTP and JSON included)")
print(f"  host search_verses        {k(host / n):>12}")
print(f"  server - host             {k((server - host) / n):>12}   ({server / host:.2f}x the host)")
EOF
