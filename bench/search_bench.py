#!/usr/bin/env python3
"""The modern site's search over large archives, measured in headless Chromium.

    search_bench.py [--make BUILD_DIR WORK_DIR] [--runs N] [--incremental] [SITE ...]

--make builds the two sites of the measure into WORK_DIR (kept there; built again only when missing),
with the programs of BUILD_DIR (a Release build): 24 issues of 5,000 ads (1998-01 to 1999-12, one archive
run kleinweb --all --modern) and one issue of 100,000 ads (kleinweb --modern), both made by
kleinweb_make_issue. Further SITEs are converted modern sites, their search index built.

Each site is served from 127.0.0.1. Per query of the set below, each run opens the overview page afresh
with the browser's cache emptied, submits the query and waits for the hits. Printed per query: the hits
(the count the page shows), the rank among the shown hits of the ad that should come first (worked out
here from the ad pages by the ranking rules, independently of the index), the bytes of the index files
the page loaded for it (head, word parts, inner files, files of scores, hit data: bodies as served,
without server compression), and the median times from submitting to the first hits shown and to all hits of the page
shown (the script's own measures, data-erste and data-dauer of #treffer) on loopback and throttled
to 10 Mbit/s with 40 ms latency (Chromium's network emulation through the DevTools protocol). The query
is typed as a reader types it: a click into the field (which starts loading the index's head), the
keys, Enter.

--sweep N also estimates, for every three- and four-letter beginning of the indexed words (the first
three or four letters of a word, and any four letters inside it, which a query word of four letters
finds too), the bytes of the index files a query of it loads for the words it matches (word parts,
inner files, files of scores, as the search script chooses them), then measures the N largest of
these in the browser as above, once each on loopback, with the two largest together as a query of two
words, and prints each: the bytes the query loaded in all (head and hit data included) and the time
to its first hits.

--incremental (with --make) also converts the 24-issue site once with a 25th issue added and once with
one issue converted again with other ads, each on a copy, and prints how many of the index's files and
bytes were rewritten or added.

Only the standard library is used; nothing is downloaded.
"""

import argparse
import bisect
import hashlib
import json
import html
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import unicodedata
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "browser"))
import site_test  # noqa: E402  (the WebDriver client and the local server)

# The queries: what each tries, and the query typed.
QUERIES = [
    ("title word", "Oszilloskop"),
    ("title word, umlaut", "L\u00f6tstation"),
    ("the same, oe", "loetstation"),
    ("title word, \u00df", "Me\u00dfsender"),
    ("the same, ss", "messsender"),
    ("memo word", "originalverpackt"),
    ("memo word, umlaut", "funktionsf\u00e4hig"),
    ("category word", "Amateurfunk"),
    ("compound part", "kondensator"),
    ("plural", "Oszilloskope"),
    ("singular of a plural", "Schrittmotor"),
    ("typo", "Oszilloskob"),
    ("ad number", "0101-005"),
    ("two words", "Weltempf\u00e4nger Versand"),
    ("two title words", "Netzteil Labor"),
    ("not there", "Quarzuhr"),
]

THROTTLED = {"offline": False, "latency": 40, "downloadThroughput": 10 * 1000 * 1000 / 8,
             "uploadThroughput": 10 * 1000 * 1000 / 8}
