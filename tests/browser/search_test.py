#!/usr/bin/env python3
"""The modern site's search, used as a reader uses it, in headless Chromium.

Converts the two sample issues with kleinweb --modern into a temporary site, serves it from 127.0.0.1 and
searches from the overview page: the hits of a query and their order, every page of hits to the last
one, the address of a search (reload, back and forward, a shared link), the query words marked in titles
and excerpts and on the ad a hit leads to, the suggestion for a word that is not indexed, the count of
hits announced and nothing else, query words that are names of a script object's properties, a query
holding markup, axe-core on the hit list at 390 and 1280 pixels, and an issue directory whose name holds
"#" and "?". A copy of the site whose index has files of scores for nearly every word of three letters
or more (written by kleinweb_search_scores) gives the same hits in the same order to the last page, the
same count and the same filter counts as the site through its word parts.

Exits with 77 (reported as skipped) when Chromium, chromedriver or axe-core (scripts/web) is missing.
Only the standard library is used; nothing is downloaded.
"""

import argparse
import json
import os
import shutil
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import site_test  # noqa: E402  (the WebDriver client, the local server, the sample's issues)
from site_test import Failure, check  # noqa: E402

SKIP = 77
VIEWPORTS = [(390, 844), (1280, 900)]

# What the page shows of the latest search, once it has shown it: the heading, the announced count, the
# hits (address, title, the title's and the excerpt's marked words, the excerpt) and the page links.
RESULT = """
  const out = document.getElementById('treffer');
  if (!out || !out.dataset.dauer || out.getAttribute('aria-busy')) return null;
  const heading = out.querySelector('h2');
  const list = out.querySelector('ol');
  return {
    heading: heading ? heading.textContent : out.innerText,
    status: document.getElementById('treffer-zahl').textContent,
    start: list ? list.start : 0,
    hits: Array.from(out.querySelectorAll('ol > li')).map(li => ({
      href: li.querySelector('h3 a').href,
      title: li.querySelector('h3 a').textContent,
      titleMarks: Array.from(li.querySelectorAll('h3 mark')).map(m => m.textContent),
      where: li.querySelector('.ort').textContent,
      excerpt: (li.querySelector('.auszug') || {textContent: ''}).textContent,
      excerptMarks: Array.from(li.querySelectorAll('.auszug mark')).map(m => m.textContent),
    })),
    pages: Array.from(out.querySelectorAll('nav.seiten a')).map(a => [a.textContent, a.href]),
    current: (out.querySelector('nav.seiten [aria-current]') || {textContent: ''}).textContent,
    suggestion: Array.from(out.querySelectorAll('.vorschlag a')).map(a => a.textContent),
    elements: Array.from(out.querySelectorAll('*')).map(e => e.tagName.toLowerCase()),
    search: location.search,
  };"""

AXE_ALL = """
  const done = arguments[arguments.length - 1];
  axe.run(document.querySelector('.suchergebnis'), {resultTypes: ["violations"]}).then(result => done(
      result.violations.map(v => v.id + " (" + v.impact + "): " +
                            v.nodes.slice(0, 3).map(n => n.target.join(" ")).join(", "))))
    .catch(error => done(["axe failed: " + error]));"""


def build_site(kleinweb, source_dir, site):
    archive = os.path.join(source_dir, "sample", "archive")
    for table, limit in site_test.ISSUES:
        site_test.run_program([kleinweb, "--modern", os.path.join(archive, "stamm"), os.path.join(archive, table)]
                              + ([limit] if limit else []), site)


def build_years_site(kleinweb, make_issue, site):
    """Two generated issues of two years, 01/1999 and 12/1998, converted by one archive run."""
    archive = os.path.join(site, "eingang")
    for seed, name in enumerate(("1998-12", "1999-01"), 1):
        site_test.run_program([make_issue, "--ads", "40", "--seed", str(seed), "--name", name, archive], site)
    site_test.run_program([kleinweb, "--quiet", "--all", "--modern", os.path.join(archive, "stamm"), archive], site)
    return archive


