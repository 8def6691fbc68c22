// Extension packages from the archive: the chunk, the lookups, preparation,
// initialisation and finalisation, and the three roads of a call.
#include "ExtensionTest.h"

#include "ArchiveWriter.h"
#include "Files/Base/Random.h"
#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Interpret.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Extension/Extension_DLL.h"
#include "Files/Extension/Extension_Main.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Run/Run_Global.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Script/Script_Main.h"
#include "Platform/MemoryManager.h"
#include "support/GameLoad.h"
#include "support/ResourceChunks.h"
#include "script/compiler_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace exttest {
namespace {

using qfarchive::ExtensionFile;
using qfarchive::ExtensionFunction;
using qfarchive::ExtensionPackage;

// These are the type numbers of the archive, which differ from those of external_define, where a
// real is 0. Preparation translates them into the DLL_TYPE values when it binds a function.
constexpr uint32_t kText = 1, kReal = 2;

// The defaults describe a function without arguments that returns a real. Call type 12 is the one
// that preparation binds as 0.
ExtensionFunction Fn(const char *name, uint32_t id, const char *external = "", std::vector<uint32_t> types = {},
                     uint32_t result = kReal, uint32_t callType = 12) {
  ExtensionFunction f;
  f.name = name;
  f.id = id;
  f.externalName = external;
  f.argumentTypes = std::move(types);
  f.resultType = result;
  f.callType = callType;
  return f;
}

// The kind decides how preparation treats the functions: 1 binds them from a library, 2 compiles
// their code text, and 4 marks them as another platform's, which are accepted but run nothing.
// Kind 3 is used below as one that gets no binding.
ExtensionFile File(const char *name, uint32_t kind, std::vector<ExtensionFunction> functions, const char *init = "",
                   const char *final = "") {
  ExtensionFile f;
  f.fileName = name;
  f.kind = kind;
  f.functions = std::move(functions);
  f.initFunction = init;
  f.finalFunction = final;
  return f;
}

ExtensionPackage Package(const char *name, std::vector<ExtensionFile> files, const char *folder = "pkg") {
  ExtensionPackage p;
  p.name = name;
  p.folder = folder;
  p.third = "kept";
  p.files = std::move(files);
  return p;
}

// Extension_GetFunctionName hands its caller an allocated text, which must go back through
// MemoryManager_Free. Null means that no name was found and becomes "(none)", so it can be
// compared like any other answer.
std::string Name(int id) {
  char *name = Extension_GetFunctionName(id);
  std::string s = name != nullptr ? name : "(none)";
  if (name != nullptr) MemoryManager_Free(name);
  return s;
}

// Tests describe a game with the helpers above and pass it to Load, which writes a real archive
// and runs it through the runner's loader. Loading only fills g_Extensions; binding and compiling
// wait for Extension_Prepare, which a test has to call before it calls any function.
class Packages : public ExtensionTest {
protected:
  void SetUp() override {
    ExtensionTest::SetUp();
    Bundle(TestLibrary(), "libext.so");
    g_HeadlessRun = true;
    StoppingByError = false;
    Extension_Install();
    // The exit hook is replaced by one that does nothing, so an error raised by a loaded game
    // cannot end the test process.
    g_RunnerHooks.exitProcess = [](int) {};
  }
  void TearDown() override {
    Extension_Clear();
    qftest::UnloadGameFromRunner();
    Script_FreeAll();
    // The hooks and the chunk reader are global pointers. Clearing them keeps later tests from
    // reaching extension code whose records are already gone.
    g_CodeCallableHooks.findExtension = nullptr;
    g_CodeCallableHooks.extensionArgCount = nullptr;
    g_CodeCallableHooks.extensionCallById = nullptr;
    g_CodeCallableHooks.extensionCallFromCode = nullptr;
    g_CodeCallableHooks.extensionCall = nullptr;
    Runner_SetChunkReader("EXTN", nullptr);
    StoppingByError = false;
    RoomChangeCode = ROOM_CHANGE_NONE;
    g_HeadlessRun = false;
    ExtensionTest::TearDown();
  }
  // Writes the game (after `patch` changes its bytes) and loads it.
  bool Load(const qfarchive::Game &game, const std::function<void(qfarchive::Written &)> &patch = nullptr) {
    std::string error;
    qfarchive::Written w = qfarchive::WriteArchive(game, &error);
    EXPECT_FALSE(w.bytes.empty()) << error;
    // The patch runs on the finished bytes, so it can use the positions recorded by the writer and
    // damage a single field of an otherwise correct archive.
    if (patch) patch(w);
    // The runner keeps the image pointer after Load returns, while the written bytes go away with
    // the local variable, so the image needs memory of its own.
    auto *image = static_cast<uint8_t *>(MemoryManager_Alloc(w.bytes.size(), "tests/extensions", __LINE__, 0));
    std::memcpy(image, w.bytes.data(), w.bytes.size());
    Runner_SetArchiveImage(image, static_cast<uint32_t>(w.bytes.size()));
    qftest::InstallResourceChunks();
    ::testing::internal::CaptureStdout();
    ScanGameHeader(g_ArchiveImage, g_ArchiveSize);
    bool ok = LoadGameData();
    ::testing::internal::GetCapturedStdout();
    // The message is copied into the fixture so that a failed assertion can still print it.
    m_error = Runner_LoadError();
    return ok;
  }
  qfarchive::Game Game(std::vector<ExtensionPackage> packages) {
    qfarchive::Game g;
    g.extensions = std::move(packages);
    return g;
  }
  std::string m_error;
};

// ---------------------------------------------------------------- the chunk

TEST_F(Packages, ACountOfZeroGivesAnEmptyTable) {
  qfarchive::Game g;
  // The chunk body is only a count of zero with no record positions after it.
  g.rawChunks.push_back({"EXTN", {0, 0, 0, 0}});
  ASSERT_TRUE(Load(g)) << m_error;
  EXPECT_EQ(g_ExtensionCount, 0);
  for (int id : {-1, 0, 1, 500}) {
    // -100 is the answer for an id that no function holds. It cannot be mistaken for a real count,
    // since those start at 0.
    EXPECT_EQ(Extension_GetArgCount(id), -100);
    EXPECT_EQ(Name(id), "(none)");
  }
  EXPECT_EQ(Extension_FindFunction("anything"), -1);
  EXPECT_EQ(Extension_FindFunction(nullptr), -1);
}

TEST_F(Packages, RecordsAreReadAsTheyStandAndLookedUpInOrder) {
  std::vector<uint32_t> twenty;
  // Even positions are reals and odd ones texts, so a shifted or repeated read would show in the
  // comparison below.
  for (uint32_t i = 0; i < 20; ++i) twenty.push_back(i % 2 ? kText : kReal);
  // The function without a name shares id 9 with "named" in the third package and comes first, so
  // the name lookup has to pass over it.
  ExtensionFunction nameless = Fn("", 9);
  qfarchive::Game g = Game({
      Package("first",
              {File("a.dll", 1, {nameless, Fn("dup", 5, "ext_one", {kReal, kText}), Fn("wide", 6, "", twenty)})}),
      Package("gap", {File("b.dll", 1, {Fn("hidden", 7)})}),
      Package("third", {File("c.dll", 1, {Fn("dup", 8, "", {kReal, kReal, kReal}), Fn("named", 9), Fn("same", 5)})}),
  });
  // The second package is written as a gap, which is why "hidden" and its id 7 are not found
  // later.
  g.extensionGaps = {false, true, false};
  ASSERT_TRUE(Load(g)) << m_error;
  ASSERT_EQ(g_ExtensionCount, 3);
  ASSERT_NE(g_Extensions[0], nullptr);
  EXPECT_EQ(g_Extensions[1], nullptr); // an empty slot; the others keep their places
  ASSERT_NE(g_Extensions[2], nullptr);
  EXPECT_STREQ(g_Extensions[2]->m_name, "third");
  EXPECT_STREQ(g_Extensions[0]->m_thirdText, "kept");
  EXPECT_EQ(g_Extensions[0]->m_files[0]->m_kind, 1);
  struct Case {
    const char *name;
    // "dup" has id 5 in the first package and 8 in the third, and the earlier package wins. Names
    // are compared with their case, and an empty name matches nothing, although the nameless
    // function is in the table.
    int id;
  } finds[] = {{"dup", 5}, {"wide", 6}, {"named", 9}, {"same", 5}, {"hidden", -1}, {"", -1}, {"DUP", -1}};
  for (const Case &c : finds) EXPECT_EQ(Extension_FindFunction(c.name), c.id) << c.name;
  // Shared ids: the first count of 0 or more, the first name that is not empty.
  EXPECT_EQ(Extension_GetArgCount(5), 2);
  EXPECT_EQ(Extension_GetArgCount(8), 3);
  EXPECT_EQ(Extension_GetArgCount(7), -100);
  EXPECT_EQ(Name(5), "dup");
  EXPECT_EQ(Name(9), "named");
  // Twenty argument types: sixteen kept, the count as read.
  const CExtensionFunction *wide = g_Extensions[0]->FindFunctionByName("wide");
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->m_argumentCount, 20);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(wide->GetArgumentType(i), static_cast<int>(twenty[static_cast<size_t>(i)]));
  // An index past the sixteen kept types, or below zero, answers 2, which is a real.
  EXPECT_EQ(wide->GetArgumentType(16), 2);
  EXPECT_EQ(wide->GetArgumentType(-1), 2);
  EXPECT_EQ(Extension_GetArgCount(6), 20);
  // The lookup inside one package sees only its own functions, so id 5 is "same" here although the
  // lookup over all packages answers "dup".
  const CExtensionFunction *byId = g_Extensions[2]->FindFunctionById(5);
  ASSERT_NE(byId, nullptr);
  EXPECT_STREQ(byId->m_name, "same");
}

