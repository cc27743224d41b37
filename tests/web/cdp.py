"""Headless Chromium driven through the DevTools protocol, with the standard
library alone: a small WebSocket client, the browser's launch, and a static
server for the site on 127.0.0.1."""

import base64
import functools
import http.server
import json
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time
import urllib.parse

CHROMIUM_FLAGS = [
    "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-dev-shm-usage", "--remote-debugging-port=0",
    # A name for 127.0.0.1 that is not localhost: a plain-HTTP origin the browser does not trust.
    "--host-resolver-rules=MAP kq308.test 127.0.0.1", "about:blank",
]

# Only catches a hang; every wait ends on its event long before.
HANG_LIMIT = 120.0


class WebSocket:
    def __init__(self, url):
        parts = urllib.parse.urlparse(url)
        self.sock = socket.create_connection((parts.hostname, parts.port))
        key = base64.b64encode(os.urandom(16)).decode()
        request = (f"GET {parts.path} HTTP/1.1\r\nHost: {parts.hostname}:{parts.port}\r\n"
                   f"Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                   "Sec-WebSocket-Version: 13\r\n\r\n")
        self.sock.sendall(request.encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("the browser closed the DevTools connection")
            self.buffer += chunk
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise ConnectionError(head.decode(errors="replace"))

    def send(self, text):
        payload = text.encode()
        mask = os.urandom(4)
        header = bytearray([0x81])
        if len(payload) < 126:
            header.append(0x80 | len(payload))
        elif len(payload) < 65536:
            header.append(0x80 | 126)
            header += struct.pack(">H", len(payload))
        else:
            header.append(0x80 | 127)
            header += struct.pack(">Q", len(payload))
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(bytes(header) + mask + masked)

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise ConnectionError("the browser closed the DevTools connection")
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def receive(self, timeout):
        self.sock.settimeout(timeout)
        message = b""
        while True:
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(length)
            opcode = first & 0x0F
            if opcode == 0x8:
                raise ConnectionError("the browser closed the DevTools connection")
            if opcode in (0x9, 0xA):
                continue
            message += payload
            if first & 0x80:
                return message.decode()


class Browser:
    """One headless Chromium with a new, empty profile; one WebSocket to it,
    sessions for its pages."""

    def __init__(self, chromium="/usr/bin/chromium", flags=()):
        self.profile = tempfile.mkdtemp(prefix="kq308-chromium-")
        self.process = subprocess.Popen([chromium, f"--user-data-dir={self.profile}", *flags] + CHROMIUM_FLAGS,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + HANG_LIMIT
        while not self._port_written(port_file):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("Chromium did not start")
            time.sleep(0.05)
        with open(port_file) as f:
            port, path = f.read().split("\n")[:2]
        self.ws = WebSocket(f"ws://127.0.0.1:{port}{path}")
        self.next_id = 0
        self.events = []

    @staticmethod
    def _port_written(path):
        try:
            with open(path) as f:
                return len(f.read().split("\n")) >= 2
        except FileNotFoundError:
            return False

    def command(self, method, session=None, **params):
        self.next_id += 1
        ident = self.next_id
        message = {"id": ident, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self.ws.send(json.dumps(message))
        deadline = time.monotonic() + HANG_LIMIT
        while True:
            reply = json.loads(self.ws.receive(max(0.1, deadline - time.monotonic())))
            if reply.get("id") == ident:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})
            self.events.append(reply)

    def wait_event(self, method, session=None, predicate=lambda params: True, timeout=HANG_LIMIT):
        deadline = time.monotonic() + timeout
        while True:
            for i, event in enumerate(self.events):
                if event.get("method") == method and (session is None or event.get("sessionId") == session) \
                        and predicate(event.get("params", {})):
                    return self.events.pop(i)["params"]
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError(f"no {method} within {timeout} s")
            self.events.append(json.loads(self.ws.receive(remaining)))

    def new_page(self):
        target = self.command("Target.createTarget", url="about:blank")["targetId"]
        session = self.command("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        return Page(self, target, session)

    def close(self):
        try:
            self.command("Browser.close")
            self.ws.sock.close()
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


class Page:
    def __init__(self, browser, target, session):
        self.browser = browser
        self.target = target
        self.session = session
        for domain in ("Page", "Runtime", "DOM"):
            self.command(f"{domain}.enable")

    def command(self, method, **params):
        return self.browser.command(method, self.session, **params)

    def wait_event(self, method, predicate=lambda params: True, timeout=HANG_LIMIT):
        return self.browser.wait_event(method, self.session, predicate, timeout)

    def evaluate(self, expression, gesture=False):
        result = self.command("Runtime.evaluate", expression=expression, awaitPromise=True,
                              returnByValue=True, userGesture=gesture)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression, timeout=HANG_LIMIT):
        """Waits in the page until expression is truthy (a Promise that the page
        resolves on its own events, so nothing here polls on a timer)."""
        script = ("new Promise((resolve) => { const check = () => { const v = (%s);"
                  " if (v) { resolve(v); return true; } return false; };"
                  " if (check()) return;"
                  " const observer = new MutationObserver(() => { if (check()) observer.disconnect(); });"
                  " observer.observe(document, {subtree: true, childList: true, attributes: true,"
                  " characterData: true}); })") % expression
        self.browser.ws.sock.settimeout(timeout)
        return self.evaluate(script)

    def open(self, url, inject=None, ready="document.body && document.body.dataset.ready === '1'"):
        if inject:
            self.command("Page.addScriptToEvaluateOnNewDocument", source=inject)
        self.command("Page.navigate", url=url)
        self.wait_for(ready)

    def close(self):
        self.browser.command("Target.closeTarget", targetId=self.target)


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    cors = False
    before = None

    def do_GET(self):
        if self.before:
            self.before(self.path)
        super().do_GET()

    def end_headers(self):
        if self.cors:
            self.send_header("Access-Control-Allow-Origin", "*")
        super().end_headers()

    def log_message(self, *args):
        pass


class Server:
    """A folder from 127.0.0.1 on a free port (an origin of its own), as
    python3 -m http.server serves it; cors: other origins may read it;
    before(path): called before each GET is answered (it may hold it)."""

    def __init__(self, directory, cors=False, before=None):
        attributes = {"cors": cors, "before": staticmethod(before) if before else None}
        handler = functools.partial(type("Handler", (_QuietHandler,), attributes), directory=directory)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.origin = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        self.url = self.origin + "/"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


# What the web tests share: the samples, the stand-in device and what it must receive.
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SAMPLES = os.path.join(ROOT, "res", "samples")
PRIMARY = {"vendorId": 0x0E8F, "productId": 0x310D, "productName": "KQ308"}
OUTCOME = "document.querySelector('#outcome.ok, #outcome.failed') && document.getElementById('outcome').innerText"
PAGE_READY = "document.body && document.body.dataset.ready === '1'"


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)


def expected_reports(image):
    """What the device must receive: the command, then 2048 reports of 8 image
    bytes, each a report id 0 and 8 bytes (output report length 9)."""
    return [(0, b"DOWNLOAD".hex())] + [(0, image[8 * i:8 * i + 8].hex()) for i in range(2048)]


def stand_in_device(config=None, hid=True, extra=""):
    """The script each new document of a page runs first: the stand-in WebHID
    device (fake_hid.js, with config), or no WebHID at all; then extra. What the
    page's policy refuses is recorded in window.cspViolations."""
    fake = read(os.path.join(HERE, "fake_hid.js")).replace("/*CONFIG*/ {}", json.dumps(config or {}))
    if not hid:
        fake = "delete Navigator.prototype.hid;"
    fake += extra
    fake += ("\nwindow.cspViolations = [];"
             "document.addEventListener('securitypolicyviolation', (e) => window.cspViolations.push(e.violatedDirective + ' ' + e.blockedURI));")
    return fake


def open_page(test, browser, url, config=None, hid=True, extra="", ready=PAGE_READY):
    """A new page of browser at url with the stand-in device, closed after test;
    the test fails if the page's policy refused anything."""
    page = browser.new_page()
    test.addCleanup(page.close)
    page.open(url, stand_in_device(config, hid, extra), ready)
    test.addCleanup(lambda: test.assertEqual(page.evaluate("window.cspViolations"), []))
    return page