def convert_again(kleinweb, make_issue, site, archive):
    """12/1998 converted again from other ads: its ads in the first segment are gone."""
    again = os.path.join(archive, "wieder")
    site_test.run_program([make_issue, "--ads", "40", "--seed", "9", "--name", "1998-12", again], site)
    site_test.run_program([kleinweb, "--quiet", "--modern", os.path.join(archive, "stamm"),
                           os.path.join(again, "1998-12")], site)
    with open(os.path.join(site, "suche", "index.json"), encoding="utf-8") as head:
        segments = json.load(head)["segments"]
    check(len(segments) == 2 and any(segment["gone"] for segment in segments),
          "converted again, the index has the segments %s" % segments)


def anchor_of(href):
    return urllib.parse.urlsplit(href).path.split("/")[-2] + "#" + urllib.parse.urlsplit(href).fragment


class Reader:
    """The browser on the site's overview, searching as a reader does."""

    def __init__(self, server, driver):
        self.server = server
        self.driver = driver

    def result(self, what):
        return self.driver.wait_for("return (() => {%s})();" % RESULT, what)

    def open(self, address):
        self.driver.go(self.server.url + address)
        self.driver.wait_for("return " + site_test.READY + ";", address)

    def submit(self, query):
        """Types `query` into the field of the page shown and submits it."""
        self.driver.wait_for("return !document.querySelector('form.suche').hidden;", "the search form")
        self.driver.script("delete document.getElementById('treffer').dataset.dauer;"
                           "document.getElementById('suchwort').value = arguments[0];", query)
        self.driver.click(self.driver.find("form.suche button")[0])
        return self.result("the hits for %r" % query)

    def search(self, query):
        self.open("index.html")
        return self.submit(query)

    def follow(self, href):
        """Clicks the link of the hit list that leads to `href`, then waits for what it shows."""
        clicked = self.driver.script("""
          const link = Array.from(document.querySelectorAll('#treffer a')).find(a => a.href === arguments[0]);
          if (!link) return false;
          delete document.getElementById('treffer').dataset.dauer;
          link.click();
          return true;""", href)
        check(clicked, "no link to %s in the hit list" % href)
        return self.result("the hits behind %s" % href)

    def history(self, step):
        self.driver.script("delete document.getElementById('treffer').dataset.dauer; history.go(arguments[0]);", step)
        return self.result("the hits after history.go(%d)" % step)


def all_pages(reader, first):
    """The hits of every page, followed from the first page by its "next" links to the last."""
    seen = list(first["hits"])
    shown = first
    while True:
        following = [href for text, href in shown["pages"] if text.startswith("n\u00e4chste")]
        if not following:
            return seen, shown
        shown = reader.follow(following[0])
        check(shown["start"] == len(seen) + 1, "page %s starts at hit %d after %d hits"
              % (shown["current"], shown["start"], len(seen)))
        seen += shown["hits"]


def total_of(result):
    digits = result["heading"].split(" ")[0].replace(".", "")
    return int(digits) if digits.isdigit() else (1 if result["heading"].startswith("1 ") else 0)