// The draws are part of the random sequence a game sees after loading, so adding or removing one
// would change every later number for the same seed. With three packages, the first draw after
// loading has to equal the fourth draw from seed 1234.
TEST_F(Packages, EveryPackageRecordTakesOneRandomDraw) {
  for (int n : {0, 1, 3, 9}) {
    SCOPED_TRACE(n);
    std::vector<ExtensionPackage> packages;
    for (int i = 0; i < n; ++i) packages.push_back(Package("p", {}));
    qfarchive::Game g = Game(packages);
    if (n == 0) g.rawChunks.push_back({"EXTN", {0, 0, 0, 0}});
    Random_Seed(1234);
    ASSERT_TRUE(Load(g)) << m_error;
    uint32_t after = Random_Below(999);
    Random_Seed(1234);
    for (int i = 0; i < n; ++i) Random_Below(999);
    EXPECT_EQ(after, Random_Below(999));
    // The draw leaves no mark on the record: the folder name is still the one from the archive.
    for (int i = 0; i < n; ++i) EXPECT_STREQ(g_Extensions[i]->m_folderName, "pkg");
    // Each round loads a new game, so the extension records and the runner are emptied, and the
    // hooks from SetUp are installed again.
    Extension_Clear();
    qftest::UnloadGameFromRunner();
    Extension_Install();
    g_RunnerHooks.exitProcess = [](int) {};
  }
}

