"""Vendor releases in headless Chromium, against the fake WebHID device: the
page's ?manifest= install, an older release, a tampered image, a manifest on
another origin, the <kq308-install> element on a vendor page of another
origin, and the offline site (service worker) with its version change.
Usage: test_release.py SITE_DIR [unittest options]; SITE_DIR is build-web/site."""

import hashlib
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import OUTCOME, PRIMARY, ROOT, SAMPLES, Browser, Server, expected_reports, open_page, read, write  # noqa: E402

SITE = None
ELEMENT = "document.querySelector('kq308-install')"

browser = None
work = None


NEW_IMAGE = bytes(random.Random(308).getrandbits(8) for _ in range(16384))
OLD_IMAGE = read(os.path.join(SAMPLES, "demo.bin"), "rb")
OLD_HEX = read(os.path.join(SAMPLES, "demo.hex"), "rb")


def entry(version, date, notes, path, fmt, data, image, devices=("0e8f:310d",)):
    return {"version": version, "date": date, "notes": notes,
            "image": {"path": path, "format": fmt, "size": len(data), "checksum": "%04X" % (sum(image) & 0xFFFF),
                      "sha256": hashlib.sha256(data).hexdigest()},
            "devices": list(devices)}


def publish(folder, tamper=False, newest_for=("0e8f:310d",)):
    """A vendor's release folder: 1.1.0 (raw) and 1.0.0 (Intel HEX), newest first;
    newest_for: the devices 1.1.0 is for."""
    manifest = {"name": "KQ308", "releases": [
        entry("1.1.0", "2026-12-01", "Faster start.\nFixes the LED.", "fw-1.1.0.bin", "bin", NEW_IMAGE, NEW_IMAGE,
              newest_for),
        entry("1.0.0", "2026-06-01", "First release.", "old/fw-1.0.0.hex", "hex", OLD_HEX, OLD_IMAGE)]}
    write(os.path.join(folder, "manifest.json"), json.dumps(manifest, indent=2))
    image = bytearray(NEW_IMAGE)
    if tamper:
        image[1000] ^= 0x40
    write(os.path.join(folder, "fw-1.1.0.bin"), bytes(image))
    write(os.path.join(folder, "old", "fw-1.0.0.hex"), OLD_HEX)


def site_copy(name, csp_connect=None):
    """The built site in a folder of its own; csp_connect: origins the vendor adds to connect-src."""
    folder = os.path.join(work, name)
    shutil.copytree(SITE, folder)
    if csp_connect:
        index = os.path.join(folder, "index.html")
        text = read(index, "r").replace("connect-src 'self'", "connect-src 'self' " + " ".join(csp_connect))
        write(index, text)
    return folder


def setUpModule():
    global browser, work
    work = tempfile.mkdtemp(prefix="kq308-web-release-")
    browser = Browser()


def tearDownModule():
    browser.close()
    shutil.rmtree(work, ignore_errors=True)


