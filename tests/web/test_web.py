"""The web flasher in headless Chromium, against a fake WebHID device.
Usage: test_web.py SITE_DIR [unittest options]; SITE_DIR is build-web/site."""

import base64
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import Browser, Server  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SAMPLES = os.path.join(ROOT, "res", "samples")
SITE = None
PRIMARY = {"vendorId": 0x0E8F, "productId": 0x310D, "productName": "KQ308"}
LEGACY = [(0x1D79, 0x0120), (0x1D79, 0x1338), (0x7545, 0x1369)]
OUTCOME = "document.querySelector('#outcome.ok, #outcome.failed') && document.getElementById('outcome').innerText"

browser = None
server = None


def setUpModule():
    global browser, server
    server = Server(SITE)
    browser = Browser()


def tearDownModule():
    browser.close()
    server.close()


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def expected_reports(image):
    """What the device must receive: the command, then 2048 reports of 8 image
    bytes, each a report id 0 and 8 bytes (output report length 9)."""
    return [(0, b"DOWNLOAD".hex())] + [(0, image[8 * i:8 * i + 8].hex()) for i in range(2048)]


class WebFlasherTest(unittest.TestCase):
    def open(self, config=None, hid=True, extra="", url=None):
        page = browser.new_page()
        self.addCleanup(page.close)
        fake = read(os.path.join(HERE, "fake_hid.js")).replace("/*CONFIG*/ {}", json.dumps(config or {}))
        if not hid:
            fake = "delete Navigator.prototype.hid;"
        fake += extra
        # Anything the page's policy refuses is recorded, to fail the test.
        fake += ("\nwindow.cspViolations = [];"
                 "document.addEventListener('securitypolicyviolation', (e) => window.cspViolations.push(e.violatedDirective + ' ' + e.blockedURI));")
        page.open(url or server.url, fake)
        self.addCleanup(lambda: self.assertEqual(page.evaluate("window.cspViolations"), []))
        return page

    def choose_file(self, page, path):
        page.evaluate("document.getElementById('file-info').replaceChildren()")
        root = page.command("DOM.getDocument")["root"]["nodeId"]
        node = page.command("DOM.querySelector", nodeId=root, selector="#file")["nodeId"]
        page.command("DOM.setFileInputFiles", nodeId=node, files=[os.path.abspath(path)])
        return page.wait_for("document.querySelector('#file-info dl, #file-info .error') && "
                             "document.getElementById('file-info').innerText")

    def connect(self, page):
        page.evaluate("document.getElementById('connect').click()", gesture=True)
        return page.wait_for("document.getElementById('device-info').innerText")

    def download(self, page):
        page.evaluate("document.getElementById('download').click()", gesture=True)

    def reports(self, page):
        return page.evaluate("fakeHid.reports")

    def assert_transfer(self, reports, image):
        self.assertEqual(len(reports), 2049)
        self.assertEqual([(r["id"], r["hex"]) for r in reports], expected_reports(image))
        # Each pause at least as long as the protocol's, by the page's own clock.
        gaps = [b["t"] - a["t"] for a, b in zip(reports, reports[1:])]
        minimum = [2, 200] + [10] * 2047
        short = [(i, g, m) for i, (g, m) in enumerate(zip(gaps, minimum)) if g < m]
        self.assertEqual(short, [], "pauses shorter than the protocol's (after report, measured, minimum)")

    def key(self, page, key, code, keycode, text=None):
        for kind in ("keyDown", "keyUp"):
            params = {"type": kind, "key": key, "code": code, "windowsVirtualKeyCode": keycode}
            if text and kind == "keyDown":
                params["text"] = text
            page.command("Input.dispatchKeyEvent", **params)

    def tab(self, page):
        self.key(page, "Tab", "Tab", 9)
        return page.evaluate("document.activeElement.id")

    def test_demo_bin_by_keyboard_arrives_byte_exact(self):
        page = self.open({"devices": [PRIMARY]})
        page.command("Page.setInterceptFileChooserDialog", enabled=True)
        page.command("Page.bringToFront")
        self.assertEqual(self.tab(page), "file")
        self.assertEqual(page.evaluate("document.getElementById('file').labels[0].textContent"), "Firmware file")
        self.key(page, " ", "Space", 32, " ")
        chooser = page.wait_event("Page.fileChooserOpened")
        page.command("DOM.setFileInputFiles", files=[os.path.join(SAMPLES, "demo.bin")],
                     backendNodeId=chooser["backendNodeId"])
        info = page.wait_for("document.querySelector('#file-info dl') && document.getElementById('file-info').innerText")
        self.assertIn("demo.bin", info)
        self.assertIn("C4DC", info)
        self.assertIn("2cde9764da875b057e6a48d9d442a66e517ac0e761ec3131d47ab51e663942d6", info)

        self.assertEqual(self.tab(page), "connect")
        self.key(page, "Enter", "Enter", 13, "\r")
        self.assertIn("KQ308 (0e8f:310d)", page.wait_for("document.getElementById('device-info').innerText"))
        page.wait_for("!document.getElementById('download').disabled")
        self.assertEqual(self.tab(page), "download")
        self.key(page, "Enter", "Enter", 13, "\r")
        outcome = page.wait_for(OUTCOME)
        self.assertIn("Download successful!", outcome)
        self.assert_transfer(self.reports(page), read(os.path.join(SAMPLES, "demo.bin"), "rb"))
        self.assertEqual(page.evaluate("document.getElementById('progress').value"), 10000)
        self.assertEqual(page.evaluate("document.getElementById('percent').textContent"), "100 %")

    def test_demo_hex_leaving_asks_first_and_a_second_download_cannot_start(self):
        page = self.open({"devices": [PRIMARY]})
        info = self.choose_file(page, os.path.join(SAMPLES, "demo.hex"))
        self.assertIn("Intel HEX", info)
        self.assertIn("C4DC", info)
        self.connect(page)
        self.download(page)
        page.wait_for("fakeHid.reports.length > 50")
        self.assertTrue(page.evaluate("document.getElementById('download').disabled"))
        self.assertTrue(page.evaluate("document.getElementById('file').disabled"))
        # A second click: the transfer below must still be the one command and 2048 reports.
        self.download(page)

        # Leaving the page: the browser asks; staying lets the transfer go on.
        page.evaluate("setTimeout(() => location.reload(), 0)")
        dialog = page.wait_event("Page.javascriptDialogOpening")
        self.assertEqual(dialog["type"], "beforeunload")
        page.command("Page.handleJavaScriptDialog", accept=False)

        self.assertIn("Download successful!", page.wait_for(OUTCOME))
        self.assert_transfer(self.reports(page), read(os.path.join(SAMPLES, "demo.bin"), "rb"))
        self.assertEqual(page.evaluate("fakeHid.events.filter((e) => e === 'open').length"), 2)  # connect, download

        shot = os.environ.get("KQ308_WEB_SCREENSHOT")
        if shot:
            page.command("Emulation.setDeviceMetricsOverride", width=760, height=820, deviceScaleFactor=1, mobile=False)
            data = page.command("Page.captureScreenshot", format="png", captureBeyondViewport=True)["data"]
            with open(shot, "wb") as out:
                out.write(base64.b64decode(data))

    def test_granted_devices_are_offered_without_the_chooser(self):
        # Granted before the page opened (the browser's policy, an earlier
        # choice): offered at once, the primary device before a legacy one.
        old = {"vendorId": 0x1D79, "productId": 0x0120, "productName": "Old"}
        page = self.open({"devices": [old, PRIMARY], "granted": [0, 1]})
        self.assertIn("KQ308 (0e8f:310d)", page.wait_for("document.getElementById('device-info').innerText"))
        self.choose_file(page, os.path.join(SAMPLES, "demo.bin"))
        page.wait_for("!document.getElementById('download').disabled")
        self.download(page)
        self.assertIn("Download successful!", page.wait_for(OUTCOME))
        self.assert_transfer(self.reports(page), read(os.path.join(SAMPLES, "demo.bin"), "rb"))
        self.assertNotIn("request", page.evaluate("fakeHid.events"))

        # Plugged in later: a granted device is offered when it arrives; one
        # without a grant is not seen at all.
        page = self.open({"devices": []})
        self.choose_file(page, os.path.join(SAMPLES, "demo.bin"))
        page.evaluate("fakeHid.hid.plug(%s, false)" % json.dumps(PRIMARY))
        page.evaluate("fakeHid.hid.plug(%s, true)" % json.dumps(dict(PRIMARY, productName="Granted")))
        self.assertIn("Granted (0e8f:310d)", page.wait_for("document.getElementById('device-info').innerText"))
        page.wait_for("!document.getElementById('download').disabled")
        self.download(page)
        self.assertIn("Download successful!", page.wait_for(OUTCOME))
        self.assertEqual(len(self.reports(page)), 2049)

    def test_legacy_devices_are_refused_and_sent_nothing(self):
        for vendor, product in LEGACY:
            with self.subTest(f"{vendor:04x}:{product:04x}"):
                page = self.open({"devices": [{"vendorId": vendor, "productId": product, "productName": "Old"}]})
                self.choose_file(page, os.path.join(SAMPLES, "demo.bin"))
                ids = f"{vendor:04x}:{product:04x}"
                self.assertIn(f"Old ({ids}) is a legacy device, which does not take this image", self.connect(page))
                self.download(page)
                self.assertEqual(page.wait_for(OUTCOME),
                                 f"Old ({ids}) is a legacy device, which does not take this image; nothing was written")
                self.assertEqual(self.reports(page), [])

    def test_no_device_granted_or_opened(self):
        cases = [
            ({"refuse": True}, "No device was chosen."),
            ({"openFails": True}, "Can't open device! the browser could not open the device: Failed to open the device."),
        ]
        for faults, text in cases:
            with self.subTest(json.dumps(faults)):
                page = self.open(dict(faults, devices=[PRIMARY]))
                self.choose_file(page, os.path.join(SAMPLES, "demo.bin"))
                self.assertEqual(self.connect(page), text)
                self.assertTrue(page.evaluate("document.getElementById('download').disabled"))
                self.assertEqual(self.reports(page), [])

    def test_bad_hex_shows_its_line_and_nothing_is_sent(self):
        with tempfile.TemporaryDirectory() as folder:
            bad = os.path.join(folder, "bad.hex")
            with open(bad, "w") as out:
                out.write(":0400000001020304F2\n:0400040001020304F0\n:00000001FF\n")
            page = self.open({"devices": [PRIMARY]})
            # A good file first: a failed load must not leave it ready to be written.
            self.choose_file(page, os.path.join(SAMPLES, "demo.bin"))
            self.connect(page)
            self.assertEqual(self.choose_file(page, bad), "bad.hex: line 2: record checksum is 0xF0, expected 0xEE")
            self.assertTrue(page.evaluate("document.getElementById('download').disabled"))
            self.download(page)
            self.assertEqual(self.reports(page), [])

    def test_a_dropped_file_loads(self):
        page = self.open()
        x, y = page.evaluate("(() => { const r = document.getElementById('drop').getBoundingClientRect();"
                             " return [r.x + r.width / 2, r.y + r.height - 4]; })()")
        data = {"items": [], "files": [os.path.join(SAMPLES, "demo.hex")], "dragOperationsMask": 1}
        for kind in ("dragEnter", "dragOver", "drop"):
            page.command("Input.dispatchDragEvent", type=kind, x=x, y=y, data=data)
        info = page.wait_for("document.querySelector('#file-info dl') && document.getElementById('file-info').innerText")
        self.assertIn("demo.hex", info)
        self.assertIn("C4DC", info)

    def test_files_past_what_the_loaders_read(self):
        # The page hands the module no more than the loaders read; the results
        # are those of the whole file.
        with tempfile.TemporaryDirectory() as folder:
            long_bin = os.path.join(folder, "long.bin")
            with open(long_bin, "wb") as out:
                out.write(bytes([1]) * 16384 + bytes(100))
            endless = os.path.join(folder, "endless.hex")
            with open(endless, "wb") as out:
                out.write(b":0400000001020304F2\n" + b"\n" * (64 << 20))
            page = self.open()
            info = self.choose_file(page, long_bin)
            self.assertIn("4000", info)
            self.assertIn("longer than 16384 bytes; only the first 16384 bytes were taken", info)
            self.assertEqual(self.choose_file(page, endless),
                             "endless.hex: no end-of-file record within the first 64 MiB; "
                             "an Intel HEX file of a 16 KB image is far smaller")

    def test_failed_write_and_unplug_tell_of_a_partial_image(self):
        cases = [
            ({"failAt": 0}, "writing the download command failed", False),
            ({"failAt": 300}, "writing data report 299 of 2048 failed", True),
            ({"unplugAfter": 200}, "writing data report 199 of 2048 failed", True),
        ]
        for faults, reason, partial in cases:
            with self.subTest(json.dumps(faults)):
                page = self.open(dict(faults, devices=[PRIMARY]))
                self.choose_file(page, os.path.join(SAMPLES, "demo.bin"))
                self.connect(page)
                self.download(page)
                outcome = page.wait_for(OUTCOME)
                self.assertIn("Download error!", outcome)
                self.assertIn(reason, outcome)
                self.assertEqual("holds a partial image" in outcome, partial, outcome)
                if "unplugAfter" in faults:
                    self.assertEqual(page.evaluate("document.getElementById('device-info').innerText"),
                                     "The device was unplugged.")
                    self.assertTrue(page.evaluate("document.getElementById('download').disabled"))

    def test_hidden_page_without_a_worker_asks_to_stay_in_front(self):
        # Without a worker the pauses come from the page's own timers, which a
        # hidden page slows down: the page says so at once and in the outcome.
        page = self.open({"devices": [PRIMARY]}, extra="\nwindow.Worker = undefined;")
        self.choose_file(page, os.path.join(SAMPLES, "demo.bin"))
        self.connect(page)
        self.download(page)
        page.wait_for("fakeHid.reports.length > 0")
        window = browser.command("Browser.getWindowForTarget", targetId=page.target)["windowId"]
        browser.command("Browser.setWindowBounds", windowId=window, bounds={"windowState": "minimized"})
        self.addCleanup(browser.command, "Browser.setWindowBounds", windowId=window, bounds={"windowState": "normal"})
        page.wait_for("!document.getElementById('hidden-warning').hidden")
        page.evaluate("fakeHid.hid.unplug(fakeHid.hid.devices[0])")
        self.assertIn("The page was hidden during the download", page.wait_for(OUTCOME))

    def test_without_webhid_the_page_says_so_and_still_reads_files(self):
        page = self.open(hid=False)
        self.assertFalse(page.evaluate("document.getElementById('unsupported').hidden"))
        text = page.evaluate("document.getElementById('unsupported').innerText")
        self.assertIn("does not offer WebHID", text)
        self.assertIn("desktop programs", text)
        self.assertIn("udev rule", text)
        self.assertTrue(page.evaluate("document.getElementById('connect').disabled"))
        self.assertIn("C4DC", self.choose_file(page, os.path.join(SAMPLES, "demo.bin")))

        insecure = self.open({"devices": [PRIMARY]}, url=server.url.replace("127.0.0.1", "kq308.test"))
        self.assertIn("not opened over HTTPS or from http://localhost",
                      insecure.evaluate("document.getElementById('unsupported').innerText"))
        self.assertTrue(insecure.evaluate("document.getElementById('connect').disabled"))

    def test_accessibility(self):
        axe = read(os.path.join(HERE, "node_modules", "axe-core", "axe.min.js"))

        def violations(page):
            page.evaluate(axe)
            found = page.evaluate("axe.run(document).then((r) => r.violations.map((v) => v.id + ': ' + "
                                  "v.nodes.map((n) => n.target.join(' ')).join(', ')))")
            return found

        page = self.open({"devices": [{"vendorId": 0x1D79, "productId": 0x0120, "productName": "Old"}]})
        self.assertEqual(violations(page), [])
        for name in ("Connect device", "Download"):
            self.assertEqual(page.evaluate(f"[...document.querySelectorAll('button')].filter((b) => b.textContent === '{name}').length"), 1)
        self.choose_file(page, os.path.join(SAMPLES, "demo.bin"))
        self.connect(page)
        self.download(page)
        page.wait_for(OUTCOME)
        self.assertEqual(violations(page), [])
        # 200 % zoom of a 1280 px wide window: everything fits its width.
        page.command("Emulation.setDeviceMetricsOverride", width=640, height=400, deviceScaleFactor=2, mobile=False)
        self.assertLessEqual(page.evaluate("document.documentElement.scrollWidth"),
                             page.evaluate("document.documentElement.clientWidth"))
        self.assertEqual(violations(page), [])
        page.command("Emulation.setEmulatedMedia", features=[{"name": "prefers-color-scheme", "value": "dark"}])
        self.assertEqual(violations(page), [])
        unsupported = self.open(hid=False)
        self.assertEqual(violations(unsupported), [])


if __name__ == "__main__":
    SITE = os.path.abspath(sys.argv.pop(1))
    if not os.path.exists(os.path.join(SITE, "kq308.wasm")):
        sys.exit(f"{SITE}: no site; build it with scripts/web")
    unittest.main(verbosity=2)
