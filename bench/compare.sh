#!/usr/bin/env bash
# Serial Desk beside picocom and minicom on the same pseudo-terminal workloads, in one run: builds
# what it needs in build/default, installs the two peers from Debian when they are missing (they
# are a yardstick, never something the program needs) and prints the table of peer_bench.
# Arguments go to peer_bench; a quick look: bench/compare.sh --paced-seconds 10 --flood-mb 5
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
missing=()
for peer in picocom minicom; do
  dpkg-query -W -f='${Status}' "$peer" 2>/dev/null | grep -q 'install ok installed' || missing+=("$peer")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[ -f build/default/CMakeCache.txt ] || cmake --preset default
cmake --build --preset default --target peer_bench

echo "peers: picocom $(dpkg-query -W -f='${Version}' picocom), minicom $(dpkg-query -W -f='${Version}' minicom)"
exec build/default/bench/peer_bench "$@"
