/*
 * Checks the registry of builtin functions and the typed getters that read call arguments.
 * Registration appends records to a growing array; a look-up by name gives a position in it or,
 * through the hooks, an index in the script or extension range. A record registered without a
 * function gets a placeholder that reports the record's name when called. All this state is
 * global, so the fixtures reset it around each test, and errors are read back from LastErrorText
 * and RoomChangeCode with the launched-game and headless flags on.
 */
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Run/Run_Global.h"
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// The two builtins differ only in their result, 1 or 2, so a call tells which of them a record
// holds.
void BuiltinA(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) { SetReal(result, 1); }
void BuiltinB(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) { SetReal(result, 2); }

// Answers a name that FindExtension knows too, with another id, so the index found shows which
// hook was asked first.
int FindScript(const char *name) { return std::strcmp(name, "shared_name") == 0 ? 7 : -1; }
int FindExtension(const char *name) {
  if (std::strcmp(name, "ext_call") == 0) return 3;
  if (std::strcmp(name, "shared_name") == 0) return 4;
  return -1;
}
int ExtensionArgs(int id) { return id == 3 ? 5 : -100; }

// Each test starts from an empty registry, so its first record has index 0. The hooks and
// g_CompiledBuild are put back at the end because they would otherwise change look-ups in later
// tests.
class Registry : public ::testing::Test {
protected:
  void SetUp() override { FreeBuiltins(); }
  void TearDown() override {
    FreeBuiltins();
    g_CodeCallableHooks.findScript = nullptr;
    g_CodeCallableHooks.findExtension = nullptr;
    g_CodeCallableHooks.extensionArgCount = nullptr;
    g_CompiledBuild = true;
  }
};

TEST_F(Registry, GrowsByFiveHundredRecords) {
  // Taken while the registry is empty: a block that FreeBuiltins left behind would keep the count
  // at the end above this one.
  int32_t blocks = MemoryManager_BlockCount();
  char name[32];
  for (int i = 0; i < 501; ++i) {
    std::snprintf(name, sizeof name, "f_%d", i);
    RegisterBuiltin(name, BuiltinA, i % 3 - 1);
    // The 500th record still fits the first array; the 501st makes it grow to 1000.
    if (i == 499) {
      EXPECT_EQ(g_BuiltinCapacity, 500);
    }
  }
  EXPECT_EQ(g_BuiltinCapacity, 1000);
  EXPECT_EQ(g_BuiltinCount, 501);
  EXPECT_EQ(MemoryManager_GetSize(g_Builtins), static_cast<int>(1000 * sizeof(BuiltinRecord)));
  int index = 0;
  EXPECT_TRUE(FindFunctionIndex("f_500", &index));
  EXPECT_EQ(index, 500);
  EXPECT_STREQ(g_Builtins[500].name, "f_500");
  // callCount is separate from the argument count: record 500 was registered with 500 % 3 - 1 = 1
  // argument, yet its callCount is -1.
  EXPECT_EQ(g_Builtins[500].callCount, -1);
  FreeBuiltins();
  EXPECT_EQ(g_Builtins, nullptr);
  EXPECT_EQ(g_BuiltinCount, 0);
  EXPECT_EQ(g_BuiltinCapacity, 0);
  EXPECT_EQ(MemoryManager_BlockCount(), blocks);
}

