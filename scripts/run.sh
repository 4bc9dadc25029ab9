#!/usr/bin/env bash
# Builds Serial Desk and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)"

# Until the window lands: open ports on pseudo-terminals and show how the polling performs.
exec build/default/bench/polling_bench 1
