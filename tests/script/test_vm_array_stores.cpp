// Stores into elements of local arrays on the bytecode machine: the loop's
// in-place move and the handler it leaves the other stores to give the
// same values, copies, growth, fills and errors.
#include "compiler_fixture.h"

#include <string>

namespace {

const char *const kNames[] = {"r", "s", "t"};

class VMArrayStoresTest : public qftest::CompilerTest {
protected:
  std::string Outcome(const char *text) {
    CCode *unit = Compile(text, false, true);
    if (unit == nullptr) return "no code: " + ErrorText();
    PresetVariables(kNames);
    ScriptValue result = MakeReal(0);
    Run(unit, &result, true);
    FreeValue(result);
    return VariablesText(kNames);
  }
};

struct StoreCase {
  const char *text;
  const char *want; // a part of the outcome
};

const StoreCase kStores[] = {
    {"var a, i; for (i = 0; i < 5; i += 1) a[i] = i * i; r = a[4] + a[2]; s = a[0];", "r real 20; s real 0"},
    // Rows grown one append at a time, past many rows and many columns.
    {"var a, i, j; for (i = 0; i < 40; i += 1) for (j = 0; j < 70; j += 1) a[i, j] = i * 100 + j;"
     " r = a[39, 69]; s = a[0, 0] + a[17, 3];",
     "r real 3969; s real 1703"},
    // New cells between the last and the stored one are real 0.
    {"var a; a[2, 5] = 9; r = a[2, 5]; s = a[2, 0] + a[2, 4];", "r real 9; s real 0"},
    // An array shared with another local is copied before the write.
    {"var a, b; a[0] = 1; a[1] = 2; b = a; b[0] = 5; r = a[0]; s = b[0] + b[1];", "r real 1; s real 7"},
    // The variable that made the array writes in place, seen by its sharer.
    {"var a, b; a[0] = 1; b = a; a[0] = 3; r = b[0]; s = a[0];", "r real 3; s real 3"},
    // Strings stored over numbers and over strings, numbers over strings.
    {"var a; a[1] = 'xy'; a[1] = 'z'; r = a[1]; a[0] = 'q'; a[0] = 4; s = a[0];", "r string z; s real 4"},
    // A local holding a real or a string becomes an array.
    {"var a; a = 3; a[2] = 4; r = a[2]; s = a[0];", "r real 4; s real 0"},
    {"var a; a = 'ab'; a[1] = 5; r = a[1]; s = a[0];", "r real 5; s real 0"},
    // An array stored into an element.
    {"var a, b; b[0] = 7; a[1] = b; a[0] = 2; b[0] = 8; r = a[0]; t = b[0];", "r real 2; s real -1; t real 8"},
};

TEST_F(VMArrayStoresTest, StoresGiveTheirValues) {
  for (const StoreCase &c : kStores) {
    SCOPED_TRACE(c.text);
    const std::string outcome = Outcome(c.text);
    EXPECT_NE(outcome.find(c.want), std::string::npos) << outcome;
  }
}

// Negative indexes are refused by the index check before they are packed,
// and the program stops there.
TEST_F(VMArrayStoresTest, NegativeIndexRaisesTheStoreError) {
  for (const char *text : {"var a; a[0] = 1;\na[-1] = 2;\nr = 5;", "var a; a[0] = 1;\na[-1, 0] = 2;\nr = 5;"}) {
    SCOPED_TRACE(text);
    CCode *unit = Compile(text, false, true);
    ASSERT_NE(unit, nullptr) << ErrorText();
    PresetVariables(kNames);
    ScriptValue result = MakeReal(0);
    const std::string report = RunReporting(unit, &result);
    EXPECT_NE(report.find("Array index must be +'ve"), std::string::npos) << report;
    EXPECT_EQ(InstanceReal("r"), -1);
  }
}

} // namespace