class ReleaseTest(unittest.TestCase):
    def serve(self, directory, cors=False, before=None):
        server = Server(directory, cors, before)
        self.addCleanup(server.close)
        return server

    def open(self, url, config, ready="document.body && document.body.dataset.ready === '1'", hid=True):
        # Every state the element tells, in order.
        heard = "\nwindow.heard = []; document.addEventListener('state-changed', (e) => window.heard.push(e.detail));"
        return open_page(self, browser, url, config, hid, heard, ready)

    def reload(self, page):
        """Reloads and waits for the new document's page to start."""
        browser.events = [e for e in browser.events
                          if not (e.get("method") == "Page.loadEventFired" and e.get("sessionId") == page.session)]
        page.command("Page.reload")
        page.wait_event("Page.loadEventFired")
        page.wait_for("document.body && document.body.dataset.ready === '1'")

    def release_state(self, page):
        return page.wait_for("document.getElementById('release').dataset.state")

    def install_on_page(self, page):
        page.evaluate("document.getElementById('connect').click()", gesture=True)
        page.wait_for("!document.getElementById('download').disabled")
        page.evaluate("document.getElementById('download').click()", gesture=True)
        return page.wait_for(OUTCOME)

    def reload_and_install_offline(self, page, server):
        """With the network gone (the browser offline, the server closed), the
        page reloads from the worker's cache and installs the newest release."""
        page.command("Network.enable")
        page.command("Network.emulateNetworkConditions", offline=True, latency=0, downloadThroughput=-1,
                     uploadThroughput=-1)
        server.close()
        self.reload(page)
        self.assertEqual(self.release_state(page), "ready")
        self.assertIn("Download successful!", self.install_on_page(page))
        self.assert_reports(page, NEW_IMAGE)
        page.command("Network.emulateNetworkConditions", offline=False, latency=0, downloadThroughput=-1,
                     uploadThroughput=-1)

    def assert_reports(self, page, image):
        self.assertEqual([(r["id"], r["hex"]) for r in page.evaluate("fakeHid.reports")], expected_reports(image))

    def test_manifest_parameter_installs_the_newest_release_byte_exact(self):
        site = site_copy("param")
        publish(os.path.join(site, "releases"))
        server = self.serve(site)
        page = self.open(server.url + "index.html?manifest=releases/manifest.json", {"devices": [PRIMARY]})
        self.assertEqual(self.release_state(page), "ready")
        shown = page.evaluate("document.getElementById('release').innerText")
        for fact in ("KQ308", "1.1.0 (newest)", "2026-12-01", "Faster start.\nFixes the LED.", "matches the manifest"):
            self.assertIn(fact, shown)
        self.assertEqual(page.evaluate("[...document.getElementById('release-version').options].map((o) => o.text)"),
                         ["1.1.0 (2026-12-01), newest", "1.0.0 (2026-06-01)"])
        self.assertIn(hashlib.sha256(NEW_IMAGE).hexdigest(), page.evaluate("document.getElementById('file-info').innerText"))
        # Choosing a file from the computer stays possible.
        self.assertFalse(page.evaluate("document.getElementById('file').disabled"))
        self.assertIn("Download successful!", self.install_on_page(page))
        self.assert_reports(page, NEW_IMAGE)
        # The saved log's record names the release, as kq308's does.
        self.assertEqual(json.loads(page.evaluate("window.kq308Page.log()[0]"))["version"], "1.1.0")

    def test_an_older_release_chosen_arrives_byte_exact(self):
        site = site_copy("older")
        publish(site)  # manifest.json beside index.html: no parameter needed
        page = self.open(self.serve(site).url, {"devices": [PRIMARY]})
        self.assertEqual(self.release_state(page), "ready")
        page.evaluate("document.getElementById('release').dataset.state = '';"
                      "const s = document.getElementById('release-version'); s.value = '1';"
                      "s.dispatchEvent(new Event('change'))")
        self.assertEqual(self.release_state(page), "ready")
        self.assertIn("1.0.0 (an older release)", page.evaluate("document.getElementById('release-info').innerText"))
        self.assertIn("Download successful!", self.install_on_page(page))
        self.assert_reports(page, OLD_IMAGE)

    def test_a_tampered_image_is_refused_and_the_device_gets_nothing(self):
        site = site_copy("tampered")
        publish(site, tamper=True)
        page = self.open(self.serve(site).url, {"devices": [PRIMARY]})
        self.assertEqual(self.release_state(page), "refused")
        said = page.evaluate("document.getElementById('release-status').innerText")
        self.assertIn("fw-1.1.0.bin is not the image of release 1.1.0", said)
        self.assertIn("its SHA-256 is", said)
        self.assertIn("its image's checksum is", said)
        self.assertIn("Nothing was written", said)
        # A device is there and granted; Download stays off and nothing is sent.
        page.evaluate("document.getElementById('connect').click()", gesture=True)
        page.wait_for("document.getElementById('device-info').innerText")
        self.assertTrue(page.evaluate("document.getElementById('download').disabled"))
        page.evaluate("document.getElementById('download').click()", gesture=True)
        self.assertEqual(page.evaluate("fakeHid.reports"), [])

    def test_a_device_the_release_is_not_for_is_refused_before_download(self):
        site = site_copy("not-for")
        publish(site, newest_for=["1d79:0120", "7545:1369"])
        server = self.serve(site)
        said = ["(0e8f:310d) is not a device that release 1.1.0 is for (it is for 1d79:0120, 7545:1369)",
                "nothing was written"]
        with self.subTest("page"):
            page = self.open(server.url, {"devices": [PRIMARY]})
            self.assertEqual(self.release_state(page), "ready")
            page.evaluate("document.getElementById('connect').click()", gesture=True)
            shown = page.wait_for("document.querySelector('#device-info .error') && document.getElementById('device-info').innerText")
            for text in said:
                self.assertIn(text, shown)
            self.assertTrue(page.evaluate("document.getElementById('download').disabled"))
            # The module refuses it too, whatever the button says.
            told = page.evaluate("window.kq308Page.download().then(() => document.getElementById('outcome').innerText)")
            self.assertIn(said[0], told)
            self.assertEqual(page.evaluate("fakeHid.reports"), [])
            # The older release is for it: the device shown is held against that one, and Download is offered.
            page.evaluate("document.getElementById('release').dataset.state = '';"
                          "const s = document.getElementById('release-version'); s.value = '1';"
                          "s.dispatchEvent(new Event('change'))")
            self.assertEqual(self.release_state(page), "ready")
            page.wait_for("!document.getElementById('download').disabled")
            self.assertIsNone(page.evaluate("document.querySelector('#device-info .error')"))
        with self.subTest("element"):
            page = self.open(server.url + "embed-example.html", {"devices": [PRIMARY]},
                             ready=ELEMENT + " && " + ELEMENT + ".dataset.state === 'ready'")
            page.evaluate(ELEMENT + ".shadowRoot.querySelector('button').click()", gesture=True)
            page.wait_for(ELEMENT + ".dataset.state === 'failed'")
            last = page.evaluate("window.heard.at(-1)")
            self.assertEqual(last["error"], "device-not-in-release")
            for text in said:
                self.assertIn(text, last["message"])
            self.assertIn(said[0], page.evaluate(ELEMENT + ".shadowRoot.querySelector('.status').textContent"))
            self.assertEqual(page.evaluate("fakeHid.reports"), [])
            # Another device may be tried.
            self.assertFalse(page.evaluate(ELEMENT + ".shadowRoot.querySelector('button').disabled"))

    def test_a_manifest_on_another_origin(self):
        releases = os.path.join(work, "elsewhere")
        publish(releases)
        closed = self.serve(releases)
        open_ = self.serve(releases, cors=True)
        cases = [
            # The site's own policy does not name the other origin: the page says so and fetches nothing.
            (site_copy("policy"), closed, "failed", ["Content-Security-Policy", closed.origin]),
            # Named by the vendor, but its server does not allow reading (no CORS).
            (site_copy("no-cors", [closed.origin]), closed, "failed", ["another origin", closed.origin, "CORS"]),
            # Named and allowed: the release is shown with where it comes from.
            (site_copy("cors", [open_.origin]), open_, "ready", ["From", open_.origin, "1.1.0"]),
        ]
        for site, origin, state, says in cases:
            with self.subTest(os.path.basename(site)):
                page = self.open(self.serve(site).url + "index.html?manifest=" + origin.url + "manifest.json",
                                 {"devices": [PRIMARY]})
                self.assertEqual(self.release_state(page), state)
                shown = page.evaluate("document.getElementById('release').innerText")
                for text in says:
                    self.assertIn(text, shown)

    def test_the_element_on_a_vendor_page_of_another_origin_installs_and_tells_each_state(self):
        site = site_copy("cdn")
        publish(os.path.join(site, "releases"))
        cdn = self.serve(site, cors=True)
        vendor = os.path.join(work, "vendor")
        # The vendor's page under a policy like the site's, naming the site's origin.
        write(os.path.join(vendor, "index.html"), f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'self'; script-src 'self' {cdn.origin} 'wasm-unsafe-eval'; worker-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self' {cdn.origin}; object-src 'none'; base-uri 'none'; form-action 'none'">
<title>Vendor</title>
<script src="{cdn.url}kq308-install.js" defer></script>
</head><body><h1>Vendor</h1>
<kq308-install manifest="{cdn.url}releases/manifest.json"><span slot="no-webhid">Use another browser.</span></kq308-install>
</body></html>""")
        page = self.open(self.serve(vendor).url, {"devices": [PRIMARY]}, ready=ELEMENT + " && " + ELEMENT + ".dataset.state === 'ready'")
        button = ELEMENT + ".shadowRoot.querySelector('button')"
        self.assertEqual(page.evaluate(button + ".textContent"), "Install KQ308 1.1.0")
        clicked = page.evaluate(f"window.clickedAt = performance.now(); {button}.click(); window.clickedAt", gesture=True)
        page.wait_for(ELEMENT + ".dataset.state === 'done' || " + ELEMENT + ".dataset.state === 'failed'")
        self.assert_reports(page, NEW_IMAGE)
        heard = page.evaluate("window.heard")
        states = [h["state"] for h in heard]
        self.assertEqual([s for i, s in enumerate(states) if i == 0 or states[i - 1] != s],
                         ["loading", "ready", "connecting", "installing", "done"])
        percents = [h["percent"] for h in heard if h["state"] == "installing"]
        self.assertEqual(percents, sorted(percents))
        self.assertGreater(len(percents), 10)
        self.assertEqual((heard[-1]["percent"], heard[-1]["error"], heard[-1]["version"]), (100, None, "1.1.0"))
        first = page.evaluate("fakeHid.reports[0].t") - clicked
        print(f"\nclick on Install to the first report: {first:.0f} ms", file=sys.stderr)

    def test_the_element_without_webhid_shows_the_vendors_text(self):
        site = site_copy("nohid")
        publish(site)
        page = self.open(self.serve(site).url + "embed-example.html", {}, hid=False,
                         ready=ELEMENT + " && " + ELEMENT + ".dataset.state === 'unsupported'")
        self.assertEqual(page.evaluate("window.heard.at(-1).error"), "no-webhid")
        slot = page.evaluate(ELEMENT + ".shadowRoot.querySelector('slot').assignedNodes().map((n) => n.textContent).join('')")
        self.assertIn("Open this page in Chrome or Edge", slot)
        self.assertEqual(page.evaluate("document.getElementById('heard').value"), "unsupported (no-webhid)")

    def test_after_one_visit_the_page_reloads_and_installs_offline(self):
        site = site_copy("offline")
        publish(site)
        server = self.serve(site)
        page = self.open(server.url, {"devices": [PRIMARY]})
        self.assertEqual(self.release_state(page), "ready")
        page.wait_for("document.documentElement.dataset.offline === 'ready'")
        self.reload_and_install_offline(page, server)

    def test_an_image_still_loading_when_the_worker_takes_over_is_kept(self):
        # The order a slow machine gives: the page asks for the image, then the
        # worker installs and takes the page over, then the image arrives. The
        # server holds the worker until the image is asked for, and the image
        # until the worker controls the page.
        site = site_copy("late-image")
        publish(site)
        image_asked, image_go = threading.Event(), threading.Event()

        def before(path):
            if path.startswith("/sw.js"):
                image_asked.wait(60)
            elif path.startswith("/fw-1.1.0.bin"):
                image_asked.set()
                image_go.wait(60)

        server = self.serve(site, before=before)
        page = self.open(server.url, {"devices": [PRIMARY]})
        self.assertTrue(image_asked.wait(60), "the page did not ask for the image")
        page.wait_for("navigator.serviceWorker.controller !== null")
        image_go.set()
        self.assertEqual(self.release_state(page), "ready")
        page.wait_for("document.documentElement.dataset.offline === 'ready'")
        self.reload_and_install_offline(page, server)

    def test_a_new_site_version_replaces_the_cache(self):
        site = site_copy("versions")
        server = self.serve(site)
        page = self.open(server.url, {"devices": [PRIMARY]})
        page.wait_for("document.documentElement.dataset.offline === 'ready'")
        keys = "caches.keys().then((k) => k.filter((n) => n.startsWith('kq308-site-')))"
        first = page.evaluate(keys)
        self.assertEqual(len(first), 1)
        # The build makes a new version: a changed page and the worker stamped anew.
        index = os.path.join(site, "index.html")
        write(index, read(index, "r").replace("<title>", '<meta name="site-mark" content="2">\n<title>'))
        subprocess.run(["cmake", f"-DSITE={site}", f"-DTEMPLATE={os.path.join(ROOT, 'web', 'site', 'sw.js')}",
                        "-P", os.path.join(ROOT, "web", "StampSite.cmake")], check=True)
        page.evaluate("window.replaced = new Promise((resolve) => "
                      "navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true })); 0")
        page.evaluate("navigator.serviceWorker.getRegistration().then((r) => r.update())")
        # The new worker controls the page once active; its old cache is gone once it is activated.
        page.evaluate("window.replaced.then(() => { const w = navigator.serviceWorker.controller;"
                      " return w.state === 'activated' || new Promise((resolve) =>"
                      " w.addEventListener('statechange', () => w.state === 'activated' && resolve(true))); })")
        second = page.evaluate(keys)
        self.assertEqual(len(second), 1)
        self.assertNotEqual(second, first)
        cached = page.evaluate(f"caches.open({json.dumps(second[0])}).then((c) => c.match('index.html')).then((r) => r.text())")
        self.assertIn('name="site-mark"', cached)
        self.reload(page)
        self.assertEqual(page.evaluate("document.querySelector('meta[name=site-mark]').content"), "2")


if __name__ == "__main__":
    SITE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
