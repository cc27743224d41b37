#!/usr/bin/env python3
"""The documents tell what kq308 does.

1. Every command of a README fenced block marked runnable (an HTML comment
   `<!-- runnable -->` on the line before the opening fence) runs and exits 0,
   or with the status a trailing `# exit N` names. Each block runs in a
   temporary folder holding res/samples, with the built kq308 first on PATH and
   KQ308_VIRTUAL_DEVICE=primary unless the command sets it.
2. Every option that `kq308 <command> --help` (and `kq308 --help`) lists
   appears in the man page kq308(1) and in README.

Usage: docs_drift_test.py KQ308 SOURCE_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

COMMANDS = ["checksum", "convert", "manifest", "list", "download", "station"]
MARKER = "<!-- runnable -->"


def runnable_blocks(readme):
    """(line number, [command lines]) of each marked fenced block."""
    blocks = []
    lines = readme.splitlines()
    i = 0
    while i < len(lines):
        if lines[i].strip() == MARKER:
            j = i + 1
            if j >= len(lines) or not lines[j].startswith("```"):
                raise SystemExit(f"README.md:{i + 1}: {MARKER} is not followed by a fenced block")
            block = []
            j += 1
            while j < len(lines) and not lines[j].startswith("```"):
                if lines[j].strip() and not lines[j].lstrip().startswith("#"):
                    block.append((j + 1, lines[j]))
                j += 1
            blocks.append(block)
            i = j
        i += 1
    return blocks


def run_examples(kq308, source, readme):
    failures = []
    blocks = runnable_blocks(readme)
    if not blocks:
        failures.append(f"README.md has no block marked {MARKER}")
    bindir = tempfile.mkdtemp(prefix="kq308-docs-bin-")
    os.symlink(os.path.abspath(kq308), os.path.join(bindir, "kq308"))
    env = dict(os.environ)
    env["PATH"] = bindir + os.pathsep + env.get("PATH", "")
    env["KQ308_VIRTUAL_DEVICE"] = "primary"
    try:
        for block in blocks:
            work = tempfile.mkdtemp(prefix="kq308-docs-")
            try:
                for name in os.listdir(os.path.join(source, "res", "samples")):
                    shutil.copy(os.path.join(source, "res", "samples", name), work)
                for number, line in block:
                    command, _, note = line.partition(" # ")
                    want = 0
                    m = re.fullmatch(r"\s*exit (\d+)\s*", note)
                    if m:
                        want = int(m.group(1))
                    # A generous limit that only catches a hang (a paced download takes about 21 s).
                    r = subprocess.run(["sh", "-c", command], cwd=work, env=env, capture_output=True,
                                       text=True, timeout=600)
                    status = "ok" if r.returncode == want else "FAIL"
                    print(f"{status} README.md:{number}: {command.strip()} (exit {r.returncode})")
                    if r.returncode != want:
                        failures.append(f"README.md:{number}: `{command.strip()}` exited {r.returncode}, "
                                        f"expected {want}\n{r.stdout}{r.stderr}")
            finally:
                shutil.rmtree(work, ignore_errors=True)
    finally:
        shutil.rmtree(bindir, ignore_errors=True)
    return failures


def help_options(kq308, command):
    args = [kq308] + ([command] if command else []) + ["--help"]
    r = subprocess.run(args, capture_output=True, text=True, timeout=60)
    if r.returncode != 0:
        raise SystemExit(f"{' '.join(args)} exited {r.returncode}: {r.stderr}")
    return sorted(set(re.findall(r"(?<![\w-])(--[a-z][a-z0-9-]*)", r.stdout)))


def check_options(kq308, man, readme):
    failures = []
    for command in [None] + COMMANDS:
        for option in help_options(kq308, command):
            where = f"kq308 {command + ' ' if command else ''}--help lists {option}"
            # scdoc writes options in bold: *--option*.
            if not re.search(r"\*" + re.escape(option) + r"\*", man):
                failures.append(f"{where}; the man page kq308(1) does not")
            if not re.search(re.escape(option) + r"(?![\w-])", readme):
                failures.append(f"{where}; README does not")
    return failures


def main():
    kq308, source = sys.argv[1], sys.argv[2]
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    with open(os.path.join(source, "res", "man", "kq308.1.scd"), encoding="utf-8") as f:
        man = f.read()
    failures = check_options(kq308, man, readme) + run_examples(kq308, source, readme)
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
