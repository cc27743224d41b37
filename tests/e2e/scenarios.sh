# The end-to-end scenarios, sourced by the guest's /init. Each line is one run
# of uhid_emulator: the devices it presents (in creation order, so in hidraw
# order unless a --destroy frees a lower number), what each must receive, the
# command, its exit code and what its output must say.
#   expect=image    the whole image byte-exact with the required pauses
#   expect=prefix   (unplug) every report up to the unplug byte-exact
#   expect=refused  opened, nothing written;  expect=never: never opened
P=0e8f:310d
KQ=/bin/kq308

scenario primary \
  --device name=kq,ids=$P,report=8,expect=image \
  --image /img/demo.bin --exit 0 --says "Download successful" --timeout 120 \
  -- $KQ download /img/demo.hex

for ids in 1d79:0120 1d79:1338 7545:1369; do
  scenario "legacy-only-$ids" \
    --device name=legacy,ids=$ids,report=8,expect=refused \
    --exit 4 --says legacy --timeout 30 \
    -- $KQ download /img/pattern.bin
done

# The legacy device comes first in hidraw order; the primary one is probed first.
scenario primary-and-legacy \
  --device name=legacy,ids=1d79:0120,report=8,expect=never \
  --device name=kq,ids=$P,report=8,expect=image \
  --image /img/pattern.bin --exit 0 --timeout 120 \
  -- $KQ download /img/pattern.bin

# Ten other devices take hidraw0..9, the first primary one hidraw10; freeing
# hidraw2 gives it to the second primary one, which is first in hidraw order
# but last in creation order and in name order.
fillers=
for n in 0 1 2 3 4 5 6 7 8 9; do
  fillers="$fillers --device name=f$n,ids=0e8f:100$n,report=8,expect=never"
done
# shellcheck disable=SC2086
scenario two-primaries $fillers \
  --device name=late,ids=$P,report=8,expect=never \
  --destroy f2 \
  --device name=first,ids=$P,report=8,expect=image \
  --image /img/pattern.bin --exit 0 --timeout 120 \
  -- $KQ download /img/pattern.bin

# Devices that share one id with the primary one, or swap them, and a
# keyboard (the kernel's own input layer may open it, so it is only reported).
scenario non-matching \
  --device name=vendor,ids=0e8f:0000,report=8,expect=never \
  --device name=product,ids=0000:310d,report=8,expect=never \
  --device name=swapped,ids=310d:0e8f,report=8,expect=never \
  --device name=big,ids=0e8f:310e,report=64,expect=never \
  --device name=keyboard,ids=046d:c31c,report=keyboard,expect=any \
  --device name=kq,ids=$P,report=8,expect=image \
  --image /img/pattern.bin --exit 0 --timeout 120 \
  -- $KQ download /img/pattern.bin

scenario report-65 \
  --device name=kq,ids=$P,report=64,expect=image \
  --image /img/pattern.bin --exit 0 --timeout 120 \
  -- $KQ download /img/pattern.bin

scenario unplug \
  --device name=kq,ids=$P,report=8,expect=prefix,unplug=300 \
  --image /img/pattern.bin --exit 4 --says "of 2048 failed" --says "the device was unplugged" \
  --timeout 60 \
  -- $KQ download /img/pattern.bin

# Gone right after the command report: the first data report fails.
scenario unplug-after-command \
  --device name=kq,ids=$P,report=8,expect=prefix,unplug=1 \
  --image /img/pattern.bin --exit 4 --says "writing data report 0 of 2048 failed" \
  --timeout 60 \
  -- $KQ download /img/pattern.bin

scenario no-permission \
  --device name=kq,ids=$P,report=8,expect=never,mode=600 \
  --uid 1000 --exit 3 --says "no permission to open /dev/hidraw" --says "udev rule" --timeout 30 \
  -- $KQ download /img/pattern.bin

# A primary device the user may not open is passed over; the next one is used.
scenario permission-skip \
  --device name=locked,ids=$P,report=8,expect=never,mode=600 \
  --device name=open,ids=$P,report=8,expect=image,mode=666 \
  --uid 1000 --image /img/pattern.bin --exit 0 --timeout 120 \
  -- $KQ download /img/pattern.bin

scenario no-device --exit 3 --says "no supported device" --timeout 30 \
  -- $KQ download /img/pattern.bin

# Every descriptor the kernel exposes, a keyboard's included, must parse.
# Serial numbers are the devices' uniq (HID_UNIQ); uhid devices have no USB
# parent, so their location is their phys (HID_PHYS).
scenario list \
  --device name=legacy,ids=7545:1369,report=8,expect=any,serial= \
  --device name=other,ids=0e8f:0001,report=8,expect=never \
  --device name=keyboard,ids=046d:c31c,report=keyboard,expect=any \
  --device name=kq,ids=$P,report=64,expect=any,serial=KQ0001,phys=usb-0000:00:14.0-2.3/input0 \
  --exit 0 --says "0e8f:310d  primary  output report length 65  serial KQ0001  location usb-0000:00:14.0-2.3/input0" \
  --says "7545:1369  legacy   output report length 9  serial -  location e2e/legacy" \
  --lacks "descriptor" --lacks "No HID ids" --timeout 30 \
  -- $KQ list --verbose

