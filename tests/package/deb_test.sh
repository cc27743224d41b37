#!/bin/sh
# The .deb on a clean Debian 12: installs it with apt into a fresh minimal root
# (mmdebstrap, cached in WORKDIR after the first run), runs what it installed,
# removes it and checks that none of its files is left.
# Usage: deb_test.sh DEB VERSION WORKDIR      (as root: it uses chroot)
set -eu
deb=$(realpath "$1") version=$2 work=$3
suite=bookworm
mirror=${KQ308_DEBIAN_MIRROR:-http://deb.debian.org/debian}

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- $*"; }
[ "$(id -u)" = 0 ] || fail "needs root (chroot); run it through scripts/test.d/40-package"
[ -f "$deb" ] || fail "$deb is missing; build it with scripts/package deb"

mkdir -p "$work"
base="$work/base-$suite"
root="$work/root"
archives="$work/archives"   # the dependencies' .debs, kept between runs

# The cached root: minbase plus man-db (for man -w) and udev (whose rules
# folder the rule must land in, and which the maintainer scripts call).
if [ ! -f "$base/.kq308-ready" ]; then
    step "making a $suite root in $base (cached after this run)"
    rm -rf "$base" "$base.tmp"
    # Package lists are kept, so that each run installs without an update;
    # eatmydata: dpkg's syncs are most of the time and worthless in a test root.
    mmdebstrap --variant=minbase --include=man-db,udev --skip=cleanup/apt/lists \
        --hook-dir=/usr/share/mmdebstrap/hooks/eatmydata \
        "$suite" "$base.tmp" "$mirror"
    touch "$base.tmp/.kq308-ready"
    mv "$base.tmp" "$base"
fi

cleanup() {
    if [ -d "$root/var/cache/apt/archives" ]; then
        mkdir -p "$archives"
        cp -p "$root"/var/cache/apt/archives/*.deb "$archives/" 2>/dev/null || true
    fi
    rm -rf "$root"
}
trap cleanup EXIT
rm -rf "$root"
cp -a "$base" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp -p "$archives"/*.deb "$root/var/cache/apt/archives/" 2>/dev/null || true
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

step "apt-get install ./$(basename "$deb")"
in_root apt-get install -y -q --no-install-recommends -o DPkg::Options::=--force-unsafe-io \
    "/tmp/$(basename "$deb")" ||
    fail "apt-get could not install the package"
files=$(in_root dpkg -L kq308-updater | while read -r f; do [ -d "$root$f" ] || echo "$f"; done)

step "kq308 --version"
got=$(in_root kq308 --version)
[ "$got" = "$version" ] || fail "kq308 --version printed '$got', expected '$version'"

step "every library of both programs is there"
for program in /usr/bin/kq308 /usr/bin/KQ308Updater; do
    missing=$(in_root ldd "$program" | grep 'not found' || true)
    [ -z "$missing" ] || fail "$program: $missing"
done

step "KQ308_VIRTUAL_DEVICE=primary kq308 download --simulate on the installed sample"
examples=/usr/share/doc/kq308-updater/examples
in_root KQ308_VIRTUAL_DEVICE=primary kq308 download "$examples/demo.hex" --simulate-out /tmp/got.bin ||
    fail "the simulated download failed"
cmp "$root/tmp/got.bin" "$root$examples/demo.bin" || fail "the virtual device received other bytes than demo.bin"

step "manual pages"
for page in kq308 KQ308Updater; do
    in_root man -w "$page" || fail "man -w $page finds no page"
done

step "the udev rule is where udev reads it"
rules=/usr/lib/udev/rules.d
[ -f "$root$rules/70-kq308.rules" ] || fail "no $rules/70-kq308.rules"
[ -f "$root$rules/50-udev-default.rules" ] || fail "udev's own rules are not in $rules"

step "bash completion, desktop entry, icons, metainfo"
for f in /usr/share/bash-completion/completions/kq308 /usr/share/applications/KQ308Updater.desktop \
         /usr/share/icons/hicolor/16x16/apps/kq308updater.png /usr/share/icons/hicolor/256x256/apps/kq308updater.png \
         /usr/share/metainfo/org.kq308.KQ308Updater.metainfo.xml /usr/share/doc/kq308-updater/copyright \
         /usr/share/kq308-updater/web/index.html /usr/share/kq308-updater/web/kq308.wasm; do
    [ -f "$root$f" ] || fail "$f is not installed"
done
in_root bash -n /usr/share/bash-completion/completions/kq308 || fail "the bash completion does not parse"

step "apt-get remove kq308-updater"
in_root apt-get remove -y -q kq308-updater || fail "apt-get remove failed"
left=$(for f in $files; do [ -e "$root$f" ] || [ -L "$root$f" ] && echo "$f"; done || true)
[ -z "$left" ] || fail "left behind after remove: $left"
echo "Debian package: install, run and remove passed ($(echo "$files" | wc -l) files)"
