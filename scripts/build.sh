#!/usr/bin/env bash
# Builds the front end (web/dist) and every C++ target into build/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${ORLAVEX_BUILD_DIR:-$root/build}"

(cd "$root/web" && npm run build --silent)
# ccache keeps compiled objects between builds of any checkout on this machine
# (paths below the checkout are made relative, so clones in other folders hit).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# The host's content-security policy allows the song-pack addresses the front end was just built with.
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" "${launcher[@]}" \
  -DORLAVEX_SONG_PACK_API_BASE="${VITE_SONG_PACK_API_BASE:-}" -DORLAVEX_SONG_PACK_RAW_BASE="${VITE_SONG_PACK_RAW_BASE:-}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