TEST_F(Registry, LookupOrderScriptsExtensionsScriptExecuteRegistry) {
  RegisterBuiltin("abs", BuiltinA, 1);
  RegisterBuiltin("shared_name", BuiltinA, 1);
  RegisterBuiltin("ext_call", BuiltinA, 1);
  RegisterBuiltin("script_execute", BuiltinA, -1);
  struct Case {
    const char *name;
    bool found;
    int index;
  };
  // Registry only.
  Case plain[] = {
      {"abs", true, 0},       {"shared_name", true, 1}, {"ext_call", true, 2}, {"script_execute", true, 3},
      {"nothing", false, -1}, {"", false, -1},          {"ABS", false, -1}};
  for (const Case &c : plain) {
    // Starts at a value that no look-up here gives, which shows that a miss writes -1 instead of
    // leaving the caller's index alone.
    int index = 12345;
    EXPECT_EQ(FindFunctionIndex(c.name, &index), c.found) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
  }
  int index = 12345;
  EXPECT_FALSE(FindFunctionIndex(nullptr, &index));
  EXPECT_EQ(index, -1);

  g_CodeCallableHooks.findScript = FindScript;
  g_CodeCallableHooks.findExtension = FindExtension;
  g_CompiledBuild = false;
  // shared_name goes to the script although the extension and the registry hold it too, and
  // script_execute gets its fixed index instead of record 3. A name that neither hook knows, such
  // as abs, falls through to the registry.
  Case hooked[] = {{"shared_name", true, FUNCTION_INDEX_SCRIPT + 7},
                   {"ext_call", true, FUNCTION_INDEX_EXTENSION + 3},
                   {"script_execute", true, FUNCTION_INDEX_SCRIPT_EXECUTE},
                   {"abs", true, 0}};
  for (const Case &c : hooked) {
    EXPECT_EQ(FindFunctionIndex(c.name, &index), c.found) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
  }
  // The fixed index of script_execute depends on this flag: once it is on, the name leads to
  // record 3 again, even with the hooks still set.
  g_CompiledBuild = true;
  EXPECT_TRUE(FindFunctionIndex("script_execute", &index));
  EXPECT_EQ(index, 3);
}

TEST_F(Registry, DuplicatesAreKeptButNeverReached) {
  RegisterBuiltin("twice", BuiltinA, 1);
  RegisterBuiltin("twice", BuiltinB, 2);
  EXPECT_EQ(g_BuiltinCount, 2);
  int index = -5;
  EXPECT_TRUE(FindFunctionIndex("twice", &index));
  EXPECT_EQ(index, 0);

  ReplaceBuiltin("twice", BuiltinB);
  EXPECT_EQ(g_Builtins[0].function, BuiltinB);
  EXPECT_EQ(g_Builtins[1].function, BuiltinB);
  // Record 1 has held BuiltinB since its registration, so only this second replacement proves that
  // the first record alone is changed.
  ReplaceBuiltin("twice", BuiltinA);
  EXPECT_EQ(g_Builtins[0].function, BuiltinA);
  EXPECT_EQ(g_Builtins[1].function, BuiltinB);
  ReplaceBuiltin("missing", BuiltinB);
  EXPECT_EQ(g_Builtins[0].function, BuiltinA);
}

TEST_F(Registry, NamesAreCopiedAndCutAtSixtyThree) {
  std::string longName(80, 'n');
  RegisterBuiltin(longName.c_str(), BuiltinA, 0);
  EXPECT_EQ(std::strlen(g_Builtins[0].name), 63u);
  char name[] = "temporary";
  RegisterBuiltin(name, BuiltinA, 0);
  // Changing the caller's buffer must not reach the record: callers may build names in a temporary
  // array, as the loops in these tests do.
  name[0] = 'X';
  EXPECT_STREQ(g_Builtins[1].name, "temporary");
}

