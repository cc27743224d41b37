# The browser scenarios, sourced by guest.sh. Each is one run of uhid_emulator:
# the devices it presents, what each must receive (as in ../scenarios.sh),
# and $DRIVE, which works the page in the guest's one Chromium. The driver
# prints the page's words ("page outcome: ok", "page says: ..."), which the
# emulator checks with --says. The page stays open from one scenario to the
# next, as a user's tab does; each device has a name of its own, by which the
# driver knows the page offers the new one. The release comes first, as the
# page opens on its manifest (a page load costs minutes here); the short ones
# follow.
P=0e8f:310d
SAMPLES=$E2E_SOURCE/res/samples

# A vendor's release: the page opens with ?manifest=, fetches the image (an
# Intel HEX file), holds it against the manifest and installs it with no file
# chosen; what arrives must be the desktop tool's reading of the HEX file
# (run_e2e.py). This is the one whole transfer: every transfer takes the same
# path through Chromium and the kernel, and one costs minutes under
# emulation. The scenarios after it choose files on that same page.
scenario release \
  --device name=release,ids=$P,report=8,expect=image \
  --image "$E2E_IMAGES/demo.bin" --says "page outcome: ok" --says "page release: 1.0.0-e2e" --timeout 3600 \
  -- $DRIVE --name "e2e release" --manifest release/manifest.json

# Full-length reports: 64 data bytes, the image's 8 first, zeros after. The
# emulated machine is slow, so this device leaves after 150 reports, each of
# which must be whole and byte-exact (the release's transfer is whole).
scenario report-64 \
  --device name=wide,ids=$P,report=64,expect=prefix,unplug=150 \
  --image "$E2E_IMAGES/pattern.bin" --says "page outcome: failed" --says "partial image" --timeout 3600 \
  -- $DRIVE --name "e2e wide" --file "$E2E_IMAGES/pattern.bin"

# Gone after 100 reports: what came is byte-exact, and the page tells that
# the device holds a partial image.
scenario unplug \
  --device name=unplugged,ids=$P,report=8,expect=prefix,unplug=100 \
  --image "$E2E_IMAGES/pattern.bin" --says "page outcome: failed" --says "partial image" --timeout 3600 \
  -- $DRIVE --name "e2e unplugged" --file "$E2E_IMAGES/pattern.bin"

# A legacy device that the policy lets the page see: refused, written nothing.
scenario legacy \
  --device name=oldunit,ids=1d79:0120,report=8,expect=nothing \
  --says "a legacy device" --lacks "page outcome: ok" --timeout 3600 \
  -- $DRIVE --name "e2e oldunit" --file "$SAMPLES/demo.bin"