def check_paging_and_address(reader):
    # A word of many ads: 20 a page, each hit once, the last page ending at the last hit.
    first = reader.search("und")
    total = total_of(first)
    check(total > 20 and len(first["hits"]) == 20, "'und' shows %d of %d hits" % (len(first["hits"]), total))
    check(urllib.parse.parse_qs(first["search"][1:]) == {"suche": ["und"]}, "the address holds %r"
          % first["search"])
    check(first["status"] == "%d Anzeigen gefunden" % total, "announced: %r" % first["status"])
    hits, last = all_pages(reader, first)
    hrefs = [hit["href"] for hit in hits]
    check(len(hrefs) == total and len(set(hrefs)) == total,
          "paging to the end gave %d hits, %d different, of %d" % (len(hrefs), len(set(hrefs)), total))
    pages = (total + 19) // 20
    check(last["current"] == str(pages) and "seite=%d" % pages in last["search"],
          "the last page is %r at %r, not page %d" % (last["current"], last["search"], pages))

    # The address round trip: reload, back, forward and the address opened anew show the same hits.
    reader.driver.script("delete document.getElementById('treffer').dataset.dauer; location.reload();")
    reloaded = reader.result("the hits after reloading")
    check([h["href"] for h in reloaded["hits"]] == [h["href"] for h in last["hits"]],
          "reloading the last page shows other hits")
    back = reader.history(-1)
    check(back["current"] == str(pages - 1), "back from the last page shows page %r" % back["current"])
    forward = reader.history(1)
    check([h["href"] for h in forward["hits"]] == [h["href"] for h in last["hits"]],
          "forward again shows other hits than the last page")
    reader.driver.script("history.go(arguments[0]);", -pages)  # back to the overview before the search
    reader.driver.wait_for("return location.search === '' && document.getElementById('suchwort').value === ''"
                           " && !document.querySelector('#treffer li');", "the overview without hits, back")
    reader.open("index.html" + last["search"])
    shared = reader.result("the hits of the shared address")
    check([h["href"] for h in shared["hits"]] == [h["href"] for h in last["hits"]] and
          reader.driver.script("return document.getElementById('suchwort').value;") == "und",
          "the shared address of the last page shows other hits or another query")
    print("search: %d hits of 'und' on %d pages, each once; reload, back, forward, shared address" % (total, pages))


def check_marks(reader):
    # Title words marked whole, in their own spelling, whatever the query's case and umlauts.
    for query, anchor, title_mark in [("l\u00f6tkolben", "1997_01#0202-003", "L\u00f6tkolben"),
                                      ("LOTKOLBEN", "1997_01#0202-003", "L\u00f6tkolben"),
                                      ("lauflicht", "1997_02#0302-002", "Lauflicht")]:
        shown = reader.search(query)
        hit = next((h for h in shown["hits"] if anchor_of(h["href"]) == anchor), None)
        check(hit, "%r does not find %s: %s" % (query, anchor, [anchor_of(h["href"]) for h in shown["hits"]]))
        check(hit["titleMarks"] == [title_mark], "%r marks %s in the title %r" % (query, hit["titleMarks"], hit["title"]))
        for h in shown["hits"]:
            for mark in h["titleMarks"] + h["excerptMarks"]:
                check(title_mark.lower()[:5] in mark.lower().replace("\u00f6", "o") or
                      title_mark.lower()[:5] in mark.lower(), "%r marks %r in %r" % (query, mark, h["title"]))

    # Markup in a query is text: shown as typed, no element made of it.
    shown = reader.search("<b>L\u00f6tkolben</b> <img src=x>")
    check("<b>L\u00f6tkolben</b>" in shown["heading"] and "b" not in shown["elements"] and
          "img" not in shown["elements"], "a query with markup shows %r, elements %s"
          % (shown["heading"], sorted(set(shown["elements"]))))

    # The ad a hit leads to: marked as the target, the query's words marked in it, the others not.
    shown = reader.search("lauflicht")
    hit = next(h for h in shown["hits"] if anchor_of(h["href"]) == "1997_01#0302-001")
    reader.driver.go(hit["href"])
    target = reader.driver.wait_for("""
      const e = document.getElementById('0302-001');
      if (document.readyState !== 'complete' || !e) return null;
      const ad = e.closest('article');
      return [ad.classList.contains('ziel'), Array.from(ad.querySelectorAll('mark')).map(m => m.textContent),
              document.querySelectorAll('article.ziel').length,
              Array.from(document.querySelectorAll('article:not(.ziel) mark')).length];""", "the hit's ad")
    check(target[0] and target[2] == 1, "the hit's ad is not the one target: %s" % target)
    check(target[1] and all(m.lower() == "lauflicht" for m in target[1]) and target[3] == 0,
          "the marks on the hit's page: %s, outside its ad %d" % (target[1], target[3]))
    print("search: title words marked in every spelling, markup shown as text, the hit's ad marked")


