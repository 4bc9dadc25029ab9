#!/usr/bin/env bash
# Serial Desk beside picocom, minicom and picocom drawn in xterm on the same pseudo-terminal
# workloads, in one run: builds what it needs in build/default, installs the peers from Debian
# when they are missing (they are a yardstick, never something the program needs) and prints the
# table of peer_bench. xterm draws on a virtual X display (Xvfb) started for the run; our window
# stays off screen.
# Arguments go to peer_bench; a quick look: bench/compare.sh --paced-seconds 10 --flood-mb 5
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
./scripts/install-deps.sh picocom minicom xterm

[ -f build/default/CMakeCache.txt ] || cmake --preset default
cmake --build --preset default --target peer_bench

echo "peers: picocom $(dpkg-query -W -f='${Version}' picocom), minicom $(dpkg-query -W -f='${Version}' minicom), xterm $(dpkg-query -W -f='${Version}' xterm)"
exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" build/default/bench/peer_bench "$@"
