"""The page and the <kq308-install> element in the user's language, in headless
Chromium against the stand-in WebHID device: a Japanese browser, German chosen
in the page's menu by keyboard (also during a transfer, and after a reload),
and the element worded by its lang while a vendor's slot text wins. The words
expected come from the catalogues (po/), the saved log stays English.
Usage: test_languages.py SITE_DIR [unittest options]; SITE_DIR is build-web/site."""

import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import OUTCOME, PRIMARY, ROOT, SAMPLES, Browser, Server, expected_reports, open_page, read, write  # noqa: E402

SITE = None
DEMO = os.path.join(SAMPLES, "demo.bin")


def catalogue(lang):
    """msgid -> msgstr (a plural entry: its first form) of po/<lang>.po."""
    text = subprocess.run(["msgcat", "--no-wrap", "--no-location", os.path.join(ROOT, "po", lang + ".po")],
                          check=True, capture_output=True, text=True).stdout
    entries = {}
    for block in text.split("\n\n"):
        msgid = re.search(r'^msgid (".*")$', block, re.M)
        msgstr = re.search(r'^msgstr(?:\[0\])? (".*")$', block, re.M)
        if msgid and msgstr and not re.search(r"^msgctxt", block, re.M):
            entries[json.loads(msgid.group(1))] = json.loads(msgstr.group(1))
    return entries


def fill(pattern, *args):
    for i, arg in enumerate(args, 1):
        pattern = pattern.replace(f"%{i}$s", str(arg))
    return pattern


JA = catalogue("ja")
DE = catalogue("de")
FR = catalogue("fr")

# The JS of the page asks the module's texts by id; these are the English behind a few.
CONNECT = "Connect device"
DOWNLOAD_ERROR = "Download error!"
DOWNLOAD_OK = "Download successful!"
DOWNLOADING = "Downloading…"
DATA_REPORT_FAILED = "writing data report %1$s of %2$s failed: %3$s"
TOO_LATE = "the device did not take the report within %1$s seconds"