def check_words(reader):
    # Names of a script object's properties are ordinary words: not found, and not in the way of others.
    for query in ("constructor", "__proto__", "toString", "hasOwnProperty"):
        shown = reader.search(query)
        check(shown["heading"].startswith("Keine Anzeige") and not shown["hits"],
              "%r shows %r: %s" % (query, shown["heading"], shown["hits"]))
    shown = reader.search("constructor l\u00f6tkolben")
    check(not shown["hits"], "'constructor l\u00f6tkolben' finds ads without 'constructor'")

    # A word of one or two characters finds itself, not the words it begins: "2" finds "2 x EL34", not
    # "20 MHz".
    shown = reader.search("2")
    got = [anchor_of(h["href"]) for h in shown["hits"]]
    check("1997_01#0102-002" in got and "1997_01#0201-001" not in got, "'2' finds %s" % got)

    # A word that is not there: the nearest indexed word offered as a link that searches it.
    shown = reader.search("Oszilloskob")
    check(shown["heading"].startswith("Keine Anzeige") and shown["suggestion"] == ["oszilloskop"],
          "'Oszilloskob' shows %r, suggests %s" % (shown["heading"], shown["suggestion"]))
    check(shown["status"] == "Keine Anzeige gefunden", "announced: %r" % shown["status"])
    link = reader.driver.script("return document.querySelector('.vorschlag a').href;")
    followed = reader.follow(link)
    check("1997_01#0201-001" in [anchor_of(h["href"]) for h in followed["hits"]] and
          "suche=oszilloskop" in followed["search"], "the suggestion leads to %s at %r"
          % ([anchor_of(h["href"]) for h in followed["hits"]], followed["search"]))
    print("search: property names are ordinary words; 'Oszilloskob' suggests 'oszilloskop'")


# Queries and the hits that must lead their list, in this order: a title word before the ads that hold
# it in their category only; a word whole in a title before one inside a compound; a plural finding
# its singular; equal scores going to the newer issue, then to the smaller number (Biete before Suche).
RANKING = [
    ("L\u00f6tkolben", ["1997_01#0202-003"]),
    ("kondensator", ["1997_02#0502-003", "1997_01#0401-002"]),
    ("Oszilloskope", ["1997_01#0201-001"]),
    ("zoll", ["1997_02#0301-001", "1997_02#0301-002", "1997_01#0103-002"]),
]


def check_ranking(reader):
    for query, leading in RANKING:
        shown = reader.search(query)
        got = [anchor_of(h["href"]) for h in shown["hits"]]
        check(got[:len(leading)] == leading, "%r leads with %s, not %s" % (query, got[:len(leading) + 2], leading))
    # "oe" for "ö", and compounds: each found and its word marked.
    shown = reader.search("roehren")
    check(shown["hits"] and all(m.lower().startswith("r\u00f6hren") for m in shown["hits"][0]["titleMarks"])
          and shown["hits"][0]["titleMarks"], "'roehren' leads with %r" % (shown["hits"][:1],))
    shown = reader.search("kondensator")
    compound = [h for h in shown["hits"] if anchor_of(h["href"]) == "1997_01#0401-002"]
    check(compound and compound[0]["titleMarks"] == ["Drehkondensator"],
          "'kondensator' marks %s in 'Suche Drehkondensator'" % (compound[0]["titleMarks"] if compound else None))
    print("search: ranking by field, match and issue; oe spellings, compounds and plurals found")


def check_excerpts(reader):
    # The excerpt is the passage around the first match, not the memo's start.
    for query, anchor, word in [("trimmer", "1997_02#0201-003", "Trimmer"),
                                ("kondensator", "1997_02#0402-002", "Ladekondensator")]:
        shown = reader.search(query)
        hit = next((h for h in shown["hits"] if anchor_of(h["href"]) == anchor), None)
        check(hit, "%r does not find %s" % (query, anchor))
        check(hit["excerpt"].startswith("\u2026 ") and word in hit["excerptMarks"],
              "the excerpt of %s for %r is %r, marks %s" % (anchor, query, hit["excerpt"], hit["excerptMarks"]))
    print("search: excerpts around the first match, its word marked")


# The filter panel: per filter its values with their counts, as the page shows them.
PANEL = """
  return Array.from(document.querySelectorAll('.filter fieldset')).map(set => [
    set.querySelector('legend').textContent,
    Array.from(set.querySelectorAll('label')).map(l => [l.querySelector('input').name, l.querySelector('input').value,
      l.querySelector('input').checked, Number(l.querySelector('.anzahl').textContent)])]);"""


