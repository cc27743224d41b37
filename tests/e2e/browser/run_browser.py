#!/usr/bin/env python3
"""The web flasher in Chromium against the kernel's real HID stack.

Boots Debian's kernel in qemu (software emulation) once. The guest's root is
the host's own file system, shared read-only over virtio-9p under a tmpfs
overlay, so it runs the host's udevd, python3 and chromium. guest.sh starts
one headless Chromium whose managed policy grants the test origin the
devices, and runs every scenario of scenarios.sh: uhid_emulator presents the
devices and judges what they received while drive.py works the page through
the DevTools protocol. Prints one line per scenario, `browser NAME: ok` or
`browser NAME: FAILED why`, and writes them to WORK/summary.txt too.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import run_e2e  # noqa: E402

PORT = 8000
# The ids the page may reach without a chooser: the primary one and the
# legacy ones (which the page must see to refuse them).
GRANTED = [(0x0E8F, 0x310D), (0x1D79, 0x0120), (0x1D79, 0x1338), (0x7545, 0x1369)]


def log(message):
    print(f"[e2e-browser] {message}", flush=True)


def write_policy(path):
    policy = {"WebHidAllowDevicesForUrls": [{
        "devices": [{"vendor_id": v, "product_id": p} for v, p in GRANTED],
        "urls": [f"http://127.0.0.1:{PORT}"],
    }]}
    with open(path, "w") as f:
        json.dump(policy, f, indent=1)


def build_initramfs(path, modules):
    archive = run_e2e.Cpio()
    for d in ("bin", "dev", "proc", "sys", "lib", "lib/modules"):
        archive.directory(d)
    busybox = "/bin/busybox"
    if not run_e2e.is_static(busybox):
        run_e2e.fail("a static /bin/busybox is needed (package busybox-static)")
    archive.file("bin/busybox", busybox, mode=0o755)
    for module in modules:
        archive.file(f"lib/modules/{os.path.basename(module)}", module)
    archive.file("lib/modules/load-order", data=b"".join(os.path.basename(m).encode() + b"\n" for m in modules))
    archive.file("init", os.path.join(HERE, "init.sh"), mode=0o755)
    import gzip
    with open(path, "wb") as f:
        f.write(gzip.compress(archive.finish(), compresslevel=1))


def make_release(kq308, image, folder):
    """A vendor's release folder, made as a vendor makes it (kq308 manifest),
    which the guest serves beside the site for the install scenario. The image
    is an Intel HEX file, so that the one whole transfer of the scenarios also
    proves the module's HEX import on the real stack."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    name = "fw-e2e" + os.path.splitext(image)[1]
    shutil.copy(image, os.path.join(folder, name))
    manifest = subprocess.run([kq308, "manifest", os.path.join(folder, name), "--version", "1.0.0-e2e",
                               "--date", "2026-12-01"], capture_output=True, text=True)
    if manifest.returncode != 0:
        run_e2e.fail(f"kq308 manifest: {manifest.stderr.strip()}")
    with open(os.path.join(folder, "manifest.json"), "w") as f:
        f.write(manifest.stdout)