# Two downloads aim at one device: the second starts once the first holds it,
# is told the device is in use and writes nothing; the device sees one clean
# transfer.
two_writers='
/bin/kq308 download /img/pattern.bin >/tmp/first.out 2>&1 &
first=$!
n=0
until grep -q "^Device:" /tmp/first.out || [ $n -ge 1200 ]; do sleep 0.1; n=$((n + 1)); done
/bin/kq308 download /img/pattern.bin
second=$?
wait $first
code=$?
cat /tmp/first.out
echo "second download exit $second"
[ $second = 3 ] || exit 99
exit $code'
scenario two-writers \
  --device name=kq,ids=$P,report=8,expect=image \
  --image /img/pattern.bin --exit 0 --says "is in use by another program" \
  --says "second download exit 3" --says "Download successful" --timeout 120 \
  -- /bin/sh -c "$two_writers"

scenario list-json \
  --device name=a,ids=$P,report=8,expect=any,serial=KQ-A,phys=usb-0000:00:14.0-1/input0 \
  --device name=b,ids=$P,report=8,expect=any,serial= \
  --exit 0 --says '"serial":"KQ-A","location":"usb-0000:00:14.0-1/input0"' \
  --says '"serial":null,"location":"e2e/b"' --timeout 30 \
  -- $KQ list --json

# --serial picks its unit among three alike; the others are never opened.
scenario select-serial \
  --device name=a,ids=$P,report=8,expect=never,serial=KQ-A \
  --device name=b,ids=$P,report=8,expect=image,serial=KQ-B \
  --device name=c,ids=$P,report=8,expect=never,serial=KQ-C \
  --image /img/pattern.bin --exit 0 --says "Download successful" --timeout 120 \
  -- $KQ download /img/pattern.bin --serial KQ-B

# --all writes three units at once, each byte-exact with its own pauses; the
# legacy one is refused.
scenario all-at-once \
  --device name=a,ids=$P,report=8,expect=image,serial=KQ-A \
  --device name=b,ids=$P,report=64,expect=image,serial=KQ-B \
  --device name=c,ids=$P,report=8,expect=image,serial= \
  --device name=legacy,ids=1d79:0120,report=8,expect=refused \
  --image /img/pattern.bin --exit 4 --says '"event":"summary","ok":3,"failed":1,"exit_code":4' --timeout 150 \
  -- $KQ download /img/pattern.bin --all --json

# A station at work: units d and d2 are there from the start and stay (taken
# once each, however often the others come and go); they carry one serial
# number, as units on a production line often do, and each is a unit of its
# own. Then units are plugged one after another, each once the previous one
# is done with: a is taken away once written, b is pulled out during its
# transfer, a comes back into its port (a new plug: written again), and c has
# no serial number (known by its location). The log must hold one line per
# unit, in order, each telling what that device received.
scenario station \
  --device name=d,ids=$P,report=8,expect=image,serial=KQ-D \
  --device name=d2,ids=$P,report=8,expect=image,serial=KQ-D \
  --while-running \
  --device name=a,ids=$P,report=8,expect=image,serial=KQ-A,phys=usb-0000:00:14.0-1/input0,unplug=closed \
  --device name=b,ids=$P,report=64,expect=prefix,serial=KQ-B,phys=usb-0000:00:14.0-2/input0,unplug=300 \
  --device name=a-again,ids=$P,report=8,expect=image,serial=KQ-A,phys=usb-0000:00:14.0-1/input0,unplug=closed \
  --device name=c,ids=$P,report=8,expect=image,serial=,phys=usb-0000:00:14.0-3/input0,unplug=closed \
  --image /img/pattern.bin --station-log /tmp/station.jsonl --exit 4 \
  --says '"event":"summary","ok":5,"failed":1,"exit_code":4' --timeout 240 \
  -- $KQ station /img/pattern.bin --count 6 --log /tmp/station.jsonl --json

# Where udevd runs, the kernel announces a node before udev's rule lets the
# user open it: the station must not give up on a unit that it cannot open
# yet in that moment.
scenario station-access-later \
  --while-running \
  --device name=a,ids=$P,report=8,expect=image,serial=KQ-A,mode=666,grant-ms=100,unplug=closed \
  --uid 1000 --image /img/pattern.bin --station-log /tmp/access.jsonl --exit 0 \
  --says '"event":"summary","ok":1,"failed":0,"exit_code":0' --timeout 120 \
  -- $KQ station /img/pattern.bin --count 1 --log /tmp/access.jsonl --json