def panel(reader):
    return {legend: values for legend, values in reader.driver.script(PANEL)}


def choose(reader, name, value):
    reader.driver.script("""delete document.getElementById('treffer').dataset.dauer;
      const radio = Array.from(document.querySelectorAll('.filter input')).find(
          i => i.name === arguments[0] && i.value === arguments[1]);
      radio.click();""", "filter-" + name, value)
    return reader.result("the hits with %s=%s" % (name, value))


def check_filters(reader):
    # Each filter alone: as many hits as its count said, each of them of the value chosen, the address
    # holding it; the counts of a filter add up to all hits (every ad here has one of the five types).
    first = reader.search("und")
    total = total_of(first)
    shown = panel(reader)
    check(sorted(shown) == ["Art", "Ausgabe", "Rubrik"], "the filters shown: %s" % sorted(shown))
    places = {"Art": lambda h, v: h["where"].split(" \u00b7 ")[1] == {"A": "Antwort", "F": "Frage", "I": "Information",
                                                                      "B": "Biete", "S": "Suche"}[v],
              "Ausgabe": lambda h, v: h["where"].startswith(v + " \u00b7 "),
              "Rubrik": lambda h, v: h["where"].split(" \u00b7 ")[-1].startswith(v + " \u203a ")}
    for legend, values in sorted(shown.items()):
        everything = [v for v in values if v[1] == ""]
        check(everything and everything[0][2] and everything[0][3] == total and
              sum(v[3] for v in values if v[1]) == total,
              "the counts of %s do not add up to the %d hits: %s" % (legend, total, values))
        name, value, _, count = max((v for v in values if v[1]), key=lambda v: v[3])
        reader.open("index.html?suche=und")
        reader.result("the hits of 'und'")
        chosen = choose(reader, name[len("filter-"):], value)
        check(total_of(chosen) == count and "%s=%s" % (name[len("filter-"):], urllib.parse.quote_plus(value))
              in chosen["search"], "%s %s: %s, not %d hits, at %r" % (legend, value, chosen["heading"], count,
                                                                       chosen["search"]))
        hits, _ = all_pages(reader, chosen)
        check(len(hits) == count and all(places[legend](h, value) for h in hits),
              "%s %s shows hits of other values: %s" % (legend, value,
                                                       [h["where"] for h in hits if not places[legend](h, value)][:3]))

    # Two filters at once: an issue, then a type. The issues keep their counts (a filter counts over the
    # hits the other filters pass), the types count within the issue, the address holds both, and
    # reloading keeps them.
    reader.open("index.html?suche=und")
    reader.result("the hits of 'und'")
    issues = {v[1]: v[3] for v in panel(reader)["Ausgabe"]}
    chosen = choose(reader, "ausgabe", "01/1997")
    after = {v[1]: v[3] for v in panel(reader)["Ausgabe"]}
    check(after == issues, "with 01/1997 chosen the issues count %s, before %s" % (after, issues))
    within = {v[1]: v[3] for v in panel(reader)["Art"] if v[1]}
    check(sum(within.values()) == total_of(chosen), "the types within 01/1997 count %s of %d" % (within, total_of(chosen)))
    both = choose(reader, "art", "B")
    check(total_of(both) == within["B"] and "ausgabe=01%2F1997" in both["search"] and "art=B" in both["search"],
          "01/1997 and Biete: %s at %r, not %d" % (both["heading"], both["search"], within["B"]))
    reader.driver.script("delete document.getElementById('treffer').dataset.dauer; location.reload();")
    again = reader.result("the filtered hits after reloading")
    checked = {name: value for values in panel(reader).values() for name, value, on, _ in values if on}
    check([h["href"] for h in again["hits"]] == [h["href"] for h in both["hits"]] and
          checked == {"filter-ausgabe": "01/1997", "filter-art": "B", "filter-rubrik": ""},
          "reloading the filtered hits shows other hits or filters: %s" % checked)
    print("search: each filter with its counts, two combined, kept in the address")


