#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test layer:
# C++ unit and integration tests (CTest), front-end unit tests (Vitest),
# native end-to-end tests (the real host on a three-monitor Xorg display) and browser end-to-end tests.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${ORLAVEX_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

failed=()
run_layer() {
  local name="$1"; shift
  echo "=== $name"
  if "$@"; then echo "=== $name: passed"; else echo "=== $name: FAILED"; failed+=("$name"); fi
}

run_layer "C++ unit and integration tests" \
  ctest --test-dir "$build_dir" --output-on-failure -j2 -E '^native-e2e'
run_layer "front-end unit tests" bash -c "cd '$root/web' && npx vitest run"
run_layer "native end-to-end tests" \
  ctest --test-dir "$build_dir" --output-on-failure -R '^native-e2e'
if [ -d "$root/web/e2e" ]; then
  # Every browser test file reuses the front end that build.sh has just built.
  run_layer "browser end-to-end tests" \
    env ORLAVEX_E2E_WEB_ROOT="$root/web/dist" bash -c "cd '$root/web' && node --test e2e/"
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "Failed layers: ${failed[*]}"
  exit 1
fi
echo "All test layers passed."
