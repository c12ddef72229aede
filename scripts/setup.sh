#!/usr/bin/env bash
# Installs every Debian package that building, running and testing vorlante needs,
# and only those that are missing. Safe to run again; CI runs it as root on a
# fresh machine. Not as root, it asks for sudo.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libx11-dev libxtst-dev libxdamage-dev libcairo2-dev libpango1.0-dev libatk-bridge2.0-dev
  dbus at-spi2-core python3-pyatspi
  xvfb xauth x11-utils openbox xsettingsd xclip rox-filer pcmanfm spacefm python3-pyqt5
  clang libclang-rt-14-dev
  dpkg-dev file librsvg2-bin desktop-file-utils groff-base
  lintian appstream hicolor-icon-theme gtk-update-icon-cache python3-gi gir1.2-gtk-3.0
  python3
  sway grim weston libwayland-dev wayland-protocols libxkbcommon-dev wl-clipboard dbus-daemon
  thunar
)

# sway refuses to run as root: the Wayland tests run it, and the program on it, as
# this unprivileged user, with a runtime directory of its own.
if [ "$(id -u)" -eq 0 ] && ! id pmtest >/dev/null 2>&1; then
  useradd --system --no-create-home --shell /usr/sbin/nologin pmtest
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${#missing[@]} Debian packages: ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: run this as root or install sudo" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
apt=(apt-get -o DPkg::Lock::Timeout=300 -o Dpkg::Progress-Fancy=0 -q)
echo "setup: reading the package lists (apt-get update)" >&2
$sudo "${apt[@]}" update
echo "setup: downloading and installing (this takes a few minutes on a fresh machine)" >&2
$sudo "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
echo "setup: done" >&2
