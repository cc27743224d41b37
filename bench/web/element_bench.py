"""The <kq308-install> element: what it adds to a vendor's page (the files it
loads, raw and gzip-compressed as a web server sends them), and the time from
a click on Install to the first report the device receives, in headless
Chromium with the stand-in WebHID device (tests/web/fake_hid.js): the
vendor's page beside the site (same origin) and on an origin of its own
loading the element from the site (as from a CDN), median of several runs.
Usage: element_bench.py [SITE_DIR] [RUNS]   (default build-web/site, 7 runs)
"""

import gzip
import hashlib
import json
import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
from cdp import PRIMARY, SAMPLES, Browser, Server, read, stand_in_device, write  # noqa: E402

# What the element loads: its script, the shared script and the module; the
# pacer's worker only when the page is on the site's own origin.
LOADED = ["kq308-install.js", "kq308-shared.js", "kq308.js", "kq308.wasm"]
SAME_ORIGIN_ONLY = ["pacer.js"]
ELEMENT = "document.querySelector('kq308-install')"


def sizes(site):
    rows = []
    for name in LOADED + SAME_ORIGIN_ONLY:
        data = read(os.path.join(site, name), "rb")
        rows.append((name, len(data), len(gzip.compress(data, 6))))
    return rows


def release(folder):
    image = read(os.path.join(SAMPLES, "demo.bin"), "rb")
    write(os.path.join(folder, "fw.bin"), image)
    write(os.path.join(folder, "manifest.json"), json.dumps({"name": "KQ308", "releases": [{
        "version": "1.0.0", "date": "2026-12-01", "notes": "",
        "image": {"path": "fw.bin", "format": "bin", "size": len(image), "checksum": "%04X" % (sum(image) & 0xFFFF),
                  "sha256": hashlib.sha256(image).hexdigest()},
        "devices": ["0e8f:310d"]}]}))


def vendor_page(folder, site):
    write(os.path.join(folder, "index.html"), f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'self'; script-src 'self' {site.origin} 'wasm-unsafe-eval'; worker-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self' {site.origin}; object-src 'none'; base-uri 'none'; form-action 'none'">
<title>Vendor</title><script src="{site.url}kq308-install.js" defer></script>
</head><body><kq308-install manifest="{site.url}manifest.json"></kq308-install></body></html>""")


def click_to_first_report(browser, url):
    page = browser.new_page()
    try:
        page.open(url, stand_in_device({"devices": [PRIMARY]}),
                  ready=ELEMENT + " && " + ELEMENT + ".dataset.state === 'ready'")
        clicked = page.evaluate(f"window.clickedAt = performance.now(); "
                                f"{ELEMENT}.shadowRoot.querySelector('button').click(); window.clickedAt",
                                gesture=True)
        page.wait_for("fakeHid.reports.length > 0")
        return page.evaluate("fakeHid.reports[0].t") - clicked
    finally:
        page.close()


def main():
    site_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-web", "site"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    rows = sizes(site_dir)
    for name, raw, packed in rows:
        print(f"{name}: {raw} bytes, {packed} gzip")
    loaded = [r for r in rows if r[0] in LOADED]
    print(f"the element adds (cross-origin): {sum(r[1] for r in loaded)} bytes, {sum(r[2] for r in loaded)} gzip; "
          f"same origin also pacer.js")
    work = tempfile.mkdtemp(prefix="kq308-element-bench-")
    browser = Browser()
    servers = []
    try:
        site_copy = os.path.join(work, "site")
        shutil.copytree(site_dir, site_copy)
        release(site_copy)
        site = Server(site_copy, cors=True)
        servers.append(site)
        vendor_dir = os.path.join(work, "vendor")
        vendor_page(vendor_dir, site)
        vendor = Server(vendor_dir)
        servers.append(vendor)
        for name, url in (("same origin (embed-example.html)", site.url + "embed-example.html"),
                          ("vendor page on another origin", vendor.url)):
            times = [click_to_first_report(browser, url) for _ in range(runs)]
            print(f"click on Install to the first report, {name}: median {statistics.median(times):.0f} ms "
                  f"(min {min(times):.0f}, max {max(times):.0f}) over {runs} runs")
        print(f"load average: {os.getloadavg()[0]:.1f} on {os.cpu_count()} CPUs")
    finally:
        browser.close()
        for server in servers:
            server.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
