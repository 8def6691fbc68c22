#!/usr/bin/env python3
"""Cases of tools/check_layers.py, each on a small tree of its own."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

TABLE = """# Architecture
<!-- layer-table:begin -->
```
layer path            face        to be
1     Low/            *           *
2     Mid/            Mid.h       Mid.h
2     Loose/          -           Loose.h
3     High/           -           High.h
4     Top             -           Top.h
```
<!-- layer-table:end -->
"""


class LayerTreeCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        self.write("docs/ARCHITECTURE.md", TABLE)
        self.write("src/Low/Low.h", "#pragma once\nextern void (*g_LowTickHook)();\n")
        self.write("src/Mid/Mid.h", '#include "Low/Low.h"\n')
        self.write("src/Mid/Mid_Inside.h", "#pragma once\n")
        self.write("src/Top.cpp", '#include "High/High.h"\n')
        self.write("src/Loose/Loose_A.h", '#include "Mid/Mid.h"\n#include <vector>\n')
        self.write("src/High/High.h", '#include "Mid/Mid.h"\n#include "Loose/Loose_A.h"\n#include "Mid/Mid_Inside.h"\n')

    def tearDown(self):
        self.dir.cleanup()

    def write(self, rel, text):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def run_check(self):
        done = subprocess.run([sys.executable, CHECK, "--root", self.root], capture_output=True, text=True)
        return done.returncode, done.stdout

    def test_offences_listed_as_exceptions_pass_and_figures_are_printed(self):
        self.write("tools/layer_exceptions.txt", "# known\nsrc/High/High.h -> Mid/Mid_Inside.h\n")
        code, out = self.run_check()
        self.assertEqual(code, 0, out)
        self.assertIn("includes that climb: 0; includes past a face: 1; "
                      "includes into rooms without a face yet: 2; known exceptions: 1", out)
        self.assertIn("largest circle of rooms: 0", out)
        self.assertIn("seams (hook globals): 1\n  g_LowTickHook  (src/Low/Low.h)", out)

    def test_an_include_past_a_face_fails(self):
        code, out = self.run_check()
        self.assertEqual(code, 1)
        self.assertIn("src/High/High.h: Mid/Mid_Inside.h: past the face Mid.h of Mid/ (layers 3 and 2)", out)

    def test_a_climbing_include_fails_with_its_layers(self):
        self.write("tools/layer_exceptions.txt", "src/High/High.h -> Mid/Mid_Inside.h\n")
        self.write("src/Low/Low.cpp", '#include "Loose/Loose_A.h"\n')
        code, out = self.run_check()
        self.assertEqual(code, 1)
        self.assertIn("src/Low/Low.cpp: Loose/Loose_A.h: climbs from layer 1 (Low/) to 2 (Loose/)", out)
        self.assertIn("includes that climb: 1;", out)
        self.assertIn("pairs of rooms an include climbs between: 1 of", out)
        self.assertIn("largest circle of rooms: 3 (Loose/, Low/, Mid/)", out)

    def test_an_exception_that_no_longer_happens_fails(self):
        self.write("tools/layer_exceptions.txt",
                   "src/High/High.h -> Mid/Mid_Inside.h\nsrc/Low/Low.h -> High/High.h\n")
        code, out = self.run_check()
        self.assertEqual(code, 1)
        self.assertIn("src/Low/Low.h -> High/High.h: listed in tools/layer_exceptions.txt but no longer an offence", out)

    def test_a_file_outside_every_row_fails(self):
        self.write("tools/layer_exceptions.txt", "src/High/High.h -> Mid/Mid_Inside.h\n")
        self.write("src/Stray/Stray.cpp", "\n")
        code, out = self.run_check()
        self.assertEqual(code, 1)
        self.assertIn("src/Stray/Stray.cpp: no row of the layer table holds this file", out)

    def test_rooms_on_one_layer_may_include_each_other(self):
        self.write("tools/layer_exceptions.txt", "src/High/High.h -> Mid/Mid_Inside.h\n")
        self.write("src/Loose/Loose_B.h", '#include "Mid/Mid.h"\n')
        self.write("src/Mid/Mid_Back.cpp", '#include "Loose/Loose_B.h"\n')
        code, out = self.run_check()
        self.assertEqual(code, 0, out)
        self.assertIn("largest circle of rooms: 2 (Loose/, Mid/)", out)

    def test_the_seam_table_must_name_every_hook_global_and_no_other(self):
        self.write("tools/layer_exceptions.txt", "src/High/High.h -> Mid/Mid_Inside.h\n")
        seams = "<!-- seam-table:begin -->\n| `g_LowTickHook` |\n<!-- seam-table:end -->\n"
        self.write("docs/ARCHITECTURE.md", TABLE + seams)
        code, out = self.run_check()
        self.assertEqual(code, 0, out)
        self.write("docs/ARCHITECTURE.md", TABLE + seams.replace("g_LowTickHook", "g_GoneHooks"))
        code, out = self.run_check()
        self.assertEqual(code, 1)
        self.assertIn("g_LowTickHook: a hook global that the seam table of docs/ARCHITECTURE.md does not list", out)
        self.assertIn("g_GoneHooks: the seam table lists a hook global that no header declares", out)

    def test_a_tree_without_the_table_is_refused(self):
        self.write("docs/ARCHITECTURE.md", "# Architecture\n")
        code, out = self.run_check()
        self.assertNotEqual(code, 0)


if __name__ == "__main__":
    unittest.main()
