#!/usr/bin/env python3
"""The modern site's search over a large archive, measured in headless Chromium.

    search_bench.py SITE [WORD ...]

SITE is a converted modern site (kleinweb --modern), its search index built by the runs. The site is served from
127.0.0.1 and its overview page opened; each query is typed into the search field RUNS times (3 unless
the environment says otherwise), the first time on a freshly opened page. Printed: the bytes the page
loads before the first query, and per query the hits, the bytes its first run loaded, and the time from
submitting the query to the hits shown (the search script's own measure) on the first run and the
fastest and slowest of the others. The first run loads the index's head file, the parts its words need
and the ad lists of the hits shown.
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "browser"))
import site_test  # noqa: E402  (the WebDriver client and the local server)

RESULT = """
  const out = document.getElementById('treffer');
  return out.dataset.dauer && out.dataset.lauf === arguments[0]
    ? [Number(out.dataset.dauer), out.querySelector('h2').textContent] : null;"""


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    site = sys.argv[1]
    words = sys.argv[2:] or ["L\u00f6tkolben", "lotkolben", "kond", "Antenne Platine", "Selbstabh"]
    runs = int(os.environ.get("RUNS", "3"))
    chromium, chromedriver = site_test.find_browser()
    server = site_test.SiteServer(site)
    profile = tempfile.mkdtemp(prefix="kleinweb-bench-")
    driver = site_test.WebDriver(chromium, chromedriver, profile)
    rows = []
    page_bytes = None
    try:
        driver.timeout = 600
        for word in words:
            opened = server.bytes_sent
            driver.go(server.url + "index.html")
            driver.wait_for("return " + site_test.READY + ";", "the overview")
            before = server.bytes_sent
            if page_bytes is None:
                page_bytes = before - opened
            times = []
            hits = ""
            loaded = 0
            for run in range(runs):
                driver.script("const out = document.getElementById('treffer'); delete out.dataset.dauer;"
                              "out.dataset.lauf = arguments[1]; document.getElementById('suchwort').value = arguments[0];"
                              "document.querySelector('form.suche').requestSubmit();", word, str(run))
                took, hits = driver.wait_for(RESULT.replace("arguments[0]", repr(str(run))), "hits of " + word, 120)
                times.append(took)
                if run == 0:
                    loaded = server.bytes_sent - before
            rows.append((word, hits, loaded, times))
    finally:
        driver.close()
        server.close()
    print("loaded before the first query (overview page, stylesheet, search script): %.1f KB" % (page_bytes / 1024))
    print("%-18s %-40s %12s %10s %14s" % ("query", "hits", "1st run KB", "1st ms", "later ms"))
    for word, hits, loaded, times in rows:
        later = "%d/%d" % (min(times[1:]), max(times[1:])) if len(times) > 1 else "-"
        print("%-18s %-40s %12.1f %10d %14s" % (word, hits[:40], loaded / 1024, times[0], later))
    return 0


if __name__ == "__main__":
    sys.exit(main())
