#!/usr/bin/env bash
# Builds Serial Desk and starts it with a device to talk to: the simulator in echo mode, pinned
# as COM1 in a port map folder of this run only (the user's own map is not touched). Click
# "打开端口", type 55 AA, click "发送", and "55 AA " comes back. Without a desktop the program
# runs on a virtual X display (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)"

demo=$(mktemp -d)
build/default/tools/devsim/devsim --map "$demo/serialdesk/ports" --port 1 --mode echo &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; rm -rf "$demo"' EXIT
sleep 0.3

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  XDG_CONFIG_HOME="$demo" build/default/app/serialdesk
else
  echo "No desktop found: running on a virtual X display (Xvfb); stop with Ctrl+C."
  XDG_CONFIG_HOME="$demo" xvfb-run -a -s "-screen 0 1024x768x24" build/default/app/serialdesk
fi
