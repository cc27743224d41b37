#!/usr/bin/python3
"""kq308 download --all on a terminal, as a person sees it: the program runs in
a pseudo-terminal narrower than its lines, and its output is replayed on a
terminal emulator (pyte). The live lines must be redrawn in place: once the
run is over, none of them is left on the screen, however long the unit's name.
A terminal that cannot take the sequences (TERM=dumb, or no TERM) gets plain
lines and no sequence at all.

Usage: live_lines_test.py KQ308 IMAGE
"""
import fcntl
import os
import pty
import struct
import sys
import termios

import pyte

COLUMNS, ROWS = 50, 200  # tall enough that nothing scrolls away unseen
LONG = "A-VERY-LONG-SERIAL-NUMBER-0123456789"


def run_on_terminal(argv, env):
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(argv[0], argv, env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    output = b""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # EIO: the program has ended
            break
        if not chunk:
            break
        output += chunk
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return output.decode("utf-8", "replace"), os.waitstatus_to_exitcode(status)


def main():
    kq308, image = sys.argv[1], sys.argv[2]
    env = dict(os.environ)
    # Units that end after a few hundred reports: a few seconds of redraws.
    env["KQ308_VIRTUAL_DEVICE"] = (
        f"primary:serial={LONG}:fail-write=300,primary:serial=B:fail-write=200,legacy")
    env["TERM"] = "xterm"
    text, code = run_on_terminal([kq308, "download", image, "--all"], env)
    screen = pyte.Screen(COLUMNS, ROWS)
    stream = pyte.Stream(screen)
    # The pty turns each "\n" into "\r\n", as a terminal receives it.
    stream.feed(text)
    lines = [line.rstrip() for line in screen.display]
    shown = "\n".join(line for line in lines if line)
    failures = []
    if code != 4:
        failures.append(f"exit code {code}, expected 4")
    if "\x1b[" not in text:
        failures.append("no live lines were drawn (no terminal sequences in the output)")
    left = [line for line in lines if line.startswith("virtual:0 (serial") or line.startswith("virtual:1 (serial")]
    if left:
        failures.append(f"{len(left)} live lines left on the screen after the run")
    if "0 ok, 3 failed" not in lines:
        failures.append("no summary line \"0 ok, 3 failed\"")
    for term in ("dumb", None):
        plain_env = {k: v for k, v in env.items() if k != "TERM"}
        if term:
            plain_env["TERM"] = term
        for argv in ([kq308, "download", image, "--all"], [kq308, "station", image, "--count", "3"]):
            plain, plain_code = run_on_terminal(argv, plain_env)
            what = f"{argv[1]} with " + (f"TERM={term}" if term else "no TERM")
            if plain_code != 4:
                failures.append(f"{what}: exit code {plain_code}, expected 4")
            if "\x1b" in plain:
                failures.append(f"{what}: terminal sequences in the output: {plain!r}")
            if "3 failed" not in plain:
                failures.append(f"{what}: no summary with 3 failed units: {plain!r}")
    print(shown)
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