class LanguageTest(unittest.TestCase):
    def page(self, browser, url, config, hid=True, extra="", ready=None):
        kwargs = {"ready": ready} if ready else {}
        return open_page(self, browser, url, config, hid, extra, **kwargs)

    def choose_file(self, page, path):
        root = page.command("DOM.getDocument")["root"]["nodeId"]
        node = page.command("DOM.querySelector", nodeId=root, selector="#file")["nodeId"]
        page.command("DOM.setFileInputFiles", nodeId=node, files=[os.path.abspath(path)])
        page.wait_for("document.querySelector('#file-info dl')")

    def download(self, page):
        page.wait_for("!document.getElementById('download').disabled")
        page.evaluate("document.getElementById('download').click()", gesture=True)
        return page.wait_for(OUTCOME)

    def key(self, page, key, code, keycode):
        for kind in ("keyDown", "keyUp"):
            page.command("Input.dispatchKeyEvent", type=kind, key=key, code=code, windowsVirtualKeyCode=keycode)

    def choose_german_by_keyboard(self, page):
        """Tab to the language menu (the page's first control) and step down to Deutsch."""
        page.command("Page.bringToFront")
        page.evaluate("document.activeElement && document.activeElement.blur()")
        self.key(page, "Tab", "Tab", 9)
        self.assertEqual(page.evaluate("[document.activeElement.id, document.activeElement.labels[0].textContent]"),
                         ["language", "Language"])
        for _ in range(7):
            if page.evaluate("document.getElementById('language').value") == "de":
                break
            self.key(page, "ArrowDown", "ArrowDown", 40)
        return page.wait_for("document.documentElement.lang === 'de'")

    def test_a_japanese_browser_gets_japanese_and_an_english_log(self):
        browser = Browser(flags=["--lang=ja", "--accept-lang=ja"])
        self.addCleanup(browser.close)
        server = Server(SITE)
        self.addCleanup(server.close)
        page = self.page(browser, server.url, {"devices": [PRIMARY], "granted": [0], "failAt": 300})
        self.assertEqual(page.evaluate("[document.documentElement.lang, document.getElementById('language').value]"),
                         ["ja", "ja"])
        self.assertEqual(page.evaluate("document.getElementById('connect').textContent"), JA[CONNECT])
        self.assertIn(JA["1. Firmware"], page.evaluate("document.body.innerText"))
        page.wait_for("document.querySelector('#device-info dl')")
        self.choose_file(page, DEMO)
        self.assertIn(JA["File"], page.evaluate("document.getElementById('file-info').innerText"))
        # A failure of the transfer, the engine's sentence worded in Japanese.
        outcome = self.download(page)
        self.assertIn(JA[DOWNLOAD_ERROR], outcome)
        self.assertIn(fill(JA[DATA_REPORT_FAILED], 299, 2048, ""), outcome)
        self.assertNotIn("writing data report", outcome)
        # Then a whole download, and the session log's records in English.
        page.evaluate("fakeHid.config.failAt = null; fakeHid.reports.length = 0;"
                      "document.getElementById('outcome').className = ''")
        self.assertIn(JA[DOWNLOAD_OK], self.download(page))
        self.assertEqual([(r["id"], r["hex"]) for r in page.evaluate("fakeHid.reports")],
                         expected_reports(read(DEMO, "rb")))
        records = [json.loads(line) for line in page.evaluate("window.kq308Page.log()")]
        self.assertEqual([r["ok"] for r in records], [False, True])
        self.assertTrue(records[0]["error"].startswith("writing data report 299 of 2048 failed: "), records[0])

    def test_german_chosen_by_keyboard_rewords_at_once_and_stays_after_a_reload(self):
        browser = Browser()
        self.addCleanup(browser.close)
        server = Server(SITE)
        self.addCleanup(server.close)
        # The 101st report never completes: the transfer waits in the module
        # (its 5 s deadline) while the language changes.
        page = self.page(browser, server.url, {"devices": [PRIMARY], "granted": [0], "hangAt": 100})
        self.assertEqual(page.evaluate("document.documentElement.lang"), "en")
        page.wait_for("document.querySelector('#device-info dl')")
        self.choose_file(page, DEMO)
        sha256 = hashlib.sha256(read(DEMO, "rb")).hexdigest()
        page.evaluate("document.getElementById('download').click()", gesture=True)
        page.wait_for("fakeHid.events.includes('hang')")
        self.assertEqual(page.evaluate("document.getElementById('outcome').innerText"), DOWNLOADING)
        progress = page.evaluate("document.getElementById('progress').value")
        self.assertGreater(progress, 0)

        self.choose_german_by_keyboard(page)
        # Every part at once, the transfer still under way and nothing lost.
        shown = page.evaluate("({outcome: document.getElementById('outcome').innerText,"
                              " connect: document.getElementById('connect').textContent,"
                              " file: document.getElementById('file-info').innerText,"
                              " device: document.getElementById('device-info').innerText,"
                              " progress: document.getElementById('progress').value,"
                              " busy: document.getElementById('download').disabled})")
        self.assertEqual(shown["outcome"], DE[DOWNLOADING])
        self.assertEqual(shown["connect"], DE[CONNECT])
        self.assertIn(DE["File"], shown["file"])
        self.assertIn(sha256, shown["file"])
        self.assertIn(DE["Device"], shown["device"])
        self.assertEqual((shown["progress"], shown["busy"]), (progress, True))
        # The module's failure, when the transfer ends, comes in German too.
        outcome = page.wait_for(OUTCOME)
        self.assertIn(DE[DOWNLOAD_ERROR], outcome)
        self.assertIn(fill(DE[DATA_REPORT_FAILED], 99, 2048, fill(DE[TOO_LATE], 5)), outcome)

        browser.events = [e for e in browser.events
                          if not (e.get("method") == "Page.loadEventFired" and e.get("sessionId") == page.session)]
        page.command("Page.reload")
        page.wait_event("Page.loadEventFired")
        page.wait_for("document.body && document.body.dataset.ready === '1'")
        self.assertEqual(page.evaluate("[document.documentElement.lang, document.getElementById('language').value,"
                                       " document.getElementById('connect').textContent]"), ["de", "de", DE[CONNECT]])

    def test_the_element_speaks_its_lang_and_the_vendors_slot_wins(self):
        work = tempfile.mkdtemp(prefix="kq308-web-languages-")
        self.addCleanup(shutil.rmtree, work, True)
        site = os.path.join(work, "site")
        shutil.copytree(SITE, site)
        image = read(DEMO, "rb")
        write(os.path.join(site, "fw.bin"), image)
        write(os.path.join(site, "manifest.json"), json.dumps({"name": "KQ308", "releases": [{
            "version": "2.0.0", "date": "2026-12-01", "notes": "Notes.", "devices": ["0e8f:310d"],
            "image": {"path": "fw.bin", "format": "bin", "size": len(image), "checksum": "%04X" % (sum(image) & 0xFFFF),
                      "sha256": hashlib.sha256(image).hexdigest()}}]}))
        # An English vendor page; the elements say German by their own lang.
        write(os.path.join(site, "vendor.html"), """<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; style-src 'self'; connect-src 'self'">
<title>Vendor</title><script src="kq308-install.js" defer></script></head><body>
<kq308-install id="plain" lang="de"></kq308-install>
<kq308-install id="slotted" lang="de"><span slot="no-webhid">Vendor's own words.</span></kq308-install>
</body></html>""")
        server = Server(site)
        self.addCleanup(server.close)
        browser = Browser()
        self.addCleanup(browser.close)
        heard = "\nwindow.heard = []; document.addEventListener('state-changed', (e) => window.heard.push(e.detail));"
        shadow = "document.getElementById('%s').shadowRoot.querySelector('%s')"

        page = self.page(browser, server.url + "vendor.html", {"devices": [PRIMARY]}, extra=heard,
                         ready="document.getElementById('plain') && document.getElementById('plain').dataset.state === 'ready'")
        self.assertEqual(page.evaluate(shadow % ("plain", "button") + ".textContent"),
                         fill(DE["Install %1$s %2$s"], "KQ308", "2.0.0"))
        self.assertEqual(page.evaluate(shadow % ("plain", ".meta") + ".textContent"),
                         fill(DE["Released %1$s"], "2026-12-01"))
        # A change of lang re-words the element.
        page.evaluate("document.getElementById('plain').lang = 'fr'")
        self.assertEqual(page.evaluate(shadow % ("plain", "button") + ".textContent"),
                         fill(FR["Install %1$s %2$s"], "KQ308", "2.0.0"))

        page = self.page(browser, server.url + "vendor.html", {}, hid=False, extra=heard,
                         ready="[...document.querySelectorAll('kq308-install')].filter((e) => e.dataset.state === 'unsupported')"
                               ".length === 2")
        default = "This browser cannot reach the device (no WebHID). Use Chrome, Edge or Opera on a computer."
        self.assertEqual(page.evaluate(shadow % ("plain", "slot") + ".textContent"), DE[default])
        self.assertEqual(page.evaluate(shadow % ("slotted", "slot") + ".assignedNodes().map((n) => n.textContent).join('')"),
                         "Vendor's own words.")
        # The events' details stay English: the code and the message.
        details = page.evaluate("window.heard.filter((d) => d.state === 'unsupported').map((d) => [d.error, d.message])")
        self.assertEqual(details, [["no-webhid", default], ["no-webhid", default]])


if __name__ == "__main__":
    SITE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
