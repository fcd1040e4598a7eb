#!/usr/bin/env python3
"""The converted sample site, checked as a reader sees it.

Converts the two bundled sample issues with kleinweb into a temporary site (the assets beside them, issue
1997-01 with a small page limit so that its ads spread over several pages), then

  --links    checks every file: each HREF, SRC and BACKGROUND of every page names a file of the site, and
             each #anchor an anchor of that page (no browser needed);
  --browser  opens the site in headless Chromium, driven through chromedriver over the WebDriver protocol,
             served from a local HTTP server: the overview page, the issue link into the frameset, both
             frames with the issue's categories and ads, a category link of the index frame scrolling the
             contents frame to its heading, an ad link opening the page that holds the ad, umlauts, the
             listing and angle brackets as the reader sees them, and every image loaded; then the second
             issue's frameset opened from disk through file:// URLs.
             Exits with 77 (reported as skipped) when Chromium or chromedriver is not installed.

With --modern the same is done for the modern site, once as runs of single issues (kleinweb --modern) and
once as one archive run (kleinweb --all --modern), each building its search index:
--links also runs `tidy -e -q` on every page and checks the ways around (breadcrumbs, the previous and
next page at the top and bottom of every ad page, the previous and next issue of every issue page, each
ad's link to itself) and the sizes of all pages but the ad pages; --browser checks, at 390x844 and
1280x900, that no page scrolls sideways and no text is smaller than 16 px, and, light and dark, that
axe-core (injected into the overview, an issue page, a category's place, an ad and a hit list) finds no
violation; that the ad landed on is marked and printed alone, that a printed page shows no navigation and
splits no ad across sheets, that the favicon loads; it searches words of memo texts and titles (in other
case, without umlauts, cut short) and follows a hit to its ad. With --make-issue the generator's archive
of three issues, one of 20,000 ads, is checked the same way (its browser part on the large issue's
pages). Exits with 77 when tidy or the web tools of scripts/web are not installed either.

With --screenshot FILE, or the environment variable KLEINWEB_SCREENSHOT=FILE, the browser run also saves a
screenshot of the issue's frameset (the README's picture); with --modern, of an ad page at 390x844.
With --modern, --pictures DIR or KLEINWEB_MODERN_PICTURES=DIR saves screenshot-modern-phone-light.png,
-phone-dark, -desktop-light and -desktop-dark there (an ad page; an issue page).
KLEINWEB_PHONE_SCREENSHOT=FILE saves the classic frameset at 390x844 as well.

Only the standard library is used; nothing is downloaded.
"""

import argparse
import base64
import contextlib
import html.parser
import http.server
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

SKIP = 77
ISSUES = [("1997-01", "16"), ("1997-02", None)]  # table name, page limit in KB (None: the default)
FIRST_ISSUE_DIR = "1997_01"
SAMPLE_ADS = 42 + 27


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# ---------------------------------------------------------------------------------------------- the site

def run_program(command, cwd):
    run = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check(run.returncode == 0, "%s ended with %d: %s" % (" ".join(command), run.returncode,
                                                         run.stderr.decode("utf-8", "replace")))


def build_site(kleinweb, source_dir, site):
    for name in sorted(os.listdir(os.path.join(source_dir, "sample", "assets"))):
        shutil.copy(os.path.join(source_dir, "sample", "assets", name), site)
    archive = os.path.join(source_dir, "sample", "archive")
    for table, limit in ISSUES:
        command = [kleinweb, os.path.join(archive, "stamm"), os.path.join(archive, table)]
        if limit:
            command.append(limit)
        run_program(command, site)
    leftovers = [name for name in os.listdir(site) if name.upper().startswith("TEMP") and name.upper().endswith(".NDX")]
    check(not leftovers, "temporary index left behind: %s" % leftovers)


