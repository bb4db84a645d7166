#!/usr/bin/env bash
# The release tool run on a build someone has also installed from: their
# build/install_manifest.txt (the README's way to uninstall that copy) stays
# as it was, whether the tool succeeds or fails, and the README's uninstall
# recipe still removes exactly what their install wrote. The package it makes
# carries the signed comment installed copies check ("orlavex <version>
# <platform>").
# Usage: release-tool.sh BUILD_DIR VERSION
set -euo pipefail
build="$1"
version="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tool="$here/../../tools/release/orlavex-release"
manifest="$build/install_manifest.txt"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "release tool test: $*" >&2; exit 1; }

minisign -G -W -p "$work/release.pub" -s "$work/release.key" >/dev/null
release() { "$tool" --key "$work/release.key" --build-dir "$build" --base-url http://127.0.0.1:1/downloads "$@"; }

# Without an install of the user's, a failing run leaves no manifest behind
# (the output folder cannot be made: the tool stops after its own install).
rm -f "$manifest"
touch "$work/not-a-folder"
if release --out "$work/not-a-folder" >"$work/failed.log" 2>&1; then fail "the tool did not fail on an output that is a file"; fi
[ ! -e "$manifest" ] || fail "a failed run left its own install manifest: $(head -n 3 "$manifest")"

# The user's own install into a folder of theirs.
home="$work/home"
cmake --install "$build" --prefix "$home" >/dev/null || fail "cmake --install failed"
cp "$manifest" "$work/expected"
grep -qF "$home/lib/orlavex/$version/orlavex" "$work/expected" || fail "the user's manifest lacks the program"

release --out "$work/out" >"$work/release.log" 2>&1 || { cat "$work/release.log" >&2; fail "the release tool failed"; }
cmp -s "$manifest" "$work/expected" || fail "the user's install manifest was rewritten: $(diff "$work/expected" "$manifest" | head -n 6)"

platform="linux-$(uname -m)"
package="$work/out/orlavex-$version-$platform.tar.gz"
[ -f "$work/out/latest.json" ] || fail "no latest.json"
tar --list --gzip --file "$package" >"$work/package.list" || fail "the package cannot be listed"
grep -qx './orlavex' "$work/package.list" || fail "the package holds no program: $(cat "$work/package.list")"
signed="$(minisign -V -p "$work/release.pub" -m "$package" -x "$package.minisig" 2>&1)" || fail "the package's signature does not verify: $signed"
grep -qx "Trusted comment: orlavex $version $platform" <<<"$signed" || fail "unexpected signed comment: $signed"

# The README's uninstall recipe, word for word, leaves nothing of that install.
xargs rm -f < "$manifest" || fail "removing the listed files failed"
rm -rf "$home/lib/orlavex" "$home/bin/orlavex"
left="$(find "$home" -type f -o -type l)"
[ -z "$left" ] || fail "the uninstall left: $left"
echo "release tool OK: the install manifest kept, $(wc -l <"$work/expected") files uninstalled"
