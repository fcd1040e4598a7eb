#!/usr/bin/env python3
"""Builds the search index of a modern site (kleinweb --modern) in SITE/suche/.

    search-index.py SITE

Reads every ad page (SITE/*/N.html) as kleinweb writes it and indexes each ad by the words of its
title, its type and category line and its memo text. The site's search script (suche.js) loads the
index's small head file first, then for each word of a query only the one part holding the words that
begin with the word's first two letters, and for the hits it shows only the ads' part of the list.

Words are runs of letters and digits, compared in lower case with accents and umlaut dots removed and
"ß" as "ss" (the search script folds a query the same way), so "lotkolben" finds "Lötkolben". A query
word finds every word it begins.

Layout of SITE/suche/ (all numbers little-endian varints: 7 bits a byte, low bits first, high bit set
when a byte follows):

  index.json        {"format": 1, "build": B, "ads": N, "adsPerList": A, "parts": {"lo": "6c6f.bin", ...}}
                    (B names this build of the index: the search script asks for the other files
                    with ?v=B, so that a browser's cache never mixes two builds)
  KEY.bin           the words beginning with the part's key (their first two characters), in
                    order; each word: its length in bytes, its UTF-8 bytes, its count of ads, the
                    byte length of its ad list, then the ad numbers as differences (the first from 0)
  ads/M.json        ads M*A to M*A+A-1: [[url, title, issue, line, excerpt], ...]

Ads are numbered newest issue first, in each issue in the order of its pages. Only the standard library
is used.
"""

import html
import json
import os
import re
import shutil
import sys
import time
import unicodedata

ADS_PER_LIST = 500
EXCERPT = 160
KEY_LENGTH = 2

ARTICLE = re.compile(
    r'<article>\n<h2 id="([^"]+)">(.*?)</h2>\n<p class="art">(.*?)</p>\n'
    r'(?:<address>.*?</address>\n)?(?:<div class="memo">(.*?)</div>\n)?</article>', re.S)
ISSUE_TITLE = re.compile(r"<title>Bastel-Kurier ([^<]*), Seite \d+</title>")
TAG = re.compile(r"<[^>]*>")
WORD = re.compile(r"[^\W_]+")
AD_PAGE = re.compile(r"^(\d+)\.html$")


def fold(text):
    text = unicodedata.normalize("NFD", text.lower().replace("\u00df", "ss"))
    return "".join(c for c in text if not unicodedata.combining(c))


def plain(fragment):
    return html.unescape(TAG.sub("", fragment.replace("<br>", "\n")))


def varint(number, out):
    while number >= 0x80:
        out.append((number & 0x7F) | 0x80)
        number >>= 7
    out.append(number)


def issue_folders(site):
    # Newest first: the folders are named year_month.
    return sorted((entry.name for entry in os.scandir(site) if entry.is_dir() and entry.name not in ("suche",)),
                  reverse=True)


def read_ads(site):
    for folder in issue_folders(site):
        pages = []
        for name in os.listdir(os.path.join(site, folder)):
            match = AD_PAGE.match(name)
            if match:
                pages.append((int(match.group(1)), name))
        for _, name in sorted(pages):
            with open(os.path.join(site, folder, name), encoding="utf-8") as page:
                text = page.read()
            issue = ISSUE_TITLE.search(text)
            for anchor, title, line, memo in ARTICLE.findall(text):
                yield {
                    "url": "%s/%s#%s" % (folder, name, html.unescape(anchor)),
                    "title": plain(title),
                    "issue": issue.group(1) if issue else folder,
                    "line": " ".join(plain(line).split()),
                    "memo": plain(memo or ""),
                }


def main():
    name = os.path.basename(sys.argv[0])
    if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.replace("search-index.py", name, 1))
        return 0
    if len(sys.argv) != 2 or sys.argv[1].startswith("-"):
        print("usage: %s SITE (the folder of a site written by kleinweb --modern; --help tells more)" % name,
              file=sys.stderr)
        return 1
    site = sys.argv[1]
    if not os.path.isdir(site):
        print("%s: %s is not a folder" % (name, site), file=sys.stderr)
        return 2
    postings = {}
    ads = []
    for number, ad in enumerate(read_ads(site)):
        words = set(WORD.findall(fold(" ".join((ad["title"], ad["line"], ad["memo"])))))
        for word in words:
            postings.setdefault(word, []).append(number)
        excerpt = " ".join(ad["memo"].split())
        if len(excerpt) > EXCERPT:
            excerpt = excerpt[:EXCERPT].rsplit(" ", 1)[0] + " \u2026"
        ads.append([ad["url"], ad["title"], ad["issue"], ad["line"], excerpt])

    if not ads:
        # A classic site or a wrong folder: an empty index would only hide the mistake.
        print("%s: no ad pages of a modern site (kleinweb --modern) under %s; no index written" % (name, site),
              file=sys.stderr)
        return 2
    target = os.path.join(site, "suche")
    building = target + ".neu"
    shutil.rmtree(building, ignore_errors=True)
    os.makedirs(os.path.join(building, "ads"))
    parts = {}
    for word in sorted(postings):
        parts.setdefault(word[:KEY_LENGTH], []).append(word)
    files = {}
    for key, words in parts.items():
        out = bytearray()
        for word in words:
            encoded = word.encode("utf-8")
            varint(len(encoded), out)
            out += encoded
            ids = postings[word]
            deltas = bytearray()
            previous = 0
            for number in ids:
                varint(number - previous, deltas)
                previous = number
            varint(len(ids), out)
            varint(len(deltas), out)
            out += deltas
        name = key.encode("utf-8").hex() + ".bin"
        with open(os.path.join(building, name), "wb") as part:
            part.write(out)
        files[key] = name
    for first in range(0, len(ads), ADS_PER_LIST):
        with open(os.path.join(building, "ads", "%d.json" % (first // ADS_PER_LIST)), "w", encoding="utf-8") as part:
            json.dump(ads[first:first + ADS_PER_LIST], part, ensure_ascii=False, separators=(",", ":"))
    with open(os.path.join(building, "index.json"), "w", encoding="utf-8") as head:
        json.dump({"format": 1, "build": "%x" % time.time_ns(), "ads": len(ads), "adsPerList": ADS_PER_LIST, "parts": files}, head,
                  ensure_ascii=False, separators=(",", ":"))
    # The finished index takes the old one's place.
    old = target + ".alt"
    shutil.rmtree(old, ignore_errors=True)
    if os.path.exists(target):
        os.rename(target, old)
    os.rename(building, target)
    shutil.rmtree(old, ignore_errors=True)
    print("search index: %d ads, %d words in %d parts, in %s" % (len(ads), len(postings), len(files), target))
    return 0


def interrupted():
    """Ctrl-C: the index being built goes, the old one stays (or is put back, when it was moved aside)."""
    if len(sys.argv) == 2 and os.path.isdir(sys.argv[1]):
        target = os.path.join(sys.argv[1], "suche")
        shutil.rmtree(target + ".neu", ignore_errors=True)
        if not os.path.exists(target) and os.path.isdir(target + ".alt"):
            os.rename(target + ".alt", target)
    print("%s: interrupted; the search index is left as it was" % os.path.basename(sys.argv[0]), file=sys.stderr)
    return 130


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(interrupted())
