#!/usr/bin/env bash
# Builds the Debian package of vorlante with CPack and checks it: unpacked into a
# scratch root, the program there answers --version, the desktop entry passes
# desktop-file-validate and the icons and the manual page are where the desktop
# looks for them. As root, on a machine where vorlante is not installed yet, it
# also installs the package with apt-get, runs the installed program and removes the
# package again, checking that nothing of it stays behind.
# Usage: scripts/package.sh   (the package is left in build/default/package/)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target vorlante vorlante_icons
out=build/default/package
rm -rf "$out"
(cd build/default && cpack -G DEB -B package >/dev/null)
deb=$(ls "$out"/vorlante_*.deb)
echo "package: built $deb" >&2

version=$(sed -n 's/^project(vorlante VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

fail() { echo "package: $*" >&2; exit 1; }
[ "$("$root/usr/bin/vorlante" --version)" = "vorlante $version" ] ||
  fail "the unpacked program does not answer --version with $version"
desktop-file-validate "$root/usr/share/applications/vorlante.desktop" ||
  fail "the desktop entry is not valid"
for f in usr/share/icons/hicolor/32x32/apps/vorlante.png \
         usr/share/icons/hicolor/64x64/apps/vorlante.png \
         usr/share/icons/hicolor/scalable/apps/vorlante.svg \
         usr/share/man/man1/vorlante.1 \
         usr/share/doc/vorlante/examples/dbase_1.db; do
  [ -s "$root/$f" ] || fail "$f is missing from the package"
done
for size in 32 64; do
  file "$root/usr/share/icons/hicolor/${size}x${size}/apps/vorlante.png" |
    grep -q "PNG image data, $size x $size," || fail "the $size pixel icon is not $size x $size"
done
LC_ALL=C groff -man -ww -z "$root/usr/share/man/man1/vorlante.1" 2>"$root/man.err" &&
  ! [ -s "$root/man.err" ] || fail "the manual page does not format cleanly: $(cat "$root/man.err")"

if [ "$(id -u)" -eq 0 ] && ! dpkg-query -W -f='${Status}' vorlante 2>/dev/null | grep -q installed; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=300 install -y -qq "./$deb" >/dev/null
  [ "$(/usr/bin/vorlante --version)" = "vorlante $version" ] ||
    fail "the installed program does not answer --version"
  apt-get -o DPkg::Lock::Timeout=300 purge -y -qq vorlante >/dev/null
  for f in /usr/bin/vorlante /usr/share/applications/vorlante.desktop /usr/share/doc/vorlante; do
    [ ! -e "$f" ] || fail "$f is still there after removing the package"
  done
  echo "package: installed and removed with apt-get" >&2
fi
echo "package: $deb is fine" >&2