def check_years(reader):
    # The year filter on a site of two years: its counts add up, a year chosen shows only its issues'
    # hits and lists only its issues; another year chosen drops the issue chosen before.
    first = reader.search("und")
    total = total_of(first)
    years = {v[1]: v[3] for v in panel(reader)["Jahr"] if v[1]}
    check(sorted(years) == ["1998", "1999"] and sum(years.values()) == total,
          "the years of %d hits: %s" % (total, years))
    chosen = choose(reader, "jahr", "1999")
    hits, _ = all_pages(reader, chosen)
    # The issues listed are those of 1999 (one, so the issue filter may stand aside).
    issues = [v[1] for v in panel(reader).get("Ausgabe", []) if v[1]]
    check(len(hits) == years["1999"] and all(h["where"].startswith("01/1999 ") for h in hits) and
          issues in ([], ["01/1999"]), "1999 shows %d hits (not %d), issues %s" % (len(hits), years["1999"], issues))
    reader.open("index.html?suche=und&jahr=1999&ausgabe=01%2F1999")
    reader.result("the hits of 01/1999")
    other = choose(reader, "jahr", "1998")
    check(total_of(other) == years["1998"] and "ausgabe" not in other["search"],
          "1998 after 01/1999: %s at %r" % (other["heading"], other["search"]))
    print("search: the year filter on two years, %s" % years)


def check_gone(reader):
    # An issue converted again counts and shows its new ads once: those of its old segment are gone.
    for command in ("Network.enable", "Network.clearBrowserCache"):
        reader.driver.command("POST", "/goog/cdp/execute", {"cmd": command, "params": {}})
    first = reader.search("und")
    years = {v[1]: v[3] for v in panel(reader)["Jahr"] if v[1]}
    hits, _ = all_pages(reader, first)
    older = [h["href"] for h in hits if h["where"].startswith("12/1998 ")]
    check(0 < years["1998"] <= 40 and len(older) == years["1998"] and len(set(older)) == len(older),
          "12/1998 converted again: %s hits counted, %d shown, %d different" % (years, len(older), len(set(older))))
    reader.driver.go(older[-1])
    anchor = urllib.parse.urlsplit(older[-1]).fragment
    check(reader.driver.wait_for("return %s && !!document.getElementById(%s);" % (site_test.READY, json.dumps(anchor)),
                                 "the last hit of 12/1998"), "the last hit of 12/1998 opens a page without its ad")
    print("search: 12/1998 converted again counts %d hits, each once" % years["1998"])


def check_live_region(reader):
    # Only the count is announced: the hit list itself is no live region.
    live = reader.driver.script("""return Array.from(document.querySelectorAll('[aria-live], [role=status],'
        + ' [role=alert], [role=log]')).map(e => e.id);""")
    check(live == ["treffer-zahl"], "live regions on the page: %s" % live)


def check_axe(reader, source_dir):
    with open(site_test.web_tool(source_dir, "axe-core", "axe.min.js"), encoding="utf-8") as script:
        axe = script.read()
    backgrounds = {}  # per colour scheme the page's background, so that the dark run is a dark page
    for (width, height), scheme in zip(VIEWPORTS + [VIEWPORTS[-1]], ["light", "light", "dark"]):
        reader.driver.viewport(width, height)
        reader.driver.command("POST", "/goog/cdp/execute", {"cmd": "Emulation.setEmulatedMedia", "params": {
            "features": [{"name": "prefers-color-scheme", "value": scheme}]}})
        reader.open("index.html?suche=und&seite=2")
        reader.result("the hits at %dx%d" % (width, height))
        background = reader.driver.script("return getComputedStyle(document.body).backgroundColor;")
        backgrounds.setdefault(scheme, background)
        check(backgrounds[scheme] == background and len(set(backgrounds.values())) == len(backgrounds),
              "the %s scheme's background is %s (schemes seen: %s)" % (scheme, background, backgrounds))
        folded = reader.driver.script("const p = document.querySelector('.filter'); const f = !p.open; p.open = true;"
                                      " return f;")
        check(folded == (width < 768), "the filters at %dx%d are %s" % (width, height, "folded" if folded else "open"))
        reader.driver.script(axe)
        violations = reader.driver.script_async(AXE_ALL)
        check(not violations, "axe-core on the hit list at %dx%d, %s: %s" % (width, height, scheme, violations))
        wide = reader.driver.script("return document.documentElement.scrollWidth - "
                                    "document.documentElement.clientWidth;")
        check(wide <= 0, "the hit list at %dx%d scrolls sideways by %d px" % (width, height, wide))
    reader.driver.command("POST", "/goog/cdp/execute", {"cmd": "Emulation.setEmulatedMedia", "params": {"features": []}})
    print("search: axe-core finds nothing on the hit list at 390 and 1280 pixels, at 1280 in the dark too")


