#!/usr/bin/env python3
"""The layering checker on small trees of its own: a tree whose includes and links all point
down passes; each added upward or sideways arrow fails and is named by file and line."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_layers.py")

# A tree with one file per layer, every include and link pointing down.
CLEAN_TREE = {
    "CMakeLists.txt": (
        "function(feature_links target)\n"
        "  target_link_libraries(${target} PUBLIC core_lib data_lib)\n"
        "endfunction()\n"
    ),
    "platform/core/include/plat/base.h": "#pragma once\n#include <string>\n",
    "platform/core/CMakeLists.txt": "add_library(plat_base STATIC base.cpp)\n",
    "data/include/vexo/data/row.h": '#pragma once\n#include "plat/base.h"\n',
    "data/src/row.cpp": '#include "vexo/data/row.h"\n#include "plat/base.h"\n',
    "data/CMakeLists.txt": "add_library(data_lib STATIC src/row.cpp)\ntarget_link_libraries(data_lib PUBLIC plat_base)\n",
    "core/shell/include/Shell.h": '#pragma once\n#include "vexo/data/row.h"\n',
    "core/shell/src/Shell.cpp": '#include "Shell.h"\n#include "../include/Shell.h"\n',
    "core/CMakeLists.txt": (
        "# core_lib links app_lib: a comment, not a link\n"
        "add_library(core_lib STATIC shell/src/Shell.cpp)\n"
        "target_link_libraries(core_lib\n  PUBLIC data_lib\n  PRIVATE plat_base)\n"
    ),
    "playback/include/Player.h": '#pragma once\n#include "Shell.h"\n',
    "playback/src/Player.cpp": '#include "Player.h"\n// #include "Album.h" is only mentioned\n',
    "playback/CMakeLists.txt": "add_library(playback_lib STATIC src/Player.cpp)\nfeature_links(playback_lib)\n",
    "browse/include/Album.h": '#pragma once\n#include "Shell.h"\n',
    "browse/src/Album.cpp": '#include "Album.h"\n#include <vector>\n',
    "browse/CMakeLists.txt": "add_library(browse_lib STATIC src/Album.cpp)\nfeature_links(browse_lib)\n",
    "app/main.cpp": '#include "Album.h"\n#include "Player.h"\n#include "Shell.h"\n',
    "app/CMakeLists.txt": "add_executable(app_main main.cpp)\ntarget_link_libraries(app_main PRIVATE browse_lib playback_lib)\n",
    # Folders outside the layers may include anything.
    "tests/app_test.cpp": '#include "Player.h"\n#include "Album.h"\n',
}

# (case, files changed or added, lines the checker must name). Each case is the clean tree
# with its changes; the named lines are the whole output expected of it.
BROKEN_CASES = [
    ("data includes core", {"data/src/row.cpp": '#include "vexo/data/row.h"\n#include "Shell.h"\n'},
     ['data/src/row.cpp:2: #include "Shell.h" -> core']),
    ("core includes a feature through a relative path",
     {"core/shell/src/Shell.cpp": '#include "Shell.h"\n\n#include "../../../playback/include/Player.h"\n'},
     ['core/shell/src/Shell.cpp:3: #include "../../../playback/include/Player.h" -> playback']),
    ("a feature includes another feature", {"browse/src/Album.cpp": '#include "Album.h"\n#  include "Player.h"\n'},
     ['browse/src/Album.cpp:2: #include "Player.h" -> playback']),
    ("a feature header includes the app", {"app/App.h": "#pragma once\n",
                                           "playback/include/Player.h": '#pragma once\n#include "App.h"\n'},
     ['playback/include/Player.h:2: #include "App.h" -> app']),
    ("a platform header includes data", {"platform/core/include/plat/base.h": '#include "vexo/data/row.h"\n'},
     ['platform/core/include/plat/base.h:1: #include "vexo/data/row.h" -> data']),
    ("data links core",
     {"data/CMakeLists.txt": "add_library(data_lib STATIC src/row.cpp)\n"
                             "target_link_libraries(data_lib PUBLIC plat_base\n  core_lib)\n"},
     ["data/CMakeLists.txt:2: data_lib links core_lib -> core"]),
    ("a feature links another through the shared helper",
     {"CMakeLists.txt": "function(feature_links target)\n"
                        "  target_link_libraries(${target} PUBLIC core_lib browse_lib)\n"
                        "endfunction()\n"},
     ["playback/CMakeLists.txt:2: playback_lib links browse_lib -> browse"]),
    ("an upward and a sideways arrow together",
     {"data/src/row.cpp": '#include "Shell.h"\n',
      "playback/src/Player.cpp": '#include "Player.h"\n#include "Album.h"\n'},
     ['data/src/row.cpp:1: #include "Shell.h" -> core',
      'playback/src/Player.cpp:2: #include "Album.h" -> browse']),
]


def write_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def run_checker(files):
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, files)
        result = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        return result.returncode, result.stdout


class CheckLayersTest(unittest.TestCase):
    def test_a_tree_that_only_looks_down_passes(self):
        code, out = run_checker(CLEAN_TREE)
        self.assertEqual(code, 0, out)
        self.assertNotIn(" -> ", out)

    def test_each_upward_or_sideways_arrow_fails_and_names_its_line(self):
        for case, changes, expected in BROKEN_CASES:
            with self.subTest(case):
                code, out = run_checker({**CLEAN_TREE, **changes})
                self.assertEqual(code, 1, out)
                named = [line for line in out.splitlines() if " -> " in line]
                self.assertEqual(len(named), len(expected), out)
                for line, want in zip(sorted(named), sorted(expected)):
                    self.assertTrue(line.startswith(want), f"{line!r} does not start with {want!r}")


if __name__ == "__main__":
    unittest.main()