// Look-ups by name go through an index that grows with the registry: every
// name keeps answering its first record, before and after growths, and a
// freed registry forgets them all.
TEST_F(Registry, NamesResolveToTheirFirstRecordAcrossGrowths) {
  char name[32];
  const int kCount = 7000; // past several growths of the records and of the index
  for (int i = 0; i < kCount; ++i) {
    std::snprintf(name, sizeof name, "n_%d", i % 5000); // the last 2000 are duplicates
    RegisterBuiltin(name, i < 5000 ? BuiltinA : BuiltinB, i % 4);
  }
  ASSERT_EQ(g_BuiltinCount, kCount);
  for (int i = 0; i < 5000; i += 7) {
    std::snprintf(name, sizeof name, "n_%d", i);
    int index = -1;
    ASSERT_TRUE(FindFunctionIndex(name, &index)) << name;
    EXPECT_EQ(index, i) << name;
  }
  ReplaceBuiltin("n_4999", BuiltinB);
  EXPECT_EQ(g_Builtins[4999].function, BuiltinB);
  // Record 6999 is named n_1999, not n_4999; its BuiltinB dates from its registration.
  EXPECT_EQ(g_Builtins[6999].function, BuiltinB);
  ReplaceBuiltin("n_1234", nullptr);
  EXPECT_TRUE(IsBuiltinPlaceholder(1234));
  // Record 6234 is the second n_1234 and keeps its function: replacing with null also stops at the
  // first record of a name.
  EXPECT_FALSE(IsBuiltinPlaceholder(6234));
  int index = 5;
  // Names wrap after n_4999, so n_5000 does not exist, although there is a record 5000, which is
  // named n_0.
  EXPECT_FALSE(FindFunctionIndex("n_5000", &index));
  EXPECT_EQ(index, -1);
  EXPECT_FALSE(FindFunctionIndex("n_", &index));

  // A long name is kept cut: the cut name is found, the whole one is not.
  const std::string longName(70, 'q');
  RegisterBuiltin(longName.c_str(), BuiltinA, 0);
  EXPECT_FALSE(FindFunctionIndex(longName.c_str(), &index));
  EXPECT_TRUE(FindFunctionIndex(longName.substr(0, 63).c_str(), &index));
  EXPECT_EQ(index, kCount);

  FreeBuiltins();
  EXPECT_FALSE(FindFunctionIndex("n_10", &index));
  ReplaceBuiltin("n_10", BuiltinB); // nothing to replace, nothing touched
  RegisterBuiltin("fresh", BuiltinB, 1);
  EXPECT_TRUE(FindFunctionIndex("fresh", &index));
  EXPECT_EQ(index, 0);
  // Index 0 now belongs to fresh. An entry for n_0 left over from before the registry was freed
  // would lead to that record.
  EXPECT_FALSE(FindFunctionIndex("n_0", &index));
}

TEST_F(Registry, ArgumentCountsByIndex) {
  RegisterBuiltin("one", BuiltinA, 1);
  RegisterBuiltin("any", BuiltinA, -1);
  // Index 2 lies just past the two records and gives -100, as does -1. The indexes tried from
  // 100000 to 499999 answer -1 although no record stands behind them.
  struct Case {
    int index;
    int count;
  } cases[] = {{0, 1},       {1, -1},      {2, -100},    {-1, -100},    {99999, -100},
               {100000, -1}, {250000, -1}, {499999, -1}, {500003, -100}};
  for (const Case &c : cases) EXPECT_EQ(BuiltinArgCount(c.index), c.count) << c.index;
  g_CodeCallableHooks.extensionArgCount = ExtensionArgs;
  // The hook gets the extension's own id, with the start of the range taken off: ExtensionArgs
  // answers 5 only for 3.
  EXPECT_EQ(BuiltinArgCount(FUNCTION_INDEX_EXTENSION + 3), 5);
}

TEST_F(Registry, InfoLeavesOutputsAloneOutsideTheRegistry) {
  RegisterBuiltin("info", BuiltinB, 4);
  const char *name = "unchanged";
  BuiltinFunction function = BuiltinA;
  int count = 99;
  // Index 1 is one past the only record. Nothing is written on a miss, so a caller must set its
  // own defaults beforehand.
  GetBuiltinInfo(1, &name, &function, &count);
  GetBuiltinInfo(-1, &name, &function, &count);
  EXPECT_STREQ(name, "unchanged");
  EXPECT_EQ(function, BuiltinA);
  EXPECT_EQ(count, 99);
  GetBuiltinInfo(0, &name, &function, &count);
  EXPECT_STREQ(name, "info");
  EXPECT_EQ(function, BuiltinB);
  EXPECT_EQ(count, 4);
}

