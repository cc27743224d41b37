#!/usr/bin/python3
"""Release manifests end to end: `kq308 manifest` writes what the schema
accepts and measures the image itself; --add-to keeps the releases before;
the schema and kq308's own reader refuse a table of bad manifests alike (and
kq308 also what no schema can state); `download --manifest` (also --all and
station) installs a matching release byte for byte and names its version in
the image event and every record, and refuses a changed, resized or missing
image before any device is touched.

Usage: release_manifest_test.py KQ308 RELEASE_SCHEMA EVENTS_SCHEMA SAMPLES_DIR
"""
import copy
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import jsonschema

KQ308, RELEASE_SCHEMA, EVENTS_SCHEMA, SAMPLES = map(os.path.abspath, sys.argv[1:5])
# Only a guard against a hang: a whole transfer takes about 21 s.
HANG_LIMIT = 150
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def kq308(args, cwd, devices="primary"):
    env = dict(os.environ, KQ308_VIRTUAL_DEVICE=devices)
    return subprocess.run([KQ308, *args], cwd=cwd, env=env, capture_output=True, timeout=HANG_LIMIT)


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def write(path, data):
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)


release_schema = load(RELEASE_SCHEMA)
jsonschema.Draft202012Validator.check_schema(release_schema)
manifests = jsonschema.Draft202012Validator(release_schema)
events_schema = load(EVENTS_SCHEMA)
event_lines = jsonschema.Draft202012Validator(events_schema)
log_records = jsonschema.Draft202012Validator(
    {"$schema": events_schema["$schema"], "$defs": events_schema["$defs"], "$ref": "#/$defs/logRecord"})

