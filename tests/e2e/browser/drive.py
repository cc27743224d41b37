#!/usr/bin/env python3
"""Works the web flasher as a user would, in a Chromium that is already
running (the guest's), through the DevTools protocol: waits until the browser
knows the device, opens the page, chooses the file, presses Download if the
page offers it and waits for the outcome. Prints what the page says, one
`page ...:` line each, for uhid_emulator to check; exits 0 once the page told
an outcome (or offered no Download), 1 when something hung or broke."""

import argparse
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "web"))
import cdp  # noqa: E402

# Only a hang ends a wait. The emulated machine is slow, and slower still on
# a busy host: a transfer takes minutes, a page load up to one. A transfer
# ends in failure only when its progress stands still this long.
STEP = 600.0
STALL_SECONDS = 240
cdp.HANG_LIMIT = STEP


class AttachedBrowser(cdp.Browser):
    """The browser another process started, found through its profile."""

    def __init__(self, profile):  # noqa: super().__init__ would start a browser
        with open(os.path.join(profile, "DevToolsActivePort")) as f:
            port, path = f.read().split("\n")[:2]
        self.ws = cdp.WebSocket(f"ws://127.0.0.1:{port}{path}")
        self.next_id = 0
        self.events = []

    def close(self):
        self.ws.sock.close()


def text(page, selector):
    return page.evaluate(f"(document.querySelector({json.dumps(selector)}) || {{innerText: ''}}).innerText.trim()")


def say(label, value):
    print(f"page {label}: {' | '.join(line for line in value.splitlines() if line.strip())}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--profile", required=True, help="the running browser's --user-data-dir")
    parser.add_argument("--url", required=True, help="the page")
    parser.add_argument("--file", required=True, help="the firmware file to choose (absolute path)")
    parser.add_argument("--ids", default="0e8f:310d", help="the device the browser must know first")
    args = parser.parse_args()
    vendor, product = (int(part, 16) for part in args.ids.split(":"))

    browser = AttachedBrowser(args.profile)
    page = browser.new_page()
    page.command("Runtime.enable")
    try:
        # A page of the origin (a missing one will do) waits until the
        # browser's HID service has the device from udev: the policy grants
        # it, so getDevices() lists it, or a connect event announces it.
        page.command("Page.navigate", url=args.url + "e2e-no-such-page")
        page.wait_event("Page.loadEventFired")
        started = time.monotonic()
        how = page.evaluate(
            "new Promise((resolve) => {"
            f" const wanted = (d) => d.vendorId === {vendor} && d.productId === {product};"
            " navigator.hid.addEventListener('connect', (e) => { if (wanted(e.device)) resolve('connect event'); });"
            " navigator.hid.getDevices().then((list) => { if (list.some(wanted)) resolve('getDevices'); });"
            "})")
        print(f"drive: the browser knows {args.ids} ({how}, after {time.monotonic() - started:.1f} s)", flush=True)

        started = time.monotonic()
        page.open(args.url)
        print(f"drive: page ready in {time.monotonic() - started:.1f} s", flush=True)
        root = page.command("DOM.getDocument")["root"]["nodeId"]
        node = page.command("DOM.querySelector", nodeId=root, selector="#file")["nodeId"]
        page.command("DOM.setFileInputFiles", nodeId=node, files=[os.path.abspath(args.file)])
        page.wait_for("document.querySelector('#file-info dl, #file-info .error')")
        say("file", text(page, "#file-info"))
        # The device the browser granted before: the page offers it at once.
        # Offered once connected (Download enabled) or refused (an error told).
        page.wait_for("!document.getElementById('download').disabled || document.querySelector('#device-info .error')")
        say("device", text(page, "#device-info"))
        if page.evaluate("document.getElementById('download').disabled"):
            say("download button", "disabled")
            return 0
        started = time.monotonic()
        page.evaluate("document.getElementById('download').click()", gesture=True)
        # The page ends this wait itself: on the outcome, or on a stall.
        cdp.HANG_LIMIT = 4 * 3600
        outcome = page.evaluate(
            "new Promise((resolve, reject) => {"
            " const outcome = document.getElementById('outcome');"
            " const bar = document.getElementById('progress');"
            " let last = -1, since = performance.now(), timer = 0;"
            " const done = () => outcome.matches('.ok, .failed');"
            " const observer = new MutationObserver(() => {"
            "  if (done()) { observer.disconnect(); clearInterval(timer); resolve(outcome.className); } });"
            " observer.observe(outcome, {attributes: true, childList: true, subtree: true});"
            " if (done()) { observer.disconnect(); resolve(outcome.className); return; }"
            # The stall check only ends a hang; the outcome itself ends the wait.
            " timer = setInterval(() => {"
            "  if (bar.value !== last) { last = bar.value; since = performance.now(); return; }"
            f"  if (performance.now() - since > {STALL_SECONDS * 1000}) {{"
            "   clearInterval(timer); observer.disconnect();"
            f"   reject(new Error('no progress for {STALL_SECONDS} s at ' + bar.value + ' of ' + bar.max)); }}"
            " }, 5000);"
            "})")
        print(f"drive: outcome after {time.monotonic() - started:.1f} s", flush=True)
        say("outcome", "ok" if "ok" in outcome.split() else "failed")
        say("says", text(page, "#outcome"))
        say("progress", page.evaluate("document.getElementById('progress').value + ' of ' + "
                                      "document.getElementById('progress').max"))
        say("device now", text(page, "#device-info"))
        return 0
    except Exception as error:  # noqa: every failure is told, then fails the scenario
        print(f"FAIL drive: {type(error).__name__}: {error}", flush=True)
        for event in browser.events:
            if event.get("method") == "Runtime.exceptionThrown":
                details = event["params"]["exceptionDetails"]
                print(f"FAIL page exception: {details.get('exception', {}).get('description', details.get('text'))}")
        return 1
    finally:
        try:
            page.close()
        finally:
            browser.close()


if __name__ == "__main__":
    sys.exit(main())
