#!/usr/bin/env python3
"""The documents tell what kq308 does.

1. Every command of a fenced block marked runnable (an HTML comment
   `<!-- runnable -->` on the line before the opening fence) in README.md,
   CONTRIBUTING.md or docs/**/*.md runs and exits 0, or with the status a
   trailing `# exit N` names. Each block runs in a temporary folder holding
   res/samples, with the built kq308 first on PATH and
   KQ308_VIRTUAL_DEVICE=primary unless the command sets it; the blocks run side
   by side (a paced download takes about 21 s), the lines of one in order.
2. Every option that `kq308 <command> --help` (and `kq308 --help`) lists
   appears in the man page kq308(1), the reference.

Usage: docs_drift_test.py KQ308 SOURCE_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

MARKER = "<!-- runnable -->"


def documents(source):
    """The Markdown files that may hold runnable blocks, by path relative to source."""
    names = [n for n in ("README.md", "CONTRIBUTING.md") if os.path.isfile(os.path.join(source, n))]
    for folder, _, files in os.walk(os.path.join(source, "docs")):
        names += [os.path.relpath(os.path.join(folder, f), source) for f in files if f.endswith(".md")]
    return sorted(names)


def runnable_blocks(name, text):
    """[(name, [(line number, command line)])] of each marked fenced block."""
    blocks = []
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        if lines[i].strip() == MARKER:
            j = i + 1
            if j >= len(lines) or not lines[j].lstrip().startswith("```"):
                raise SystemExit(f"{name}:{i + 1}: {MARKER} is not followed by a fenced block")
            block = []
            j += 1
            while j < len(lines) and not lines[j].lstrip().startswith("```"):
                if lines[j].strip() and not lines[j].lstrip().startswith("#"):
                    block.append((j + 1, lines[j]))
                j += 1
            blocks.append((name, block))
            i = j
        i += 1
    return blocks


def run_block(source, env, name, block):
    """Runs one block in a fresh folder; returns (report lines, failures)."""
    report, failures = [], []
    work = tempfile.mkdtemp(prefix="kq308-docs-")
    try:
        for sample in os.listdir(os.path.join(source, "res", "samples")):
            shutil.copy(os.path.join(source, "res", "samples", sample), work)
        for number, line in block:
            command, _, note = line.partition(" # ")
            want = 0
            m = re.fullmatch(r"\s*exit (\d+)\b.*", note)
            if m:
                want = int(m.group(1))
            # A generous limit that only catches a hang (a paced download takes about 21 s).
            r = subprocess.run(["sh", "-c", command], cwd=work, env=env, capture_output=True, text=True,
                               timeout=600)
            where = f"{name}:{number}"
            report.append(f"{'ok' if r.returncode == want else 'FAIL'} {where}: {command.strip()} "
                          f"(exit {r.returncode})")
            if r.returncode != want:
                failures.append(f"{where}: `{command.strip()}` exited {r.returncode}, expected {want}\n"
                                f"{r.stdout}{r.stderr}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report, failures


def run_examples(kq308, source):
    failures = []
    blocks = []
    for name in documents(source):
        with open(os.path.join(source, name), encoding="utf-8") as f:
            blocks += runnable_blocks(name, f.read())
    if not any(name == "README.md" for name, _ in blocks):
        failures.append(f"README.md has no block marked {MARKER}")
    bindir = tempfile.mkdtemp(prefix="kq308-docs-bin-")
    os.symlink(os.path.abspath(kq308), os.path.join(bindir, "kq308"))
    env = dict(os.environ)
    env["PATH"] = bindir + os.pathsep + env.get("PATH", "")
    env["KQ308_VIRTUAL_DEVICE"] = "primary"
    try:
        with ThreadPoolExecutor(max_workers=max(1, len(blocks))) as pool:
            results = list(pool.map(lambda b: run_block(source, env, b[0], b[1]), blocks))
    finally:
        shutil.rmtree(bindir, ignore_errors=True)
    for report, block_failures in results:
        print("\n".join(report))
        failures += block_failures
    return failures


def help_options(kq308, command):
    args = [kq308] + ([command] if command else []) + ["--help"]
    r = subprocess.run(args, capture_output=True, text=True, timeout=60)
    if r.returncode != 0:
        raise SystemExit(f"{' '.join(args)} exited {r.returncode}: {r.stderr}")
    return sorted(set(re.findall(r"(?<![\w-])(--[a-z][a-z0-9-]*)", r.stdout)))


def commands(kq308):
    """The subcommands `kq308 --help` lists."""
    r = subprocess.run([kq308, "--help"], capture_output=True, text=True, timeout=60)
    section = r.stdout.partition("Subcommands:")[2]
    return re.findall(r"^  ([a-z][a-z0-9-]*)\s", section, re.M)


def check_options(kq308, man):
    failures = []
    names = commands(kq308)
    if not names:
        failures.append("kq308 --help lists no subcommands (has its layout changed?)")
    for command in names:
        if not re.search(r"\*" + re.escape(command) + r"\*", man):
            failures.append(f"kq308 --help lists the command {command}; the man page kq308(1) does not")
    for command in [None] + names:
        for option in help_options(kq308, command):
            where = f"kq308 {command + ' ' if command else ''}--help lists {option}"
            # scdoc writes options in bold: *--option*.
            if not re.search(r"\*" + re.escape(option) + r"\*", man):
                failures.append(f"{where}; the man page kq308(1) does not")
    return failures


def main():
    kq308, source = sys.argv[1], sys.argv[2]
    with open(os.path.join(source, "res", "man", "kq308.1.scd"), encoding="utf-8") as f:
        man = f.read()
    failures = check_options(kq308, man) + run_examples(kq308, source)
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
