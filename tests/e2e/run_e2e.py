#!/usr/bin/env python3
"""End-to-end run of kq308 against the kernel's real HID stack.

Boots Debian's own kernel in qemu (software emulation) with an initramfs that
holds busybox, the HID modules, static kq308 and uhid_emulator binaries and
the test images. The guest's /init runs every scenario in tests/e2e/scenarios.sh
and writes the findings to its second serial port, which lands in
WORK/result.log; it ends the machine through isa-debug-exit with one code for
"all passed" and another for "something failed". A panic, a hang or a plain
power-off gives neither code and fails the run.
"""

import argparse
import gzip
import hashlib
import io
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
KERNEL_META_PACKAGE = "linux-image-amd64"
# Loaded in this order by the guest's /init; their dependencies come first.
WANTED_MODULES = ["hid", "uhid", "hid-generic"]
# The browser's guest also mounts the host's root over virtio-9p with an overlay.
BROWSER_MODULES = WANTED_MODULES + ["virtio-pci", "9pnet-virtio", "9p", "overlay"]
# A cached kernel unpacked with another module list is unpacked again.
READY = "ready-" + hashlib.sha256(" ".join(BROWSER_MODULES).encode()).hexdigest()[:12]
IMAGE_SIZE = 16384
# isa-debug-exit turns a written byte v into the exit status (v << 1) | 1.
EXIT_PASS = (0x10 << 1) | 1
EXIT_FAIL = (0x11 << 1) | 1


def log(message):
    print(f"[e2e] {message}", flush=True)


def fail(message):
    print(f"[e2e] FAIL: {message}", flush=True)
    sys.exit(1)


def run(args, **kwargs):
    return subprocess.run(args, check=True, **kwargs)


def tool(name):
    for candidate in (shutil.which(name), f"/usr/sbin/{name}", f"/sbin/{name}"):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    fail(f"{name} not found; run scripts/install-deps all")


# --- kernel ---------------------------------------------------------------

def kernel_package():
    """The versioned image package that linux-image-amd64 currently depends on."""
    try:
        out = subprocess.run(["apt-cache", "depends", KERNEL_META_PACKAGE], check=True,
                             capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        log(f"apt-cache depends {KERNEL_META_PACKAGE} failed: {error}")
        return None
    match = re.search(r"^\s*Depends:\s*(linux-image-\S+)", out, re.M)
    return match.group(1) if match else None


def cached_kernels(cache):
    """Unpacked kernels in the cache, newest last."""
    if not os.path.isdir(cache):
        return []
    ready = [d for d in os.listdir(cache) if os.path.exists(os.path.join(cache, d, READY))]
    return sorted(ready, key=lambda d: os.path.getmtime(os.path.join(cache, d, READY)))


def resolve_modules(modules_dep, wanted):
    """Module files of `wanted` with their dependencies, dependencies first."""
    deps = {}
    with open(modules_dep) as f:
        for line in f:
            target, _, rest = line.partition(":")
            deps[target] = rest.split()
    by_name = {os.path.basename(path).split(".ko")[0].replace("_", "-"): path for path in deps}
    order = []

    def visit(path):
        for dep in deps[path]:
            visit(dep)
        if path not in order:
            order.append(path)

    for name in wanted:
        if name not in by_name:
            fail(f"module {name} is not in {modules_dep}")
        visit(by_name[name])
    return order


def download_deb(package, folder):
    """apt-get download into an empty folder; after a failure, once more
    after apt-get update when we may (stale lists name removed versions)."""
    os.makedirs(folder, exist_ok=True)
    for attempt in range(2):
        for old in os.listdir(folder):
            os.unlink(os.path.join(folder, old))
        if subprocess.run(["apt-get", "download", "-q", package], cwd=folder).returncode == 0:
            debs = [os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".deb")]
            if len(debs) == 1:
                return debs[0]
        if attempt == 0 and os.geteuid() == 0:
            log("apt-get download failed; refreshing the package lists")
            subprocess.run(["apt-get", "update", "-q"])
        else:
            break
    return None


def unpack_kernel(deb, cache, target):
    """vmlinuz and the wanted modules with their dependencies, into target."""
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(os.path.join(target, "modules"))
    with tempfile.TemporaryDirectory(dir=cache) as tree:
        run(["dpkg-deb", "-x", deb, tree])
        versions = os.listdir(os.path.join(tree, "lib", "modules"))
        if len(versions) != 1:
            fail(f"{deb} holds modules for {versions}")
        version = versions[0]
        # The .deb leaves modules.dep to the installer; make it here.
        run([tool("depmod"), "-b", tree, version])
        moddir = os.path.join(tree, "lib", "modules", version)
        for wanted, order in ((BROWSER_MODULES, "load-order-browser"), (WANTED_MODULES, "load-order")):
            modules = resolve_modules(os.path.join(moddir, "modules.dep"), wanted)
            for path in modules:
                shutil.copy(os.path.join(moddir, path), os.path.join(target, "modules"))
            with open(os.path.join(target, "modules", order), "w") as f:
                f.write("\n".join(os.path.basename(p) for p in modules) + "\n")
        shutil.copy(os.path.join(tree, "boot", f"vmlinuz-{version}"), os.path.join(target, "vmlinuz"))
    open(os.path.join(target, READY), "w").close()


