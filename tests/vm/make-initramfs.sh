#!/usr/bin/env bash
# Makes the virtual machine's initramfs: busybox, the kernel's USB serial modules, the programs
# given with every shared library they load (found with ldd) and the loader, Qt's offscreen
# platform plugin, and an /init that runs the driver tests and powers the machine off.
#
#   make-initramfs.sh OUTPUT KERNEL_TREE PROGRAM...
#
# KERNEL_TREE is a Debian linux-image package unpacked with dpkg -x. The first PROGRAM is the test
# program /init runs; the others are copied to /bin for it.
set -euo pipefail

out=$1 tree=$2
shift 2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

mkdir -p "$stage"/{bin,dev,proc,sys,tmp,root,usr/lib/modules/rig,usr/lib64}
ln -s usr/lib "$stage/lib"
ln -s usr/lib64 "$stage/lib64"
cp /bin/busybox "$stage/bin/busybox"
for applet in sh mount mkdir chmod insmod sleep cat echo poweroff; do
  ln -s busybox "$stage/bin/$applet"
done

modules=$(echo "$tree"/lib/modules/*/kernel)
for m in usb/common/usb-common usb/core/usbcore usb/host/xhci-hcd usb/host/xhci-pci \
         usb/serial/usbserial usb/serial/ftdi_sio; do
  cp "$modules/drivers/$m.ko" "$stage/lib/modules/rig/"
done

# A library at its own path inside, its folder as the system names it (Debian's /lib is
# /usr/lib): the programs and Qt look for them there.
copy() {
  local dest
  dest=$stage$(readlink -f "$(dirname "$1")")/$(basename "$1")
  [ -e "$dest" ] && return
  mkdir -p "$(dirname "$dest")"
  cp -L "$1" "$dest"
}
libraries() {
  ldd "$1" | awk '/=> \// { print $3 } /^\t\/[^ ]+ \(/ { print $1 }'
}

qtcore=$(libraries "$1" | grep -m1 'libQt6Core\.so' || true)
plugins=()
if [ -n "$qtcore" ]; then
  plugins=("$(dirname "$(readlink -f "$qtcore")")/qt6/plugins/platforms/libqoffscreen.so")
fi
# The programs without their debug information, which is most of their size.
for f in "$@"; do
  strip --strip-debug -o "$stage/bin/$(basename "$f")" "$f"
done
for f in "$@" "${plugins[@]}"; do
  [[ $f == */plugins/* ]] && copy "$f"
  for lib in $(libraries "$f"); do
    copy "$lib"
  done
done

# Qt's font lookup wants a configuration; an empty one says there are no fonts, without an error.
mkdir -p "$stage/etc/fonts"
echo '<?xml version="1.0"?><fontconfig><cachedir>/tmp/fonts</cachedir></fontconfig>' \
  >"$stage/etc/fonts/fonts.conf"

test=$(basename "$1")
cat >"$stage/init" <<EOF
#!/bin/sh
# Unknown name=value words of the kernel's command line arrive here as variables (GTEST_FILTER).
export PATH=/bin HOME=/root LANG=C.UTF-8 GTEST_COLOR=no QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=/tmp/run SERIALDESK=/bin/serialdesk
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /tmp
mkdir -p /tmp/run
chmod 700 /tmp/run
for m in usb-common usbcore xhci-hcd xhci-pci usbserial ftdi_sio; do
  insmod /lib/modules/rig/\$m.ko || echo "rig: cannot load \$m"
done
# The adapter shows up once the host side opened its terminal and the bus was scanned.
i=0
while [ ! -e /dev/ttyUSB0 ] && [ \$i -lt 100 ]; do sleep 0.1; i=\$((i + 1)); done
/bin/$test
echo "@@rig exit \$?"
poweroff -f
EOF
chmod +x "$stage/init"

# Not compressed: the guest would take longer to unpack it than QEMU takes to load it.
(cd "$stage" && find . | cpio -o -H newc --quiet) >"$out.tmp"
mv "$out.tmp" "$out"
