#!/usr/bin/env bash
# Serial Desk beside picocom and minicom on the same pseudo-terminal workloads, in one run: builds
# what it needs in build/default, installs the two peers from Debian when they are missing (they
# are a yardstick, never something the program needs) and prints the table of peer_bench.
# Arguments go to peer_bench; a quick look: bench/compare.sh --paced-seconds 10 --flood-mb 5
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
./scripts/install-deps.sh picocom minicom

[ -f build/default/CMakeCache.txt ] || cmake --preset default
cmake --build --preset default --target peer_bench

echo "peers: picocom $(dpkg-query -W -f='${Version}' picocom), minicom $(dpkg-query -W -f='${Version}' minicom)"
exec build/default/bench/peer_bench "$@"