work = tempfile.mkdtemp(prefix="kq308-release-")
try:
    site = os.path.join(work, "site")
    os.mkdir(site)
    shutil.copy(os.path.join(SAMPLES, "demo.bin"), os.path.join(site, "fw-1.0.0.bin"))
    shutil.copy(os.path.join(SAMPLES, "demo.hex"), os.path.join(site, "fw-1.1.0.hex"))
    with open(os.path.join(site, "fw-1.0.0.bin"), "rb") as f:
        old_image = f.read()

    # --- kq308 manifest: a first release, then a second put before it.
    r = kq308(["manifest", "fw-1.0.0.bin", "--version", "1.0.0", "--date", "2026-01-15"], site)
    check(r.returncode == 0, f"manifest of a raw image exits 0 ({r.stderr.decode()})")
    first = json.loads(r.stdout)
    check(not list(manifests.iter_errors(first)), "its output validates")
    entry = first["releases"][0]
    checksum = kq308(["checksum", "fw-1.0.0.bin"], site).stdout.decode().strip()
    check(entry == {"version": "1.0.0", "date": "2026-01-15", "notes": "",
                    "image": {"path": "fw-1.0.0.bin", "format": "bin", "size": len(old_image),
                              "checksum": checksum, "sha256": hashlib.sha256(old_image).hexdigest()},
                    "devices": ["0e8f:310d"]}, f"it measured the image itself: {entry}")
    write(os.path.join(site, "manifest.json"), r.stdout)

    write(os.path.join(site, "notes.txt"), "Faster start.\r\nFixes the LED.\r\n\r\n")
    r = kq308(["manifest", "fw-1.1.0.hex", "--version", "1.1.0", "--notes", "notes.txt", "--add-to",
               "manifest.json"], site)
    check(r.returncode == 0, f"--add-to exits 0 ({r.stderr.decode()})")
    both = json.loads(r.stdout)
    check(not list(manifests.iter_errors(both)), "--add-to's output validates")
    check([x["version"] for x in both["releases"]] == ["1.1.0", "1.0.0"], "the new release comes first")
    check(both["releases"][1] == entry, "--add-to keeps the earlier release as it was")
    new = both["releases"][0]
    check(new["image"]["format"] == "hex" and new["image"]["size"] == os.path.getsize(
        os.path.join(site, "fw-1.1.0.hex")), "a HEX image: its format and the file's size")
    check(new["notes"] == "Faster start.\nFixes the LED.", f"notes with LF line ends, no trailing blank lines: {new['notes']!r}")
    write(os.path.join(site, "manifest.json"), r.stdout)
    good = both

    os.mkdir(os.path.join(work, "elsewhere"))
    shutil.copy(os.path.join(SAMPLES, "demo.bin"), os.path.join(work, "elsewhere", "fw-2.0.0.bin"))
    write(os.path.join(site, "broken.hex"), ":10000000FF\n")
    with open(os.path.join(site, "emptied.json"), "w") as out:
        emptied = subprocess.run([KQ308, "manifest", "fw-1.0.0.bin", "--version", "3.0.0", "--add-to", "emptied.json"],
                                 cwd=site, stdout=out, stderr=subprocess.PIPE, timeout=HANG_LIMIT)
    check(emptied.returncode == 2 and b"write to another file" in emptied.stderr,
          f"stdout onto the manifest added to is refused ({emptied.stderr.decode()})")
    refusals = [
        (["fw-1.0.0.bin", "--version", "1.0.0", "--add-to", "manifest.json"], 1, "already lists version 1.0.0"),
        (["broken.hex", "--version", "2.0.0"], 1, "broken.hex"),
        (["missing.bin", "--version", "2.0.0"], 1, "missing.bin"),
        (["../elsewhere/fw-2.0.0.bin", "--version", "2.0.0", "--add-to", "manifest.json"], 2, "must sit beside"),
        (["fw-1.0.0.bin", "--version", "v2"], 2, "--version"),
        (["fw-1.0.0.bin", "--version", "2.0.0", "--date", "2026-02-30"], 2, "no day"),
        (["fw-1.0.0.bin", "--version", "2.0.0", "--notes", "missing.txt"], 1, "missing.txt"),
        (["fw-1.0.0.bin"], 2, "--version"),
    ]
    for args, code, says in refusals:
        r = kq308(["manifest", *args], site)
        check(r.returncode == code and says in r.stderr.decode() and not r.stdout,
              f"manifest {' '.join(args)}: exit {r.returncode}, wanted {code} naming {says!r} ({r.stderr.decode().strip()})")

    # --- Bad manifests: the schema and kq308's reader refuse them alike. `schema`
    # False: only a reader can tell (a size other than the file's, unique
    # versions, a real day, a member given twice).
    shutil.copy(os.path.join(SAMPLES, "demo.bin"), os.path.join(work, "outside.bin"))

    def mutated(change):
        m = copy.deepcopy(good)
        change(m)
        return m

    def drop(*path):
        def change(m):
            for key in path[:-1]:
                m = m[key]
            del m[path[-1]]
        return change

    def put(value, *path):
        def change(m):
            for key in path[:-1]:
                m = m[key]
            m[path[-1]] = value
        return change

    bad = [
        ("no name", drop("name"), "name", True),
        ("no releases", drop("releases"), "releases", True),
        ("empty releases", put([], "releases"), "releases", True),
        *[(f"no {k}", drop("releases", 0, k), k, True) for k in ("version", "date", "notes", "image", "devices")],
        *[(f"no image.{k}", drop("releases", 0, "image", k), k, True)
          for k in ("path", "format", "size", "checksum", "sha256")],
        ("unknown top member", put(1, "$schema"), "$schema", True),
        ("misspelt release member", put("x", "releases", 1, "note"), "note", True),
        ("unknown image member", put("md5", "releases", 0, "image", "hash"), "hash", True),
        ("lower-case checksum", put("c4dc", "releases", 0, "image", "checksum"), "checksum", True),
        ("3-digit checksum", put("C4D", "releases", 0, "image", "checksum"), "checksum", True),
        ("non-hex checksum", put("GGGG", "releases", 0, "image", "checksum"), "checksum", True),
        ("upper-case sha256", put("A" * 64, "releases", 0, "image", "sha256"), "sha256", True),
        ("short sha256", put("a" * 63, "releases", 0, "image", "sha256"), "sha256", True),
        ("format elf", put("elf", "releases", 0, "image", "format"), "format", True),
        ("size 0", put(0, "releases", 0, "image", "size"), "size", True),
        ("size as text", put("16384", "releases", 0, "image", "size"), "size", True),
        ("fractional size", put(16384.5, "releases", 1, "image", "size"), "size", True),
        ("upper-case device id", put(["0E8F:310D"], "releases", 0, "devices"), "devices", True),
        ("no device", put([], "releases", 0, "devices"), "devices", True),
        ("version with v", put("v1.2", "releases", 0, "version"), "version", True),
        ("month 13", put("2026-13-01", "releases", 0, "date"), "date", True),
        ("path up and out", put("../outside.bin", "releases", 0, "image", "path"), "path", True),
        ("path through ..", put("sub/../../outside.bin", "releases", 0, "image", "path"), "path", True),
        ("absolute path", put(os.path.join(work, "outside.bin"), "releases", 0, "image", "path"), "path", True),
        ("backslash path", put("..\\outside.bin", "releases", 0, "image", "path"), "path", True),
        ("URL as path", put("https://example.com/fw.bin", "releases", 0, "image", "path"), "path", True),
        ("size not the file's", put(good["releases"][1]["image"]["size"] - 1, "releases", 1, "image", "size"),
         "size is 16384 bytes, not the manifest's 16383", False),
        ("version listed twice", put("1.1.0", "releases", 1, "version"), "listed twice", False),
        ("February 30", put("2026-02-30", "releases", 0, "date"), "no day", False),
    ]
    for name, change, says, schema_sees in bad:
        m = mutated(change)
        rejected = bool(list(manifests.iter_errors(m)))
        if schema_sees:
            check(rejected, f"the schema refuses a manifest with {name}")
        path = os.path.join(site, "bad.json")
        write(path, json.dumps(m))
        args = ["download", "--manifest", "bad.json", "--json"] + (["--release", "1.0.0"] if "size" in says else [])
        r = kq308(args, site)
        err = r.stderr.decode()
        no_device = all(json.loads(line)["event"] == "result" for line in r.stdout.decode().splitlines())
        check(r.returncode == 1 and says in err and no_device,
              f"download refuses a manifest with {name}: exit {r.returncode}, naming {says!r}, no device ({err.strip()})")
    write(os.path.join(site, "bad.json"), json.dumps(good).replace('"name"', '"name": "X", "name"', 1))
    r = kq308(["download", "--manifest", "bad.json"], site)
    check(r.returncode == 1 and "given twice" in r.stderr.decode(), f"a member given twice: {r.stderr.decode()}")

    # --- A tampered, resized or missing image is refused before any device.
    tampered = os.path.join(work, "tampered")
    shutil.copytree(site, tampered)
    changed = bytearray(old_image)
    changed[5000] ^= 0x01
    write(os.path.join(tampered, "fw-1.0.0.bin"), bytes(changed))
    r = kq308(["download", "--manifest", "manifest.json", "--release", "1.0.0", "--json"], tampered)
    err = r.stderr.decode()
    events = [json.loads(line)["event"] for line in r.stdout.decode().splitlines()]
    check(r.returncode == 1 and events == ["result"] and "SHA-256" in err and "checksum" in err and "size" not in err
          and "fw-1.0.0.bin" in err, f"a changed byte: exit 1, no device event, names SHA-256 and checksum ({err.strip()})")
    write(os.path.join(tampered, "fw-1.0.0.bin"), old_image + b"\0")
    r = kq308(["download", "--manifest", "manifest.json", "--release", "1.0.0", "--all"], tampered)
    check(r.returncode == 1 and "size is 16385 bytes" in r.stderr.decode(), f"--all, a longer file: {r.stderr.decode()}")
    os.remove(os.path.join(tampered, "fw-1.1.0.hex"))
    r = kq308(["station", "--manifest", "manifest.json", "--count", "1"], tampered)
    check(r.returncode == 1 and "fw-1.1.0.hex" in r.stderr.decode()
          and "No such file" in r.stderr.decode(), f"station, a missing image names its path: {r.stderr.decode()}")
    r = kq308(["download", "--manifest", os.path.join(tampered, "manifest.json")], work)
    check(r.returncode == 1 and os.path.join(tampered, "fw-1.1.0.hex") in r.stderr.decode(),
          f"the path beside the manifest, wherever kq308 runs: {r.stderr.decode()}")

    usage = [
        (["download", "fw-1.0.0.bin", "--manifest", "manifest.json"], 2),
        (["download", "--manifest", "manifest.json", "--expect", "C4DC"], 2),
        (["download", "--manifest", "manifest.json", "--format", "bin"], 2),
        (["download", "fw-1.0.0.bin", "--release", "1.0.0"], 2),
        (["station", "fw-1.0.0.bin", "--manifest", "manifest.json"], 2),
        (["download"], 2),
        (["download", "--manifest", "manifest.json", "--log", "./manifest.json"], 2),
        (["station", "--manifest", "manifest.json", "--log", "manifest.json"], 2),
        (["download", "--manifest", "manifest.json", "--release", "9.9"], 1),
    ]
    for args, code in usage:
        r = kq308(args, site)
        check(r.returncode == code and r.stderr.decode().count("\n") == 1,
              f"{' '.join(args)}: exit {r.returncode}, wanted {code}, one line ({r.stderr.decode().strip()})")

    # --- Matching releases install, byte for byte, and say which release.
    runs = {
        "download": (["download", "--manifest", "manifest.json", "--release", "1.0.0", "--json", "--log", "d.jsonl",
                      "--simulate-out", "got.bin"], "primary", "1.0.0"),
        "all": (["download", "--manifest", "manifest.json", "--all", "--json", "--log", "a.jsonl"],
                "primary:serial=A,primary:serial=B", "1.1.0"),
        "station": (["station", "--manifest", os.path.join(site, "manifest.json"), "--count", "1", "--json", "--log",
                     "s.jsonl"], "primary:appear=100", "1.1.0"),
    }
    with ThreadPoolExecutor(len(runs)) as pool:
        results = {name: pool.submit(kq308, args, site if name != "station" else work, devices)
                   for name, (args, devices, _) in runs.items()}
    for name, (args, _, version) in runs.items():
        r = results[name].result()
        check(r.returncode == 0, f"{name} --manifest installs: exit {r.returncode} ({r.stderr.decode().strip()})")
        lines = [json.loads(line) for line in r.stdout.decode().splitlines()]
        check(all(not list(event_lines.iter_errors(e)) for e in lines), f"{name}: every --json line validates")
        check(lines and lines[0]["event"] == "image" and lines[0].get("version") == version,
              f"{name}: the image event names release {version}: {lines[:1]}")
        log = os.path.join(site if name != "station" else work, args[args.index("--log") + 1])
        with open(log, encoding="utf-8") as f:
            records = [json.loads(line) for line in f]
        check(records and all(rec["version"] == version and rec["ok"] and not list(log_records.iter_errors(rec))
                              for rec in records), f"{name}: every record names release {version}: {records}")
    with open(os.path.join(site, "got.bin"), "rb") as f:
        check(f.read() == old_image, "the older release arrived byte for byte")

    # --- A unit the release is not for is refused once open, before anything is
    # written, as a legacy device is (exit 4, a record, the others go on).
    elsewhere = mutated(put(["1d79:0120", "7545:1369"], "releases", 1, "devices"))
    write(os.path.join(site, "legacy-only.json"), json.dumps(elsewhere))
    refusal = "(0e8f:310d) is not a device that release 1.0.0 is for (it is for 1d79:0120, 7545:1369); nothing was written"
    runs = {
        # name: the arguments, the units, the refused primary unit's serial (or path)
        "download": (["download", "--simulate-out", "none.bin"], "primary", "virtual:0"),
        "all": (["download", "--all"], "legacy:serial=L,primary:serial=P", "P"),
        "station": (["station", "--count", "1"], "primary:serial=S:appear=100", "S"),
    }
    with ThreadPoolExecutor(len(runs)) as pool:
        results = {name: pool.submit(kq308, args + ["--manifest", "legacy-only.json", "--release", "1.0.0", "--json",
                                                    "--log", f"refused-{name}.jsonl"], site, devices)
                   for name, (args, devices, _) in runs.items()}
    for name, (_, _, primary) in runs.items():
        r = results[name].result()
        lines = [json.loads(line) for line in r.stdout.decode().splitlines()]
        check(all(not list(event_lines.iter_errors(e)) for e in lines), f"{name}, a unit not for the release: every --json line validates")
        outcome = {e.get("serial", e["path"]): e["error"] for e in lines if e["event"] == "result" and not e["ok"]}
        with open(os.path.join(site, f"refused-{name}.jsonl"), encoding="utf-8") as f:
            records = {rec["serial"] or rec["path"]: rec for rec in map(json.loads, f)}
        check(r.returncode == 4 and refusal in outcome.get(primary, "") and refusal in r.stderr.decode(),
              f"{name}: the primary unit is refused, naming its ids and the release's, exit 4: {r.returncode} {outcome}")
        check(set(records) == set(outcome) and all(not rec["ok"] and rec["version"] == "1.0.0" and rec["error"] == outcome[k]
                                                   for k, rec in records.items()),
              f"{name}: each unit's record tells its own refusal: {records}")
        if name == "all":
            check("is a legacy device" in outcome.get("L", "") and lines[-1] == {
                "event": "summary", "ok": 0, "failed": 2, "exit_code": 4}, f"--all: the legacy unit is refused as one: {lines[-1]}")
    # Nothing of the image arrived: the virtual device's bytes are all unwritten.
    with open(os.path.join(site, "none.bin"), "rb") as f:
        check(f.read() == b"\xff" * 16384, "the refused unit got none of the image")
finally:
    shutil.rmtree(work, ignore_errors=True)

print(f"{len(failures)} failed" if failures else "all passed")
sys.exit(1 if failures else 0)
