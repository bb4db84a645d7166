#!/usr/bin/env bash
# Installs the build into a throwaway prefix, as a user without root would
# (`cmake --install build --prefix DIR`), and checks what a Linux desktop
# relies on: the versioned layout with its symlinks, a desktop entry that
# desktop-file-validate accepts and that declares the orlavex URL scheme, the
# icon, and an installed program that starts on a display (Xvfb), fills its
# verse store from the shipped Bibles, and hands a second start's invite link
# to the running window instead of opening another.
# With --deb it makes the Debian package instead (`cpack -G DEB`), checks its
# control data (name, version, the libraries it depends on) and its file
# list, unpacks it into a throwaway root with `dpkg -x` (nothing is installed
# on this machine) and checks the unpacked /usr the same way.
# Usage: install-tree.sh BUILD_DIR VERSION [--deb]
set -euo pipefail
build="$1"
version="$2"
mode="${3:-tree}"

work="$(mktemp -d)"
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "install test: $*" >&2; exit 1; }

if [ "$mode" = --deb ]; then
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
  debs=("$work"/deb/orlavex_"$version"_*.deb)
  [ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no orlavex_${version}_<arch>.deb: $(ls "$work/deb")"
  deb="${debs[0]}"
  dpkg-deb --field "$deb" Package Version Architecture Depends >"$work/control"
  grep -qx 'Package: orlavex' "$work/control" || fail "the package is not named orlavex: $(cat "$work/control")"
  grep -qx "Version: $version" "$work/control" || fail "the package version is not $version: $(cat "$work/control")"
  grep -qx "Architecture: $(dpkg --print-architecture)" "$work/control" || fail "the package is not for $(dpkg --print-architecture)"
  # The libraries the program links or loads, each named as a Debian package.
  depends="$(sed -n 's/^Depends: //p' "$work/control")"
  for library in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libsecret-1-0 libsqlite3-0 libsodium23 libcurl4; do
    [[ ", $depends," == *", $library"[\ ,]* ]] || fail "the package does not depend on $library: $depends"
  done
  # Every file under /usr, the two links relative, nothing else.
  dpkg-deb --contents "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' >"$work/contents"
  for entry in "./usr/lib/orlavex/$version/orlavex" "./usr/lib/orlavex/$version/orlavex-bibles.db" \
               "./usr/lib/orlavex/current -> $version" "./usr/bin/orlavex -> ../lib/orlavex/current/orlavex" \
               ./usr/share/applications/orlavex.desktop ./usr/share/icons/hicolor/scalable/apps/orlavex.svg; do
    grep -qxF "$entry" "$work/contents" || fail "the package lacks $entry: $(cat "$work/contents")"
  done
  outside="$(grep -v -e '^\./$' -e '^\./usr/' "$work/contents" || true)"
  [ -z "$outside" ] || fail "the package writes outside /usr: $outside"
  mkdir "$work/root"
  dpkg -x "$deb" "$work/root"
  prefix="$work/root/usr"
else
  prefix="$work/prefix"
  cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; fail "cmake --install failed"; }
fi

# Layout the self-update relies on.
[ -x "$prefix/lib/orlavex/$version/orlavex" ] || fail "lib/orlavex/$version/orlavex is missing"
[ -f "$prefix/lib/orlavex/$version/orlavex-bibles.db" ] || fail "the shipped Bibles are missing"
[ "$(readlink "$prefix/lib/orlavex/current")" = "$version" ] || fail "lib/orlavex/current does not point at $version"
[ "$(readlink "$prefix/bin/orlavex")" = "../lib/orlavex/current/orlavex" ] || fail "bin/orlavex is not the relative link through current"
[ -x "$prefix/bin/orlavex" ] || fail "bin/orlavex does not lead to the program"
[ -f "$prefix/share/icons/hicolor/scalable/apps/orlavex.svg" ] || fail "the icon is missing"

entry="$prefix/share/applications/orlavex.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate refused $entry"
grep -qx 'MimeType=x-scheme-handler/orlavex;' "$entry" || fail "the desktop entry does not declare the orlavex scheme"
grep -q '^Exec=orlavex %u$' "$entry" || fail "the desktop entry does not pass the link on"

# Installing again over the same prefix (an upgrade by hand) works too.
if [ "$mode" != --deb ]; then
  cmake --install "$build" --prefix "$prefix" >/dev/null || fail "a second install over the first failed"
fi

# The installed program on a display of its own, in a session bus of its own.
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
db="$XDG_DATA_HOME/app.orlavex.desktop/orlavex_local.db"
cat >"$work/session.sh" <<SESSION
#!/usr/bin/env bash
set -u
"$prefix/bin/orlavex" >"$work/first.out" 2>&1 &
first=\$!
echo \$first >"$work/first.pid"
# Started: the database exists and the verse store has been filled.
for _ in \$(seq 600); do
  kill -0 \$first 2>/dev/null || { echo "the installed program ended: \$(cat "$work/first.out")"; exit 1; }
  if [ -f "$db" ] && python3 -c "import sqlite3,sys; c=sqlite3.connect('file:$db?mode=ro', uri=True); n=c.execute('select count(*) from verses').fetchone()[0]; sys.exit(0 if n >= 62000 else 1)" 2>/dev/null; then
    break
  fi
  sleep 0.2
done
python3 -c "import sqlite3; c=sqlite3.connect('file:$db?mode=ro', uri=True); print(dict(c.execute('select translation, count(*) from verses group by translation').fetchall()))" >"$work/counts" || exit 1
# A second start with an invite link hands it over and ends at once.
timeout 20 "$prefix/bin/orlavex" 'orlavex://localhost/#/plans/42' >"$work/second.out" 2>&1
echo \$? >"$work/second.status"
sleep 1
kill -0 \$first 2>/dev/null || { echo "the running program ended after the hand-over: \$(cat "$work/first.out")"; exit 1; }
kill \$first
wait \$first 2>/dev/null
exit 0
SESSION
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$work/session.sh" || fail "the installed program did not run as expected"

counts="$(cat "$work/counts")"
case "$counts" in
  *"'KJV': 31102"*"'WEB': 31095"*) ;;
  *) fail "the verse store was not filled from the shipped Bibles: $counts" ;;
esac
[ "$(cat "$work/second.status")" = 0 ] || fail "the second start did not hand over (status $(cat "$work/second.status")): $(cat "$work/second.out")"
echo "installed ${mode#--} OK: $counts"
