#!/usr/bin/env bash
# Installs everything Serial Desk needs to build, test, package and take
# screenshots on Debian 12, or only the Debian packages named as arguments.
# Safe to run again: what is installed already is left alone.
# ser2net serves the network-port tests and benchmark, which start it themselves;
# its system service is not needed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-cjk
  xvfb xauth
  desktop-file-utils appstream dpkg-dev file librsvg2-bin man-db
  ser2net
)
[ $# -gt 0 ] && packages=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
