#!/usr/bin/env python3
"""Checks that the README and the pages under docs/ hang together and agree with the program's options.

- README.md is a front page of at most 10 KB, and it links every page of docs/.
- Every relative link and picture of README.md and docs/*.md names a file that exists, and a link's
  #anchor names a heading of its page (as GitHub makes anchors of headings).
- Every option the usage screen (kleinweb --help) lists, in each of its forms, is named in
  docs/command-line.md.

usage: check_docs.py SOURCE_DIR [KLEINWEB]
"""
import os
import re
import subprocess
import sys

README_LIMIT = 10 * 1024
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$", re.MULTILINE)
FENCE = re.compile(r"^```.*?^```", re.MULTILINE | re.DOTALL)
# An option row of the usage screen: "-o, --output VERZ  ...", "    --modern  ...", "--  Ende ...".
OPTION_FORMS = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*|--)(?=[\s,=]|$)")


def anchor_of(heading):
    """The anchor GitHub gives a heading: lower case, punctuation dropped, blanks as hyphens."""
    text = re.sub(r"[`*_]", "", heading).strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def read(path):
    with open(path, encoding="utf-8") as source:
        return source.read()


def pages(root):
    docs = os.path.join(root, "docs")
    names = sorted(name for name in os.listdir(docs) if name.endswith(".md")) if os.path.isdir(docs) else []
    return ["README.md"] + ["docs/" + name for name in names]


def links_of(text):
    """The link targets of a page, leaving out code blocks and code spans."""
    text = FENCE.sub("", text)
    text = "\n".join(line for line in text.split("\n") if not line.startswith("    "))
    text = re.sub(r"`[^`\n]*`", "", text)
    return LINK.findall(text)


def check_pages(root):
    problems = []
    readme = os.path.join(root, "README.md")
    size = os.path.getsize(readme)
    if size > README_LIMIT:
        problems.append("README.md is %d bytes, more than %d" % (size, README_LIMIT))
    anchors = {}
    for page in pages(root):
        anchors[page] = {anchor_of(h) for h in HEADING.findall(FENCE.sub("", read(os.path.join(root, page))))}
    linked = set()
    for page in pages(root):
        base = os.path.dirname(page)
        for target in links_of(read(os.path.join(root, page))):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue  # an address on the web or mail, not a file of the tree
            path, _, anchor = target.partition("#")
            named = os.path.normpath(os.path.join(base, path)) if path else page
            if not os.path.exists(os.path.join(root, named)):
                problems.append("%s links to %s, which does not exist" % (page, target))
                continue
            if page == "README.md":
                linked.add(named)
            if anchor and named in anchors and anchor not in anchors[named]:
                problems.append("%s links to %s, but %s has no heading of that anchor" % (page, target, named))
    for page in pages(root)[1:]:
        if page not in linked:
            problems.append("README.md does not link %s" % page)
    return problems


def listed_options(usage):
    """Every form of every option on the usage screen's option rows (from "Optionen:" on)."""
    start = usage.find("Optionen:")
    if start < 0:
        return []
    forms = []
    for line in usage[start + len("Optionen:"):].split("\n"):
        row = line.strip()
        if not row.startswith("-"):
            continue
        # The forms stand before the description, which follows two blanks.
        head = re.split(r"\s{2,}", row)[0]
        forms += [form for form in OPTION_FORMS.findall(head) if form not in forms]
    return forms


def check_options(root, usage):
    reference = read(os.path.join(root, "docs", "command-line.md"))
    problems = []
    forms = listed_options(usage)
    if not forms:
        problems.append("the usage screen lists no options")
    for form in forms:
        if not re.search(r"`%s(?=[\s`=,])" % re.escape(form), reference):
            problems.append("docs/command-line.md does not name the option %s of --help" % form)
    return problems


def main(arguments):
    if len(arguments) not in (1, 2):
        print(__doc__, file=sys.stderr)
        return 2
    root = arguments[0]
    problems = check_pages(root)
    if len(arguments) == 2:
        usage = subprocess.run([arguments[1], "--help"], capture_output=True, check=True).stdout
        problems += check_options(root, usage.decode("cp437"))
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
