#!/usr/bin/env python3
"""The modern site's search over a large issue, measured in headless Chromium.

    search_bench.py SITE [WORD ...]

SITE is a converted modern site with its search index (scripts/search-index.sh). The site is served from
127.0.0.1; the page loads the search engine and its index's entry files, then runs each query RUNS times
(3 unless the environment says otherwise) on the warm engine. It prints the bytes loaded before the first
query, and per query the bytes that query loaded, the hits, and the fastest and slowest time of the
search itself and of the search with the data of its first 20 hits (what the site's search shows).
"""

import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "browser"))
import site_test  # noqa: E402  (the WebDriver client and the local server)

MEASURE = """
const done = arguments[arguments.length - 1];
const words = arguments[0], runs = arguments[1];
const loaded = () => performance.getEntriesByType("resource")
  .filter(e => e.name.includes("/pagefind/")).reduce((sum, e) => sum + e.encodedBodySize, 0);
(async () => {
  const pagefind = await import("/pagefind/pagefind.js");
  await pagefind.options({baseUrl: "/"});
  await pagefind.init();
  const before = loaded();
  const rows = [];
  for (const word of words) {
    const start = loaded();
    const search = [], shown = [];
    let hits = 0;
    for (let i = 0; i < runs; ++i) {
      const t0 = performance.now();
      const result = await pagefind.search(word);
      const t1 = performance.now();
      await Promise.all(result.results.slice(0, 20).map(r => r.data()));
      const t2 = performance.now();
      search.push(t1 - t0);
      shown.push(t2 - t0);
      hits = result.results.length;
    }
    rows.push({word, hits, bytes: loaded() - start, search, shown});
  }
  return {before, rows};
})().then(done, e => done({error: String(e)}));
"""


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    site = sys.argv[1]
    words = sys.argv[2:] or ["L\u00f6tkolben", "loetkolben", "kond", "Antenne Platine", "Selbstabh"]
    runs = int(os.environ.get("RUNS", "3"))
    chromium, chromedriver = site_test.find_browser()
    server = site_test.SiteServer(site)
    profile = tempfile.mkdtemp(prefix="kleinweb-bench-")
    driver = site_test.WebDriver(chromium, chromedriver, profile)
    try:
        driver.command("POST", "/timeouts", {"script": 600000})
        driver.timeout = 600
        driver.go(server.url + "index.html")
        result = driver.script_async(MEASURE, words, runs)
    finally:
        driver.close()
        server.close()
    if "error" in result:
        print("failed: %s" % result["error"])
        return 1
    print("loaded before the first query: %.1f KB" % (result["before"] / 1024))
    print("%-18s %8s %10s %18s %18s" % ("query", "hits", "loaded KB", "search ms (min/max)", "with 20 hits ms"))
    for row in result["rows"]:
        print("%-18s %8d %10.1f %9.1f/%-8.1f %9.1f/%-8.1f" % (
            json.dumps(row["word"], ensure_ascii=False), row["hits"], row["bytes"] / 1024,
            min(row["search"]), max(row["search"]), min(row["shown"]), max(row["shown"])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
