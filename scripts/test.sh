#!/usr/bin/env bash
# Builds Serial Desk and runs every test: a normal build, then ThreadSanitizer, then
# AddressSanitizer with UndefinedBehaviorSanitizer, the package, and last the driver rig (the
# normal build against the kernel's own serial drivers in a virtual machine, tests/vm/run.sh).
# Any failure or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh --vm

jobs=$(nproc)
for preset in default tsan asan; do
  echo "== $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

echo "== package"
./scripts/check-package.sh build/default

echo "== drivers in a virtual machine"
./tests/vm/run.sh build/default
