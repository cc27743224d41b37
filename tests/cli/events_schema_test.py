#!/usr/bin/python3
"""Every line kq308 prints with --json, and every line of a --log file, held
against docs/kq308-events.schema.json: the real output of list, download,
download --all and station on virtual devices (success, write failure, unplug,
legacy refused, no device, a bad file, signals), then a table of hand-made
lines the schema must reject. Each event the schema defines must have been
seen, so that it describes no event that is gone and no case is skipped
silently.

Usage: events_schema_test.py KQ308 SCHEMA IMAGE
"""
import json
import os
import queue
import signal
import subprocess
import sys
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field

import jsonschema

# Only a guard against a hang: a whole transfer takes about 21 s.
HANG_LIMIT = 150


@dataclass
class Case:
    name: str
    kind: str  # list, download, all, station
    devices: str | None  # KQ308_VIRTUAL_DEVICE; None: unset
    args: list
    exit_code: int
    stop: str = ""  # "twice": two SIGINT during a transfer; "idle": one SIGINT while waiting
    log: bool = False


@dataclass
class Run:
    case: Case
    out: bytes = b""
    err: list = field(default_factory=list)
    exit_code: int = 0
    log: bytes = b""
    failures: list = field(default_factory=list)


def cases(image, hostile):
    # A wrong --expect refuses the image before any device.
    refused = [
        Case(f"{kind}-expect-refused", kind, "primary", [*command, "--json", "--expect", "0000"], 1)
        for kind, command in (("download", ["download", image]), ("all", ["download", image, "--all"]),
                              ("station", ["station", image]))
    ]
    return refused + [
        Case("list", "list", "primary:serial=A:location=1-2,legacy,primary:denied,primary:busy,other",
             ["list", "--json"], 0),
        Case("list-none", "list", "", ["list", "--json"], 3),
        Case("download-ok", "download", "primary:serial=S1:location=1-1", ["download", image, "--json"], 0,
             log=True),
        Case("download-write-fails", "download", "primary:fail-write=3", ["download", image, "--json"], 4,
             log=True),
        Case("download-unplugged", "download", "primary:unplug=5", ["download", image, "--json"], 4),
        Case("download-legacy", "download", "legacy:serial=L", ["download", image, "--json"], 4),
        Case("download-no-device", "download", "", ["download", image, "--json"], 3),
        Case("download-no-match", "download", "primary:serial=A", ["download", image, "--json", "--serial", "B"], 3),
        Case("download-bad-file", "download", "primary", ["download", image + ".missing", "--json"], 1),
        Case("download-bad-device-list", "download", "bogus", ["download", image, "--json"], 2),
        Case("download-output-unwritable", "download", "primary",
             ["download", image, "--json", "--simulate-out", image + ".missing/out.bin"], 5),
        # Bytes that are not UTF-8 in a name still give valid JSON lines.
        Case("download-hostile-name", "download", "legacy", ["download", hostile, "--json"], 4),
        Case("download-wait", "download", "primary:appear=200:fail-write=2",
             ["download", image, "--json", "--wait", "30"], 4),
        Case("download-stopped", "download", "primary", ["download", image, "--json"], 130, stop="twice"),
        Case("download-stopped-waiting", "download", "primary:appear=60000",
             ["download", image, "--json", "--wait", "60"], 130, stop="idle"),
        Case("all", "all",
             "primary:serial=A:location=2-1,primary:serial=B:fail-write=30,primary:location=2-3:unplug=40,"
             "legacy:serial=L,primary:denied",
             ["download", image, "--all", "--json"], 4, log=True),
        Case("all-no-device", "all", "", ["download", image, "--all", "--json"], 3),
        Case("all-none-opened", "all", "primary:denied,primary:busy", ["download", image, "--all", "--json"], 3),
        Case("all-bad-file", "all", "primary", ["download", image + ".missing", "--all", "--json"], 1),
        Case("all-wait", "all", "primary:appear=200:fail-write=2",
             ["download", image, "--all", "--json", "--wait", "30"], 4),
        Case("all-stopped", "all", "primary:serial=A,primary:serial=B", ["download", image, "--all", "--json"], 130,
             stop="twice"),
        Case("station", "station",
             "primary:serial=A:location=3-1,legacy:serial=L:appear=100,primary:serial=F:appear=200:fail-write=3,"
             "primary:location=3-4:appear=300:unplug=10",
             ["station", image, "--json", "--count", "4"], 4, log=True),
        Case("station-stopped", "station", "primary:serial=A", ["station", image, "--json"], 130, stop="twice",
             log=True),
        Case("station-idle-stopped", "station", "primary:appear=60000", ["station", image, "--json"], 0, stop="idle"),
    ]