TEST_F(Packages, ADamagedChunkFailsTheLoad) {
  const qfarchive::Game g = Game({Package("p", {File("a.dll", 1, {Fn("f", 1, "", {kReal})})})});
  // Positions inside the written chunk, from its package record on.
  auto package = [](qfarchive::Written &w) { return w.records["EXTN"][0]; };
  // Reads and writes go through memcpy, so a field need not be aligned for a 32-bit access.
  auto u32 = [](qfarchive::Written &w, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, w.bytes.data() + at, 4);
    return v;
  };
  auto set = [](qfarchive::Written &w, uint32_t at, uint32_t v) { std::memcpy(w.bytes.data() + at, &v, 4); };
  // Positions are followed as the reader follows them: the package record holds its first file's
  // position at byte 16, and the file record its first function's at byte 20. Both count from the
  // start of the archive.
  auto file = [&](qfarchive::Written &w) { return u32(w, package(w) + 16); };
  auto function = [&](qfarchive::Written &w) { return u32(w, file(w) + 20); };
  struct Case {
    const char *what;
    std::function<void(qfarchive::Written &)> patch;
  } cases[] = {
      {"a huge package count", [&](qfarchive::Written &w) { set(w, w.Chunk("EXTN")->offset + 8, 0x40000000); }},
      {"a package outside the archive",
       [&](qfarchive::Written &w) {
         set(w, w.Chunk("EXTN")->offset + 12, static_cast<uint32_t>(w.bytes.size()) + 8);
       }},
      {"a huge file count", [&](qfarchive::Written &w) { set(w, package(w) + 12, 0x20000000); }},
      {"a name past the end",
       [&](qfarchive::Written &w) { set(w, package(w) + 4, static_cast<uint32_t>(w.bytes.size()) + 1); }},
      {"a file outside the archive", [&](qfarchive::Written &w) { set(w, package(w) + 16, 0xFFFFFFF0u); }},
      {"a huge function count", [&](qfarchive::Written &w) { set(w, file(w) + 16, 0x7FFFFFFF); }},
      {"a function without a record", [&](qfarchive::Written &w) { set(w, file(w) + 20, 0); }},
      {"argument types past the end",
       [&](qfarchive::Written &w) {
         // The function record is moved to the last 24 bytes, so its argument count at byte 20 is
         // the final word of the archive. The record itself fits, but the first of its 1000 types
         // would already lie past the end.
         uint32_t at = static_cast<uint32_t>(w.bytes.size()) - 24;
         set(w, file(w) + 20, at);
         set(w, at + 20, 1000);
       }},
      {"an external name without an end",
       [&](qfarchive::Written &w) {
         // The external name is pointed at the last byte, which is made an x, so the archive ends
         // before any terminating zero.
         w.bytes.back() = 'x';
         set(w, function(w) + 16, static_cast<uint32_t>(w.bytes.size()) - 1);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Load(g, c.patch));
    // Whichever record is damaged, the message names the chunk. The table must also be empty
    // afterwards, with no partly read packages counted.
    EXPECT_EQ(m_error.rfind("Damaged game archive, chunk EXTN: ", 0), 0u) << m_error;
    EXPECT_EQ(g_ExtensionCount, 0);
    Extension_Clear();
    qftest::UnloadGameFromRunner();
    Extension_Install();
    g_RunnerHooks.exitProcess = [](int) {};
  }
}

