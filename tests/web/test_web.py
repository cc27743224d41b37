"""The web flasher in headless Chromium, against a fake WebHID device.
Usage: test_web.py SITE_DIR [unittest options]; SITE_DIR is build-web/site."""

import base64
import json
import os
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import HERE, OUTCOME, PRIMARY, ROOT, SAMPLES, Browser, Server, expected_reports, open_page, read  # noqa: E402

SITE = None
LEGACY = [(0x1D79, 0x0120), (0x1D79, 0x1338), (0x7545, 0x1369)]

browser = None
server = None


def setUpModule():
    global browser, server
    server = Server(SITE)
    browser = Browser()


def tearDownModule():
    browser.close()
    server.close()


class WebFlasherTest(unittest.TestCase):
    def open(self, config=None, hid=True, extra="", url=None):
        return open_page(self, browser, url or server.url, config, hid, extra)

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
        self.assertEqual(self.tab(page), "language")  # the language menu comes first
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

        # Granted, but not a device this page writes: the ids seen and those expected.
        page = self.open({"devices": [{"vendorId": 0x1234, "productId": 0x5678, "productName": "Other"}],
                          "granted": [0]})
        self.assertEqual(page.wait_for("document.getElementById('device-info').innerText"),
                         "The browser grants this page Other (1234:5678), which this page does not write to. It "
                         "writes to a KQ308 (0e8f:310d); it recognises and refuses the legacy devices 1d79:0120, "
                         "1d79:1338, 7545:1369.")
        self.assertNotIn("open", page.evaluate("fakeHid.events"))

    def test_legacy_devices_are_refused_and_sent_nothing(self):
        for vendor, product in LEGACY:
            with self.subTest(f"{vendor:04x}:{product:04x}"):
                page = self.open({"devices": [{"vendorId": vendor, "productId": product, "productName": "Old"}]})
                self.choose_file(page, os.path.join(SAMPLES, "demo.bin"))
                ids = f"{vendor:04x}:{product:04x}"
                self.assertIn(f"Old ({ids}) is a legacy device, which does not take this image; nothing was written",
                              self.connect(page))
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
                shown = self.connect(page)
                self.assertEqual(shown.splitlines()[0], text)
                if faults.get("openFails"):
                    # On Linux the next step: the rule's exact text, and how to install it.
                    rule = read(os.path.join(ROOT, "res", "70-kq308.rules"))
                    self.assertIn(rule.strip(), page.evaluate("document.querySelector('#device-info pre').textContent"))
                    self.assertIn("sudo install -m 644 70-kq308.rules /etc/udev/rules.d/ && sudo udevadm control "
                                  "--reload && sudo udevadm trigger", shown)
                    link = page.evaluate("document.querySelector('#device-info a[download]').href")
                    self.assertEqual(urllib.parse.unquote(link.split(",", 1)[1]), rule)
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

    def drop(self, page, paths):
        x, y = page.evaluate("(() => { const r = document.getElementById('drop').getBoundingClientRect();"
                             " return [r.x + r.width / 2, r.y + r.height - 4]; })()")
        data = {"items": [], "files": paths, "dragOperationsMask": 1}
        for kind in ("dragEnter", "dragOver", "drop"):
            page.command("Input.dispatchDragEvent", type=kind, x=x, y=y, data=data)

    def test_content_decides_the_format_whatever_the_name(self):
        hex_text = read(os.path.join(SAMPLES, "demo.hex"), "rb")
        cases = [  # name, content, format, checksum
            ("demo.hex.txt", hex_text, "Intel HEX", "C4DC"),
            ("firmware", hex_text, "Intel HEX", "C4DC"),
            ("colon.bin", b":\x02\x03" + bytes(16381), "raw image", "003F"),
        ]
        with tempfile.TemporaryDirectory() as folder:
            page = self.open()
            for i, (name, content, kind, checksum) in enumerate(cases):
                with self.subTest(name):
                    path = os.path.join(folder, str(i), name)
                    os.makedirs(os.path.dirname(path))
                    with open(path, "wb") as out:
                        out.write(content)
                    # A drop bypasses the chooser's filter: the content decides there too.
                    page.evaluate("document.getElementById('file-info').replaceChildren()")
                    self.drop(page, [path])
                    info = page.wait_for("document.querySelector('#file-info dl') && "
                                         "document.getElementById('file-info').innerText")
                    self.assertIn(name, info)
                    self.assertIn(kind, info)
                    self.assertIn(checksum, info)
                    self.assertEqual("whatever its name" in info, kind == "Intel HEX", info)

    def test_drops_are_told(self):
        with tempfile.TemporaryDirectory() as folder:
            second = os.path.join(folder, "second.bin")
            with open(second, "wb") as out:
                out.write(bytes(16384))
            page = self.open({"devices": [PRIMARY]})
            note = "document.getElementById('drop-note').innerText"
            self.drop(page, [os.path.join(SAMPLES, "demo.bin"), second])
            self.assertEqual(page.wait_for(note), "2 files were dropped; only the first, demo.bin, was taken, "
                                                  "as the page writes one image at a time.")
            self.assertIn("C4DC", page.wait_for("document.querySelector('#file-info dl') && "
                                                "document.getElementById('file-info').innerText"))
            page.evaluate("document.getElementById('drop-note').replaceChildren()")
            self.drop(page, [folder])
            self.assertEqual(page.wait_for(note), f"{os.path.basename(folder)} is a folder: drop the firmware file itself.")

            # During a download the file is not taken, and the page says so.
            self.connect(page)
            self.download(page)
            page.wait_for("fakeHid.reports.length > 3")
            page.evaluate("document.getElementById('drop-note').replaceChildren()")
            self.drop(page, [second])
            self.assertIn("not taken: a download is running", page.wait_for(note))
            page.evaluate("fakeHid.hid.unplug(fakeHid.hid.devices[0])")
            page.wait_for(OUTCOME)
            self.assertIn("C4DC", page.evaluate("document.getElementById('file-info').innerText"))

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
            # A write that never ends fails at its deadline.
            ({"hangAt": 100}, "writing data report 99 of 2048 failed: the device did not take the report within 5 "
                              "seconds", True),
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
                # The bar, and what assistive technology reads from it, tell what the device took.
                written = max(len(self.reports(page)) - 1, 0)
                self.assertEqual(page.evaluate("document.getElementById('progress').value"), written * 10000 // 2048)
                self.assertEqual(page.evaluate("document.getElementById('percent').textContent"),
                                 f"{written * 100 // 2048} %")
                if partial:
                    self.assertIn(f"({written} of 2048 data reports)", outcome)
                if "unplugAfter" in faults:
                    self.assertEqual(page.evaluate("document.getElementById('device-info').innerText"),
                                     "The device was unplugged.")
                    self.assertTrue(page.evaluate("document.getElementById('download').disabled"))
                else:
                    self.assertFalse(page.evaluate("document.getElementById('download').disabled"))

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
        self.assertEqual(page.evaluate("document.getElementById('desktop-packages').getAttribute('href')"), "../")
        self.assertIn("udev rule", text)
        self.assertTrue(page.evaluate("document.getElementById('connect').disabled"))
        self.assertIn("C4DC", self.choose_file(page, os.path.join(SAMPLES, "demo.bin")))

        insecure = self.open({"devices": [PRIMARY]}, url=server.url.replace("127.0.0.1", "kq308.test"))
        self.assertIn("not opened over HTTPS or from http://localhost",
                      insecure.evaluate("document.getElementById('unsupported').innerText"))
        self.assertTrue(insecure.evaluate("document.getElementById('connect').disabled"))

    def test_the_last_file_chosen_is_the_file_written(self):
        # The first file's read is held until the second has loaded: the late
        # load must be dropped, and what is shown is what is written.
        hold = r"""
window.slices = [];
const held = [];
const slice = Blob.prototype.slice;
Blob.prototype.slice = function (start, end) {
  const part = slice.call(this, start, end);
  part.fileName = this.name;
  window.slices.push([this.name, start, end]);
  return part;
};
const arrayBuffer = Blob.prototype.arrayBuffer;
Blob.prototype.arrayBuffer = function () {
  const read = arrayBuffer.call(this);
  // The read of the image itself, after the look at the file's first bytes.
  const late = this.fileName === 'big.bin' && this.size > 1024;
  if (!late) return read;
  return new Promise((resolve) => {
    held.push(() => resolve(read));
    document.documentElement.dataset.held = held.length;  // an event the test can wait for
  });
};
window.releaseReads = () => held.splice(0).forEach((release) => release());
"""
        with tempfile.TemporaryDirectory() as folder:
            big = os.path.join(folder, "big.bin")
            with open(big, "wb") as out:
                out.write(bytes([0x11]) * (1 << 20))
            page = self.open({"devices": [PRIMARY], "granted": [0], "failAt": 40}, extra=hold)
            page.evaluate("window.files = []; kq308Page.events.addEventListener('file', (e) => files.push(e.detail))")
            root = page.command("DOM.getDocument")["root"]["nodeId"]
            node = page.command("DOM.querySelector", nodeId=root, selector="#file")["nodeId"]
            page.command("DOM.setFileInputFiles", nodeId=node, files=[big])
            page.wait_for("document.documentElement.dataset.held === '1'")
            info = self.choose_file(page, os.path.join(SAMPLES, "demo.bin"))
            self.assertIn("demo.bin", info)
            page.evaluate("releaseReads()")
            self.assertEqual(page.wait_for("files.find((f) => f.name === 'big.bin')"),
                             {"name": "big.bin", "latest": False, "ok": False})
            info = page.evaluate("document.getElementById('file-info').innerText")
            self.assertIn("demo.bin", info)
            self.assertIn("C4DC", info)
            self.assertNotIn("big.bin", info)
            page.wait_for("!document.getElementById('download').disabled")
            self.download(page)
            page.wait_for(OUTCOME)
            image = read(os.path.join(SAMPLES, "demo.bin"), "rb")
            self.assertEqual([r["hex"] for r in self.reports(page)], [h for _, h in expected_reports(image)][:40])
            # A raw image is read only as far as it is used: 16384 bytes and one more.
            self.assertLessEqual(max(end for name, _, end in page.evaluate("slices")), 16385)

    def test_calls_into_the_module_wait_their_turn(self):
        # A file chosen while Connect device is opening the device: both end,
        # and every control is usable afterwards.
        page = self.open({"devices": [PRIMARY], "holdOpen": True})
        page.evaluate("document.getElementById('connect').click()", gesture=True)
        page.wait_for("fakeHid.events.includes('request')")
        root = page.command("DOM.getDocument")["root"]["nodeId"]
        node = page.command("DOM.querySelector", nodeId=root, selector="#file")["nodeId"]
        page.command("DOM.setFileInputFiles", nodeId=node, files=[os.path.join(SAMPLES, "demo.hex")])
        page.evaluate("fakeHid.releaseOpen()")
        self.assertIn("C4DC", page.wait_for("document.querySelector('#file-info dl') && "
                                            "document.getElementById('file-info').innerText"))
        self.assertIn("KQ308 (0e8f:310d)", page.wait_for("document.querySelector('#device-info dl') && "
                                                         "document.getElementById('device-info').innerText"))
        page.wait_for("!document.getElementById('download').disabled")
        self.assertEqual(page.evaluate("['file', 'connect', 'download'].filter((id) => document.getElementById(id)"
                                       ".disabled)"), [])

    def test_closing_the_chooser_keeps_the_device_shown_and_written(self):
        first = dict(PRIMARY, productName="First")
        page = self.open({"devices": [first], "failAt": 5})
        self.choose_file(page, os.path.join(SAMPLES, "demo.bin"))
        self.assertIn("First (0e8f:310d)", self.connect(page))
        page.evaluate("fakeHid.config.refuse = true")
        page.evaluate("document.getElementById('device-info').replaceChildren()")
        shown = self.connect(page)
        self.assertIn("No other device was chosen; Download writes to First (0e8f:310d).", shown)
        page.wait_for("!document.getElementById('download').disabled")
        self.download(page)
        page.wait_for(OUTCOME)
        self.assertEqual({r["device"] for r in self.reports(page)}, {"First"})

    def test_report_layouts_the_transfer_cannot_use_are_refused_at_connect(self):
        cases = [  # the device's layout, what the page says (None: accepted)
            ({"outputBytes": 7}, "its output report holds 7 bytes (report id 0); a KQ308 takes 8 to 64 bytes a "
                                 "report (report id 0)."),
            ({"outputBytes": 0}, "the browser shows no output report for it."),
            ({"reportId": 5}, "its output report has report id 5; a KQ308 takes reports without an id (report id 0)."),
            ({"collections": 2}, "it has 2 HID collections; a KQ308 has one."),
            ({"outputBytes": 64}, None),
        ]
        for layout, said in cases:
            with self.subTest(json.dumps(layout)):
                page = self.open({"devices": [dict(PRIMARY, **layout)]})
                self.choose_file(page, os.path.join(SAMPLES, "demo.bin"))
                shown = self.connect(page)
                self.assertIn("KQ308 (0e8f:310d)", shown)
                if said is None:
                    self.assertIn("65 bytes", shown)
                    page.wait_for("!document.getElementById('download').disabled")
                    continue
                self.assertIn("This device cannot take the download, and nothing will be written to it: " + said,
                              shown)
                self.assertTrue(page.evaluate("document.getElementById('download').disabled"))
                self.assertEqual(self.reports(page), [])

    def test_device_names_are_shown_as_untrusted_text(self):
        name = "\u202eEvil\u0085\u0007\u2066"
        page = self.open({"devices": [{"vendorId": 0x1D79, "productId": 0x0120, "productName": name}]})
        shown = self.connect(page)
        self.assertIn("\\u202EEvil\\u0085\\u0007\\u2066 (1d79:0120) is a legacy device", shown)
        self.assertEqual(page.evaluate("[...document.querySelectorAll('#device-info bdi')].map((b) => b.textContent)"),
                         ["\\u202EEvil\\u0085\\u0007\\u2066"] * 2)
        self.assertFalse(any(c in page.evaluate("document.body.innerText") for c in "\u202e\u0085\u0007\u2066"))

    def test_opened_as_a_file_it_says_to_serve_it(self):
        page = browser.new_page()
        self.addCleanup(page.close)
        page.command("Page.navigate", url="file://" + os.path.join(SITE, "index.html"))
        text = page.wait_for("document.body && document.body.dataset.ready === 'file' && "
                             "document.getElementById('loading').innerText")
        self.assertIn("opened as a file (file://)", text)
        self.assertIn("python3 -m http.server 8000", text)
        self.assertIn("http://localhost:8000/", text)

    def test_the_screen_is_kept_awake_during_a_transfer(self):
        lock = r"""
window.locks = [];
Object.defineProperty(navigator, 'wakeLock', { value: { request: async (type) => {
  const lock = { type, released: false, release: async () => { lock.released = true; } };
  window.locks.push(lock);
  // The browser drops the lock when the page is hidden.
  document.addEventListener('visibilitychange', () => { if (document.hidden) lock.released = true; });
  return lock;
} } });
"""
        page = self.open({"devices": [PRIMARY], "granted": [0]}, extra=lock)
        self.choose_file(page, os.path.join(SAMPLES, "demo.bin"))
        page.wait_for("!document.getElementById('download').disabled")
        self.download(page)
        page.wait_for("locks.length === 1 && fakeHid.reports.length > 3")
        window = browser.command("Browser.getWindowForTarget", targetId=page.target)["windowId"]
        browser.command("Browser.setWindowBounds", windowId=window, bounds={"windowState": "minimized"})
        page.wait_for("document.visibilityState === 'hidden'")
        browser.command("Browser.setWindowBounds", windowId=window, bounds={"windowState": "normal"})
        page.wait_for("locks.length === 2")
        page.evaluate("fakeHid.hid.unplug(fakeHid.hid.devices[0])")
        page.wait_for(OUTCOME)
        self.assertEqual(page.evaluate("locks.map((l) => [l.type, l.released])"), [["screen", True]] * 2)

    def test_the_session_log_holds_kq308_records(self):
        import jsonschema
        schema = json.loads(read(os.path.join(ROOT, "docs", "kq308-events.schema.json")))
        record_schema = dict(schema["$defs"]["logRecord"], **{"$defs": schema["$defs"]})
        with tempfile.TemporaryDirectory() as folder:
            page = self.open({"devices": [PRIMARY], "granted": [0], "failAt": 6})
            self.assertTrue(page.evaluate("document.getElementById('save-log').disabled"))
            self.choose_file(page, os.path.join(SAMPLES, "demo.hex"))
            page.wait_for("!document.getElementById('download').disabled")
            self.download(page)
            page.wait_for(OUTCOME)
            page.evaluate("fakeHid.config.failAt = null; document.getElementById('outcome').className = ''")
            page.wait_for("!document.getElementById('download').disabled")
            self.download(page)
            self.assertIn("Download successful!", page.wait_for(OUTCOME))

            browser.command("Browser.setDownloadBehavior", behavior="allow", downloadPath=folder, eventsEnabled=True)
            page.evaluate("document.getElementById('save-log').click()", gesture=True)
            done = browser.wait_event("Browser.downloadProgress", predicate=lambda p: p["state"] == "completed")
            self.assertTrue(done)
            saved = [name for name in os.listdir(folder) if name.endswith(".jsonl")]
            self.assertEqual(len(saved), 1, os.listdir(folder))
            records = [json.loads(line) for line in read(os.path.join(folder, saved[0])).splitlines()]
        for record in records:
            jsonschema.validate(record, record_schema)
        image = {"image": "demo.hex", "checksum": "C4DC", "vendor_id": "0e8f", "product_id": "310d",
                 "sha256": "2cde9764da875b057e6a48d9d442a66e517ac0e761ec3131d47ab51e663942d6"}
        self.assertEqual([{k: r[k] for k in image} for r in records], [image, image])
        self.assertEqual([r["ok"] for r in records], [False, True])
        self.assertIn("writing data report 5 of 2048 failed", records[0]["error"])
        self.assertGreater(records[1]["seconds"], 20.6)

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
