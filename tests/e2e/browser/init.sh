#!/bin/busybox sh
# The browser guest's first /init (busybox, from the initramfs): loads the
# modules, mounts the host's root read-only over virtio-9p under a tmpfs
# overlay and hands over to guest.sh inside it, which runs on the host's own
# programs (udevd, python3, chromium).
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

exec 3>/dev/ttyS1
say() { echo "$*" >&3; }
halt_failed() {
  say "FAILED $*"
  exec 3>&-
  sleep 1
  printf '\021' | dd of=/dev/port bs=1 seek=244 count=1 2>/dev/null
  poweroff -f
}

say "BOOT kernel $(uname -r), /init at $(cut -d' ' -f1 /proc/uptime) s uptime"
for module in $(cat /lib/modules/load-order); do
  insmod "/lib/modules/$module" || say "note: insmod $module failed"
done
arg() { sed -n "s/.*e2e\.$1=\([^ ]*\).*/\1/p" /proc/cmdline; }
env_file=$(arg env)
ip link set lo up || halt_failed "no loopback interface"

mkdir -p /lower /rw /newroot
# cache=loose: nothing changes the host's files while the guest runs, and
# every uncached lookup is a round trip through the emulated machine.
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=524288 root /lower ||
  halt_failed "cannot mount the host's root over 9p"
mount -t tmpfs -o size=1536m tmpfs /rw
mkdir -p /rw/upper /rw/work
mount -t overlay overlay -o lowerdir=/lower,upperdir=/rw/upper,workdir=/rw/work /newroot ||
  halt_failed "cannot mount the overlay over the host's root"
for d in proc sys dev; do mount --move "/$d" "/newroot/$d"; done
# guest.sh lives in the host's tree, which the env file names.
. "/newroot$env_file" || halt_failed "cannot read $env_file"
exec 3>&-
exec switch_root /newroot /bin/sh "$E2E_SOURCE/tests/e2e/browser/guest.sh" "$env_file"
