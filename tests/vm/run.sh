#!/usr/bin/env bash
# Runs the driver tests against the kernel's own UART (8250) and USB-serial (ftdi_sio) drivers in a
# virtual machine: Debian's kernel under QEMU, an initramfs made from this build, and the rig's
# host side playing both devices. Prints each case's result on each device and how long it took.
#
#   tests/vm/run.sh [BUILD_DIR] [KERNEL_WORD...]
#
# BUILD_DIR defaults to build/default. Words after it go to the guest's kernel command line; a
# name=value word reaches the tests as a variable: GTEST_FILTER='*Ftdi*' runs the adapter's cases
# only, RIG_BULK_MIB=2 moves 2 MiB each way through the adapter (16 by default).
# ./scripts/install-deps.sh --vm brings QEMU, busybox and the kernel (into build/vm-kernel).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/default}
shift || true
kernel=$(ls -d build/vm-kernel/*/ 2>/dev/null | head -n1)
vmlinuz=$(ls "$kernel"boot/vmlinuz-* 2>/dev/null | head -n1 || true)
if [ -z "$vmlinuz" ]; then
  echo "rig: no kernel in build/vm-kernel: run ./scripts/install-deps.sh --vm" >&2
  exit 1
fi

cmake --build "$build" --target vm_driver_tests serialdesk vm_rig >/dev/null
mkdir -p "$build/vm"
start=$(date +%s)
tests/vm/make-initramfs.sh "$build/vm/initrd.cpio" "$kernel" \
  "$build/tests/vm/vm_driver_tests" "$build/app/serialdesk"
status=0
# A bound against a guest that hangs, loose enough for a machine shared with other work; on an
# idle 2-core machine the whole rig takes about two minutes.
"$build/tests/vm/vm_rig" qemu-system-x86_64 "$vmlinuz" "$build/vm/initrd.cpio" \
  --time-limit 480 --append "$*" || status=$?
echo "rig: took $(( $(date +%s) - start )) s in all (initramfs, boot, tests)"
exit $status
