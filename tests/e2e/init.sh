#!/bin/busybox sh
# The guest's /init: loads the HID modules, runs every scenario and reports
# through the second serial port, then ends the machine with a verdict code.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp

exec 3>/dev/ttyS1
say() { echo "$*" >&3; }
uptime_s() { cut -d' ' -f1 /proc/uptime; }

say "BOOT kernel $(uname -r), /init at $(uptime_s) s uptime, $(nproc) cpus"
for module in $(cat /lib/modules/load-order); do
  insmod "/lib/modules/$module" || say "FAIL insmod $module"
done
say "MODULES loaded at $(uptime_s) s"

passed=0
failed=0
failures=
# e2e.only=NAME,NAME on the kernel command line runs just those scenarios.
only=$(sed -n 's/.*e2e\.only=\([^ ]*\).*/\1/p' /proc/cmdline)
# scenario NAME EMULATOR-OPTIONS... -- COMMAND...
scenario() {
  name=$1
  shift
  case ",$only," in ",,"|*",$name,"*) ;; *) return 0 ;; esac
  if /bin/uhid_emulator --scenario "$name" "$@" >&3 2>&3; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failures="$failures $name"
  fi
}

. /scenarios.sh

# The kernel's own word on the HID devices, for the reader of a failure.
dmesg | grep -iE 'hid' | tail -n 20 | sed 's/^/KERNEL /' >&3
say "SUMMARY $passed passed, $failed failed${failures:+:}$failures (at $(uptime_s) s uptime)"
# Let the serial port drain before the machine goes away.
exec 3>&-
sleep 1
if [ "$failed" = 0 ] && [ "$passed" -gt 0 ]; then code='\020'; else code='\021'; fi
printf "$code" | dd of=/dev/port bs=1 seek=244 count=1 2>/dev/null
# Not reached with isa-debug-exit present; without it the run counts as failed.
poweroff -f
