#!/usr/bin/env python3
"""Calls of the search index builder that cannot build an index: a wrong call gets one usage line on
standard error and exit code 1; a folder that is missing or holds no modern ad pages (a classic site,
say) gets a message naming it and exit code 2, and no index is written. --help shows the description."""

import os
import subprocess
import sys
import tempfile

script = sys.argv[1]
failures = []

with tempfile.TemporaryDirectory() as work:
    classic = os.path.join(work, "classic")
    os.makedirs(os.path.join(classic, "1997_01"))
    for name in ("bku.htm", os.path.join("1997_01", "1.htm"), os.path.join("1997_01", "inhalt.htm")):
        with open(os.path.join(classic, name), "w", encoding="latin-1") as page:
            page.write("<HTML><BODY>Anzeige</BODY></HTML>\n")
    missing = os.path.join(work, "fehlt")

    # arguments, exit code, text on standard error, text on standard output
    cases = [
        ([], 1, "usage: search-index.py SITE", ""),
        ([classic, classic], 1, "usage: search-index.py SITE", ""),
        (["--site", classic], 1, "usage: search-index.py SITE", ""),
        (["--help"], 0, "", "Builds the search index of a modern site"),
        ([missing], 2, missing + " is not a folder", ""),
        ([classic], 2, "no ad pages of a modern site (kleinweb --modern) under " + classic, ""),
    ]
    for args, code, err, out in cases:
        done = subprocess.run([sys.executable, script] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        said_err = done.stderr.decode("utf-8", "replace")
        said_out = done.stdout.decode("utf-8", "replace")
        if done.returncode != code or err not in said_err or out not in said_out:
            failures.append("%r: exit %d, stderr %r, stdout %r" % (args, done.returncode, said_err, said_out[:80]))
        if code != 0 and (said_out or len(said_err.splitlines()) != 1):
            failures.append("%r: not one line on standard error alone: %r %r" % (args, said_out, said_err))
    if os.path.exists(os.path.join(classic, "suche")) or os.path.exists(os.path.join(classic, "suche.neu")):
        failures.append("an index was written into the classic site")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