def boot(work, vmlinuz, initramfs, env_file, timeout, stall):
    console = os.path.join(work, "console.log")
    result = os.path.join(work, "result.log")
    for p in (console, result):
        if os.path.exists(p):
            os.unlink(p)
    command = run_e2e.qemu_command(
        vmlinuz, initramfs, "2G", f"console=ttyS0 panic=-1 quiet loglevel=4 no_timer_check e2e.env={env_file}",
        console, result, extra=["-virtfs", "local,path=/,mount_tag=root,security_model=none,readonly=on,multidevs=remap"])
    log("boot: " + " ".join(command))
    start = time.monotonic()
    qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL)
    seen = 0
    quiet_since = start
    console_size = 0
    status = None
    while True:
        try:
            status = qemu.wait(timeout=0.5)
            break
        except subprocess.TimeoutExpired:
            pass
        # Progress as it comes, so a slow run shows where it is.
        lines = run_e2e.read_text(result).splitlines()
        for line in lines[seen:]:
            if re.match(r"(BOOT|STAGE2|UDEV|CHROMIUM listening|SCENARIO|BROWSER|SUMMARY|FAILED|   \| drive)", line):
                log(f"{time.monotonic() - start:6.1f} s  {line}")
        size = os.path.getsize(console) if os.path.exists(console) else 0
        if len(lines) != seen or size != console_size:
            quiet_since = time.monotonic()
        console_size = size
        seen = len(lines)
        # A busy host slows the guest down a lot; only silence means a hang.
        if time.monotonic() - start > timeout or time.monotonic() - quiet_since > stall:
            qemu.kill()
            qemu.wait()
            status = None
            break
    return status, time.monotonic() - start, console, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kq308", required=True, help="kq308 binary (converts demo.hex for the expected image)")
    parser.add_argument("--emulator", required=True, help="uhid_emulator binary")
    parser.add_argument("--site", required=True, help="the built site (build-web/site)")
    parser.add_argument("--source", default=os.path.dirname(os.path.dirname(os.path.dirname(HERE))))
    parser.add_argument("--work", required=True, help="work folder (logs)")
    parser.add_argument("--kernel-cache", help="the unpacked kernels (default WORK/kernel); run_e2e.py's will do")
    parser.add_argument("--timeout", type=float, default=5400, help="seconds before the guest is stopped")
    parser.add_argument("--stall", type=float, default=600,
                        help="seconds without a word from the guest before it is stopped")
    parser.add_argument("--only", default="", help="comma-separated scenario names to run (default: all)")
    parser.add_argument("--chromium-flags", default="", help="more flags for the guest's Chromium")
    args = parser.parse_args()

    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    summary_path = os.path.join(work, "summary.txt")
    if os.path.exists(summary_path):
        os.unlink(summary_path)
    site = os.path.abspath(args.site)
    if not os.path.exists(os.path.join(site, "index.html")):
        run_e2e.fail(f"no site in {site}; build it with scripts/web")
    start = time.monotonic()
    vmlinuz, modules, package = run_e2e.prepare_kernel(os.path.abspath(args.kernel_cache or os.path.join(work, "kernel")),
                                                       "load-order-browser")
    images = os.path.join(work, "img")
    shutil.rmtree(images, ignore_errors=True)
    run_e2e.prepare_images(os.path.abspath(args.kq308), os.path.abspath(args.source), images)
    shutil.copy(os.path.join(args.source, "res", "samples", "demo.bin"), os.path.join(images, "demo-sample.bin"))
    make_release(os.path.abspath(args.kq308), os.path.join(args.source, "res", "samples", "demo.hex"),
                 os.path.join(work, "release"))
    write_policy(os.path.join(work, "policy.json"))
    env_file = os.path.join(work, "guest.env")
    with open(env_file, "w") as f:
        for key, value in (("SOURCE", os.path.abspath(args.source)), ("WORK", work), ("SITE", site),
                           ("IMAGES", images), ("EMULATOR", os.path.abspath(args.emulator)),
                           ("PORT", PORT), ("ONLY", args.only),
                           ("CHROMIUM_FLAGS", args.chromium_flags)):
            f.write(f"E2E_{key}='{value}'\n")
    initramfs = os.path.join(work, "initramfs.cpio.gz")
    build_initramfs(initramfs, modules)
    log(f"kernel {package}; prepared in {time.monotonic() - start:.1f} s")

    status, elapsed, console, result = boot(work, vmlinuz, initramfs, env_file, args.timeout, args.stall)
    text = run_e2e.read_text(result)
    lines = [f"browser {m.group(1)}" for m in re.finditer(r"^BROWSER (.*)$", text, re.M)]
    if status is None:
        lines.append(f"browser guest: FAILED stopped after {elapsed:.0f} s (silent for {args.stall:.0f} s, "
                     f"or over {args.timeout:.0f} s in all)")
    elif status not in (run_e2e.EXIT_PASS, run_e2e.EXIT_FAIL):
        lines.append("browser guest: FAILED ended without a verdict")
    elif not lines:
        failure = re.search(r"^FAILED (.*)$", text, re.M)
        lines.append(f"browser guest: FAILED {failure.group(1) if failure else 'no scenario ran'}")
    with open(summary_path, "w") as f:
        f.write("\n".join(lines) + "\n")
    passed = status == run_e2e.EXIT_PASS and re.search(r"^SUMMARY .* 0 failed", text, re.M)
    if not passed:
        print(text, end="" if text.endswith("\n") else "\n")
        tail = run_e2e.read_text(console).splitlines()[-60:]
        print(f"--- guest console (last lines; all in {console}) ---\n" + "\n".join(tail))
    log(f"qemu ran {elapsed:.1f} s, exit status {status}")
    print("\n".join(lines))
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