// The placeholder of a name not built yet: what a call of the record at
// index reports, "" when nothing; the result must stay real 0.
std::string CallReporting(int index, ScriptValue *result) {
  // Saved and restored here because the Registry fixture does not reset these two flags.
  const bool headless = g_HeadlessRun, launched = g_IsLaunchedGame;
  g_HeadlessRun = true;
  g_IsLaunchedGame = true;
  // Cleared before the call but left as the call sets them, so that the caller can check whether
  // the error was fatal.
  StoppingByError = false;
  RoomChangeCode = ROOM_CHANGE_NONE;
  // Text from an earlier error may still be in the buffer; emptied first, it can only hold what
  // this call reports.
  if (LastErrorText != nullptr) LastErrorText[0] = '\0';
  ScriptValue args[1] = {MakeReal(3)};
  // Called straight through the pointer, so the argument count registered for the record plays no
  // part.
  g_Builtins[index].function(*result, nullptr, nullptr, 1, args);
  std::string report = LastErrorText ? LastErrorText : "";
  g_HeadlessRun = headless;
  g_IsLaunchedGame = launched;
  return report;
}

TEST_F(Registry, ANullFunctionKeepsTheNameOnThePlaceholderOfItsSlot) {
  RegisterBuiltin("built_here", BuiltinA, 1);
  RegisterBuiltin("missing_one", nullptr, 2);
  RegisterBuiltin("missing_two", nullptr, -1);
  // Rows are appended after the single registrations, at indexes 3 and 4, and a null function in a
  // row is treated as in RegisterBuiltin.
  const BuiltinRegistration rows[] = {{"row_built", BuiltinB, 0}, {"row_missing", nullptr, 4}};
  RegisterBuiltins(rows);
  ASSERT_EQ(g_BuiltinCount, 5);
  const struct {
    int index;
    const char *name;
    int args;
    bool placeholder;
  } cases[] = {{0, "built_here", 1, false},
               {1, "missing_one", 2, true},
               {2, "missing_two", -1, true},
               {3, "row_built", 0, false},
               {4, "row_missing", 4, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int index = -1;
    EXPECT_TRUE(FindFunctionIndex(c.name, &index));
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(BuiltinArgCount(c.index), c.args);
    // Even a record registered with null holds something callable.
    EXPECT_NE(g_Builtins[c.index].function, nullptr);
    EXPECT_EQ(IsBuiltinPlaceholder(c.index), c.placeholder);
    if (!c.placeholder) continue;
    ScriptValue result = MakeReal(0);
    const std::string report = CallReporting(c.index, &result);
    EXPECT_NE(report.find(std::string(c.name) + " is not available in this runtime"), std::string::npos) << report;
    EXPECT_EQ(KindOf(result), static_cast<int>(KIND_REAL));
    EXPECT_EQ(result.real, 0.0);
    EXPECT_FALSE(StoppingByError); // not fatal: the game goes on
    EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE);
  }
  // Each slot names itself: the two placeholders are different functions.
  EXPECT_NE(g_Builtins[1].function, g_Builtins[2].function);
  // One step outside the five records on either side answers false.
  EXPECT_FALSE(IsBuiltinPlaceholder(-1));
  EXPECT_FALSE(IsBuiltinPlaceholder(5));
}

