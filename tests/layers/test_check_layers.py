#!/usr/bin/env python3
"""The layer check run against trees made to break the table: it finds every use the table
forbids, reports none it allows, and never passes a tree it could not read."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_layers.py")


def Run(root):
    return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True, timeout=60)


def Tree(files):
    folder = tempfile.TemporaryDirectory()
    for path, text in files.items():
        full = os.path.join(folder.name, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)
    return folder


TABLE = """## Layers and folders

| folder | what lives there | built as | may use |
|---|---|---|---|
| `base/` | the bottom | | nothing |
"""


class TheFixtureTree(unittest.TestCase):
    def test_reports_exactly_the_uses_its_table_forbids(self):
        # Each line stands for one way a use can break the table; the fixture's other includes
        # and links (beside, generated, through the closure, "all of the above", "everything
        # but", a commented-out link, outside libraries) are allowed and must not appear.
        expected = [
            'app/P.cpp:1: includes "top/T.h" of top, which app may not use',
            'base/A.h:2: includes "base/inner/B.h" of base/inner, which base may not use',
            "base/CMakeLists.txt:3: base_lib links Qt6::Core, which base may not use",
            'gui/G.ui:3: includes "top/T.h" of top, which gui may not use',
            "mid/CMakeLists.txt:2: record links base_lib of base, which mid/Record.h may not use",
            'mid/M.cpp:4: includes "gui/G.h" of gui, which mid may not use',
            'mid/M.cpp:5: includes "../gui/G.h" of gui, which mid may not use',
            'mid/M.cpp:6: includes "nowhere/X.h", which is in no layer',
            'mid/M.cpp:7: includes "tests/Fixture.h", which is in no layer',
            'mid/Record.h:2: includes "base/A.h" of base, which mid/Record.h may not use',
            "tool/CMakeLists.txt:2: tool links gui_lib of gui, which tool may not use",
            "tool/CMakeLists.txt:2: tool links Qt6::Widgets, which tool may not use",
        ]
        result = Run(os.path.join(HERE, "fixture"))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout.splitlines(), expected)


class ATreeItCannotJudge(unittest.TestCase):
    def test_fails_with_2_and_says_why(self):
        cases = [
            ("no design document", {"base/A.h": '#include "base/B.h"\n'}, "cannot read"),
            ("no layer section", {"docs/design.md": "# Design\n", "base/A.h": ""},
             'no section "## Layers and folders"'),
            ("no may-use column",
             {"docs/design.md": TABLE.replace("may use", "uses"), "base/A.h": ""},
             'no "may use" column'),
            ("a row without a folder",
             {"docs/design.md": TABLE + "| base | unticked | | nothing |\n"}, "names no folder"),
            ("nothing to check", {"docs/design.md": TABLE, "base/A.h": "#pragma once\n"},
             "nothing was checked"),
        ]
        for name, files, message in cases:
            with self.subTest(name), Tree(files) as root:
                result = Run(root)
                self.assertEqual(result.returncode, 2, result.stdout)
                self.assertIn(message, result.stderr)


if __name__ == "__main__":
    unittest.main()
