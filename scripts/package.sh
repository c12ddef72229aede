#!/usr/bin/env bash
# Builds the Debian package of vorlante and checks it as a packager and a user would.
#
# The program is built in build/package with Debian's hardening flags
# (dpkg-buildflags with hardening=+all: fortified functions, stack protector, PIE,
# full RELRO with immediate binding) and packed with CPack. Then:
# - lintian finds no error and no warning (its pedantic and informational tags are
#   shown too);
# - appstreamcli validates the metainfo (and what it names in the package),
#   desktop-file-validate the desktop entry;
# - unpacked into a scratch root, the program there answers --version, and the
#   icons, the manual page and the examples are where the desktop looks for them.
# As root, on a machine where vorlante is not installed yet, it also installs the
# package with apt-get, runs the installed program, looks the icon up as a GTK
# program does at 16 and 48 pixels, and purges the package again, checking that
# nothing of it stays behind.
# Usage: scripts/package.sh   (the package is left in build/package/package/)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build=build/package
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_CXX_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  >/dev/null
cmake --build "$build" --target vorlante vorlante_icons vorlante_docs
out=$build/package
rm -rf "$out"
(cd "$build" && cpack -G DEB -B package >/dev/null)
deb=$(ls "$out"/vorlante_*.deb)
echo "package: built $deb" >&2

fail() { echo "package: $*" >&2; exit 1; }

version=$(sed -n 's/^project(vorlante VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(sed -n '1s/^vorlante (\([^)]*\)).*/\1/p' packaging/changelog)" = "$version-1" ] ||
  fail "packaging/changelog does not begin with the entry of $version-1"
grep -q "<release version=\"$version\"" packaging/io.github.vorlante.metainfo.xml ||
  fail "the metainfo has no release $version"

root_flag=()
if [ "$(id -u)" -eq 0 ]; then root_flag=(--allow-root); fi
lintian "${root_flag[@]}" --fail-on error,warning "$deb" ||
  fail "lintian complains about the package"
lintian "${root_flag[@]}" --pedantic -I --fail-on error,warning "$deb" ||
  fail "lintian --pedantic complains about the package"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

[ "$("$root/usr/bin/vorlante" --version)" = "vorlante $version" ] ||
  fail "the unpacked program does not answer --version with $version"
desktop-file-validate "$root/usr/share/applications/io.github.vorlante.desktop" ||
  fail "the desktop entry is not valid"
# The metainfo, and that it names the desktop entry and icon the package ships.
appstreamcli validate-tree --pedantic --no-net "$root" >&2 ||
  fail "the metainfo is not valid"
sizes="16 24 32 48 64 128 256"
for f in usr/share/icons/hicolor/scalable/apps/vorlante.svg \
         usr/share/man/man1/vorlante.1.gz \
         usr/share/doc/vorlante/README.md \
         usr/share/vorlante/examples/dbase_1.db \
         usr/libexec/vorlante/vorlante-example; do
  [ -s "$root/$f" ] || fail "$f is missing from the package"
done
for size in $sizes; do
  file "$root/usr/share/icons/hicolor/${size}x${size}/apps/vorlante.png" |
    grep -q "PNG image data, $size x $size," || fail "the $size pixel icon is not $size x $size"
done
zcat "$root/usr/share/man/man1/vorlante.1.gz" | LC_ALL=C groff -man -ww -z 2>"$root/man.err" &&
  ! [ -s "$root/man.err" ] || fail "the manual page does not format cleanly: $(cat "$root/man.err")"

# The example action on the unpacked tree: it copies the examples into the user's
# data folder and opens the program there (here a stand-in that names the folder).
home=$(mktemp -d)
sed -e "s|/usr/share/vorlante/examples|$root/usr/share/vorlante/examples|" \
    -e 's|^exec "/usr/bin/vorlante"|exec echo|' \
    "$root/usr/libexec/vorlante/vorlante-example" >"$home/example"
[ "$(HOME=$home XDG_DATA_HOME='' sh "$home/example")" = "$home/.local/share/vorlante/examples" ] &&
  [ -s "$home/.local/share/vorlante/examples/dbase_1.db" ] ||
  fail "the example action did not open a copy of the examples in the user's data folder"
rm -rf "$home"

if [ "$(id -u)" -eq 0 ] && ! dpkg-query -W -f='${Status}' vorlante 2>/dev/null | grep -q installed; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=300 install -y -q "./$deb" >/dev/null
  [ "$(/usr/bin/vorlante --version)" = "vorlante $version" ] ||
    fail "the installed program does not answer --version"
  # The icon as a GTK program finds it in the icon theme, at a small size and at
  # the size the icon theme asks every program to ship.
  for size in 16 48; do
    found=$(/usr/bin/python3 - "$size" <<'EOF'
import sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
size = int(sys.argv[1])
theme = Gtk.IconTheme.new()
info = theme.lookup_icon("vorlante", size, 0)
print(f"{info.get_filename()} {info.get_base_size()}" if info else "none")
EOF
    ) 2>/dev/null
    [ "$found" = "/usr/share/icons/hicolor/${size}x${size}/apps/vorlante.png $size" ] ||
      fail "GTK finds no $size pixel icon (it found: $found)"
  done
  if [ -f /usr/share/icons/hicolor/icon-theme.cache ]; then
    grep -q vorlante /usr/share/icons/hicolor/icon-theme.cache ||
      fail "the hicolor icon cache was not brought up to date"
  fi
  files=$(dpkg-query -L vorlante)
  apt-get -o DPkg::Lock::Timeout=300 purge -y -q vorlante >/dev/null
  while IFS= read -r f; do
    [ -d "$f" ] || [ ! -e "$f" ] || fail "$f is still there after purging the package"
  done <<<"$files"
  for d in /usr/share/doc/vorlante /usr/share/vorlante /usr/libexec/vorlante; do
    [ ! -e "$d" ] || fail "$d is still there after purging the package"
  done
  echo "package: installed, found by GTK and purged with apt-get" >&2
fi
echo "package: $deb is fine" >&2