def prepare_kernel(cache, order="load-order"):
    """The kernel that linux-image-amd64 names, downloaded and unpacked once;
    returns (vmlinuz, [module files in load order], package)."""
    os.makedirs(cache, exist_ok=True)
    package = kernel_package()
    cached = cached_kernels(cache)
    if package and package not in cached:
        log(f"downloading {package}")
        deb = download_deb(package, os.path.join(cache, "debs"))
        if deb:
            unpack_kernel(deb, cache, os.path.join(cache, package))
            os.unlink(deb)
            cached.append(package)
        else:
            log(f"cannot download {package}")
            package = None
    if not package or package not in cached:
        if not cached:
            fail(f"no kernel: {KERNEL_META_PACKAGE} could not be resolved or downloaded, and none is "
                 f"cached in {cache}; run apt-get update")
        package = cached[-1]
        log(f"using the cached {package}")
    target = os.path.join(cache, package)
    with open(os.path.join(target, "modules", order)) as f:
        modules = [os.path.join(target, "modules", line.strip()) for line in f if line.strip()]
    return os.path.join(target, "vmlinuz"), modules, package


# --- test images ----------------------------------------------------------

def pattern_image():
    """Every byte value at every position class, so a shifted or reordered
    report cannot go unnoticed."""
    data = bytearray()
    block = b"kq308-e2e"
    while len(data) < IMAGE_SIZE:
        block = hashlib.sha256(block).digest()
        data += block
    return bytes(data[:IMAGE_SIZE])


def prepare_images(kq308, source, images):
    os.makedirs(images, exist_ok=True)
    with open(os.path.join(images, "pattern.bin"), "wb") as f:
        f.write(pattern_image())
    demo_hex = os.path.join(source, "res", "samples", "demo.hex")
    if os.path.exists(demo_hex):
        shutil.copy(demo_hex, os.path.join(images, "demo.hex"))
        # What the guest's download of demo.hex must deliver: the tool's own
        # reading of the file (the HEX import has tests of its own).
        converted = os.path.join(images, "demo.bin")
        run([kq308, "convert", demo_hex, converted], stdout=subprocess.DEVNULL)
    else:
        fail(f"{demo_hex} is missing")


# --- initramfs ------------------------------------------------------------

class Cpio:
    """A cpio archive in the "newc" format, as the kernel unpacks it."""

    def __init__(self):
        self.out = io.BytesIO()
        self.ino = 1

    def _entry(self, name, mode, data=b""):
        fields = [self.ino, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name) + 1, 0]
        self.ino += 1
        header = b"070701" + b"".join(b"%08X" % v for v in fields)
        self.out.write(header + name.encode() + b"\0")
        self.out.write(b"\0" * (-self.out.tell() % 4))
        self.out.write(data)
        self.out.write(b"\0" * (-self.out.tell() % 4))

    def directory(self, name):
        self._entry(name, stat.S_IFDIR | 0o755)

    def file(self, name, source=None, data=None, mode=0o644):
        if data is None:
            with open(source, "rb") as f:
                data = f.read()
        self._entry(name, stat.S_IFREG | mode, data)

    def finish(self):
        self._entry("TRAILER!!!", 0)
        return self.out.getvalue()


def is_static(path):
    with open(path, "rb") as f:
        header = f.read(64)
        if header[:4] != b"\x7fELF":
            return False
        # Program headers: a PT_INTERP entry means a dynamic executable.
        phoff = int.from_bytes(header[32:40], "little")
        phentsize = int.from_bytes(header[54:56], "little")
        phnum = int.from_bytes(header[56:58], "little")
        for i in range(phnum):
            f.seek(phoff + i * phentsize)
            if int.from_bytes(f.read(4), "little") == 3:
                return False
    return True


def build_initramfs(path, binaries, modules, images):
    archive = Cpio()
    for d in ("bin", "dev", "proc", "sys", "tmp", "img", "lib", "lib/modules"):
        archive.directory(d)
    busybox = "/bin/busybox"
    if not os.path.exists(busybox) or not is_static(busybox):
        fail("a static /bin/busybox is needed (package busybox-static)")
    archive.file("bin/busybox", busybox, mode=0o755)
    for name, binary in binaries.items():
        if not is_static(binary):
            fail(f"{binary} is linked dynamically; build with -DCMAKE_EXE_LINKER_FLAGS=-static "
                 "(scripts/test.d/30-e2e does)")
        archive.file(f"bin/{name}", binary, mode=0o755)
    for module in modules:
        archive.file(f"lib/modules/{os.path.basename(module)}", module)
    archive.file("lib/modules/load-order", data=b"".join(
        os.path.basename(m).encode() + b"\n" for m in modules))
    for name in sorted(os.listdir(images)):
        archive.file(f"img/{name}", os.path.join(images, name))
    archive.file("init", os.path.join(HERE, "init.sh"), mode=0o755)
    archive.file("scenarios.sh", os.path.join(HERE, "scenarios.sh"))
    with open(path, "wb") as f:
        f.write(gzip.compress(archive.finish(), compresslevel=1))


