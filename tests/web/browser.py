"""Debian's chromium, headless, driven through chromedriver, on the page
served from a folder by a small HTTP server of the test's own."""

import base64
import functools
import http.server
import json
import os
import shutil
import socket
import struct
import tempfile
import threading
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

CHROMEDRIVER = "/usr/bin/chromedriver"


class _Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
        ".webmanifest": "application/manifest+json",
    }

    def log_message(self, format, *args):
        pass


class PageServer:
    """Serves a folder on 127.0.0.1 at a free port until stopped."""

    def __init__(self, folder):
        handler = functools.partial(_Handler, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.port = self.httpd.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}/"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class DevTools:
    """The browser's DevTools protocol over its own WebSocket (chromedriver
    reaches only the page's target; a worker's needs a session of its own):
    a client of just what that needs, text frames and one call at a time."""

    def __init__(self, address):
        with urllib.request.urlopen(f"http://{address}/json/version", timeout=30) as response:
            url = json.load(response)["webSocketDebuggerUrl"]
        host_port, _, path = url.removeprefix("ws://").partition("/")
        host, _, port = host_port.rpartition(":")
        self.socket = socket.create_connection((host, int(port)), timeout=60)
        key = base64.b64encode(os.urandom(16)).decode()
        self.socket.sendall((f"GET /{path} HTTP/1.1\r\nHost: {host_port}\r\nUpgrade: websocket\r\n"
                             f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
                            .encode())
        head = b""
        while not head.endswith(b"\r\n\r\n"):
            head += self._exactly(1)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise RuntimeError(f"DevTools refused the connection: {head.splitlines()[0]!r}")
        self.next_id = 1
        self.sessions = {}  # targetId -> sessionId

    def _exactly(self, count):
        data = b""
        while len(data) < count:
            part = self.socket.recv(count - len(data))
            if not part:
                raise RuntimeError("DevTools closed the connection")
            data += part
        return data

    def _send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        if len(data) < 126:
            head = struct.pack(">BB", 0x81, 0x80 | len(data))
        elif len(data) < 1 << 16:
            head = struct.pack(">BBH", 0x81, 0x80 | 126, len(data))
        else:
            head = struct.pack(">BBQ", 0x81, 0x80 | 127, len(data))
        self.socket.sendall(head + mask + bytes(byte ^ mask[index % 4] for index, byte in enumerate(data)))

    def _receive(self):
        message = b""
        while True:
            first, second = self._exactly(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._exactly(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._exactly(8))[0]
            payload = self._exactly(length)
            if first & 0x0F in (0x9, 0xA):  # ping, pong
                continue
            message += payload
            if first & 0x80:
                return json.loads(message)

    def call(self, method, params=None, session=None):
        """A command's result; events that come before it are dropped."""
        ident = self.next_id
        self.next_id += 1
        command = {"id": ident, "method": method, "params": params or {}}
        if session:
            command["sessionId"] = session
        self._send(json.dumps(command))
        while True:
            answer = self._receive()
            if answer.get("id") == ident:
                if "error" in answer:
                    raise RuntimeError(f"DevTools {method}: {answer['error'].get('message')}")
                return answer["result"]

    def targets(self, kind):
        return [target for target in self.call("Target.getTargets")["targetInfos"] if target["type"] == kind]

    def session(self, target_id):
        if target_id not in self.sessions:
            self.sessions[target_id] = self.call("Target.attachToTarget",
                                                 {"targetId": target_id, "flatten": True})["sessionId"]
        return self.sessions[target_id]

    def heap_bytes(self, target_id, collect=True):
        """The JavaScript heap a target uses; after a full collection, what
        it keeps."""
        session = self.session(target_id)
        if collect:
            self.call("HeapProfiler.collectGarbage", session=session)
        return self.call("Runtime.getHeapUsage", session=session)["usedSize"]

    def close(self):
        self.socket.close()


class Browser:
    """A headless chromium with a fresh profile of its own."""

    # Phones start sound only on a user activation (a lift, not a touch).
    PHONE_AUTOPLAY = "document-user-activation-required"

    def __init__(self, autoplay=True, mobile=None):
        self.profile = tempfile.mkdtemp(prefix="pixitone-chromium-")
        options = Options()
        options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
        for argument in ("--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                         "--disable-component-update", "--disable-sync", f"--user-data-dir={self.profile}",
                         "--window-size=1280,800"):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        if autoplay is True:
            options.add_argument("--autoplay-policy=no-user-gesture-required")
        elif autoplay:
            options.add_argument(f"--autoplay-policy={autoplay}")  # e.g. what phones do
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        self.driver.set_script_timeout(120)
        self._devtools = None
        if mobile:
            self.emulate(*mobile)  # (width, height[, device pixel ratio])

    def emulate(self, width, height, scale=3, touch=True):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": scale, "mobile": touch})
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": touch, "maxTouchPoints": 5})

    def open(self, url):
        self.driver.get(url)
        self.driver.execute_async_script("const done = arguments[0]; "
                                         "(function wait() { if (window.pixitone && window.pixitone.ready) "
                                         "window.pixitone.ready.then(() => done(true), (e) => done(String(e))); "
                                         "else setTimeout(wait, 10); })();")

    def run(self, script, *args):
        """Runs an async function body; its resolved value comes back."""
        wrapped = ("const done = arguments[arguments.length - 1]; const args = Array.from(arguments).slice(0, -1); "
                   f"(async () => {{ {script} }})().then((value) => done({{ value }}), "
                   "(error) => done({ error: String(error && error.stack || error) }));")
        result = self.driver.execute_async_script(wrapped, *args)
        if "error" in result:
            raise AssertionError(f"in the page: {result['error']}")
        return result.get("value")

    def console(self):
        return self.driver.get_log("browser")

    def devtools(self):
        if self._devtools is None:
            self._devtools = DevTools(self.driver.capabilities["goog:chromeOptions"]["debuggerAddress"])
        return self._devtools

    def heaps(self, collect=True):
        """{"page": bytes, "workers": [bytes, ...]}: the JavaScript heaps of
        the open page and of its dedicated workers (the machine's worker,
        and any that runs a script alone), after a full collection unless
        `collect` is false."""
        devtools = self.devtools()
        page = self.driver.current_window_handle
        workers = [target["targetId"] for target in devtools.targets("worker") if target.get("parentId") == page]
        return {"page": devtools.heap_bytes(page, collect),
                "workers": [devtools.heap_bytes(worker, collect) for worker in workers]}

    def quit(self):
        try:
            if self._devtools is not None:
                self._devtools.close()
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)
