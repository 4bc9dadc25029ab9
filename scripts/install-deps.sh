#!/usr/bin/env bash
# Installs everything Serial Desk needs to build, test, package and take
# screenshots on Debian 12, or only the Debian packages named as arguments.
# Safe to run again: what is installed already is left alone.
# ser2net serves the network-port tests and benchmark, which start it themselves;
# its system service is not needed. libqcustomplot-dev draws the plot window (its
# runtime, libqcustomplot2.1-qt6, comes with it); bench/plot_bench compares it with
# Qt Charts when that is installed too: scripts/install-deps.sh qt6-charts-dev libqt6opengl6-dev
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev libgl-dev
  libqcustomplot-dev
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
