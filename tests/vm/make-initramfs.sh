#!/usr/bin/env bash
# Makes the virtual machine's initramfs: busybox, the kernel's USB serial modules and its USB
# gadget side (dummy_hcd, g_serial, FunctionFS), the programs given with every shared library they
# load (found with ldd) and the loader, Qt's offscreen platform plugin, and an /init that runs the
# driver tests part by part and powers the machine off.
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
for applet in sh mount mkdir chmod insmod rmmod sleep cat echo poweroff; do
  ln -s busybox "$stage/bin/$applet"
done

modules=$(echo "$tree"/lib/modules/*/kernel)
for m in drivers/usb/common/usb-common drivers/usb/core/usbcore drivers/usb/host/xhci-hcd \
         drivers/usb/host/xhci-pci drivers/usb/serial/usbserial drivers/usb/serial/ftdi_sio \
         drivers/usb/gadget/udc/udc-core drivers/usb/gadget/udc/dummy_hcd fs/configfs/configfs \
         drivers/usb/gadget/libcomposite drivers/usb/gadget/function/u_serial \
         drivers/usb/gadget/function/usb_f_acm drivers/usb/gadget/function/usb_f_fs \
         drivers/usb/class/cdc-acm drivers/usb/gadget/legacy/g_serial drivers/usb/serial/ch341 \
         drivers/usb/serial/cp210x drivers/usb/serial/pl2303; do
  cp "$modules/$m.ko" "$stage/lib/modules/rig/"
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
load() {
  for m in "\$@"; do insmod /lib/modules/rig/\$m.ko || echo "rig: cannot load \$m"; done
}
# A part of the run: the tests on one group of devices (RIG_PART tells them which). The host
# side times each part from its line on; RIG_PARTS=Ch340,Cp2102 runs only those named.
status=0
part() {
  case ",\${RIG_PARTS:-Base,CdcAcm,Ch340,Cp2102,Pl2303}," in
    *",\$1,"*) ;;
    *) return ;;
  esac
  echo "@@rig part \$1"
  RIG_PART=\$1 /bin/$test || status=\$?
}
load usb-common usbcore xhci-hcd xhci-pci usbserial ftdi_sio
# The adapter shows up once the host side opened its terminal and the bus was scanned.
i=0
while [ ! -e /dev/ttyUSB0 ] && [ \$i -lt 100 ]; do sleep 0.1; i=\$((i + 1)); done
part Base
# The gadget side: dummy_hcd is host and device at once. g_serial makes a CDC-ACM device on it.
load udc-core dummy_hcd configfs libcomposite u_serial usb_f_acm usb_f_fs cdc-acm
mount -t configfs none /sys/kernel/config
load g_serial
part CdcAcm
rmmod g_serial || echo "rig: cannot unload g_serial"
# The adapter chips, each played over FunctionFS by its program, take ttyUSB0 from the FTDI. The
# kernel's log says which type pl2303 takes its chip for.
rmmod ftdi_sio || echo "rig: cannot unload ftdi_sio"
load ch341 cp210x
insmod /lib/modules/rig/pl2303.ko 'dyndbg="func pl2303_startup +p"' || echo "rig: cannot load pl2303"
part Ch340
part Cp2102
part Pl2303
echo "@@rig exit \$status"
poweroff -f
EOF
chmod +x "$stage/init"

# Not compressed: the guest would take longer to unpack it than QEMU takes to load it.
(cd "$stage" && find . | cpio -o -H newc --quiet) >"$out.tmp"
mv "$out.tmp" "$out"
