#!/usr/bin/env python3
"""The docs check on small made-up trees: it passes a clean one and names each kind of fault."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_docs  # noqa: E402

CLEAN = {
    "README.md": "# kleinweb\n\n![Picture](docs/shot.png)\n\n## Your own archive\n\n"
                 "- [docs/command-line.md](docs/command-line.md)\n- [docs/other.md](docs/other.md#a-b-c)\n"
                 "- [the web](https://example.org/x) and `[not](a-link.md)` in code\n\n"
                 "    [indented](code.md)\n",
    "docs/command-line.md": "# The command line\n\nSee [the README](../README.md#your-own-archive).\n\n"
                            "| `-o DIR`, `--output DIR` | |\n| `--all` | |\n| `--` | |\n",
    "docs/other.md": "# Other\n\n## A, B: `c`\n\n```\n[fenced](missing.md)\n```\n",
    "docs/shot.png": "",
}

USAGE = ("KLEINWEB 0.1\nAufruf: KLEINWEB [Verzeichnis] [-5 ist keine Option]\n"
         "Optionen: -o, --output VERZ  die Website in VERZ\n"
         "              --all          alle Ausgaben\n"
         "              --             Ende der Optionen\n"
         "Mehr dazu: man kleinweb\n")


class CheckDocsTest(unittest.TestCase):
    def problems(self, changes, usage=USAGE):
        files = dict(CLEAN)
        files.update(changes)
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                if text is None:
                    continue
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w", encoding="utf-8") as out:
                    out.write(text)
            return check_docs.check_pages(root) + check_docs.check_options(root, usage)

    def test_a_clean_tree_passes(self):
        self.assertEqual(self.problems({}), [])

    def test_each_fault_is_named(self):
        readme = CLEAN["README.md"]
        cases = [
            ({"README.md": readme + "x" * (10 * 1024)}, "more than 10240"),
            ({"docs/new.md": "# New\n"}, "README.md does not link docs/new.md"),
            ({"docs/shot.png": None}, "links to docs/shot.png, which does not exist"),
            ({"README.md": readme.replace("other.md#a-b-c", "other.md#a-b")}, "no heading of that anchor"),
            ({"docs/command-line.md": CLEAN["docs/command-line.md"].replace("#your-own-archive", "#archive")},
             "no heading of that anchor"),
            ({"docs/command-line.md": CLEAN["docs/command-line.md"].replace("`--all`", "all")},
             "does not name the option --all"),
            ({"docs/command-line.md": CLEAN["docs/command-line.md"].replace("`-o DIR`, ", "")},
             "does not name the option -o"),
        ]
        for changes, expected in cases:
            with self.subTest(expected=expected):
                found = self.problems(changes)
                self.assertEqual(len(found), 1, found)
                self.assertIn(expected, found[0])

    def test_an_option_named_only_as_part_of_a_longer_one_is_missing(self):
        usage = USAGE.replace("--all  ", "--al   ")
        self.assertEqual(self.problems({}, usage),
                         ["docs/command-line.md does not name the option --al of --help"])

    def test_a_usage_screen_without_options_is_a_fault(self):
        self.assertEqual(self.problems({}, "KLEINWEB 0.1\n"), ["the usage screen lists no options"])


if __name__ == "__main__":
    unittest.main()
