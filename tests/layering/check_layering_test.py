#!/usr/bin/env python3
"""The layering check on small made-up trees: it passes a clean one and names each kind of fault."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layering  # noqa: E402


def make_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)


LAYERS = ["low=", "mid=low", "site/a=mid", "site/b=mid", "top=site/a,site/b"]


class CheckLayeringTest(unittest.TestCase):
    def problems(self, files, layers=LAYERS):
        with tempfile.TemporaryDirectory() as root:
            for folder in check_layering.parse_layers(layers):
                os.makedirs(os.path.join(root, folder), exist_ok=True)
            make_tree(root, files)
            return check_layering.check(root, check_layering.parse_layers(layers))

    def test_includes_of_own_folder_and_below_pass(self):
        files = {
            "low/a.h": '#include <string>\n',
            "mid/b.cpp": '#include "mid/b.h"\n#include "low/a.h"\n',
            "top/c.cpp": '#include "site/a/x.h"\n#include "low/a.h"\n',  # through mid, not direct
        }
        self.assertEqual(self.problems(files), [])

    def test_each_fault_is_named(self):
        cases = [
            ("an include pointing up", {"low/a.cpp": '#include "mid/b.h"\n'}, "low/a.cpp: includes mid/b.h"),
            ("an include sideways", {"site/a/x.cpp": '  #  include "site/b/y.h"\n'}, "site/a/x.cpp: includes site/b/y.h"),
            ("an include of no folder", {"mid/b.cpp": '#include "elsewhere/z.h"\n'}, "in no folder"),
        ]
        for what, files, expected in cases:
            with self.subTest(what):
                problems = self.problems(files)
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(expected, problems[0])

    def test_a_circle_of_declared_dependencies_is_named(self):
        problems = self.problems({}, ["low=top", "mid=low", "top=mid"])
        self.assertTrue(any("circle" in problem for problem in problems), problems)

    def test_an_unknown_dependency_is_named(self):
        problems = self.problems({}, ["low=nowhere"])
        self.assertTrue(any("nowhere" in problem for problem in problems), problems)


if __name__ == "__main__":
    unittest.main()
