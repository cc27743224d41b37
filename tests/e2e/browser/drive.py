#!/usr/bin/env python3
"""Works the web flasher as a user would, in a Chromium that is already
running (the guest's), through the DevTools protocol: opens the page (or
takes the one an earlier scenario left open, as a user keeps a tab), chooses
the file (or opens the page on a vendor's release manifest), waits until the
page offers the scenario's device, presses Download if the page allows it and
waits for the outcome. Prints what the page says, one `page ...:` line each,
for uhid_emulator to check; exits 0 once the page told an outcome (or offered
no Download), 1 when something hung or broke."""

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


def find_or_open_page(browser, url, first_url):
    """The page a scenario before left open (loading it costs a minute or two
    in the emulated machine), or a new one opened on first_url."""
    for target in browser.command("Target.getTargets")["targetInfos"]:
        if target["type"] == "page" and target["url"].startswith(url):
            session = browser.command("Target.attachToTarget", targetId=target["targetId"], flatten=True)["sessionId"]
            page = cdp.Page(browser, target["targetId"], session)
            if page.evaluate("document.body && document.body.dataset.ready === '1'"):
                return page, "the open page"
            page.close()
    page = browser.new_page()
    page.open(first_url)
    return page, "a new page"


def choose_file(page, path):
    root = page.command("DOM.getDocument")["root"]["nodeId"]
    node = page.command("DOM.querySelector", nodeId=root, selector="#file")["nodeId"]
    page.command("DOM.setFileInputFiles", nodeId=node, files=[os.path.abspath(path)])
    name = json.dumps(os.path.basename(path))
    page.wait_for(f"document.querySelector('#file-info dl, #file-info .error') && "
                  f"document.getElementById('file-info').innerText.includes({name})")
    say("file", text(page, "#file-info"))


def choose_release(page, url):
    """The page on a vendor's manifest: it fetches the newest release's image
    and holds it against the manifest by itself."""
    started = time.monotonic()
    if page.evaluate("location.href") != url:
        page.open(url)
    page.wait_for("['ready', 'failed', 'refused'].includes(document.getElementById('release').dataset.state)")
    print(f"drive: the release was checked {time.monotonic() - started:.1f} s after the page was opened", flush=True)
    say("release", page.evaluate("document.getElementById('release-version').selectedOptions[0]?.textContent || ''"))
    say("release status", text(page, "#release-status"))
    say("file", text(page, "#file-info"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--profile", required=True, help="the running browser's --user-data-dir")
    parser.add_argument("--url", required=True, help="the page")
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--file", help="the firmware file to choose (absolute path)")
    source.add_argument("--manifest", help="a release manifest to install from (relative to --url)")
    parser.add_argument("--name", required=True, help="the device's product name, new in each scenario")
    args = parser.parse_args()

    browser = AttachedBrowser(args.profile)
    page = None
    try:
        started = time.monotonic()
        release_url = args.url + "?manifest=" + args.manifest if args.manifest else None
        page, which = find_or_open_page(browser, args.url, release_url or args.url)
        page.command("Runtime.enable")
        print(f"drive: {which}, ready in {time.monotonic() - started:.1f} s", flush=True)
        if release_url:
            choose_release(page, release_url)
        else:
            choose_file(page, args.file)
        # The browser granted this scenario's device by its policy: the page
        # offers it on its own (on load, or when it arrives), then shows it
        # connected (Download enabled) or refused (an error told).
        started = time.monotonic()
        page.wait_for(f"document.getElementById('device-info').innerText.includes({json.dumps(args.name)}) && "
                      "(!document.getElementById('download').disabled || document.querySelector('#device-info .error'))")
        print(f"drive: the page offers {args.name} after {time.monotonic() - started:.1f} s", flush=True)
        say("device", text(page, "#device-info"))
        if page.evaluate("document.getElementById('download').disabled"):
            say("download button", "disabled")
            return 0
        started = time.monotonic()
        # download() clears the last outcome before its first wait.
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
        # The next scenario starts on a new page.
        if page:
            page.close()
        return 1
    finally:
        browser.close()


if __name__ == "__main__":
    sys.exit(main())
