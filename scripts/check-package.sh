#!/usr/bin/env bash
# Checks the Debian package as a user would get it: builds the .deb with cpack, validates the
# desktop entry and AppStream data, installs the package with dpkg into a throwaway root, starts
# the program from there under Xvfb and screenshots its window, then purges the package and
# checks nothing of it is left.
#
# Usage, as root on Debian 12 after scripts/install-deps.sh:
#   scripts/check-package.sh build/default
# The screenshot and logs stay in <build>/package-check/.
set -euo pipefail

if [ $# -ne 1 ] || [ ! -f "$1/CPackConfig.cmake" ]; then
  echo "usage: $0 BUILD-DIR (a configured build folder, e.g. build/default)" >&2
  exit 2
fi
build=$(realpath "$1")
app_id=org.serialdesk.SerialDesk
out=$build/package-check
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

step() { printf '\n== %s\n' "$*"; }
ok() { printf 'ok: %s\n' "$*"; }
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
# Runs a command quietly, showing its output only when it fails.
quiet() {
  local log=$1; shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$*"; }
}

# Everything the package installs. A file that appears here unannounced (a stray install rule)
# fails the check as much as a missing one.
expected_files() {
  printf '%s\n' \
    usr/bin/serialdesk \
    usr/share/applications/$app_id.desktop \
    usr/share/doc/serialdesk/changelog.gz \
    usr/share/doc/serialdesk/copyright \
    usr/share/icons/hicolor/128x128/apps/$app_id.png \
    usr/share/icons/hicolor/256x256/apps/$app_id.png \
    usr/share/icons/hicolor/48x48/apps/$app_id.png \
    usr/share/icons/hicolor/64x64/apps/$app_id.png \
    usr/share/icons/hicolor/scalable/apps/$app_id.svg \
    usr/share/man/man1/serialdesk.1.gz \
    usr/share/metainfo/$app_id.metainfo.xml | LC_ALL=C sort
}

check_files() {
  local root=$1 found px
  found=$(cd "$root" && find usr ! -type d | LC_ALL=C sort)
  if [ "$found" != "$(expected_files)" ]; then
    diff <(expected_files) <(printf '%s\n' "$found") >&2 || true
    fail "files under $root differ from the expected list (< expected, > found)"
  fi
  [ -x "$root/usr/bin/serialdesk" ] || fail "$root/usr/bin/serialdesk is not executable"
  for px in 48 64 128 256; do
    file -b "$root/usr/share/icons/hicolor/${px}x$px/apps/$app_id.png" \
      | grep -q "^PNG image data, $px x $px," || fail "the ${px}x$px icon is not a $px px PNG"
  done
  ok "the $(expected_files | wc -l) expected files, icons of the right sizes"
}

rm -rf "$out"
mkdir -p "$out"

step "building the .deb in $build"
# cpack only packs what the build made, so bring the program and its generated files up to date.
quiet "$out/build.log" cmake --build "$build" --target serialdesk serialdesk_data screenshot
quiet "$out/cpack.log" bash -c 'cd "$1" && cpack -G DEB' _ "$build"
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$out/cpack.log")
[ -n "$deb" ] && [ "$(printf '%s\n' "$deb" | wc -l)" -eq 1 ] && [ -f "$deb" ] \
  || fail "cpack did not name exactly one .deb (see $out/cpack.log)"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(basename "$deb")" = "$(field Package)_$(field Version)_$(field Architecture).deb" ] \
  || fail "$(basename "$deb") is not named <package>_<version>_<arch>.deb"
size=$(stat -c %s "$deb")
echo "package: $deb"
echo "size: $size bytes ($(( (size + 1023) / 1024 )) KiB)"
dpkg-deb --field "$deb" Package Version Architecture Section Depends Recommends
# An empty or Qt-less Depends means dpkg-shlibdeps did not run on the binary.
field Depends | grep -q 'libqt6widgets6' || fail "Depends does not name libqt6widgets6"
field Depends | grep -q 'libqcustomplot2.1-qt6' || fail "Depends does not name libqcustomplot2.1-qt6"
ok "Depends computed by dpkg-shlibdeps"

step "installing with cmake --install into a staging folder (DESTDIR, prefix /usr)"
stage=$tmp/stage
quiet "$out/stage-install.log" env DESTDIR="$stage" cmake --install "$build" --prefix /usr
check_files "$stage"
desktop-file-validate "$stage/usr/share/applications/$app_id.desktop"
ok "desktop-file-validate $app_id.desktop"
appstreamcli validate --no-net "$stage/usr/share/metainfo/$app_id.metainfo.xml"
# validate-tree also checks the launchable desktop file is where the metadata says.
appstreamcli validate-tree --no-net "$stage" >/dev/null \
  || { appstreamcli validate-tree --no-net "$stage"; fail "appstreamcli validate-tree"; }
ok "appstreamcli validate and validate-tree"
man_page=$stage/usr/share/man/man1/serialdesk.1.gz
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$man_page" 2>&1 >/dev/null) || warnings+=" (man failed)"
[ -z "$warnings" ] || { printf '%s\n' "$warnings" >&2; fail "man -l cannot render the man page cleanly"; }
lexgrog "$man_page" || fail "lexgrog cannot read the man page's NAME line"
ok "man page renders"

step "checking apt can satisfy the package's dependencies on this system"
apt-get install -s --no-install-recommends "$deb" >"$out/apt-simulate.log" 2>&1 \
  || { cat "$out/apt-simulate.log" >&2; fail "apt-get cannot install $deb"; }
extra=$(awk '$1 == "Inst" && $2 != "serialdesk" {print $2}' "$out/apt-simulate.log" | tr '\n' ' ')
ok "dependencies resolve${extra:+ (apt would also install: $extra)}"

step "installing with dpkg into a clean root"
# A bare dpkg database: nothing else is installed there, so the package's own files are all
# that the purge below has to take away. Its dependencies were checked above against this
# system, whose libraries the program uses when started from the root.
root=$tmp/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
# --path-include overrides any path-exclude in this system's dpkg.cfg.d (minimal images drop
# man pages), so the root gets what a full Debian install would.
quiet "$out/dpkg-install.log" \
  dpkg --root="$root" --force-depends --path-include='*' --install "$deb"
[ "$(dpkg-query --root="$root" -W -f='${Status}' serialdesk)" = "install ok installed" ] \
  || fail "dpkg does not report serialdesk as installed in $root"
ok "dpkg installed $(field Package) $(field Version) into $root"
check_files "$root"

step "starting $root/usr/bin/serialdesk under Xvfb"
# Runs inside the X server's session: starts the program and screenshots the screen until its
# window shows (the screenshot tool fails while the screen is blank), then stops the program.
look_at_window() {
  local exe=$1 out=$2 shot=$3 pid
  "$exe" >"$out/program.log" 2>&1 &
  pid=$!
  for _ in $(seq 150); do
    if ! kill -0 "$pid" 2>/dev/null; then
      cat "$out/program.log" >&2
      echo "FAIL: the program exited before showing a window" >&2
      return 1
    fi
    if "$shot" "$out/screenshot.png" 500 >"$out/screenshot.log" 2>&1; then
      cat "$out/screenshot.log"
      kill "$pid"
      wait "$pid" 2>/dev/null || true
      : >"$out/window-ok"
      return 0
    fi
    sleep 0.2
  done
  echo "FAIL: no window of serialdesk was painted within 30 s" >&2
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 1
}
# xvfb-run is a dash script, which drops exported bash functions, so the function travels as text.
# The program gets a home of its own so that whatever it writes there is thrown away with $tmp.
mkdir -p "$tmp/home/.config" "$tmp/runtime"
chmod 700 "$tmp/runtime"
# -br gives a black root window; only a painted window makes the screenshot more than that.
xvfb_rc=0
env -u LD_LIBRARY_PATH -u QT_PLUGIN_PATH \
  HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_RUNTIME_DIR="$tmp/runtime" \
  QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 \
  xvfb-run -a -e "$out/xvfb.log" -s "-screen 0 1024x768x24 -br -nolisten tcp" \
  bash -c "$(declare -f look_at_window)"'; look_at_window "$@"' _ \
  "$root/usr/bin/serialdesk" "$out" "$build/tools/screenshot/screenshot" \
  || xvfb_rc=$?
# The marker, not xvfb-run's status, tells the result: xvfb-run now and then fails to clean up
# its own temporary folder after the command has finished.
[ -f "$out/window-ok" ] \
  || fail "the installed program did not show a painted window (see $out/program.log)"
[ "$xvfb_rc" -eq 0 ] || echo "note: xvfb-run exited with $xvfb_rc after the check (see $out/xvfb.log)"
ok "the installed program showed its window: $out/screenshot.png"

step "purging the package from the clean root"
quiet "$out/dpkg-purge.log" dpkg --root="$root" --purge serialdesk
if dpkg-query --root="$root" -W serialdesk >/dev/null 2>&1; then
  fail "dpkg still knows serialdesk after the purge"
fi
left=$(cd "$root" && find . -mindepth 1 ! -path ./var ! -path ./var/lib ! -path ./var/lib/dpkg \
  ! -path './var/lib/dpkg/*')
[ -z "$left" ] || { printf '%s\n' "$left" >&2; fail "files left in $root after the purge"; }
if compgen -G "$root/var/lib/dpkg/info/serialdesk.*" >/dev/null; then
  fail "dpkg kept files of serialdesk in its database"
fi
ok "nothing of serialdesk is left in $root"

printf '\npackage check passed: %s (%s bytes)\n' "$(basename "$deb")" "$size"
