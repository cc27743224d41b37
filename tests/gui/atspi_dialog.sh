#!/bin/sh
# Runs atspi_dialog.py against the dialog program on a private X server with
# its own D-Bus session (and so its own accessibility bus).
# Usage: atspi_dialog.sh KQ308Updater [po/<lang>.po]. Exit 77 (skipped) where that cannot start.
set -u
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run dbus-run-session; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is missing, so the AT-SPI bus cannot start (scripts/install-deps all)"
    exit 77
  fi
done
# pyatspi is a Debian package: the system's Python has it, another one on
# PATH may not.
py=
for candidate in python3 /usr/bin/python3; do
  if "$candidate" -c 'import pyatspi' >/dev/null 2>&1; then py=$candidate; break; fi
done
if [ -z "$py" ]; then
  echo "SKIP: no Python with pyatspi (install python3-pyatspi)"
  exit 77
fi
exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$py" "$here/atspi_dialog.py" "$@"
