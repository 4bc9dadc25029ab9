#!/usr/bin/env bash
# Installs everything Serial Desk needs to build, test, package and take
# screenshots on Debian 12, or only the Debian packages named as arguments.
# With --vm first, also what the driver rig needs (tests/vm): QEMU, busybox and cpio, and
# Debian's kernel package, downloaded and unpacked into build/vm-kernel (nothing goes into /boot).
# Safe to run again: what is installed already is left alone.
# ser2net serves the network-port tests and benchmark, which start it themselves;
# its system service is not needed. libqcustomplot-dev draws the plot window (its
# runtime, libqcustomplot2.1-qt6, comes with it); bench/plot_bench compares it with
# Qt Charts when that is installed too: scripts/install-deps.sh qt6-charts-dev libqt6opengl6-dev
# qt6-tools-dev and qt6-l10n-tools bring lrelease, which builds the English texts in, and lupdate
# (scripts/update-translations.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

vm=false
if [ "${1:-}" = --vm ]; then
  vm=true
  shift
fi

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev libgl-dev
  qt6-tools-dev qt6-l10n-tools
  libqcustomplot-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-cjk
  xvfb xauth
  desktop-file-utils appstream dpkg-dev file librsvg2-bin man-db
  ser2net
)
[ $# -gt 0 ] && packages=("$@")
$vm && packages+=(qemu-system-x86 busybox-static cpio)

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The kernel the rig boots: the one Debian's linux-image-amd64 names, unpacked where the rig
# looks. One that is there already is kept.
if $vm && ! ls build/vm-kernel/*/boot/vmlinuz-* >/dev/null 2>&1; then
  image() { apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ { print $2; exit }'; }
  name=$(image)
  if [ -z "$name" ]; then
    $sudo apt-get update -qq
    name=$(image)
  fi
  # A folder only we can write in, so that nobody can swap the package between its download and
  # its unpacking. Run as root, apt-get downloads as its own unprivileged user _apt (its sandbox,
  # which keeps what comes off the network away from root), so the folder is handed to _apt
  # rather than opened to everyone; without _apt, apt-get itself downloads as root.
  download=$(mktemp -d)
  trap 'rm -rf "$download"' EXIT
  if [ "$(id -u)" -eq 0 ] && id -u _apt >/dev/null 2>&1; then
    chown _apt "$download"
  fi
  (cd "$download" && apt-get download -q "$name")
  mkdir -p build/vm-kernel
  dpkg -x "$download"/*.deb "build/vm-kernel/$name"
fi