// ---------------------------------------------------------------- preparation

void AddConstant(CExtensionFile *file, const char *name, const char *value) {
  // The file gets a pointer array with a single slot and its own copies of both texts, so nothing
  // in the record points at the caller's literals.
  file->m_constants = static_cast<CExtensionConstant **>(
      MemoryManager_Alloc(sizeof(CExtensionConstant *), "tests/extensions", __LINE__, MEMORY_ZERO_FILL));
  file->m_constants[0] = new CExtensionConstant();
  file->m_constants[0]->m_name = DupString(name);
  file->m_constants[0]->m_value = DupString(value);
  file->m_constantCount = 1;
}

TEST_F(Packages, PreparationDropsZunoGamesAndBuildsTheDispatchTable) {
  // The first package is recognised by its folder name, the last argument here. Its function has
  // id 40, the highest of all, to show that a dropped package has no part in the table's size.
  qfarchive::Game g = Game({
      Package("zuno", {File("libext.so", 1, {Fn("zuno_fn", 40, "ext_one")}, "missing_init")}, "ZunoGames"),
      Package("main",
              {File("libext.so", 1,
                    {Fn("one", 2, "ext_one", {}, kReal, 12), Fn("text_of", 4, "ext_text_of", {kReal}, kText, 11),
                     Fn("calls", 3, "ext_calls", {}, kReal, 0), Fn("lost", 6, "no_such_symbol")}),
               File("scripts.qfl", 2, {Fn("no_code", 7)}), File("other.js", 4, {Fn("elsewhere", 8)}),
               File("odd", 3, {Fn("odd_kind", 9)})}),
  });
  ASSERT_TRUE(Load(g)) << m_error;
  // The archive gives files no constants; these stand in for another source's.
  AddConstant(g_Extensions[0]->m_files[0], "ZUNO_CONSTANT", "5");
  AddConstant(g_Extensions[1]->m_files[0], "MAIN_CONSTANT", "12");
  ASSERT_TRUE(Extension_Prepare());
  ScriptValue constant = MakeReal(0);
  EXPECT_FALSE(Code_Constant_Lookup("ZUNO_CONSTANT", &constant));
  EXPECT_TRUE(Code_Constant_Lookup("MAIN_CONSTANT", &constant));
  EXPECT_EQ(constant.real, 12);
  FreeValue(constant);
  Code_Constant_Free();
  EXPECT_EQ(g_Extensions[0], nullptr);
  EXPECT_EQ(Extension_FindFunction("zuno_fn"), -1);
  // The table ends at 9, the id of "odd_kind". Id 40 went away with its package.
  EXPECT_EQ(Extension_LargestId(), 9);
  ASSERT_GE(Extension_GetBinding(2), 0);
  ASSERT_GE(Extension_GetBinding(4), 0);
  ASSERT_GE(Extension_GetBinding(3), 0);
  // Call type 12 binds as 0, any other as 1.
  EXPECT_EQ(DLL_Bound(Extension_GetBinding(2))->callType, 0);
  EXPECT_EQ(DLL_Bound(Extension_GetBinding(4))->callType, 1);
  EXPECT_EQ(DLL_Bound(Extension_GetBinding(3))->callType, 1);
  EXPECT_EQ(DLL_Bound(Extension_GetBinding(4))->argumentTypes[0], DLL_TYPE_REAL);
  EXPECT_EQ(DLL_Bound(Extension_GetBinding(4))->resultType, DLL_TYPE_TEXT);
  // The symbol of "lost" does not exist, yet preparation succeeded: a function that cannot be
  // bound is left at -1 and does not stop the others.
  EXPECT_EQ(Extension_GetBinding(6), -1);
  struct Kind {
    int id, kind, binding;
  } kinds[] = {{0, 0, -1}, {1, 0, -1}, {5, 0, -1}, {6, 0, -1}, {7, 0, -1}, {8, 2, -1}, {9, 0, -1}};
  // Kind 0 covers ids that nobody claims as well as functions with nothing to compile; only id 8,
  // from the file of kind 4, reads 2. Compiled script functions, tested further down, read 1.
  for (const Kind &k : kinds) {
    EXPECT_EQ(Extension_GetKind(k.id), k.kind) << k.id;
    EXPECT_EQ(Extension_GetBinding(k.id), k.binding) << k.id;
    EXPECT_EQ(Extension_GetCode(k.id), nullptr) << k.id;
  }

  // The dispatch: an unclaimed id answers true and real 0; one above the
  // largest answers false and leaves the result; another platform's runs nothing.
  ScriptValue result = MakeString("kept");
  EXPECT_TRUE(Extension_CallById(1, 0, nullptr, &result));
  EXPECT_EQ(KindOf(result), static_cast<int>(KIND_REAL));
  EXPECT_EQ(result.real, 0);
  // The result is set to a text again so that a call that writes to it can be told from one that
  // leaves it alone.
  SetString(result, "kept");
  EXPECT_FALSE(Extension_CallById(10, 0, nullptr, &result));
  EXPECT_FALSE(Extension_CallById(-1, 0, nullptr, &result));
  EXPECT_FALSE(Extension_Call(10, nullptr, nullptr, 0, nullptr, &result));
  EXPECT_STREQ(result.str, "kept");
  EXPECT_TRUE(Extension_Call(8, nullptr, nullptr, 0, nullptr, &result));
  EXPECT_TRUE(Extension_CallById(8, 0, nullptr, &result));
  EXPECT_STREQ(result.str, "kept");
  // A script function without code is still claimed, and calling it replaces the kept text with
  // real 0.
  EXPECT_TRUE(Extension_CallById(7, 0, nullptr, &result));
  EXPECT_EQ(KindOf(result), static_cast<int>(KIND_REAL));
  ScriptValue arg = MakeReal(3);
  EXPECT_TRUE(Extension_CallById(4, 1, &arg, &result));
  EXPECT_STREQ(result.str, "value 3");
  FreeValue(result);
  // The ZunoGames package's missing initialisation function is never looked for.
  EXPECT_TRUE(Extension_RunInit());
  EXPECT_FALSE(StoppingByError);
}