def events(raw):
    return [json.loads(line) for line in raw.decode("utf-8").splitlines()]


def run_case(kq308, case, workdir):
    run = Run(case)
    env = dict(os.environ)
    env.pop("KQ308_VIRTUAL_DEVICE", None)
    if case.devices is not None:
        env["KQ308_VIRTUAL_DEVICE"] = case.devices
    args = list(case.args)
    log_path = os.path.join(workdir, case.name + ".jsonl")
    if case.log:
        args += ["--log", log_path]
    proc = subprocess.Popen([kq308, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    watchdog = threading.Timer(HANG_LIMIT, proc.kill)
    watchdog.start()
    err_lines = queue.Queue()

    def pump_stderr():
        for line in proc.stderr:
            text = line.decode("utf-8", "replace")
            run.err.append(text)
            err_lines.put(text)
        err_lines.put(None)

    pump = threading.Thread(target=pump_stderr)
    pump.start()

    def wait_for_warning():
        # The first signal is taken once the program says so; then the second.
        while (line := err_lines.get()) is not None:
            if "a second Ctrl-C" in line:
                return True
        return False

    sent = False
    out = []
    for raw in proc.stdout:
        out.append(raw)
        if not case.stop or sent:
            continue
        try:
            event = json.loads(raw)
        except ValueError:
            continue
        if case.stop == "idle" and event.get("event") == "waiting":
            proc.send_signal(signal.SIGINT)
            sent = True
        elif case.stop == "twice" and event.get("event") == "progress" and event.get("progress", 0) >= 100:
            proc.send_signal(signal.SIGINT)
            if wait_for_warning():
                proc.send_signal(signal.SIGINT)
            sent = True
    run.exit_code = proc.wait()
    watchdog.cancel()
    pump.join()
    run.out = b"".join(out)
    if case.stop and not sent:
        run.failures.append("the event to send the signal at never came")
    if case.log and os.path.exists(log_path):
        with open(log_path, "rb") as f:
            run.log = f.read()
    return run


class Checker:
    def __init__(self, schema):
        jsonschema.Draft202012Validator.check_schema(schema)
        self.line = jsonschema.Draft202012Validator(schema)
        self.record = jsonschema.Draft202012Validator(
            {"$schema": schema["$schema"], "$defs": schema["$defs"], "$ref": "#/$defs/logRecord"})

    def problems(self, validator, value, kind, what):
        """Schema errors of one line or record."""
        return [f"{error.message} (at {'/'.join(map(str, error.absolute_schema_path))})"
                for error in validator.iter_errors(value)]


def outcome(result):
    """What a result event tells, for the check that every outcome was seen."""
    if result["ok"]:
        return "ok"
    error = result.get("error", "")
    if result.get("partial_image"):
        return "stopped during the transfer"
    if "signal" in result:
        return "stopped before the transfer"
    if "legacy device" in error:
        return "legacy refused"
    if "unplugged" in error:
        return "unplugged"
    if "injected I/O error" in error:
        return "write failed"
    if "no permission" in error:
        return "not opened"
    return {1: "bad file", 2: "usage", 3: "no device", 5: "output not written"}.get(result["exit_code"], "other")


EXPECTED_OUTCOMES = {"ok", "stopped during the transfer", "stopped before the transfer", "legacy refused",
                     "unplugged", "write failed", "not opened", "bad file", "usage", "no device",
                     "output not written"}


def check_run(checker, run, seen, outcomes):
    case = run.case
    failures = run.failures
    if run.exit_code != case.exit_code:
        failures.append(f"exit code {run.exit_code}, expected {case.exit_code}")
    if run.out and not run.out.endswith(b"\n"):
        failures.append("the output's last line is not complete")
    try:
        lines = events(run.out)
    except ValueError as e:
        failures.append(f"output that is not JSON lines: {e}")
        return
    if case.kind == "list" and len(lines) != 1:
        failures.append(f"list printed {len(lines)} lines, expected one document")
    for line in lines:
        what = "list" if case.kind == "list" else line.get("event") if isinstance(line, dict) else None
        if isinstance(what, str):
            seen.add(what)
        for problem in checker.problems(checker.line, line, case.kind, what):
            failures.append(f"{problem}: {json.dumps(line)}")
        if isinstance(line, dict) and what == "progress" and "progress" in line:
            if line.get("percent") != line["progress"] / 100:
                failures.append(f"percent is not progress / 100: {json.dumps(line)}")
        if isinstance(line, dict) and what == "result" and isinstance(line.get("ok"), bool):
            outcomes.add(outcome(line))
    names = [line.get("event") for line in lines if isinstance(line, dict)]
    # Each run ends with one result (a single download) or one summary (several units).
    if case.kind == "download" and (names.count("result") != 1 or names[-1:] != ["result"]):
        failures.append(f"a single download must end with its one result, not {names}")
    if case.kind in ("all", "station") and (names.count("summary") != 1 or names[-1:] != ["summary"]):
        failures.append(f"--all and station must end with one summary, not {names}")
    if case.log:
        try:
            records = events(run.log)
        except ValueError as e:
            failures.append(f"a log line that is not JSON: {e}")
            return
        if not records:
            failures.append("the log holds no record")
        for record in records:
            seen.add("logRecord")
            for problem in checker.problems(checker.record, record, case.kind, "logRecord"):
                failures.append(f"log: {problem}: {json.dumps(record)}")
            outcomes.add("logged ok" if record.get("ok") else "logged failure")


# Lines the schema must take, and the same lines with one fault each.
IMAGE = {"event": "image", "file": "fw.hex", "checksum": "C4DC"}
DEVICE = {"event": "device", "path": "/dev/hidraw3", "serial": "KQ0001", "location": None, "vendor_id": "0e8f",
          "product_id": "310d", "kind": "primary", "output_report_length": 9}
PROGRESS = {"event": "progress", "path": "/dev/hidraw3", "serial": None, "progress": 4995, "percent": 49.95}
OK = {"event": "result", "ok": True, "exit_code": 0, "path": "/dev/hidraw3", "serial": "KQ0001", "seconds": 20.9,
      "virtual_device": {"complete": True, "checksum": "C4DC", "violations": 0}}
STOPPED = {"event": "result", "ok": False, "exit_code": 130, "path": "virtual:0", "error": "stopped by SIGINT",
           "signal": "SIGINT", "partial_image": True, "stopped_at_percent": 2.5}
SUMMARY = {"event": "summary", "ok": 2, "failed": 1, "exit_code": 4}
LISTED = {"path": "virtual:0", "vendor_id": "1d79", "product_id": "0120", "kind": "legacy", "output_report_length": 9,
          "input_report_length": 9, "serial": None, "location": "1-4", "openable": False, "error": "in use"}
RECORD = {"time": "2026-12-16T08:51:44Z", "record_id": "0b6f3c1e-5d2a-4f7e-9c3b-8a1d2e4f6071", "host": "line3-bench2",
          "sequence": 1, "path": "/dev/hidraw3", "serial": "KQ0001", "location": "1-2.3",
          "vendor_id": "0e8f", "product_id": "310d", "image": "fw.hex", "checksum": "CDB2", "sha256": "0" * 64,
          "ok": False, "seconds": 9.325, "error": "download to /dev/hidraw3 failed: ..."}


def changed(base, drop=(), **members):
    line = {k: v for k, v in base.items() if k not in drop}
    line.update(members)
    return line


GOOD_LINES = [IMAGE, DEVICE, PROGRESS, OK, STOPPED, SUMMARY, {"devices": [LISTED]},
              {"event": "waiting", "seconds": None}]
BAD_LINES = [
    ("an unknown event", {"event": "finished", "ok": True}),
    ("no event member", changed(IMAGE, drop=["event"])),
    ("not an object", [IMAGE]),
    ("a device without its kind", changed(DEVICE, drop=["kind"])),
    ("an empty serial in place of null", changed(DEVICE, serial="")),
    ("upper-case vendor id", changed(DEVICE, vendor_id="0E8F")),
    ("a device kind of its own", changed(DEVICE, kind="other")),
    ("lower-case checksum", changed(IMAGE, checksum="c4dc")),
    ("a checksum of five digits", changed(IMAGE, checksum="1C4DC")),
    ("progress past 100 %", changed(PROGRESS, progress=10100, percent=101.0)),
    ("progress as a fraction", changed(PROGRESS, progress=49.95)),
    ("progress naming its path without its serial", changed(PROGRESS, drop=["serial"])),
    ("a member nobody defined", changed(OK, unit=1)),
    ("success with a failing exit code", changed(OK, exit_code=4)),
    ("success with an error", changed(OK, error="no")),
    ("success without its seconds", changed(OK, drop=["seconds"])),
    ("a failure without its error", changed(STOPPED, drop=["error", "signal", "partial_image", "stopped_at_percent"],
                                            exit_code=4)),
    ("a failure told with exit code 0", changed(STOPPED, drop=["signal", "partial_image", "stopped_at_percent"],
                                                exit_code=0)),
    ("an exit code kq308 never gives", changed(SUMMARY, exit_code=6)),
    ("exit code as a text", changed(SUMMARY, exit_code="4")),
    ("a partial image without its signal", changed(STOPPED, drop=["signal"])),
    ("SIGINT with the exit code of SIGTERM", changed(STOPPED, exit_code=143)),
    ("a stop percentage past 100", changed(STOPPED, stopped_at_percent=100.5)),
    ("a virtual verdict without its checksum", changed(OK, virtual_device={"complete": True, "violations": 0})),
    ("summary of success with failed units", changed(SUMMARY, exit_code=0)),
    ("no device told beside units that got the image", changed(SUMMARY, exit_code=3)),
    ("negative unit count", changed(SUMMARY, ok=-1)),
    ("waiting a negative time", {"event": "waiting", "seconds": -1}),
    ("a listed device that cannot be opened without the reason", {"devices": [changed(LISTED, error=None)]}),
    ("a listed device without openable", {"devices": [changed(LISTED, drop=["openable"])]}),
    ("a log record in place of an event", RECORD),
]
GOOD_RECORDS = [RECORD, changed(RECORD, drop=["error"], ok=True), changed(RECORD, host=None)]
BAD_RECORDS = [
    ("no record id", changed(RECORD, drop=["record_id"])),
    ("a record id that is no random UUID", changed(RECORD, record_id="0b6f3c1e-5d2a-1f7e-9c3b-8a1d2e4f6071")),
    ("an upper-case record id", changed(RECORD, record_id="0B6F3C1E-5D2A-4F7E-9C3B-8A1D2E4F6071")),
    ("an empty host", changed(RECORD, host="")),
    ("a sequence from 0", changed(RECORD, sequence=0)),
    ("without sha256", changed(RECORD, drop=["sha256"])),
    ("upper-case sha256", changed(RECORD, sha256="A" * 64)),
    ("a short sha256", changed(RECORD, sha256="0" * 63)),
    ("a failed unit without its error", changed(RECORD, drop=["error"])),
    ("a unit that got the image with an error", changed(RECORD, ok=True)),
    ("local time", changed(RECORD, time="2026-12-16T09:51:44+01:00")),
    ("no serial member", changed(RECORD, drop=["serial"])),
    ("seconds as a text", changed(RECORD, seconds="9.325")),
    ("an event in place of a record", OK),
]


def check_table(checker):
    failures = []
    for line in GOOD_LINES:
        if not checker.line.is_valid(line):
            failures.append(f"a good line is rejected: {json.dumps(line)}")
    for record in GOOD_RECORDS:
        if not checker.record.is_valid(record):
            failures.append(f"a good record is rejected: {json.dumps(record)}")
    for what, line in BAD_LINES:
        if checker.line.is_valid(line):
            failures.append(f"the schema takes a line with {what}: {json.dumps(line)}")
    for what, record in BAD_RECORDS:
        if checker.record.is_valid(record):
            failures.append(f"the schema takes a log record with {what}: {json.dumps(record)}")
    return failures


def main():
    kq308, schema_path, image = sys.argv[1:4]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    checker = Checker(schema)
    failures = check_table(checker)

    seen, outcomes = set(), set()
    with tempfile.TemporaryDirectory() as workdir:
        hostile = os.path.join(os.fsencode(workdir), b"fw\xff\n\x1b.hex")
        with open(image, "rb") as source, open(hostile, "wb") as copy:
            copy.write(source.read())
        todo = cases(image, hostile)
        # Whole transfers take 21 s of pauses each: all cases at once.
        with ThreadPoolExecutor(max_workers=len(todo)) as pool:
            runs = list(pool.map(lambda case: run_case(kq308, case, workdir), todo))
    for run in runs:
        check_run(checker, run, seen, outcomes)
        status = "FAIL" if run.failures else "ok  "
        print(f"{status} {run.case.name}: exit {run.exit_code}, {len(run.out.splitlines())} lines"
              + (f", {len(run.log.splitlines())} log records" if run.case.log else ""))
        for failure in run.failures[:10]:
            print(f"     {failure}")
        if len(run.failures) > 10:
            print(f"     ... {len(run.failures) - 10} more")
        if run.failures:
            print("     stderr:\n" + "".join("     " + line for line in run.err))
            failures.append(run.case.name)

    defined = set(schema["$defs"]["event"]["properties"]["event"]["enum"]) | {"list", "logRecord"}
    for what in sorted(defined - seen):
        failures.append(f"no case produced a {what}")
    for what in sorted(seen - defined):
        failures.append(f"an event the schema does not define: {what}")
    for what in sorted((EXPECTED_OUTCOMES | {"logged ok", "logged failure"}) - outcomes):
        failures.append(f"no case produced the outcome \"{what}\"")

    for failure in failures:
        print("FAIL", failure)
    print(f"{len(runs)} runs, {len(BAD_LINES) + len(BAD_RECORDS)} bad lines: {'FAIL' if failures else 'PASS'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