class LinkCollector(html.parser.HTMLParser):
    """Collects the link targets and anchor names of one page."""

    TARGET_ATTRIBUTES = {"href", "src", "background"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.targets = []
        self.anchors = set()

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if value is None:
                continue
            if name in self.TARGET_ATTRIBUTES:
                self.targets.append((tag, name, value))
            if tag == "a" and name == "name":
                self.anchors.add(value)


def parse_page(path):
    collector = LinkCollector()
    with open(path, encoding="iso-8859-1") as page:
        collector.feed(page.read())
    return collector


def check_links(site):
    pages = {}
    for folder, _, files in os.walk(site):
        for name in files:
            if name.endswith(".htm"):
                pages[os.path.normpath(os.path.join(folder, name))] = parse_page(os.path.join(folder, name))
    check(len(pages) > 8, "too few pages: %d" % len(pages))
    problems = []
    checked = 0
    for path, page in sorted(pages.items()):
        for tag, attribute, value in page.targets:
            target, _, fragment = value.partition("#")
            resolved = os.path.normpath(os.path.join(os.path.dirname(path), target)) if target else path
            where = "%s: <%s %s=%s>" % (os.path.relpath(path, site), tag, attribute, value)
            if not resolved.startswith(os.path.normpath(site) + os.sep):
                problems.append(where + " points outside the site")
            elif not os.path.isfile(resolved):
                problems.append(where + " names a missing file")
            elif fragment and fragment not in pages[resolved].anchors:
                problems.append(where + " names a missing anchor")
            checked += 1
    check(not problems, "broken links:\n  " + "\n  ".join(problems))
    print("links: %d pages, %d links and images, all in place" % (len(pages), checked))


# ---------------------------------------------------------------------------------------------- browser

def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class SiteServer:
    """Serves the site on 127.0.0.1 and remembers every request that found nothing."""

    def __init__(self, site):
        self.missing = []
        self.requests = []  # (path, status) of every request answered
        self.bytes_sent = 0  # the bodies of every file served
        server = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=site, **kwargs)

            def send_error(self, code, message=None, explain=None):
                if self.path != "/favicon.ico":  # asked for by the browser itself, not by a page
                    server.missing.append("%d %s" % (code, self.path))
                super().send_error(code, message, explain)

            def log_message(self, *args):
                pass

            def log_request(self, code="-", size="-"):
                server.requests.append((self.path, int(code) if str(code).isdigit() else code))

            def copyfile(self, source, outputfile):
                start = source.tell()
                super().copyfile(source, outputfile)
                server.bytes_sent += source.tell() - start

        Handler.extensions_map = dict(Handler.extensions_map, **{".htm": "text/html"})
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class WebDriver:
    """A minimal WebDriver client: the few commands this test needs."""

    ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

    def __init__(self, chromium, chromedriver, profile):
        self.port = free_port()
        self.log = open(os.path.join(profile, "chromedriver.log"), "w+")
        self.process = subprocess.Popen([chromedriver, "--port=%d" % self.port], stdout=self.log,
                                        stderr=subprocess.STDOUT)
        self.base = "http://127.0.0.1:%d" % self.port
        self.session = None
        self.timeout = 60  # seconds one command may take
        deadline = time.time() + 30
        while True:
            try:
                if (self._call("GET", "/status") or {}).get("ready"):
                    break
            except (urllib.error.URLError, ConnectionError):
                pass
            check(time.time() < deadline and self.process.poll() is None, "chromedriver did not start")
            time.sleep(0.1)
        arguments = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + os.path.join(profile, "chromium"), "--window-size=1200,800"]
        if os.geteuid() == 0:
            arguments.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
        capabilities = {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            "pageLoadStrategy": "normal",
            "goog:chromeOptions": {"binary": chromium, "args": arguments},
        }}}
        self.session = self._call("POST", "/session", capabilities)["sessionId"]

    def _call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=self.timeout) as response:
                return json.loads(response.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            raise Failure("WebDriver %s %s: %s" % (method, path, error.read().decode("utf-8", "replace")))

    def command(self, method, path, body=None):
        return self._call(method, "/session/%s%s" % (self.session, path), body)

    def go(self, url):
        self.command("POST", "/url", {"url": url})

    def script(self, source, *arguments):
        return self.command("POST", "/execute/sync", {"script": source, "args": list(arguments)})

    def script_async(self, source, *arguments):
        return self.command("POST", "/execute/async", {"script": source, "args": list(arguments)})

    def viewport(self, width, height):
        """Sizes the window so that the page's viewport is width x height CSS pixels."""
        self.command("POST", "/window/rect", {"width": width, "height": height})
        inner = self.script("return [window.innerWidth, window.innerHeight];")
        self.command("POST", "/window/rect", {"width": 2 * width - inner[0], "height": 2 * height - inner[1]})
        inner = self.script("return [window.innerWidth, window.innerHeight];")
        check(inner == [width, height], "viewport %s, asked for %dx%d" % (inner, width, height))

    def find(self, css):
        found = self.command("POST", "/elements", {"using": "css selector", "value": css})
        return [element[self.ELEMENT] for element in found]

    def click(self, element):
        self.command("POST", "/element/%s/click" % element, {})

    def attribute(self, element, name):
        return self.command("GET", "/element/%s/attribute/%s" % (element, name))

    def top(self):
        self.command("POST", "/frame", {"id": None})

    def frame(self, index):
        self.command("POST", "/frame", {"id": index})

    def screenshot(self, path):
        with open(path, "wb") as picture:
            picture.write(base64.b64decode(self.command("GET", "/screenshot")))

    def close(self):
        try:
            if self.session:
                self.command("DELETE", "")
        finally:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.log.close()

    def wait_for(self, source, what, timeout=20):
        """Runs the script until it returns a true value, which is returned."""
        deadline = time.time() + timeout
        while True:
            value = self.script(source)
            if value:
                return value
            check(time.time() < deadline, "timed out waiting for " + what)
            time.sleep(0.05)


READY = "document.readyState === 'complete' && document.body !== null"
TEXT = "return document.body.innerText;"
BROKEN_IMAGES = """
  return Array.from(document.images).filter(i => !i.complete || i.naturalWidth === 0).map(i => i.src);"""
HASH_AND_SCROLL = """
  const name = decodeURIComponent(location.hash.slice(1));
  const anchor = document.getElementsByName(name)[0];
  return anchor ? [location.pathname, name, anchor.getBoundingClientRect().top, window.scrollY] : null;"""


def check_page_text(text, where):
    # Umlauts read as ISO-8859-1 and shown as such: no replacement characters, no UTF-8 misreadings.
    for bad in ("\ufffd", "\u00c3", "\u00e2\u20ac"):
        check(bad not in text, "%s shows garbled characters (%r)" % (where, bad))


def check_images(driver, where):
    broken = driver.script(BROKEN_IMAGES)
    check(not broken, "%s: images that did not load: %s" % (where, broken))


def check_scrolled_to(driver, path_end, anchor, where):
    state = driver.wait_for("const s = (() => {%s})(); return s && s[1] === %s ? s : null;"
                            % (HASH_AND_SCROLL, json.dumps(anchor)), where + " at #" + anchor)
    path, _, top, scroll = state
    check(path.endswith(path_end), "%s: at %s, expected %s" % (where, path, path_end))
    check(scroll > 0, "%s: #%s did not scroll the page (scrollY %s)" % (where, anchor, scroll))
    check(-2 <= top <= 30, "%s: #%s stands at %s px, not at the top" % (where, anchor, top))


@contextlib.contextmanager
def browser_session(site, chromium, chromedriver):
    """The site served on 127.0.0.1 and a browser driven through chromedriver, both ended afterwards."""
    server = SiteServer(site)
    profile = tempfile.mkdtemp(prefix="kleinweb-chromium-")
    driver = None
    try:
        driver = WebDriver(chromium, chromedriver, profile)
        yield server, driver
    finally:
        if driver:
            driver.close()
        server.close()
        shutil.rmtree(profile, ignore_errors=True)


def browse(site, chromium, chromedriver, screenshot, phone_screenshot=None):
    with browser_session(site, chromium, chromedriver) as (server, driver):

        # The overview page lists both issues, oldest first, and links to the issue's frameset.
        driver.go(server.url + "bku.htm")
        driver.wait_for("return " + READY + ";", "bku.htm")
        check(driver.script("return document.title;") == "Bastel-Kurier Ausgaben\u00fcbersicht",
              "title of bku.htm: %r" % driver.script("return document.title;"))
        issues = driver.script("return Array.from(document.links).map(a => [a.textContent, a.getAttribute('href')]);")
        check(issues[:2] == [["01/1997", "1997_01/inhalt.htm"], ["02/1997", "1997_02/inhalt.htm"]],
              "issue links of bku.htm: %s" % issues)
        check_images(driver, "bku.htm")
        driver.click(driver.find("a[href='1997_01/inhalt.htm']")[0])

        # The frameset with its two frames.
        driver.wait_for("return location.pathname.endsWith('/1997_01/inhalt.htm') && " + READY + ";", "the frameset")
        check(driver.script("return document.title;") == "Bastel-Kurier 01/1997", "frameset title")
        check(driver.script("return window.frames.length;") == 2, "the frameset has not two frames")

        if screenshot:
            driver.wait_for("return Array.from(window.frames).every(f => f.location.pathname.endsWith('.htm')"
                            " && f.document.readyState === 'complete');", "both frames for the screenshot")
            driver.screenshot(screenshot)
            print("screenshot saved as %s" % screenshot)
        if phone_screenshot:
            driver.viewport(390, 844)
            driver.wait_for("return Array.from(window.frames).every(f => f.document.readyState === 'complete');",
                            "both frames for the phone's screenshot")
            driver.screenshot(phone_screenshot)
            print("screenshot on a phone saved as %s" % phone_screenshot)
            driver.command("POST", "/window/rect", {"width": 1200, "height": 800})

        # Contents frame: the issue's headings and every ad, each linked to its anchor on an ad page.
        driver.frame(0)
        driver.wait_for("return location.pathname.endsWith('/il.htm') && " + READY + ";", "the contents frame")
        contents = driver.script(TEXT)
        check_page_text(contents, "il.htm")
        for heading in ("01/1997", "Bauteile und Material", "Halbleiter und ICs", "R\u00f6hren und Zubeh\u00f6r",
                        "Me\u00dfger\u00e4te", "L\u00f6tkolben und Werkzeug", "Treffpunkt", "Leser fragen Leser",
                        "L\u00f6tkolben 30 W mit Ablage, neuwertig", "Warum l\u00e4uft mein 8051 nicht an?"):
            check(heading in contents, "contents frame lacks %r" % heading)
        entries = driver.script("""return Array.from(document.querySelectorAll("a[target='_top']"))
                                     .map(a => a.getAttribute('href')).filter(h => /^\\d+\\.htm#/.test(h));""")
        check(len(entries) == 42, "contents frame lists %d ads, the issue has 42" % len(entries))
        pages = sorted({entry.split(".")[0] for entry in entries}, key=int)
        check(len(pages) > 1, "the ads of 01/1997 should spread over several pages: %s" % pages)
        check_images(driver, "il.htm")

        # Index frame: every main category and category, linked into frame X.
        driver.top()
        driver.frame(1)
        driver.wait_for("return location.pathname.endsWith('/ir.htm') && " + READY + ";", "the index frame")
        index = driver.script(TEXT)
        check_page_text(index, "ir.htm")
        links = driver.script("return Array.from(document.links).map(a => [a.getAttribute('href'), a.target]);")
        check(len(links) == 5 + 12, "index frame has %d links, expected 5 main categories and 12 categories"
              % len(links))
        check(all(target == "X" and href.startswith("il.htm#") for href, target in links),
              "index links that do not point into frame X: %s" % links)
        check("Amateurfunk und Empf\u00e4nger" in index, "index frame lacks a category name")

        # A category link of the index frame scrolls the contents frame to the category's heading.
        driver.click(driver.find("a[href='il.htm#0202']")[0])
        driver.top()
        driver.frame(0)
        check_scrolled_to(driver, "/1997_01/il.htm", "0202", "contents frame after the category link")
        heading = driver.script("return document.getElementsByName('0202')[0].innerText;")
        check("L\u00f6tkolben und Werkzeug" in heading, "the anchor 0202 holds %r" % heading)

        # An ad link into a later page opens that page, at the ad's block, in place of the frameset.
        later = [e for e in entries if e.split(".")[0] == pages[1]]
        entry = later[len(later) // 2]
        page, anchor = entry.split("#")
        driver.click(driver.find("a[href='%s']" % entry)[0])
        driver.top()
        check_scrolled_to(driver, "/1997_01/" + page, anchor, "the ad link " + entry)
        check(driver.script("return window.frames.length;") == 0, "the ad page opened inside a frame")
        block = driver.script("return document.getElementsByName(%s)[0].innerText;" % json.dumps(anchor))
        check(anchor[:4] + "-" + anchor[4:7] in block, "the block at #%s shows %r" % (anchor, block[:200]))
        check_images(driver, page)

        # Ads as the reader sees them: umlauts in fields and memo texts, angle brackets, a listing.
        def open_ad(anchor):
            entry = next((e for e in entries if e.endswith("#" + anchor)), None)
            check(entry, "contents frame lacks the ad %s" % anchor)
            driver.go(server.url + "1997_01/" + entry)
            driver.wait_for("return " + READY + ";", entry)
            text = driver.script(TEXT)
            check_page_text(text, entry)
            check_images(driver, entry)
            return text

        expected = {
            "0202003B": ["L\u00f6tkolben 30 W mit Ablage, neuwertig", "Karl-Heinz Br\u00e4ndle",
                         "Uhlandstra\u00dfe 5", "1997-01 0202-003-Biete", "L\u00f6tkolben und Werkzeug",
                         "Nur zweimal benutzt."],
            "0302002F": ["der <Reset>-Pin liegt \u00fcber 10 kOhm an Masse", "Warum l\u00e4uft mein 8051 nicht an?", "Tobias R\u00f6\u00dfler"],
            "0302004A": ["In Richtung 5V -> 3,3V", "Pegelprofi"],
            "0501002I": ["Nach \u00a7 2 unserer Satzung f\u00f6rdern wir \u00abdie praktische Besch\u00e4ftigung"],
        }
        for anchor, texts in expected.items():
            text = open_ad(anchor)
            for piece in texts:
                check(piece in text, "the page of %s lacks %r" % (anchor, piece))
        open_ad("0302001I")
        listing = driver.script("return Array.from(document.querySelectorAll('pre')).map(p => p.innerText);")
        check(any("10 REM Lauflicht am Druckerport LPT1" in text and 'IF INKEY$ <> "" THEN END' in text
                  for text in listing), "the BASIC listing is not preformatted: %s" % listing)

        # The same site opened from disk, as the demo tells its user to: file:// URLs, frames included.
        driver.go("file://" + os.path.abspath(site) + "/bku.htm")
        driver.wait_for("return " + READY + ";", "bku.htm from disk")
        check_images(driver, "bku.htm from disk")
        driver.click(driver.find("a[href='1997_02/inhalt.htm']")[0])
        driver.wait_for("return location.pathname.endsWith('/1997_02/inhalt.htm') && window.frames.length === 2"
                        " && " + READY + ";", "the frameset of 02/1997 from disk")
        for number, name in ((0, "il.htm"), (1, "ir.htm")):
            driver.top()
            driver.frame(number)
            driver.wait_for("return location.pathname.endsWith('/%s') && %s;" % (name, READY), name + " from disk")
            check("Leser fragen Leser" in driver.script(TEXT), "%s of 02/1997 from disk lacks its categories" % name)
            check_images(driver, name + " of 02/1997 from disk")
        driver.top()

        check(not server.missing, "requests that found nothing: %s" % server.missing)
        print("browser: overview, frameset, both frames, category and ad links, umlauts and images in place")


# ---------------------------------------------------------------------------------------------- modern site

MODERN_VIEWPORTS = [(390, 844), (1280, 900)]
# Queries, the ad of 01/1997 each must find, and a word of that ad: a memo word in other case, a title
# word without its umlaut and cut short, two words of a memo text and a category.
SEARCHES = [("lauflicht", "0302-001", "Lauflicht"), ("LOTKOLB", "0202-003", "L\u00f6tkolben"),
            ("druckerport werkzeug", None, None), ("satzung flohm", "0501-002", "Satzung")]


def web_tool(source_dir, *path):
    return os.path.join(source_dir, "scripts", "web", "node_modules", *path)


def build_modern_site(kleinweb, source_dir, site, archive_run):
    """The sample issues converted by one run each, or by one archive run (--all), then indexed."""
    archive = os.path.join(source_dir, "sample", "archive")
    if archive_run:
        commands = [[kleinweb, "--quiet", "--all", "--modern", os.path.join(archive, "stamm"), archive, ISSUES[0][1]]]
    else:
        commands = [[kleinweb, "--modern", os.path.join(archive, "stamm"), os.path.join(archive, table)] +
                    ([limit] if limit else []) for table, limit in ISSUES]
    for command in commands:
        run_program(command, site)
    check(not [n for n in os.listdir(site) if n.endswith(".htm")], "the modern run wrote classic pages")
    check_search_index(site)


def check_search_index(site):
    """The index the runs built: every ad of the sample in it, once, and suche/ holding the head and the
    folders of the segments it names, each with its meta file, and nothing else."""
    search = os.path.join(site, "suche")
    with open(os.path.join(search, "index.json"), encoding="utf-8") as head_file:
        head = json.load(head_file)
    live = [issue for segment in head["segments"] for number, issue in enumerate(segment["issues"])
            if number not in segment["gone"]]
    ads = sum(sum(issue["types"].values()) for issue in live)
    check(ads == SAMPLE_ADS, "the search index holds %d ads, not %d" % (ads, SAMPLE_ADS))
    check(sorted(issue["dir"] for issue in live) == sorted(FIRST_ISSUE_DIR[:-1] + str(n) for n in (1, 2)),
          "the search index holds the issues %s" % sorted(issue["dir"] for issue in live))
    folders = [segment["dir"] for segment in head["segments"]]
    check(sorted(os.listdir(search)) == sorted(["index.json"] + folders),
          "suche/ holds more than the head and the segments it names: %s" % sorted(os.listdir(search)))
    for folder in folders:
        check(os.path.isfile(os.path.join(search, folder, "meta.json")), "the segment %s lacks its meta.json" % folder)


class ModernCollector(html.parser.HTMLParser):
    """Collects the link targets and ids of one modern page."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.targets = []
        self.anchors = set()
        self.lang = None
        self.charset = False

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        for name in ("href", "src"):
            if attributes.get(name):
                self.targets.append((tag, name, attributes[name]))
        if attributes.get("id"):
            self.anchors.add(attributes["id"])
        if tag == "html":
            self.lang = attributes.get("lang")
        if tag == "meta" and (attributes.get("charset") or "").lower() == "utf-8":
            self.charset = True


def check_modern_files(site):
    pages = {}
    for folder, _, files in os.walk(site):
        for name in files:
            if name.endswith(".html"):
                path = os.path.normpath(os.path.join(folder, name))
                collector = ModernCollector()
                with open(path, encoding="utf-8") as page:  # fails on bytes that are not UTF-8
                    collector.feed(page.read())
                pages[path] = collector
    check(len(pages) >= 6, "too few modern pages: %d" % len(pages))
    problems = []
    for path, page in sorted(pages.items()):
        where = os.path.relpath(path, site)
        if page.lang != "de" or not page.charset:
            problems.append("%s: lang %r, meta charset utf-8 %s" % (where, page.lang, page.charset))
        for tag, attribute, value in page.targets:
            target, _, fragment = value.partition("#")
            resolved = os.path.normpath(os.path.join(os.path.dirname(path), target)) if target else path
            link = "%s: <%s %s=%s>" % (where, tag, attribute, value)
            if not resolved.startswith(os.path.normpath(site) + os.sep):
                problems.append(link + " points outside the site")
            elif not os.path.isfile(resolved):
                problems.append(link + " names a missing file")
            elif fragment and fragment not in pages[resolved].anchors:
                problems.append(link + " names a missing anchor")
        tidy = subprocess.run(["tidy", "-e", "-q", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        errors = [line for line in tidy.stdout.decode("utf-8", "replace").splitlines() if "Error:" in line]
        if tidy.returncode >= 2 or errors:
            problems.append("%s: tidy reports errors:\n    %s" % (where, "\n    ".join(errors)))
    check(not problems, "modern pages:\n  " + "\n  ".join(problems))
    print("modern links: %d pages, every link and anchor in place, tidy reports no errors" % len(pages))


KB = 1024
# Pages other than ad pages stay below these sizes: an issue page, the overview.
PAGE_LIMIT_SMALL_ISSUE = 300 * KB  # issues of up to 5,000 ads
PAGE_LIMIT = 1024 * KB
AD_PAGE = re.compile(r"^[0-9]+\.html$")


def read_text(path):
    with open(path, encoding="utf-8") as page:
        return page.read()


def issue_dirs(site):
    """The issue directories the overview lists, in its order, and whether that is newest year first."""
    overview = read_text(os.path.join(site, "index.html"))
    years = re.findall(r'<h2 class="jahrgang">([^<]*)</h2>', overview)
    dirs = re.findall(r'<li><a href="([^"/]+)/index.html">', overview)
    check(years == sorted(years, reverse=True) and len(set(years)) == len(years),
          "the overview's years are not newest first, each once: %s" % years)
    return dirs


def ads_of_issues(site):
    """The count of ads of each issue, as the overview gives it."""
    overview = read_text(os.path.join(site, "index.html"))
    return {d: int(n) for d, n in re.findall(r'<li><a href="([^"/]+)/index.html">[^<]* <span class="zahl">([0-9]+) ', overview)}


def check_modern_ways(site):
    """The ways around the modern site, page by page: the breadcrumb, the previous and next page at the
    top and at the bottom of every ad page, the previous and next issue of every issue page in the
    overview's order, every ad's link to itself; and every page but the ad pages below its size."""
    problems = []
    listed = issue_dirs(site)
    ads = ads_of_issues(site)
    check(sorted(ads) == sorted(listed), "the overview gives counts of %s, lists %s" % (sorted(ads), listed))
    chronological = sorted(listed)
    on_disk = sorted(d for d in os.listdir(site) if os.path.isfile(os.path.join(site, d, "index.html")))
    check(chronological == on_disk, "the overview lists %s, the site holds %s" % (listed, on_disk))
    overview_size = os.path.getsize(os.path.join(site, "index.html"))
    if overview_size > PAGE_LIMIT_SMALL_ISSUE:
        problems.append("index.html: %d KB" % (overview_size // KB))
    for number, directory in enumerate(chronological):
        folder = os.path.join(site, directory)
        issue_page = read_text(os.path.join(folder, "index.html"))
        where = directory + "/index.html"
        limit = PAGE_LIMIT_SMALL_ISSUE if ads[directory] <= 5000 else PAGE_LIMIT
        if len(issue_page.encode("utf-8")) > limit:
            problems.append("%s: %d KB, more than %d KB" % (where, len(issue_page.encode("utf-8")) // KB, limit // KB))
        for rel, other in (("prev", number - 1), ("next", number + 1)):
            link = 'rel="%s" href="../%s/index.html"' % (rel, chronological[other]) if 0 <= other < len(chronological) else None
            found = re.findall(r'rel="%s" href="[^"]*"' % rel, issue_page)
            if (link is None and found) or (link is not None and found != [link]):
                problems.append("%s: the %s issue link is %s, not %s" % (where, rel, found, link))
        if '<li><a href="../index.html">' not in issue_page:
            problems.append(where + ": no breadcrumb to the overview")
        pages = sorted((name for name in os.listdir(folder) if AD_PAGE.match(name)), key=lambda n: int(n.split(".")[0]))
        check(pages == ["%d.html" % n for n in range(1, len(pages) + 1)], "%s: ad pages %s" % (directory, pages))
        for name in pages:
            page_number = int(name.split(".")[0])
            page = read_text(os.path.join(folder, name))
            where = "%s/%s" % (directory, name)
            for rel, other in (("prev", page_number - 1), ("next", page_number + 1)):
                expected = 2 if 1 <= other <= len(pages) else 0
                if page.count('rel="%s" href="%d.html"' % (rel, other)) != expected or page.count('rel="%s"' % rel) != expected:
                    problems.append("%s: not %d links rel=%s to %d.html" % (where, expected, rel, other))
            if page.count('<a href="index.html">') < 3 or '<li><a href="../index.html">' not in page:
                problems.append(where + ": no links to the issue page at top and bottom, or no breadcrumb")
            anchors = re.findall(r'<h3 id="([^"]+)">', page)
            selfless = [a for a in anchors if '<a href="#%s">' % a not in page]
            if not anchors or selfless:
                problems.append("%s: ads without a link to themselves: %s" % (where, selfless[:3] or "no ads"))
    check(not problems, "ways around the modern site:\n  " + "\n  ".join(problems[:20]))
    print("modern ways: %d issues, breadcrumbs, pages and issues linked both ways, every ad linked to itself, "
          "sizes kept" % len(listed))


# The widest element of the page beyond the viewport, and every text in a font below 16 px.
LAYOUT = """
  const wide = document.documentElement.scrollWidth - document.documentElement.clientWidth;
  const small = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const element = node.parentElement;
    if (!node.textContent.trim() || !element.getClientRects().length) continue;
    const size = parseFloat(getComputedStyle(element).fontSize);
    if (size < 16) small.push(element.tagName + " " + size + "px: " + node.textContent.trim().slice(0, 40));
  }
  return [wide, small.slice(0, 5)];"""

# Every rule axe-core runs by default, and the size of touch targets (24 by 24 px or spaced as far).
AXE = """
  const done = arguments[arguments.length - 1];
  axe.run(document, {resultTypes: ["violations"], rules: {"target-size": {enabled: true}}})
    .then(result => done(result.violations
      .map(v => v.id + " (" + v.impact + "): " + v.nodes.slice(0, 3).map(n => n.target.join(" ")).join(", "))))
    .catch(error => done(["axe failed: " + error]));"""


def open_modern(driver, url, what):
    driver.go(url)
    driver.wait_for("return " + READY + ";", what)
    check_page_text(driver.script(TEXT), what)
    check_images(driver, what)


def emulate(driver, media="", dark=False):
    """The page as printed (media "print") or on a screen, in the dark or the light colour scheme."""
    driver.command("POST", "/goog/cdp/execute", {"cmd": "Emulation.setEmulatedMedia", "params": {
        "media": media, "features": [{"name": "prefers-color-scheme", "value": "dark" if dark else "light"}]}})


def run_search(driver, query):
    driver.wait_for("return !document.querySelector('form.suche').hidden;", "the search form")
    driver.script("document.getElementById('suchwort').value = arguments[0];", query)
    driver.click(driver.find("form.suche button")[0])
    driver.wait_for("const out = document.getElementById('treffer'); return out.dataset.dauer && "
                    "!out.getAttribute('aria-busy') && out.querySelector('a');", "the hits for %r" % query)


def check_views(driver, server, axe, kinds):
    """Each kind of page (what, address, a query to search for or None) at both sizes, light and dark:
    nothing wider than the screen, no text below 16 px, no violation axe-core finds."""
    for width, height in MODERN_VIEWPORTS:
        driver.viewport(width, height)
        for dark in (False, True):
            emulate(driver, dark=dark)
            scheme = "dark" if dark else "light"
            check(driver.script("return matchMedia('(prefers-color-scheme: dark)').matches;") == dark,
                  "the %s scheme is not in force" % scheme)
            for what, page, query in kinds:
                where = "%s (%s) at %dx%d, %s" % (what, page, width, height, scheme)
                open_modern(driver, server.url + page, where)
                if query:
                    run_search(driver, query)
                wide, small = driver.script(LAYOUT)
                check(wide <= 0, "%s scrolls sideways by %d px" % (where, wide))
                check(not small, "%s has text below 16 px: %s" % (where, small))
                if not driver.script("return typeof axe !== 'undefined';"):
                    driver.script(axe)
                violations = driver.script_async(AXE)
                check(not violations, "axe-core in %s: %s" % (where, violations))
    emulate(driver)


# The articles of the page as shown: whether each is displayed and its outline, and the marked heading's
# background against that of the others.
ARTICLES = """
  return Array.from(document.querySelectorAll('article')).map(a => [a.querySelector('h3').id,
      getComputedStyle(a).display !== 'none', getComputedStyle(a).outlineStyle,
      getComputedStyle(a.querySelector('h3')).backgroundColor]);"""


def check_target_ad(driver, server, page, anchor):
    """Landing on an ad marks it, leaves a way back to the header, and printing then shows that ad alone;
    the page printed without a target shows every ad and no navigation."""
    open_modern(driver, server.url + page + "#" + anchor, "the ad %s" % anchor)
    shown = driver.script(ARTICLES)
    check(len(shown) > 1, "%s holds only %d ad; the check needs others beside it" % (page, len(shown)))
    marked = [a for a in shown if a[2] != "none"]
    check([a[0] for a in marked] == [anchor], "%s#%s marks the ads %s" % (page, anchor, [a[0] for a in marked]))
    check(len({a[3] for a in shown if a[0] == anchor} | {a[3] for a in shown if a[0] != anchor}) == 2,
          "the heading of %s is not set off from the others: %s" % (anchor, shown))
    check(driver.script("return !!document.getElementById('kopf') && "
                        "!!document.getElementById(arguments[0]).closest('article').querySelector(\"a[href='#kopf']\");",
                        anchor), "the ad %s has no way back to the header" % anchor)
    emulate(driver, "print")
    printed = [a[0] for a in driver.script(ARTICLES) if a[1]]
    navigation = driver.script("return Array.from(document.querySelectorAll('.pfad, .blaettern, .fuss, .verweise'))"
                               ".filter(e => getComputedStyle(e).display !== 'none').length;")
    emulate(driver)
    check(printed == [anchor], "printed from its link, %s shows the ads %s" % (page, printed))
    check(navigation == 0, "printed, %s shows %d navigation parts" % (page, navigation))
    open_modern(driver, server.url + page, "the page %s to print" % page)
    emulate(driver, "print")
    printed = driver.script(ARTICLES)
    split = driver.script("return Array.from(document.querySelectorAll('article'))"
                          ".filter(e => getComputedStyle(e).breakInside !== 'avoid').length;")
    emulate(driver)
    check(all(a[1] for a in printed) and split == 0,
          "printed without a target, %s hides ads or lets %d split" % (page, split))


def check_favicon(server):
    asked = [(path, status) for path, status in server.requests if "favicon" in path]
    check((asked[:1] == [("/favicon.svg", 200)]
           and all(path == "/favicon.svg" and status in (200, 304) for path, status in asked)),
          "the favicon's requests: %s" % sorted(set(asked)))


def save_pictures(driver, server, folder, ad):
    """The pictures of the modern site: an ad page from its top on a phone, and an issue page on a
    desktop, each light and dark."""
    for name, page, (width, height) in (("phone", ad, MODERN_VIEWPORTS[0]),
                                        ("desktop", FIRST_ISSUE_DIR + "/index.html", MODERN_VIEWPORTS[1])):
        driver.viewport(width, height)
        for dark in (False, True):
            emulate(driver, dark=dark)
            open_modern(driver, server.url + page, "the picture's page")
            path = os.path.join(folder, "screenshot-modern-%s-%s.png" % (name, "dark" if dark else "light"))
            driver.screenshot(path)
            print("screenshot saved as %s" % path)
    emulate(driver)


def browse_modern(site, source_dir, chromium, chromedriver, screenshot, pictures=None):
    with open(web_tool(source_dir, "axe-core", "axe.min.js"), encoding="utf-8") as script:
        axe = script.read()
    with browser_session(site, chromium, chromedriver) as (server, driver):
        others = sorted(os.path.relpath(os.path.join(folder, name), site)
                        for folder, _, files in os.walk(site)
                        for name in files if name.endswith(".html"))
        listing_page = next(page for page in others if page.startswith(FIRST_ISSUE_DIR) and
                       "0302-001" in read_text(os.path.join(site, page)) and not page.endswith("index.html"))

        # Every page at both sizes: nothing wider than the screen, no text below 16 px.
        for width, height in MODERN_VIEWPORTS:
            driver.viewport(width, height)
            for page in others:
                where = "%s at %dx%d" % (page, width, height)
                open_modern(driver, server.url + page, where)
                wide, small = driver.script(LAYOUT)
                check(wide <= 0, "%s scrolls sideways by %d px" % (where, wide))
                check(not small, "%s has text below 16 px: %s" % (where, small))
            if screenshot and width == 390:
                open_modern(driver, server.url + FIRST_ISSUE_DIR + "/1.html", "the screenshot's page")
                driver.screenshot(screenshot)
                print("screenshot saved as %s" % screenshot)
        if pictures:
            save_pictures(driver, server, pictures, listing_page)

        # The overview, an issue page, a category's place on an ad page, an ad and a hit list, light and dark.
        check_views(driver, server, axe, [
            ("the overview", "index.html", None),
            ("an issue page", FIRST_ISSUE_DIR + "/index.html", None),
            ("a category page", listing_page + "#r0302", None),
            ("an ad page", listing_page + "#0302-001", None),
            ("a hit list", "index.html", "lauflicht"),
        ])
        check_target_ad(driver, server, listing_page, "0302-001")

        # The overview lists both issues under their year, each with its count of ads.
        open_modern(driver, server.url + "index.html", "the overview")
        issues = driver.script("return Array.from(document.querySelectorAll('.ausgaben a'))"
                               ".map(a => [a.textContent, a.getAttribute('href')]);")
        check(issues == [["01/1997 42 Anzeigen", "1997_01/index.html"], ["02/1997 27 Anzeigen", "1997_02/index.html"]],
              "issue links of the overview: %s" % issues)
        years = driver.script("return Array.from(document.querySelectorAll('h2.jahrgang')).map(h => h.textContent);")
        check(years == ["1997"], "year headings of the overview: %s" % years)

        # Searches from the overview: each finds its ad (or, words of different ads, none); the first
        # hit followed lands on its ad.
        for number, (query, anchor, word) in enumerate(SEARCHES):
            open_modern(driver, server.url + "index.html", "the overview")
            driver.wait_for("return !document.querySelector('form.suche').hidden;", "the search form")
            driver.script("document.getElementById('suchwort').value = arguments[0];", query)
            driver.click(driver.find("form.suche button")[0])
            heading, hits = driver.wait_for(
                "const out = document.getElementById('treffer'); return out.dataset.dauer ? "
                "[out.querySelector('h2').textContent, Array.from(out.querySelectorAll('a')).map(a => a.href)]"
                " : null;", "the hits for %r" % query)
            if anchor is None:
                check(not hits and heading.startswith("Keine Anzeige"),
                      "the search for %r, words of different ads, shows %r: %s" % (query, heading, hits))
                continue
            wanted = [hit for hit in hits if hit.endswith("/" + FIRST_ISSUE_DIR + "/" + hit.split("/")[-1])
                      and hit.endswith("#" + anchor)]
            check(wanted, "the search for %r does not find the ad %s: %s" % (query, anchor, hits))
            if number > 0:
                continue
            driver.click(driver.find("#treffer a[href='%s']" % wanted[0])[0])
            path, top, text = driver.wait_for(
                "const e = document.getElementById(%s); return location.hash === '#%s' && e && %s ? "
                "[location.pathname, e.getBoundingClientRect().top, e.closest('article').innerText] : null;"
                % (json.dumps(anchor), anchor, READY), "the hit's ad")
            check(path.startswith("/" + FIRST_ISSUE_DIR + "/"), "the hit opened %s" % path)
            check(-2 <= top <= 30, "the hit's ad stands at %s px, not at the top" % top)
            check(word in text, "the ad the hit lands on lacks %r: %r" % (word, text[:200]))

        # Umlauts in fields and memo texts, angle brackets, and the listing kept in <pre>.
        open_modern(driver, server.url + listing_page + "#0302-001", "the ad with the listing")
        listing = driver.script("return Array.from(document.querySelectorAll('article pre')).map(p => p.innerText);")
        check(any("10 REM Lauflicht am Druckerport LPT1" in text and 'IF INKEY$ <> "" THEN END' in text
                  for text in listing), "the BASIC listing is not preformatted: %s" % listing)

        # From disk the pages work; the search says why it cannot run there.
        open_modern(driver, "file://" + os.path.abspath(site) + "/index.html", "the overview from disk")
        driver.script("document.getElementById('suchwort').value = 'test';")
        driver.click(driver.find("form.suche button")[0])
        said = driver.wait_for("return document.getElementById('treffer').innerText;", "the search's answer from disk")
        check("Webserver" in said, "the search from disk says %r" % said)

        check(not server.missing, "requests that found nothing: %s" % server.missing)
        check_favicon(server)
        print("modern browser: both sizes, light and dark, text size, axe-core, the target ad marked and printed "
              "alone, searches and a hit, listing, favicon, from disk: all in place")


# A generated archive: one large issue and two of 5,000 ads, over two years (table name, ads).
GENERATED_ISSUES = [("1997-01", 20000), ("1997-02", 5000), ("1998-01", 5000)]
GENERATED_LARGE_DIR = "1997_01"


def build_generated_site(kleinweb, make_issue, site):
    """The generated issues converted by one archive run of the modern site."""
    archive = os.path.join(site, "..", "generated-archive")
    os.makedirs(archive)
    for name, ads in GENERATED_ISSUES:
        run_program([make_issue, "--ads", str(ads), "--seed", "11", "--name", name, archive], site)
    run_program([kleinweb, "--quiet", "--jobs", "2", "--all", "--modern", os.path.join(archive, "stamm"), archive],
                site)
    counts = ads_of_issues(site)
    expected = {name.replace("-", "_"): ads for name, ads in GENERATED_ISSUES}
    check(counts == expected, "the overview counts %s, the archive holds %s" % (counts, expected))


def browse_generated(site, source_dir, chromium, chromedriver):
    """The large issue's pages of each kind at both sizes, light and dark; its target ad marked."""
    with open(web_tool(source_dir, "axe-core", "axe.min.js"), encoding="utf-8") as script:
        axe = script.read()
    issue_page = read_text(os.path.join(site, GENERATED_LARGE_DIR, "index.html"))
    category = re.findall(r'<a href="([0-9]+\.html)#(r[^"]+)">', issue_page)[-1]
    page = os.path.join(site, GENERATED_LARGE_DIR, category[0])
    anchors = re.findall(r'<h3 id="([^"]+)">', read_text(page))
    ad = anchors[len(anchors) // 2]
    with browser_session(site, chromium, chromedriver) as (server, driver):
        where = GENERATED_LARGE_DIR + "/" + category[0]
        check_views(driver, server, axe, [
            ("the overview", "index.html", None),
            ("the large issue's page", GENERATED_LARGE_DIR + "/index.html", None),
            ("a category page", where + "#" + category[1], None),
            ("an ad page", where + "#" + ad, None),
        ])
        check_target_ad(driver, server, where, ad)
        check(not server.missing, "requests that found nothing: %s" % server.missing)
        check_favicon(server)
    print("generated archive in the browser: each kind of page at both sizes, light and dark, the target ad")


def find_browser():
    chromium = next((shutil.which(name) for name in ("chromium", "chromium-browser") if shutil.which(name)), None)
    chromedriver = shutil.which("chromedriver")
    return chromium, chromedriver


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--kleinweb", required=True, help="the kleinweb program")
    parser.add_argument("--source-dir", required=True, help="the project's source directory")
    parser.add_argument("--links", action="store_true", help="check the files and their links")
    parser.add_argument("--browser", action="store_true", help="check the site in headless Chromium")
    parser.add_argument("--modern", action="store_true", help="the modern site instead of the classic one")
    parser.add_argument("--screenshot", default=os.environ.get("KLEINWEB_SCREENSHOT") or None,
                        help="save a screenshot of the frameset (of an ad page on a phone, --modern) here")
    parser.add_argument("--keep", help="build the site in this folder and keep it")
    parser.add_argument("--make-issue", help="the issue generator: with --modern, check a generated archive too")
    parser.add_argument("--pictures", default=os.environ.get("KLEINWEB_MODERN_PICTURES") or None,
                        help="with --modern --browser, save the modern site's four pictures into this folder")
    options = parser.parse_args()
    source_dir = os.path.abspath(options.source_dir)
    pictures = os.path.abspath(options.pictures) if options.pictures else None

    if options.browser:
        chromium, chromedriver = find_browser()
        if not chromium or not chromedriver:
            print("SKIP: needs chromium and chromedriver (Debian: apt-get install chromium chromium-driver)")
            return SKIP
    if options.modern:
        if not os.path.exists(web_tool(source_dir, "axe-core", "axe.min.js")) or not shutil.which("tidy"):
            print("SKIP: needs tidy and the web tools (bash scripts/install-deps.sh test)")
            return SKIP
    site = options.keep or tempfile.mkdtemp(prefix="kleinweb-site-")
    if options.keep:
        shutil.rmtree(site, ignore_errors=True)
        os.makedirs(site)
    try:
        screenshot = os.path.abspath(options.screenshot) if options.screenshot else None
        if options.modern:
            # The same checks for the site of single runs and for that of an archive run.
            for archive_run in (False, True):
                modern_site = os.path.join(site, "archive" if archive_run else "issues")
                os.makedirs(modern_site)
                build_modern_site(os.path.abspath(options.kleinweb), source_dir, modern_site, archive_run)
                if options.links:
                    check_modern_files(modern_site)
                    check_modern_ways(modern_site)
                if options.browser:
                    browse_modern(modern_site, source_dir, chromium, chromedriver,
                                  screenshot if not archive_run else None,
                                  pictures if not archive_run else None)
            if options.make_issue:
                generated_site = os.path.join(site, "generated")
                os.makedirs(generated_site)
                build_generated_site(os.path.abspath(options.kleinweb), os.path.abspath(options.make_issue),
                                     generated_site)
                if options.links:
                    check_modern_files(generated_site)
                    check_modern_ways(generated_site)
                if options.browser:
                    browse_generated(generated_site, source_dir, chromium, chromedriver)
        else:
            build_site(os.path.abspath(options.kleinweb), source_dir, site)
            if options.links:
                check_links(site)
            if options.browser:
                phone = os.environ.get("KLEINWEB_PHONE_SCREENSHOT")
                browse(site, chromium, chromedriver, screenshot, os.path.abspath(phone) if phone else None)
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        if not options.keep:
            shutil.rmtree(site, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
