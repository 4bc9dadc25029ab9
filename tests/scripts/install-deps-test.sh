#!/usr/bin/env bash
# scripts/install-deps.sh --vm, with apt and dpkg played by stand-ins on PATH: the kernel package
# is downloaded into, and unpacked from, a folder nobody else can write in, which is gone after.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The script works in its own checkout: a copy, so that build/vm-kernel lands in $work.
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$source_dir/scripts/install-deps.sh" "$work/tree/scripts/"
log="$work/log"

cat > "$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
printf 'install ok installed'
STUB
cat > "$work/bin/apt-cache" <<'STUB'
#!/bin/sh
printf 'linux-image-amd64\n  Depends: linux-image-6.1.0-99-amd64\n'
STUB
# apt-get download notes the folder it writes the package in, as ls shows it, and writes one.
cat > "$work/bin/apt-get" <<STUB
#!/bin/sh
[ "\$1" = download ] || exit 1
echo "download \$(pwd) \$(ls -ld . | cut -c1-10)" >> "$log"
touch "\${3}_1_amd64.deb"
STUB
cat > "$work/bin/dpkg" <<STUB
#!/bin/sh
[ "\$1" = -x ] || exit 1
echo "unpack \$(dirname "\$2") \$(ls -ld "\$(dirname "\$2")" | cut -c1-10)" >> "$log"
mkdir -p "\$3/boot" && touch "\$3/boot/vmlinuz-6.1.0-99-amd64"
STUB
chmod +x "$work/bin/"*

PATH="$work/bin:$PATH" bash "$work/tree/scripts/install-deps.sh" --vm >/dev/null

fail() { echo "FAIL: $*" >&2; cat "$log" >&2; exit 1; }
[ -f "$work/tree/build/vm-kernel/linux-image-6.1.0-99-amd64/boot/vmlinuz-6.1.0-99-amd64" ] ||
  fail "the kernel was not unpacked"
read -r _ folder mode < <(grep '^download ' "$log") || fail "nothing was downloaded"
grep -qx "unpack $folder $mode" "$log" || fail "not unpacked from where it was downloaded"
# Not writable by group or others (a sticky bit would still let others add files).
case "$mode" in
  d????-??-?) ;;
  *) fail "the download folder is $mode" ;;
esac
[ ! -e "$folder" ] || fail "the download folder $folder is left behind"
echo "ok: downloaded into and unpacked from $mode, removed after"
