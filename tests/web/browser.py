"""Debian's chromium, headless, driven through chromedriver, on the page
served from a folder by a small HTTP server of the test's own."""

import functools
import http.server
import os
import shutil
import tempfile
import threading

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

    def quit(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)