LOOPBACK = {"offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1}

RESULT = """
  const out = document.getElementById('treffer');
  if (!out || !out.dataset.dauer || out.getAttribute('aria-busy')) return null;
  const heading = out.querySelector('h2');
  return [[Number(out.dataset.erste), Number(out.dataset.dauer)], heading ? heading.textContent : out.innerText,
          Array.from(out.querySelectorAll('ol > li h3 a')).map(a => a.href),
          Array.from(out.querySelectorAll('.vorschlag a')).map(a => a.textContent)];"""


# ------------------------------------------------------------------------------------------- the sites

def run(command, cwd):
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit("%s ended with %d: %s" % (" ".join(command), done.returncode, done.stderr.decode("utf-8", "replace")))


ISSUE_NAMES = ["%d-%02d" % (year, month) for year in (1998, 1999) for month in range(1, 13)]


def make_sites(build, work):
    make_issue = os.path.join(build, "tools", "kleinweb_make_issue")
    kleinweb = os.path.join(build, "kleinweb")
    archive24 = os.path.join(work, "in24")
    site24 = os.path.join(work, "site24")
    if not os.path.isdir(site24):
        os.makedirs(archive24, exist_ok=True)
        for seed, name in enumerate(ISSUE_NAMES + ["2000-01"], 1):
            if not os.path.exists(os.path.join(archive24, name + ".DBF")):
                run([make_issue, "--ads", "5000", "--seed", str(seed), "--name", name, archive24], work)
        # The 25th issue lies beside the archive, not in it, so that --all converts the 24.
        extra = os.path.join(work, "in25")
        os.makedirs(extra, exist_ok=True)
        for ending in (".DBF", ".DBT"):
            source = os.path.join(archive24, "2000-01" + ending)
            if os.path.exists(source):
                shutil.move(source, os.path.join(extra, "2000-01" + ending))
        # The same issue with other ads, to be converted again.
        run([make_issue, "--ads", "5000", "--seed", "1006", "--name", "1998-06", os.path.join(work, "in-redo")], work)
        os.makedirs(site24 + ".tmp", exist_ok=True)
        run([kleinweb, "--quiet", "--all", "--modern", os.path.join(archive24, "stamm"), archive24], site24 + ".tmp")
        os.rename(site24 + ".tmp", site24)
    archive100k = os.path.join(work, "in100k")
    site100k = os.path.join(work, "site100k")
    if not os.path.isdir(site100k):
        run([make_issue, "--ads", "100000", "--seed", "100", "--name", "1997-01", archive100k], work)
        os.makedirs(site100k + ".tmp", exist_ok=True)
        run([kleinweb, "--quiet", "--modern", os.path.join(archive100k, "stamm"),
             os.path.join(archive100k, "1997-01")], site100k + ".tmp")
        os.rename(site100k + ".tmp", site100k)
    return [("24 issues of 5,000 ads", site24), ("1 issue of 100,000 ads", site100k)]


# ------------------------------------------------------------------------------- the expected first ad

ARTICLE = re.compile(r'<article[^>]*>\s*<h[23] id="([^"]+)">(.*?)</h[23]>\s*<p class="art">.*?alt="([^"]*)".*?<br>'
                     r'\s*(.*?)</p>(.*?)</article>', re.S)
TYPES = ["Antwort", "Frage", "Information", "Biete", "Suche"]
MEMO = re.compile(r'<div class="memo">(.*)</div>', re.S)
TAG = re.compile(r"<[^>]+>")


def text_of(markup):
    return html.unescape(TAG.sub(" ", markup))


def read_ads(site):
    """Every ad of the site: (issue directory, anchor, and per field (title, category line, memo text)
    the set of its words' keys), in the order ties are broken in: newest issue first, in each issue by
    type (Antwort, Frage, Information, Biete, Suche, none), of one type in the order of the pages."""
    ads = []
    issues = sorted((name for name in os.listdir(site) if os.path.isfile(os.path.join(site, name, "1.html"))),
                    reverse=True)
    for issue in issues:
        pages = sorted((n for n in os.listdir(os.path.join(site, issue)) if re.fullmatch(r"\d+\.html", n)),
                       key=lambda n: int(n.split(".")[0]))
        found_here = []
        for page in pages:
            with open(os.path.join(site, issue, page), encoding="utf-8") as f:
                for found in ARTICLE.finditer(f.read()):
                    anchor, title, kind, line, rest = found.groups()
                    memo = MEMO.search(rest)
                    texts = [text_of(title), text_of(line) + " " + anchor, text_of(memo.group(1)) if memo else ""]
                    found_here.append((TYPES.index(kind) if kind in TYPES else len(TYPES), len(found_here),
                                       (issue, anchor, [frozenset(key_of(w) for w in WORD.findall(t)) for t in texts])))
        ads += [ad for _, _, ad in sorted(found_here)]
    return ads


def key_of(word):
    """The key of a word as the index folds it: lower case, marks dropped, "ß" as "ss", then "ae" "oe"
    "ue" as "a" "o" "u"."""
    text = word.lower().replace("\u00df", "ss")
    text = "".join(c for c in unicodedata.normalize("NFD", text) if not unicodedata.combining(c))
    return re.sub("ae|oe|ue", lambda m: m.group(0)[0], text)


ENDINGS = ["nen", "en", "er", "e", "n", "s"]


def stem(key):
    for ending in ENDINGS:
        if len(key) - len(ending) >= 4 and key.endswith(ending):
            return key[:-len(ending)]
    return key


WORD = re.compile(r"[^\W_]+")


def match_kind(t, q):
    """How the key t of a text word matches the key q of a query word: 2 whole (or its plural or
    singular), 1 at its beginning, 0 inside it (query words of four characters or more), -1 not."""
    if t == q or stem(t) == stem(q):
        return 2
    if t.startswith(q):
        return 1
    if len(q) >= 4 and t.find(q, 1) > 0:
        return 0
    return -1


FIELDS = (2, 1, 0)  # title, category line, memo text


def expected_first(ads, query):
    """The index of the ad that ranks first by the rules: the ads holding every query word, by the sum
    over the words of the best 3 * field + kind (field: title 2, category 1, memo text 0; kind: whole
    2, beginning 1, inside 0); ties to the first in the order of read_ads."""
    words = [key_of(w) for w in WORD.findall(query)]
    vocabulary = set()
    for _, _, fields in ads:
        for field in fields:
            vocabulary |= field
    # Per query word, the keys of the texts by the kind of their match, best kind first.
    by_kind = [[{t for t in vocabulary if match_kind(t, q) == kind} for kind in (2, 1, 0)] for q in words]
    best, best_total = None, -1
    for number, (_, _, fields) in enumerate(ads):
        total = 0
        for kinds in by_kind:
            score = -1
            for field_weight, field in zip(FIELDS, fields):
                for kind, matching in zip((2, 1, 0), kinds):
                    if not field.isdisjoint(matching):
                        score = max(score, 3 * field_weight + kind)
                        break
            if score < 0:
                break
            total += score
        else:
            if total > best_total:
                best, best_total = number, total
    return best


# ----------------------------------------------------------------------------------------- the browser

def cdp(driver, command, params=None):
    return driver.command("POST", "/goog/cdp/execute", {"cmd": command, "params": params or {}})


# The bytes of the index files the page loaded (bodies as served, so without server compression).
INDEX_BYTES = """return performance.getEntriesByType('resource').filter(e => new URL(e.name).pathname.startsWith('/suche/'))
                 .reduce((sum, e) => sum + e.decodedBodySize, 0);"""


def one_run(server, driver, query):
    """Opens the overview with the cache emptied, types the query into the field as a reader does
    (a click into it, the keys, Enter) and waits for the hits."""
    cdp(driver, "Network.clearBrowserCache")
    driver.go(server.url + "index.html")
    driver.wait_for("return " + site_test.READY + " && !document.querySelector('form.suche').hidden;", "the overview")
    driver.script("performance.setResourceTimingBufferSize(10000);")
    field = driver.find("#suchwort")[0]
    driver.click(field)
    driver.command("POST", "/element/%s/value" % field, {"text": query + "\ue007"})
    took, heading, hits, suggestion = driver.wait_for("return (() => {%s})();" % RESULT, "hits of " + query, 300)
    return took, heading, hits, suggestion, driver.script(INDEX_BYTES)


def place_of(href):
    parts = urllib.parse.urlsplit(href)
    return urllib.parse.unquote(parts.path.split("/")[-2]), urllib.parse.unquote(parts.fragment)


def measure_site(title, site, runs, chromium, chromedriver):
    print("\n%s (%s): reading the ads for the expected first hits" % (title, site), flush=True)
    ads = read_ads(site)
    server = site_test.SiteServer(site)
    profile = tempfile.mkdtemp(prefix="kleinweb-bench-")
    driver = site_test.WebDriver(chromium, chromedriver, profile)
    rows = []
    try:
        driver.timeout = 600
        cdp(driver, "Network.enable")
        for what, query in QUERIES:
            expected = expected_first(ads, query)
            figures = {}
            for name, conditions in (("loopback", LOOPBACK), ("throttled", THROTTLED)):
                cdp(driver, "Network.emulateNetworkConditions", conditions)
                figures[name] = [one_run(server, driver, query) for _ in range(runs)]
            took, heading, hits, suggestion, loaded = figures["loopback"][0]
            places = [place_of(h) for h in hits]
            if expected is None:
                rank = "-"
            else:
                wanted = tuple(ads[expected][:2])
                rank = str(places.index(wanted) + 1) if wanted in places else ">%d" % len(places)
            count = heading.split(" f\u00fcr ")[0]
            rows.append((what, query, count, rank, suggestion, max(f[4] for f in figures["loopback"]),
                         [statistics.median(f[0][k] for f in figures[name]) for name in ("loopback", "throttled")
                          for k in (0, 1)],
                         tuple(ads[expected][:2]) if expected is not None else None))
    finally:
        driver.close()
        server.close()
        shutil.rmtree(profile, ignore_errors=True)
    print("%-22s %-22s %-16s %4s %6s %15s %15s  %s" % ("query", "", "hits", "rank", "KB", "loopback ms",
                                                       "10 Mbit/s ms", "expected first / suggestion"))
    print("%-22s %-22s %-16s %4s %6s %15s %15s" % ("", "", "", "", "", "first / all", "first / all"))
    for what, query, count, rank, suggestion, loaded, times, expected in rows:
        note = "%s#%s" % expected if expected else ("Meinten Sie: " + ", ".join(suggestion) if suggestion else "")
        print("%-22s %-22s %-16s %4s %6.1f %7.0f / %5.0f %7.0f / %5.0f  %s"
              % (what, query, count[:16], rank, loaded / 1024, times[0], times[1], times[2], times[3], note))
    medians = [statistics.median(r[6][k] for r in rows) for k in range(4)]
    print("medians over the queries, first hits / all shown: %.0f / %.0f ms on loopback, %.0f / %.0f ms "
          "throttled; largest query %.1f KB; expected ad first for %d of %d queries that have one"
          % tuple(medians + [max(r[5] for r in rows) / 1024, sum(1 for r in rows if r[3] == "1"),
                             sum(1 for r in rows if r[7] is not None)]))


# ----------------------------------------------------------------------------------- the beginnings

class IndexWords:
    """The word side of a segment of a site's index, to work out which files a query word loads."""

    def __init__(self, search, entry):
        self.folder = os.path.join(search, entry["dir"])
        with open(os.path.join(self.folder, "meta.json"), encoding="utf-8") as f:
            meta = json.load(f)
        self.parts = meta["parts"]
        self.inner = set(meta["inner"])
        self.beginnings = set(entry.get("beginnings", []))
        self.keys, self.key_parts = [], []
        self.sizes = {}
        for n in range(len(self.parts)):
            name = "w%d.json" % n
            with open(os.path.join(self.folder, name), encoding="utf-8") as f:
                for word in json.load(f):
                    self.keys.append(word[0])
                    self.key_parts.append(n)
            self.sizes[name] = os.path.getsize(os.path.join(self.folder, name))

    def size(self, name):
        if name not in self.sizes:
            self.sizes[name] = os.path.getsize(os.path.join(self.folder, name))
        return self.sizes[name]

    def part_of(self, key):
        return max(bisect.bisect_right(self.parts, key) - 1, 0)

    def files_of(self, word):
        """The files the search script loads for the query word `word` (a key) in this segment."""
        if word in self.beginnings:
            return {"b%s.json" % word.encode("utf-8").hex()}
        if len(word) < 3:
            return {"w%d.json" % self.part_of(word)}
        prefix = stem(word)
        first = self.part_of(prefix)
        files = {"w%d.json" % first}
        for n in range(first + 1, len(self.parts)):
            if not self.parts[n].startswith(prefix):
                break
            files.add("w%d.json" % n)
        piece = word[:2]
        if len(word) >= 4 and piece in self.inner:
            name = "i%s.json" % piece.encode("utf-8").hex()
            files.add(name)
            with open(os.path.join(self.folder, name), encoding="utf-8") as f:
                for key in json.load(f):
                    if key.find(word, 1) > 0:
                        files.add("w%d.json" % self.part_of(key))
        return files

    def bytes_of(self, word):
        return sum(self.size(name) for name in self.files_of(word))


def worst_beginnings(site, count):
    """The `count` beginnings whose words cost the most bytes, as (bytes, beginning), largest first."""
    search = os.path.join(site, "suche")
    with open(os.path.join(search, "index.json"), encoding="utf-8") as f:
        head = json.load(f)
    segments = [IndexWords(search, entry) for entry in head["segments"]]
    beginnings = set()
    for segment in segments:
        for key in segment.keys:
            if len(key) >= 3:
                beginnings.add(key[:3])
            beginnings.update(key[at:at + 4] for at in range(len(key) - 3))
    costs = sorted(((sum(s.bytes_of(b) for s in segments), b) for b in beginnings), reverse=True)
    return costs[:count], len(beginnings)


def measure_sweep(title, site, count, chromium, chromedriver):
    worst, tried = worst_beginnings(site, count)
    print("\n%s: the %d of %d beginnings whose words load the most bytes" % (title, len(worst), tried), flush=True)
    server = site_test.SiteServer(site)
    profile = tempfile.mkdtemp(prefix="kleinweb-bench-")
    driver = site_test.WebDriver(chromium, chromedriver, profile)
    queries = [(b, cost) for cost, b in worst]
    if len(worst) >= 2:
        queries.append((worst[0][1] + " " + worst[1][1], worst[0][0] + worst[1][0]))
    try:
        driver.timeout = 600
        cdp(driver, "Network.enable")
        cdp(driver, "Network.emulateNetworkConditions", LOOPBACK)
        print("%-12s %10s %10s %8s %12s" % ("query", "words KB", "loaded KB", "first ms", "hits"))
        largest = 0
        for query, cost in queries:
            took, heading, _, _, loaded = one_run(server, driver, query)
            largest = max(largest, loaded)
            print("%-12s %10.1f %10.1f %8.0f %12s" % (query, cost / 1024, loaded / 1024, took[0],
                                                      heading.split(" f\u00fcr ")[0][:12]), flush=True)
        print("largest: %.1f KB" % (largest / 1024))
    finally:
        driver.close()
        server.close()
        shutil.rmtree(profile, ignore_errors=True)


# ------------------------------------------------------------------------------------ incremental

def index_files(site):
    files = {}
    search = os.path.join(site, "suche")
    for folder, _, names in os.walk(search):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, search)] = hashlib.sha256(f.read()).hexdigest(), os.path.getsize(path)
    return files