TEST_F(Packages, ANegativeIdIsSkipped) {
  qfarchive::Game g = Game(
      {Package("p", {File("libext.so", 1, {Fn("neg", 0x80000005u, "ext_one"), Fn("pos", 2, "ext_one")})})});
  ASSERT_TRUE(Load(g)) << m_error;
  EXPECT_EQ(Extension_FindFunction("neg"), -1);
  ASSERT_TRUE(Extension_Prepare());
  EXPECT_EQ(Extension_LargestId(), 2);
  EXPECT_GE(Extension_GetBinding(2), 0);
}

// ---------------------------------------------------------------- start and end

struct Trace {
  std::vector<std::string> ran;
} g_trace;

ScriptValue &ScriptInit(CInstance *self, CInstance *other, ScriptValue &result, int, ScriptValue **) {
  // The trace also records whether the script got one instance as both self and other, which the
  // initialisation call has to provide.
  g_trace.ran.push_back(self != nullptr && self == other ? "script init" : "script init without an instance");
  return result;
}

class StartAndEnd : public Packages {
protected:
  void SetUp() override {
    Packages::SetUp();
    g_trace.ran.clear();
    // The table is static so that the pointer given to the runner stays valid after SetUp returns.
    // The entry name is the script's name behind the gml_Script_ prefix.
    static const CompiledCodeEntry table[] = {{"gml_Script_ext_init", reinterpret_cast<void *>(ScriptInit)}};
    Code_SetCompiledCodeTable(table, 1);
  }
};

