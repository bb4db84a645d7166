#!/usr/bin/env bash
# Notation editor benchmark (drag frame times, opening an 80-slide deck) in
# Chromium against the companion server; prints ratios to bare pages.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root/web"
exec node "$root/bench/notations/run.mjs" "$@"
