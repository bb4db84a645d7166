#!/usr/bin/env bash
# Installs every Debian package of scripts/packages-debian.txt that is missing,
# then the front end's npm packages from the committed lock file.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$root/scripts/packages-debian.txt")
missing=()
for pkg in "${wanted[@]}"; do
  # node and npm may come from outside Debian on developer machines; accept the commands.
  case "$pkg" in
    nodejs) command -v node >/dev/null 2>&1 && continue ;;
    npm) command -v npm >/dev/null 2>&1 && continue ;;
  esac
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing Debian packages: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

# npm packages: reinstall only when the lock file changed since the last install.
stamp="$root/web/node_modules/.orlavex-lock-stamp"
if [ ! -f "$stamp" ] || ! cmp -s "$root/web/package-lock.json" "$stamp"; then
  (cd "$root/web" && npm ci --no-audit --no-fund)
  cp "$root/web/package-lock.json" "$stamp"
fi