TEST_F(StartAndEnd, AGameScriptBeatsAPackageFunction) {
  qfarchive::Game g = Game(
      {Package("p", {File("libext.so", 1,
                          {Fn("ext_init", 1, "ext_one"), Fn("ext_final", 2, "ext_one"), Fn("calls", 3, "ext_calls")},
                          "ext_init", "ext_final")})});
  qfarchive::Script script;
  script.name = "ext_init";
  script.codeIndex = 0;
  g.scripts = {script};
  ASSERT_TRUE(Load(g)) << m_error;
  // The scripts are prepared before initialisation runs, so that ext_init can be found as a game
  // script and run through the compiled table.
  ASSERT_TRUE(Script_Prepare());
  ASSERT_TRUE(Extension_Prepare());
  ScriptValue calls = MakeReal(0);
  ASSERT_TRUE(Extension_CallById(3, 0, nullptr, &calls));
  // The library counts its own calls, and earlier tests may already have raised the number, so
  // only the change from here on is compared.
  double before = calls.real;
  EXPECT_TRUE(Extension_RunInit());
  EXPECT_EQ(g_trace.ran, std::vector<std::string>{"script init"});
  Extension_CallById(3, 0, nullptr, &calls);
  EXPECT_EQ(calls.real, before); // the package's own ext_init did not run
  EXPECT_TRUE(Extension_RunFinal());
  Extension_CallById(3, 0, nullptr, &calls);
  // No game script is called ext_final, so the package's function runs and raises the count by
  // exactly one.
  EXPECT_EQ(calls.real, before + 1); // ext_final is the package's
  EXPECT_FALSE(StoppingByError);
}

// Both files belong to one package and only the second names a function that exists. If the walk
// went on after the first failure, "later" would run and raise the library's call count.
TEST_F(StartAndEnd, TheFirstFailureStopsTheWalk) {
  qfarchive::Game g = Game(
      {Package("p", {File("libext.so", 1, {Fn("calls", 3, "ext_calls")}, "absent_init", "absent_final"),
                     File("libext.so", 1, {Fn("later", 4, "ext_one")}, "later", "later")})});
  ASSERT_TRUE(Load(g)) << m_error;
  ASSERT_TRUE(Extension_Prepare());
  ScriptValue calls = MakeReal(0);
  Extension_CallById(3, 0, nullptr, &calls);
  double before = calls.real;
  EXPECT_FALSE(Extension_RunInit());
  ASSERT_NE(LastErrorText, nullptr);
  EXPECT_STREQ(LastErrorText, "Could not locate initialization function absent_init");
  // The flag is cleared so that finalisation starts as in a running game. It walks the files in
  // the same order and fails at the first one as well.
  StoppingByError = false;
  EXPECT_FALSE(Extension_RunFinal());
  EXPECT_STREQ(LastErrorText, "Could not locate finalization function absent_final");
  Extension_CallById(3, 0, nullptr, &calls);
  EXPECT_EQ(calls.real, before); // the second file's "later" never ran
}