def rename_issue_directory(site, old, new):
    """Gives an issue directory a name holding "#" and "?", as sites of older versions may: the
    directory renamed, the name replaced in every file of the index (same length, so that lengths
    written in the files stay right)."""
    check(len(old) == len(new), "the names must be of one length")
    os.rename(os.path.join(site, old), os.path.join(site, new))
    for folder, _, files in os.walk(os.path.join(site, "suche")):
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                data = f.read()
            with open(path, "wb") as f:
                f.write(data.replace(old.encode(), new.encode()))


def check_encoded_addresses(reader, site):
    rename_issue_directory(site, "1997_02", "19#7?02")
    # The browser's cache holds the index as it was before the renaming.
    for command in ("Network.enable", "Network.clearBrowserCache"):
        reader.driver.command("POST", "/goog/cdp/execute", {"cmd": command, "params": {}})
    shown = reader.search("schieberegister")
    check(len(shown["hits"]) == 1, "'schieberegister' shows %d hits" % len(shown["hits"]))
    href = shown["hits"][0]["href"]
    check("/19%237%3F02/" in href, "the hit's address %s does not encode the directory" % href)
    reader.driver.go(href)
    found = reader.driver.wait_for("const e = document.getElementById('0302-002'); return "
                                   + site_test.READY + " ? [!!e, location.pathname] : null;", "the hit's ad")
    check(found[0], "the hit in the directory '19#7?02' opens %s without its ad" % found[1])
    check(not reader.server.missing, "requests that found nothing: %s" % reader.server.missing)
    print("search: a hit in the issue directory '19#7?02' opens its ad")


FILTER_COUNTS = """return Array.from(document.querySelectorAll('.filter label')).map(l => l.textContent);"""
SCORE_FILES = """return performance.getEntriesByType('resource').map(e => new URL(e.name).pathname)
                 .filter(p => /^\\/suche\\/[^/]+\\/b[0-9a-f]+\\.json$/.test(p)).length;"""


