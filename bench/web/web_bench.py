"""Web flasher in headless Chromium: how soon the page is ready, and a full
transfer's wall time against the protocol's floor (2 + 200 + 2047 x 10 ms),
with the page in front and hidden (its window minimized), beside a plain
JavaScript reference page (reference/: the same reports and pauses with
setTimeout) in the same run.
Usage: web_bench.py [SITE_DIR]   (default build-web/site; build it with scripts/web)
"""

import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
from cdp import PRIMARY, Browser, Server, stand_in_device  # noqa: E402

FLOOR_MS = 2 + 200 + 2047 * 10


def fake_hid(extra=""):
    return stand_in_device({"devices": [PRIMARY]}, extra=extra)


def ready_ms(browser, url):
    """From the start of navigation to the module compiled and the controls enabled."""
    page = browser.new_page()
    try:
        page.open(url, fake_hid())
        return page.evaluate("performance.getEntriesByName('kq308-ready')[0].startTime")
    finally:
        page.close()


def transfer(browser, url, hidden, extra="", sample_s=None):
    """A full transfer of demo.bin; with sample_s, only that long after hiding the
    page, the rest told from the pace of those reports."""
    page = browser.new_page()
    window = browser.command("Browser.getWindowForTarget", targetId=page.target)["windowId"]
    try:
        page.open(url, fake_hid(extra))
        root = page.command("DOM.getDocument")["root"]["nodeId"]
        node = page.command("DOM.querySelector", nodeId=root, selector="#file")["nodeId"]
        page.command("DOM.setFileInputFiles", nodeId=node, files=[os.path.join(ROOT, "res", "samples", "demo.bin")])
        page.wait_for("document.querySelector('#file-info dl')")
        page.evaluate("document.getElementById('connect').click()", gesture=True)
        page.wait_for("fakeHid.events.includes('open') && !document.getElementById('download').disabled")
        page.evaluate("document.getElementById('download').click()", gesture=True)
        if hidden:
            page.wait_for("fakeHid.reports.length > 0")
            browser.command("Browser.setWindowBounds", windowId=window, bounds={"windowState": "minimized"})
            page.wait_for("document.visibilityState === 'hidden'")
        if sample_s:
            first = page.evaluate("fakeHid.reports.length")
            time.sleep(sample_s)
            count = page.evaluate("fakeHid.reports.length") - first
            page.evaluate("fakeHid.hid.unplug(fakeHid.hid.devices[0])")
            page.wait_for("document.querySelector('#outcome.ok, #outcome.failed')")
            warning = page.evaluate("!!document.getElementById('hidden-warning') && "
                                    "!document.getElementById('hidden-warning').hidden")
            per_report = sample_s * 1000 / max(count, 1)
            return {"wall_ms": 202 + 2047 * per_report, "median_gap_ms": per_report, "p99_gap_ms": float("nan"),
                    "warning_shown": warning}
        page.wait_for("document.querySelector('#outcome.ok, #outcome.failed')")
        outcome = page.evaluate("document.getElementById('outcome').innerText")
        assert "Download successful!" in outcome, outcome
        t = page.evaluate("fakeHid.reports.map((r) => r.t)")
        gaps = sorted(b - a for a, b in zip(t[2:], t[3:]))
        return {
            "wall_ms": t[-1] - t[0] + 10,  # the last pause belongs to the transfer too
            "median_gap_ms": gaps[len(gaps) // 2],
            "p99_gap_ms": gaps[int(len(gaps) * 0.99)],
            "warning_shown": "keep it in front" in outcome,
        }
    finally:
        browser.command("Browser.setWindowBounds", windowId=window, bounds={"windowState": "normal"})
        page.close()


def main():
    site = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-web", "site"))
    server = Server(site)
    reference = Server(os.path.join(HERE, "reference"))
    browser = Browser()
    try:
        ready = [ready_ms(browser, server.url) for _ in range(7)]
        print(f"page ready: median {statistics.median(ready):.0f} ms (min {min(ready):.0f}, max {max(ready):.0f}) "
              f"over {len(ready)} loads; goal 300 ms")
        # In turn, twice each, as other work on the machine moves the figures.
        # The reference's hidden pace comes from the page's own timers, which
        # the browser slows down: 20 s of it, the whole told from that pace.
        cases = [
            ("flasher, visible", server.url, False, "", None),
            ("reference, visible", reference.url, False, "", None),
            ("flasher, hidden", server.url, True, "", None),
            ("reference, hidden, from 20 s of it", reference.url, True, "", 20),
        ] * 2 + [("flasher, hidden, timers of the page (no worker), from 20 s of it", server.url, True,
                  "\nwindow.Worker = undefined;", 20)]
        for name, url, hidden, extra, sample in cases:
            r = transfer(browser, url, hidden, extra, sample)
            p99 = "" if sample else f", 99th percentile {r['p99_gap_ms']:.1f} ms"
            print(f"transfer, {name}: {r['wall_ms'] / 1000:.3f} s = {r['wall_ms'] / FLOOR_MS:.3f} x floor "
                  f"({FLOOR_MS / 1000:.3f} s); pause of 10 ms: median {r['median_gap_ms']:.1f} ms{p99}"
                  + (f"; warning shown: {r['warning_shown']}" if url == server.url else ""))
        print(f"load average: {os.getloadavg()[0]:.1f} on {os.cpu_count()} CPUs")
    finally:
        browser.close()
        server.close()
        reference.close()


if __name__ == "__main__":
    main()