// ---------------------------------------------------------------- the call roads

TEST_F(Packages, AnArchiveFunctionIsReachedByAllThreeRoads) {
  // The archive asks for ext.dll while the bundle holds libext.so, so the call also shows that the
  // library is found under its name on this platform.
  qfarchive::Game g = Game({Package(
      "p", {File("ext.dll", 1, {Fn("ext_mix", 5, "ext_mix", {kReal, kText, kText}), Fn("calls", 3, "ext_calls")})})});
  ASSERT_TRUE(Load(g)) << m_error;
  ASSERT_TRUE(Extension_Prepare());
  int index = -1;
  ASSERT_TRUE(FindFunctionIndex("ext_mix", &index));
  // Compiled code knows extension functions by one index shared with the built-ins: the extension
  // base plus the id, here the base plus 5.
  EXPECT_EQ(index, FUNCTION_INDEX_EXTENSION + 5);
  EXPECT_EQ(BuiltinArgCount(index), 3);
  ScriptValue args[3] = {MakeReal(1), MakeString("ab"), MakeString("xyz")};
  // The bytecode machine's road.
  ScriptValue result = MakeReal(0);
  ASSERT_NE(g_CodeCallableHooks.extensionCallById, nullptr);
  g_CodeCallableHooks.extensionCallById(5, 3, args, &result);
  EXPECT_EQ(result.real, 303);
  // Compiled code's road.
  ScriptValue *pointers[3] = {&args[0], &args[1], &args[2]};
  // The result is cleared between the roads, so a call that did nothing could not pass with the
  // 303 of the one before.
  SetReal(result, 0);
  VM_CallExtension(nullptr, nullptr, result, 3, index, pointers);
  EXPECT_EQ(result.real, 303);
  // The tree interpreter's road.
  SetReal(result, 0);
  ASSERT_NE(g_CodeCallableHooks.extensionCall, nullptr);
  EXPECT_TRUE(g_CodeCallableHooks.extensionCall(5, nullptr, nullptr, 3, args, &result));
  EXPECT_EQ(result.real, 303);
  for (ScriptValue &v : args) FreeValue(v);
  // "-ext": every road answers real 0.
  g_CommandLine.noExtensions = true;
  ScriptValue text[3] = {MakeReal(1), MakeString("a"), MakeString("b")};
  SetString(result, "x");
  g_CodeCallableHooks.extensionCallById(5, 3, text, &result);
  EXPECT_EQ(KindOf(result), static_cast<int>(KIND_REAL));
  EXPECT_EQ(result.real, 0);
  for (ScriptValue &v : text) FreeValue(v);
}

void StartCompiler() {
  g_ErrorDialogsEnabled = false;
  qftest::StartCompilerAndMachine();
}

TEST_F(Packages, GameCodeCallsAnArchiveFunctionInBothEngines) {
  qfarchive::Game g = Game({Package("p", {File("libext.so", 1,
                                               {Fn("ext_mix", 5, "ext_mix", {kReal, kText, kText}),
                                                Fn("ext_join", 6, "ext_text_of", {kReal}, kText)})})});
  ASSERT_TRUE(Load(g)) << m_error;
  ASSERT_TRUE(Extension_Prepare());
  StartCompiler();
  CInstance instance(0.0f, 0.0f, 100000, 0, false);
  // ext_mix gives 303, adding 1 makes 304, and ext_join turns that into "value 304". The code uses
  // the game's name ext_join, although the library's symbol is ext_text_of.
  const char *text = "var a; a = ext_mix(1, \"ab\", \"xyz\"); return ext_join(a + 1);";
  for (bool vm : {true, false}) {
    SCOPED_TRACE(vm ? "bytecode" : "tree");
    // The engine is chosen before compiling, and the unit is compiled anew in each round, so both
    // the compiler and the execution follow the flag.
    g_UseVM = vm;
    CCode unit(text, false);
    ASSERT_TRUE(CCode::Compile(&unit, "test")) << (CompileErrorText ? CompileErrorText : "");
    ScriptValue result = MakeReal(0);
    ASSERT_TRUE(Code_Execute(&instance, &instance, &unit, &result));
    ASSERT_EQ(KindOf(result), static_cast<int>(KIND_STRING));
    EXPECT_STREQ(result.str, "value 304");
    FreeValue(result);
  }
  g_UseVM = true;
}