def check_score_files(scores_tool, site, chromium, chromedriver):
    """A query word with a file of scores gets the hits, their order to the last page, the count and
    the filters' counts that it gets through the word parts. The site's index is given files of scores
    for nearly every word of three letters or more (a build writes them only for words that load far
    more), on a copy; the same queries on the site as built go through the word parts."""
    copy = tempfile.mkdtemp(prefix="kleinweb-scores-")
    try:
        shutil.rmtree(copy)
        shutil.copytree(site, copy, symlinks=True)
        site_test.run_program([scores_tool, copy, "1"], copy)
        with open(os.path.join(copy, "suche", "index.json"), encoding="utf-8") as head:
            segments = json.load(head)["segments"]
        words = sorted({w for segment in segments for w in segment["beginnings"]})
        # The word with the most hits: the one whose ads with no score form the shortest set.
        def unfound(word):
            path = os.path.join(copy, "suche", segments[0]["dir"], "b%s.json" % word.encode("utf-8").hex())
            if not os.path.exists(path):
                return 10 ** 9
            with open(path, encoding="utf-8") as f:
                scores = json.load(f)
            return len(scores["none"]) if scores["rest"] >= 0 else 10 ** 8
        # Per length the words of the most hits, and two of them together.
        short = sorted((w for w in words if len(w) == 3), key=unfound)
        four = sorted((w for w in words if len(w) == 4), key=unfound)
        longer = sorted((w for w in words if len(w) >= 5), key=unfound)
        check(len(short) >= 2 and four and longer, "files of scores for %s" % words)
        queries = [short[0], short[1], four[0], four[-1], longer[0], short[1] + " " + four[0]]
        seen = {}
        for folder in (copy, site):
            with site_test.browser_session(folder, chromium, chromedriver) as (server, driver):
                reader = Reader(server, driver)
                for query in queries:
                    first = reader.search(query)
                    counts = driver.script(FILTER_COUNTS)
                    files = driver.script(SCORE_FILES)
                    hits, _ = all_pages(reader, first)
                    places = [urllib.parse.urlsplit(h["href"])._replace(scheme="", netloc="").geturl() for h in hits]
                    seen.setdefault(query, []).append((first["heading"], counts, places, files))
                check(not server.missing, "requests that found nothing: %s" % server.missing)
        for query, (scored, parted) in seen.items():
            check(scored[3] > 0 and parted[3] == 0,
                  "%r loaded %d files of scores from the copy, %d from the site" % (query, scored[3], parted[3]))
            check(scored[0] == parted[0], "%r: %r through files of scores, %r through the word parts"
                  % (query, scored[0], parted[0]))
            check(scored[1] == parted[1], "%r: the filters count %s through files of scores, %s through the "
                  "word parts" % (query, scored[1], parted[1]))
            check(scored[2] == parted[2], "%r: the hits differ in their order or their ads: %s" % (query, [
                (i, a, b) for i, (a, b) in enumerate(zip(scored[2], parted[2])) if a != b][:4]))
        check(any(len(scored[2]) > 20 for scored, _ in seen.values()), "no query of more than one page")
        print("search: through files of scores as through the word parts: %s"
              % ", ".join("%r %d hits" % (query, len(scored[2])) for query, (scored, _) in seen.items()))
    finally:
        shutil.rmtree(copy, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--kleinweb", required=True, help="the kleinweb program")
    parser.add_argument("--source-dir", required=True, help="the project's source directory")
    parser.add_argument("--make-issue", required=True, help="the generator of issues (kleinweb_make_issue)")
    parser.add_argument("--scores-tool", required=True,
                        help="the writer of files of scores for more words (kleinweb_search_scores)")
    parser.add_argument("--keep", help="build the site in this folder and keep it")
    options = parser.parse_args()
    source_dir = os.path.abspath(options.source_dir)
    chromium, chromedriver = site_test.find_browser()
    if not chromium or not chromedriver or not os.path.exists(site_test.web_tool(source_dir, "axe-core", "axe.min.js")):
        print("SKIP: needs chromium, chromedriver and the web tools (bash scripts/install-deps.sh test)")
        return SKIP
    site = options.keep or tempfile.mkdtemp(prefix="kleinweb-search-")
    if options.keep:
        shutil.rmtree(site, ignore_errors=True)
        os.makedirs(site)
    try:
        build_site(os.path.abspath(options.kleinweb), source_dir, site)
        check_score_files(os.path.abspath(options.scores_tool), site, chromium, chromedriver)
        with site_test.browser_session(site, chromium, chromedriver) as (server, driver):
            reader = Reader(server, driver)
            check_paging_and_address(reader)
            check_live_region(reader)
            check_ranking(reader)
            check_excerpts(reader)
            check_filters(reader)
            check_marks(reader)
            check_words(reader)
            check_axe(reader, source_dir)
            check_encoded_addresses(reader, site)
            check(not server.missing, "requests that found nothing: %s" % server.missing)
        years = os.path.join(site, "jahre")
        os.makedirs(years)
        archive = build_years_site(os.path.abspath(options.kleinweb), os.path.abspath(options.make_issue), years)
        with site_test.browser_session(years, chromium, chromedriver) as (server, driver):
            check_years(Reader(server, driver))
            convert_again(os.path.abspath(options.kleinweb), os.path.abspath(options.make_issue), years, archive)
            check_gone(Reader(server, driver))
            check(not server.missing, "requests that found nothing: %s" % server.missing)
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        if not options.keep:
            shutil.rmtree(site, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
