#!/usr/bin/env bash
# Runs the driver tests against the kernel's own drivers in a virtual machine: a UART (8250), USB
# adapters (ftdi_sio, ch341, cp210x, pl2303) and a USB CDC-ACM device (cdc_acm). Debian's kernel
# under QEMU, an initramfs made from this build, the rig's host side playing the UART and the FTDI,
# the guest's own gadget side the CDC-ACM device and the adapter chips (tools/usbchip). Prints
# each case's result on each device and how long each part took.
#
#   tests/vm/run.sh [BUILD_DIR] [KERNEL_WORD...]
#
# BUILD_DIR defaults to build/default. Words after it go to the guest's kernel command line; a
# name=value word reaches the tests as a variable: GTEST_FILTER='*Ftdi*' runs the adapter's cases
# only, RIG_BULK_MIB=2 moves 2 MiB each way through the FTDI and the CDC-ACM device (16 by
# default), RIG_PARTS=CdcAcm,Ch340 runs only those parts (of Base, CdcAcm, Ch340, Cp2102, Pl2303).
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

chips=(ch340-chip cp2102-chip pl2303-chip)
cmake --build "$build" --target vm_driver_tests serialdesk vm_rig "${chips[@]}" >/dev/null
mkdir -p "$build/vm"
start=$(date +%s)
tests/vm/make-initramfs.sh "$build/vm/initrd.cpio" "$kernel" \
  "$build/tests/vm/vm_driver_tests" "$build/app/serialdesk" "${chips[@]/#/$build/tools/usbchip/}"
status=0
# A bound against a guest that hangs, loose enough for a machine shared with other work; on an
# idle 2-core machine the whole rig takes about four minutes.
"$build/tests/vm/vm_rig" qemu-system-x86_64 "$vmlinuz" "$build/vm/initrd.cpio" \
  --time-limit 900 --append "$*" || status=$?
echo "rig: took $(( $(date +%s) - start )) s in all (initramfs, boot, tests)"
exit $status