TEST_F(Packages, ScriptFunctionsCompileAtPreparationAndKeepTheCallersArguments) {
  qfarchive::Game g = Game({Package("scripted", {File("s.qfl", 2, {Fn("scr", 3), Fn("empty", 4)})})});
  ASSERT_TRUE(Load(g)) << m_error;
  CExtensionFunction *scr = g_Extensions[0]->FindFunctionByName("scr");
  ASSERT_NE(scr, nullptr);
  // With 4 and 5 the result is 40 + 5 + 0 = 45. If the caller's argument3 of -4 leaked in, it
  // would be 45 - 4000 = -3955.
  scr->SetCodeText("return argument0 * 10 + argument1 + argument3 * 1000;");
  StartCompiler();
  for (bool vm : {true, false}) {
    SCOPED_TRACE(vm ? "bytecode" : "tree");
    g_UseVM = vm;
    // Preparation runs once, in the first round, and gives up the code text when it compiles it.
    // The second round runs the same prepared function in the tree interpreter.
    if (vm) {
      ASSERT_TRUE(Extension_Prepare());
      EXPECT_EQ(scr->m_codeText, nullptr);
      EXPECT_EQ(Extension_GetKind(3), 1);
      ASSERT_NE(Extension_GetCode(3), nullptr);
      EXPECT_EQ(Extension_GetKind(4), 0); // no code text: runs nothing
    }
    CInstance instance(0.0f, 0.0f, 100000, 0, false);
    // Every slot gets a different value, -1, -2, -3 and so on, so the check after the call notices
    // a slot that was lost, cleared or exchanged.
    for (int i = 0; i < VM_ARGUMENT_SLOTS; ++i) SetReal(g_ArgumentValues[i], -1 - i);
    ScriptValue args[2] = {MakeReal(4), MakeReal(5)};
    ScriptValue result = MakeReal(0);
    EXPECT_TRUE(Extension_Call(3, &instance, &instance, 2, args, &result));
    EXPECT_EQ(result.real, 45); // argument3 is 0 inside the call
    for (int i = 0; i < VM_ARGUMENT_SLOTS; ++i) EXPECT_EQ(g_ArgumentValues[i].real, -1 - i) << i;
    // The bytecode road does not run script functions.
    EXPECT_FALSE(Extension_CallById(3, 2, args, &result));
    FreeValue(result);
  }
  g_UseVM = true;
  // The slots are global, so the test's negative values are removed before another test reads
  // them.
  for (ScriptValue &slot : g_ArgumentValues) SetReal(slot, 0);
}

TEST_F(Packages, AScriptFunctionThatDoesNotCompileStopsPreparation) {
  qfarchive::Game g = Game({Package("broken", {File("s.qfl", 2, {Fn("bad", 1), Fn("after", 2)})})});
  ASSERT_TRUE(Load(g)) << m_error;
  g_Extensions[0]->FindFunctionByName("bad")->SetCodeText("return (;");
  // This function would compile by itself. It shows that preparation ends at the first script that
  // fails and does not go on to later ones.
  g_Extensions[0]->FindFunctionByName("after")->SetCodeText("return 1;");
  StartCompiler();
  EXPECT_FALSE(Extension_Prepare());
  ASSERT_NE(LastErrorText, nullptr);
  // Only the start of the message is compared, because the compiler's own description of the error
  // follows the package name.
  EXPECT_EQ(std::string(LastErrorText).rfind("COMPILATION ERROR in extension package broken\n", 0), 0u)
      << LastErrorText;
  EXPECT_TRUE(StoppingByError);
  EXPECT_EQ(Extension_GetCode(2), nullptr); // left unbound
  // The compile error is global state and would otherwise still be set when the next test
  // compiles.
  ClearCompileError();
}

} // namespace
} // namespace exttest
