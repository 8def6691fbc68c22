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
layer path            header      to be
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
        self.write("src/Top.cpp", '#include "High/High.h"\nvoid Tick() {}\nvoid Join() { g_LowTickHook = Tick; }\n')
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
        self.assertIn("includes that climb: 0; includes past a public header: 1; "
                      "includes into modules without a public header yet: 2; known exceptions: 1", out)
        self.assertIn("largest circle of modules: 0", out)
        self.assertIn("callback globals: 1\n  g_LowTickHook  (src/Low/Low.h; filled by Top)", out)

    def test_an_include_past_a_public_header_fails(self):
        code, out = self.run_check()
        self.assertEqual(code, 1)
        self.assertIn("src/High/High.h: Mid/Mid_Inside.h: past the public header Mid.h of Mid/ (layers 3 and 2)", out)

    def test_a_climbing_include_fails_with_its_layers(self):
        self.write("tools/layer_exceptions.txt", "src/High/High.h -> Mid/Mid_Inside.h\n")
        self.write("src/Low/Low.cpp", '#include "Loose/Loose_A.h"\n')
        code, out = self.run_check()
        self.assertEqual(code, 1)
        self.assertIn("src/Low/Low.cpp: Loose/Loose_A.h: climbs from layer 1 (Low/) to 2 (Loose/)", out)
        self.assertIn("includes that climb: 1;", out)
        self.assertIn("pairs of modules an include climbs between: 1 of", out)
        self.assertIn("largest circle of modules: 3 (Loose/, Low/, Mid/)", out)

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

    def test_modules_on_one_layer_may_include_each_other(self):
        self.write("tools/layer_exceptions.txt", "src/High/High.h -> Mid/Mid_Inside.h\n")
        self.write("src/Loose/Loose_B.h", '#include "Mid/Mid.h"\n')
        self.write("src/Mid/Mid_Back.cpp", '#include "Loose/Loose_B.h"\n')
        code, out = self.run_check()
        self.assertEqual(code, 0, out)
        self.assertIn("largest circle of modules: 2 (Loose/, Mid/)", out)

    def callbacks_seen(self, out):
        return out.split("callback globals: ", 1)[1].split("\n", 1)[0]

    def test_the_callback_table_must_name_every_callback_global_and_no_other(self):
        self.write("tools/layer_exceptions.txt", "src/High/High.h -> Mid/Mid_Inside.h\n")
        table = "<!-- callback-table:begin -->\n| callback table | declared in |\n|---|---|\n" \
                "| `g_LowTickHook` | `Low/Low.h` (not `g_Elsewhere`) |\n<!-- callback-table:end -->\n"
        self.write("docs/ARCHITECTURE.md", TABLE + table)
        code, out = self.run_check()
        self.assertEqual(code, 0, out)
        self.write("docs/ARCHITECTURE.md", TABLE + table.replace("`g_LowTickHook`", "`g_GoneHooks`"))
        code, out = self.run_check()
        self.assertEqual(code, 1)
        self.assertIn("src/Low/Low.h: g_LowTickHook: a callback global (filled by Top) that the callback table "
                      "of docs/ARCHITECTURE.md does not list", out)
        self.assertIn("docs/ARCHITECTURE.md: g_GoneHooks: the callback table lists a global that is no callback "
                      "global", out)
        self.assertNotIn("g_Elsewhere", out)

    def test_callback_globals_are_found_whatever_their_name(self):
        self.write("tools/layer_exceptions.txt", "src/High/High.h -> Mid/Mid_Inside.h\n")
        self.write("src/Low/Low_Calls.h",
                   "#pragma once\n"
                   "typedef int (*Clock)();\n"
                   "using Filter = bool (*)(int);\n"
                   "struct DrawCalls {\n  void (*drawCursor)();\n  int (*depth)(int layer);\n};\n"
                   "struct Plain {\n  int width;\n  void Set(void (*f)());\n};\n"
                   "extern Clock g_LowClock;\n"
                   "extern Filter g_LowFilter;\n"
                   "extern DrawCalls g_LowDraw;\n"
                   "extern bool (*g_LowObserver)(const char *pass);\n"
                   "extern const int *(*g_LowLookup)(int handle);\n"
                   "extern Plain g_LowPlain;\n"
                   "extern const DrawCalls g_LowDispatch;\n"
                   "extern DrawCalls g_LowRows[4];\n"
                   "extern Clock g_LowOwnClock;\n"
                   "extern Clock g_LowRead;\n")
        self.write("src/Low/Low_Calls.cpp", "Clock g_LowOwnClock = nullptr;\nvoid Own() { g_LowOwnClock = Now; }\n")
        self.write("src/Mid/Mid_Install.cpp",
                   "void Install() {\n"
                   "  g_LowDraw.drawCursor = Cursor;\n"
                   "  g_LowLookup = Find;\n"
                   "  g_LowPlain.width = 3;\n"
                   "  g_LowRows[1].depth = Depth;\n"
                   "  g_LowOwnClock();  // a call, not a fill\n"
                   "  if (g_LowFilter == nullptr) return;\n"
                   "  const DrawCalls &read = g_LowDispatch;\n"
                   "  if (on && g_LowRead) g_LowRead();\n"
                   "  const Clock &clock = g_LowRead;\n"
                   "  const Clock *where = &g_LowRead;\n"
                   "}\n")
        self.write("tests/low/test_low.cpp", "TEST(Low, Clock) { g_LowClock = FakeNow; }\n"
                                              "// g_LowFilter = Drop; in a comment fills nothing\n")
        self.write("bench/bench_low.cpp", "void Bench() { DrawCalls &calls = g_LowDraw; Filter *f = &g_LowFilter; }\n")
        self.write("src/High/High_Watch.cpp", "void Watch() {\n  g_LowObserver = Seen;\n}\n")
        code, out = self.run_check()
        self.assertEqual(code, 0, out)
        self.assertEqual(self.callbacks_seen(out), "6", out)
        self.assertIn("  g_LowClock  (src/Low/Low_Calls.h; filled by tests/low)", out)
        self.assertIn("  g_LowDraw  (src/Low/Low_Calls.h; filled by Mid/, bench/bench_low.cpp)", out)
        self.assertIn("  g_LowFilter  (src/Low/Low_Calls.h; filled by bench/bench_low.cpp)", out)
        self.assertIn("  g_LowLookup  (src/Low/Low_Calls.h; filled by Mid/)", out)
        self.assertIn("  g_LowObserver  (src/Low/Low_Calls.h; filled by High/)", out)
        for name in ("g_LowPlain", "g_LowDispatch", "g_LowRows", "g_LowOwnClock", "g_LowRead"):
            self.assertNotIn(name, out)

    def test_a_global_filled_only_inside_its_module_is_no_callback(self):
        self.write("tools/layer_exceptions.txt", "src/High/High.h -> Mid/Mid_Inside.h\n")
        self.write("src/Top.cpp", '#include "High/High.h"\n')
        self.write("src/Low/Low.cpp", "void Tick() {}\nvoid Join() { g_LowTickHook = Tick; }\n")
        code, out = self.run_check()
        self.assertEqual(code, 0, out)
        self.assertEqual(self.callbacks_seen(out), "0", out)

    def test_a_tree_without_the_table_is_refused(self):
        self.write("docs/ARCHITECTURE.md", "# Architecture\n")
        code, out = self.run_check()
        self.assertNotEqual(code, 0)


if __name__ == "__main__":
    unittest.main()