TEST_F(Registry, ReplacingAPlaceholderAndBack) {
  RegisterBuiltin("later", nullptr, 1);
  ReplaceBuiltin("later", BuiltinB);
  EXPECT_FALSE(IsBuiltinPlaceholder(0));
  ScriptValue result = MakeReal(0);
  g_Builtins[0].function(result, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(result.real, 2.0);
  // Null brings the placeholder back, and it still reports the name the record was registered
  // with.
  ReplaceBuiltin("later", nullptr);
  EXPECT_TRUE(IsBuiltinPlaceholder(0));
  result = MakeReal(0);
  EXPECT_NE(CallReporting(0, &result).find("later is not available in this runtime"), std::string::npos);
}

TEST_F(Registry, APlaceholderFindsItsNameAfterTheRegistryMoves) {
  RegisterBuiltin("early_missing", nullptr, 0);
  char name[32];
  for (int i = 0; i < 1200; ++i) { // two growths move the records
    std::snprintf(name, sizeof name, "g_%d", i);
    RegisterBuiltin(name, i % 2 ? nullptr : BuiltinA, 0);
  }
  ScriptValue result = MakeReal(0);
  // Record 0 was registered before the array moved, so the name must be reached through the
  // present array, not an address kept from registration.
  EXPECT_NE(CallReporting(0, &result).find("early_missing is not available"), std::string::npos);
  // early_missing comes first, so g_1199 is record 1200; 1199 is odd, which makes it a
  // placeholder.
  EXPECT_NE(CallReporting(1200, &result).find("g_1199 is not available"), std::string::npos);
}

TEST_F(Registry, PastTheSlotTableTheCallingNameIsReported) {
  char name[32];
  // Fills indexes 0 to 4095, so that far_missing lands at 4096.
  for (int i = 0; i < 4096; ++i) {
    std::snprintf(name, sizeof name, "s_%d", i);
    RegisterBuiltin(name, BuiltinA, 0);
  }
  RegisterBuiltin("far_missing", nullptr, 0);
  ASSERT_TRUE(IsBuiltinPlaceholder(4096));
  g_CallingBuiltinName = g_Builtins[4096].name; // as the bytecode machine names its call
  ScriptValue result = MakeReal(0);
  EXPECT_NE(CallReporting(4096, &result).find("far_missing is not available in this runtime"), std::string::npos);
  // Points at the name of a record that TearDown is about to free, so it must not outlive the
  // test.
  g_CallingBuiltinName = nullptr;
  EXPECT_EQ(result.real, 0.0);
}

// The getters' fatal errors, observed through the launched-game path.
class ArgumentGetters : public ::testing::Test {
protected:
  void SetUp() override {
    g_IsLaunchedGame = true;
    g_HeadlessRun = true;
    // Raised searches for this name in the report, so the two must be changed together.
    g_CallingBuiltinName = "draw_thing";
    Reset();
  }
  void TearDown() override {
    g_IsLaunchedGame = false;
    g_HeadlessRun = false;
    g_CallingBuiltinName = nullptr;
    Reset();
  }
  // Leaves LastErrorText alone, which is why Raised goes by RoomChangeCode and not by whether
  // there is any text.
  static void Reset() {
    StoppingByError = false;
    RoomChangeCode = ROOM_CHANGE_NONE;
  }
  // The message raised since the last call, "" when none.
  static std::string Raised() {
    if (RoomChangeCode != ROOM_CHANGE_END) return "";
    std::string report = LastErrorText ? LastErrorText : "";
    Reset();
    size_t start = report.find("draw_thing argument");
    if (start == std::string::npos) return report;
    // Cuts out the one line that starts at the name. Without a newline the length comes out huge,
    // and substr stops at the end of the report.
    return report.substr(start, report.find('\n', start) - start);
  }
};

TEST_F(ArgumentGetters, NumbersAndPointers) {
  int marker = 0;
  ScriptValue args[] = {MakeReal(-2.7),
                        MakeReal(3e9),
                        MakeInt64(0x100000005LL),
                        MakeInt32(-9),
                        MakePtr(reinterpret_cast<void *>(uintptr_t{0x1234})),
                        MakeReal(2.5e10)};
  // Reals are cut toward zero, so -2.7 gives -2 and not -3.
  EXPECT_EQ(ArgAsInt32(args, 0), -2);
  // 3e9 is beyond int32_t and gives INT32_MIN, without an error. An int64 that is too large keeps
  // its low 32 bits instead: 0x100000005 gives 5.
  EXPECT_EQ(ArgAsInt32(args, 1), INT32_MIN);
  EXPECT_EQ(ArgAsInt32(args, 2), 5);
  EXPECT_EQ(ArgAsInt32(args, 3), -9);
  EXPECT_EQ(ArgAsIntOrPointer(args, 0), -2);
  EXPECT_EQ(ArgAsIntOrPointer(args, 4), 0x1234);
  EXPECT_EQ(ArgAsInt64(args, 0), -2);
  EXPECT_EQ(ArgAsInt64(args, 2), 0x100000005LL);
  EXPECT_EQ(ArgAsInt64(args, 3), -9);
  // 2.5e10 does not fit 32 bits, so a conversion by way of int32_t would fail here.
  EXPECT_EQ(ArgAsInt64(args, 5), 25000000000LL);
  EXPECT_EQ(ArgAsReal(args, 0), -2.7);
  EXPECT_EQ(ArgAsReal(args, 2), 4294967301.0);
  EXPECT_EQ(ArgAsReal(args, 3), -9.0);
  EXPECT_EQ(ArgAsFloat(args, 0), -2.7f);
  EXPECT_EQ(ArgAsFloat(args, 3), -9.0f);
  EXPECT_EQ(ArgAsPointer(args, 4), reinterpret_cast<void *>(uintptr_t{0x1234}));
  // One check covers all the calls above, since a fatal error would stay in RoomChangeCode until
  // Raised resets it.
  EXPECT_EQ(Raised(), "");
  (void)marker;
}

TEST_F(ArgumentGetters, RefusedKindsRaiseTheirMessagesAndGiveTheErrorResult) {
  ScriptValue text = MakeString("t");
  ScriptValue args[] = {MakeReal(1), text, MakeUndefined(), MakePtr(&text)};
  const std::string number = "incorrect type expecting a Number";

  EXPECT_EQ(ArgAsString(args, 0), nullptr);
  // Getters count arguments from 0 and messages from 1. Raised also resets the state, so each
  // check sees only the error of the getter just before it.
  EXPECT_EQ(Raised(), "draw_thing argument 1 incorrect type expecting a String");
  // The error result is -1 here, where the other numeric getters give 0.
  EXPECT_EQ(ArgAsIntOrPointer(args, 1), -1);
  EXPECT_EQ(Raised(), "draw_thing argument 2 incorrect type expecting a Number or Pointer");
  EXPECT_EQ(ArgAsInt32(args, 1), 0);
  EXPECT_EQ(Raised(), "draw_thing argument 2 " + number);
  // A pointer is refused as a number, although ArgAsIntOrPointer accepts one.
  EXPECT_EQ(ArgAsInt32(args, 3), 0);
  EXPECT_EQ(Raised(), "draw_thing argument 4 " + number);
  EXPECT_EQ(ArgAsInt64(args, 2), 0);
  EXPECT_EQ(Raised(), "draw_thing argument 3 " + number);
  EXPECT_EQ(ArgAsReal(args, 3), 0.0);
  EXPECT_EQ(Raised(), "draw_thing argument 4 " + number);
  EXPECT_EQ(ArgAsFloat(args, 1), 0.0f);
  EXPECT_EQ(Raised(), "draw_thing argument 2 " + number);
  EXPECT_EQ(ArgAsPointer(args, 0), nullptr);
  EXPECT_EQ(Raised(), "draw_thing argument 1 incorrect type expecting a Pointer");

  EXPECT_EQ(ArgAsString(args, 1), text.str);
  // A string value with null text is accepted: null comes back and nothing is raised. A null
  // result alone therefore does not mean that the argument was refused.
  ScriptValue nullText{};
  nullText.kind = KIND_STRING;
  EXPECT_EQ(ArgAsString(&nullText, 0), nullptr);
  EXPECT_EQ(Raised(), "");
  // args[1] holds the same string pointer, so this comes after the last use of args.
  FreeValue(text);
}

} // namespace