# --- boot -----------------------------------------------------------------

def qemu_command(vmlinuz, initramfs, memory, append, console, result, extra=()):
    """The guest's machine. One CPU: the emulator, a real-time process, then
    always reads a report before the writer's call returns, so measured pauses
    are never too short from the observer's own delays (two vCPUs can stall
    apart on the host). The first serial port is the console, the second the
    findings; the guest ends through isa-debug-exit with its verdict."""
    return [
        "qemu-system-x86_64", "-accel", "tcg", "-cpu", "max", "-smp", "1", "-m", memory,
        "-nographic", "-no-reboot", "-monitor", "none", "-nic", "none",
        "-kernel", vmlinuz, "-initrd", initramfs, "-append", append, *extra,
        "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
        "-serial", f"file:{console}", "-serial", f"file:{result}",
    ]


def boot(work, vmlinuz, initramfs, timeout, only):
    console = os.path.join(work, "console.log")
    result = os.path.join(work, "result.log")
    for p in (console, result):
        if os.path.exists(p):
            os.unlink(p)
    # no_timer_check: on a busy host the emulated CPU can miss the kernel's
    # early timer test, which then panics ("IO-APIC + timer doesn't work").
    command = qemu_command(vmlinuz, initramfs, "512M",
                           "console=ttyS0 panic=-1 quiet loglevel=4 no_timer_check" +
                           (f" e2e.only={only}" if only else ""), console, result)
    log("boot: " + " ".join(command))
    start = time.monotonic()
    qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL)
    booted = None
    status = None
    while True:
        try:
            status = qemu.wait(timeout=0.2)
            break
        except subprocess.TimeoutExpired:
            pass
        if booted is None and "MODULES loaded" in read_text(result):
            booted = time.monotonic() - start
            log(f"guest up with its HID modules {booted:.1f} s after qemu started")
        if time.monotonic() - start > timeout:
            qemu.kill()
            qemu.wait()
            status = None
            break
    elapsed = time.monotonic() - start
    return status, elapsed, console, result


def read_text(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kq308", required=True, help="static kq308 binary")
    parser.add_argument("--emulator", required=True, help="static uhid_emulator binary")
    parser.add_argument("--source", default=os.path.dirname(os.path.dirname(HERE)), help="source tree")
    parser.add_argument("--work", required=True, help="work folder (kernel cache, initramfs, logs)")
    parser.add_argument("--timeout", type=float, default=1500, help="seconds before the guest is stopped")
    parser.add_argument("--only", default="", help="comma-separated scenario names to run (default: all)")
    parser.add_argument("--kernel-only", action="store_true",
                        help="download and unpack the kernel into WORK/kernel, then stop (the guests share it)")
    args = parser.parse_args()

    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    start = time.monotonic()
    vmlinuz, modules, package = prepare_kernel(os.path.join(work, "kernel"))
    if args.kernel_only:
        log(f"kernel {package} in {os.path.join(work, 'kernel')}")
        return 0
    log(f"kernel {package}; modules {' '.join(os.path.basename(m) for m in modules)}")
    images = os.path.join(work, "img")
    shutil.rmtree(images, ignore_errors=True)
    prepare_images(args.kq308, args.source, images)
    initramfs = os.path.join(work, "initramfs.cpio.gz")
    build_initramfs(initramfs, {"kq308": args.kq308, "uhid_emulator": args.emulator}, modules, images)
    log(f"initramfs {os.path.getsize(initramfs)} bytes, prepared in {time.monotonic() - start:.1f} s")

    status, elapsed, console, result = boot(work, vmlinuz, initramfs, args.timeout, args.only)
    text = read_text(result)
    print(text, end="" if text.endswith("\n") else "\n")
    log(f"qemu ran {elapsed:.1f} s, exit status {status}")
    if status == EXIT_PASS and re.search(r"^SUMMARY .* 0 failed", text, re.M):
        log("PASS")
        return 0
    if status is None:
        log(f"the guest did not finish within {args.timeout:.0f} s")
    elif status != EXIT_FAIL:
        log("the guest ended without reporting a verdict")
    tail = read_text(console).splitlines()[-40:]
    print("--- console (last lines) ---\n" + "\n".join(tail))
    log("FAIL")
    return 1


if __name__ == "__main__":
    sys.exit(main())
