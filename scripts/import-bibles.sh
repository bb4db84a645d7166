#!/usr/bin/env bash
# Fills the verses table of an Orlavex database with the King James Version
# and the World English Bible from the installed SWORD modules (Debian
# packages sword-text-kjv and sword-text-web). A translation that the
# database already holds completely is skipped, so this is cheap to run on
# every start.
#
# Usage: scripts/import-bibles.sh DBFILE
# The importer is taken from the build directory (ORLAVEX_BUILD_DIR, default
# build/), or from ORLAVEX_IMPORT when set.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${ORLAVEX_BUILD_DIR:-$root/build}"
importer="${ORLAVEX_IMPORT:-$build_dir/tools/import/orlavex-import}"

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "Usage: $0 DBFILE" >&2
  exit 2
fi
db="$1"
if [ ! -x "$importer" ]; then
  echo "import-bibles: $importer is missing; build it first (scripts/build.sh)" >&2
  exit 1
fi

# The app's data folder does not exist before its first start.
mkdir -p "$(dirname "$db")"

# module name  translation code
bibles=(
  "engKJV2006eb KJV"
  "engWEB2015eb WEB"
)
for entry in "${bibles[@]}"; do
  read -r module translation <<<"$entry"
  "$importer" --db "$db" --module "$module" --translation "$translation" --skip-complete
done
