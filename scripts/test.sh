#!/usr/bin/env bash
# Builds Serial Desk and runs every test: a normal build, then ThreadSanitizer, then
# AddressSanitizer with UndefinedBehaviorSanitizer, the package, and last the driver rig (the
# normal build against the kernel's own serial drivers in a virtual machine, tests/vm/run.sh).
# Any failure or sanitizer report fails the run. Each step says how long it took, and the run
# ends with all of them together, so a step that grows shows before CI's time runs out.
set -euo pipefail
cd "$(dirname "$0")/.."

times=()
run_start=$SECONDS
# Runs one step, prints its time and keeps it for the summary.
step() {
  local name=$1 start=$SECONDS
  shift
  printf '\n== %s\n' "$name"
  "$@"
  local took=$((SECONDS - start))
  printf '== %s: %d s\n' "$name" "$took"
  times+=("$(printf '%-24s %5d s' "$name" "$took")")
}
summary() {
  printf '\n== time of each step\n'
  printf '%s\n' "${times[@]}"
  printf '%-24s %5d s\n' "in all" $((SECONDS - run_start))
}
trap summary EXIT

step "install" ./scripts/install-deps.sh --vm

jobs=$(nproc)
for preset in default tsan asan; do
  step "$preset: configure" cmake --preset "$preset"
  step "$preset: build" cmake --build --preset "$preset" -j "$jobs"
  step "$preset: tests" ctest --preset "$preset" -j "$jobs"
done

step "package" ./scripts/check-package.sh build/default
step "drivers in a VM" ./tests/vm/run.sh build/default
