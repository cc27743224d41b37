#!/bin/sh
# The browser guest's second stage, on the host's root (read-only, under a
# tmpfs overlay): udevd, the site on 127.0.0.1, the browser's policy, one
# headless Chromium, then every scenario of scenarios.sh. Findings go to the
# second serial port; the machine ends through isa-debug-exit with one code
# for "all passed" and another for "something failed".
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8
# shellcheck disable=SC1090
. "$1"
exec >/dev/ttyS0 2>&1
# /tmp is the overlay's (the work folder may be under the host's /tmp).
mount -t tmpfs tmpfs /run
mkdir -p /dev/shm /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t devpts devpts /dev/pts

exec 3>/dev/ttyS1
say() { echo "$*" >&3; }
uptime_s() { cut -d' ' -f1 /proc/uptime; }
finish() {
  # The browser's last words and the kernel's, for the reader of a failure.
  if [ "$1" != 0 ]; then
    [ -f /tmp/chromium.log ] && tail -n 40 /tmp/chromium.log | sed 's/^/CHROMIUM /' >&3
    dmesg | grep -iE 'hid|oops|bug' | tail -n 20 | sed 's/^/KERNEL /' >&3
  fi
  exec 3>&-
  sleep 1
  if [ "$1" = 0 ]; then code='\020'; else code='\021'; fi
  printf "$code" | dd of=/dev/port bs=1 seek=244 count=1 2>/dev/null
  echo o >/proc/sysrq-trigger
}
say "STAGE2 on the host's root at $(uptime_s) s uptime"

# Chromium finds HID devices through udev: its database and its events.
/lib/systemd/systemd-udevd --daemon 2>/dev/null
udevadm trigger --action=add >/dev/null 2>&1
udevadm settle --timeout=60
say "UDEV ready at $(uptime_s) s"

mkdir -p /etc/chromium/policies/managed
cp "$E2E_WORK/policy.json" /etc/chromium/policies/managed/kq308-e2e.json
# The site, with a vendor's release folder beside it (run_browser.py made it).
mkdir -p /tmp/site
ln -s "$E2E_SITE"/* /tmp/site/
ln -s "$E2E_WORK/release" /tmp/site/release
python3 -m http.server --bind 127.0.0.1 --directory /tmp/site "$E2E_PORT" >/tmp/http.log 2>&1 &

profile=/tmp/chromium-profile
mkdir -p "$profile"
chromium --headless=new --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --disable-dev-shm-usage --remote-debugging-port=0 $E2E_CHROMIUM_FLAGS \
  --user-data-dir="$profile" about:blank >/tmp/chromium.log 2>&1 &
chromium=$!
# The port file appears once the browser listens (port 0: it picks one); the
# limit only ends a hang.
n=0
until [ -s "$profile/DevToolsActivePort" ]; do
  n=$((n + 1))
  if [ $n -gt 1200 ] || ! kill -0 $chromium 2>/dev/null; then
    say "FAILED chromium did not start"
    finish 1
  fi
  [ $((n % 60)) = 0 ] && echo "still waiting for chromium at $(uptime_s) s: $(tail -n 1 /tmp/chromium.log)"
  sleep 0.5
done
say "CHROMIUM listening at $(uptime_s) s"

# A word on the console each minute: the host stops a guest only when it
# falls silent (a hung kernel); a hung scenario ends on its own limits.
while sleep 60; do echo "alive at $(uptime_s) s"; done &

passed=0
failed=0
# e2e.only=NAME,NAME: just those scenarios.
only=$E2E_ONLY
# scenario NAME EMULATOR-OPTIONS... (the command, the driver, is added here)
scenario() {
  name=$1
  shift
  case ",$only," in ",,"|*",$name,"*) ;; *) return 0 ;; esac
  start=$(uptime_s)
  say "SCENARIO $name at $start s"
  # As it comes, for the reader of a slow run.
  { "$E2E_EMULATOR" --scenario "browser-$name" "$@" 2>&1; echo $? >/tmp/status; } | tee /tmp/scenario.log >&3
  status=$(cat /tmp/status)
  took=$(awk -v a="$start" -v b="$(uptime_s)" 'BEGIN { printf "%.1f", b - a }')
  if [ $status = 0 ] && grep -q "^RESULT browser-$name PASS" /tmp/scenario.log; then
    passed=$((passed + 1))
    say "BROWSER $name: ok ($took s)"
  else
    failed=$((failed + 1))
    # The first findings, the emulator's or (after "| ") the driver's.
    why=$(sed -n 's/^ *\(| \)\{0,1\}FAIL:\{0,1\} *//p' /tmp/scenario.log | head -n 3 | paste -sd ';' -)
    say "BROWSER $name: FAILED ${why:-exit $status} ($took s)"
  fi
}
# The command each scenario runs: drive.py works the page in that browser.
DRIVE="/usr/bin/python3 $E2E_SOURCE/tests/e2e/browser/drive.py --profile $profile --url http://127.0.0.1:$E2E_PORT/"

# shellcheck disable=SC1091
. "$E2E_SOURCE/tests/e2e/browser/scenarios.sh"

say "SUMMARY $passed passed, $failed failed (at $(uptime_s) s uptime)"
if [ "$failed" = 0 ] && [ "$passed" -gt 0 ]; then finish 0; else finish 1; fi