def changed_share(before, after):
    changed = [name for name, (digest, _) in after.items() if before.get(name, (None,))[0] != digest]
    changed_bytes = sum(after[name][1] for name in changed)
    total = sum(size for _, size in after.values())
    return len(changed), len(after), changed_bytes, total


def measure_incremental(build, work):
    kleinweb = os.path.join(build, "kleinweb")
    site24 = os.path.join(work, "site24")
    before = index_files(site24)
    stamm = os.path.join(work, "in24", "stamm")
    for what, table in (("a 25th issue added", os.path.join(work, "in25", "2000-01")),
                        ("1998-06 converted again", os.path.join(work, "in-redo", "1998-06"))):
        copy = tempfile.mkdtemp(prefix="kleinweb-incremental-", dir=work)
        shutil.rmtree(copy)
        shutil.copytree(site24, copy, symlinks=True)
        try:
            run([kleinweb, "--quiet", "--modern", stamm, table], copy)
            files, all_files, changed, total = changed_share(before, index_files(copy))
            print("%-26s %d of %d index files rewritten or added, %.1f KB of %.1f KB (%.1f %%)"
                  % (what + ":", files, all_files, changed / 1024, total / 1024, 100.0 * changed / max(total, 1)))
        finally:
            shutil.rmtree(copy, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("sites", nargs="*", help="converted modern sites")
    parser.add_argument("--make", nargs=2, metavar=("BUILD_DIR", "WORK_DIR"), help="build the two sites")
    parser.add_argument("--runs", type=int, default=3, help="runs per query and network (3)")
    parser.add_argument("--incremental", action="store_true", help="measure a 25th issue and one converted again")
    parser.add_argument("--sweep", type=int, default=0, metavar="N",
                        help="measure the N beginnings whose words load the most bytes")
    parser.add_argument("--no-queries", action="store_true", help="leave out the set of queries")
    options = parser.parse_args()
    sites = []
    if options.make:
        sites += make_sites(os.path.abspath(options.make[0]), os.path.abspath(options.make[1]))
    sites += [(site, site) for site in options.sites]
    if not sites:
        parser.print_help()
        return 2
    chromium, chromedriver = site_test.find_browser()
    if not chromium or not chromedriver:
        print("needs chromium and chromedriver")
        return 2
    print("%d runs per query and network; hits, rank of the expected first ad among the shown hits, KB loaded "
          "by the query (the largest of its runs), median ms to the first hits" % options.runs)
    for title, site in sites:
        if not options.no_queries:
            measure_site(title, site, options.runs, chromium, chromedriver)
        if options.sweep:
            measure_sweep(title, site, options.sweep, chromium, chromedriver)
    if options.incremental and options.make:
        print()
        measure_incremental(os.path.abspath(options.make[0]), os.path.abspath(options.make[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
