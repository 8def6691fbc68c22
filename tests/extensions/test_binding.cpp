// Binding and calling the native libraries of a game's folder.
#include "ExtensionTest.h"

#include "Files/Variable/ScriptValue.h"
#include "Files/Extension/Extension_DLL.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/IO/IO_Async.h"
#include "Files/Run/Run_Async.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>
#include <vector>

namespace exttest {
namespace {

const int kReals[DLL_MAX_ARGUMENTS + 1] = {};

// Fills the type list up with reals to a fixed length, so DLL_Define gets a full array however few
// types a test names. The count travels separately and is passed on unchanged. The result is the
// binding's id, or -1 when the definition is refused.
int Define(const char *library, const char *symbol, int count, std::vector<int> types, int result) {
  types.resize(DLL_MAX_ARGUMENTS + 1, DLL_TYPE_REAL);
  return DLL_Define(library, symbol, 0, count, types.data(), result);
}

// Calls a binding with owned copies of the arguments; the result is the caller's.
ScriptValue Call(int id, std::vector<ScriptValue> args) {
  // Starts as a string so that a call which leaves the result alone is noticed: the refusal tests
  // expect a real 0 in its place. The arguments are freed before the result is returned, so the
  // result must not depend on their memory.
  ScriptValue result = MakeString("untouched");
  DLL_Call(id, static_cast<int>(args.size()), args.data(), &result);
  for (ScriptValue &v : args) FreeValue(v);
  return result;
}

double CallReal(int id, std::vector<ScriptValue> args) {
  ScriptValue r = Call(id, std::move(args));
  // This check does not stop the test, so after a wrong kind the number returned means nothing.
  EXPECT_EQ(KindOf(r), static_cast<int>(KIND_REAL));
  double d = r.real;
  FreeValue(r);
  return d;
}

std::string CallText(int id, std::vector<ScriptValue> args) {
  ScriptValue r = Call(id, std::move(args));
  EXPECT_EQ(KindOf(r), static_cast<int>(KIND_STRING));
  // An empty string may be held as a null pointer, which std::string must not be built from.
  std::string s = KindOf(r) == static_cast<int>(KIND_STRING) && r.str != nullptr ? r.str : "";
  FreeValue(r);
  return s;
}

// Binds ext_calls for every test. That function returns the library's call counter without raising
// it, so Calls() can be read at any point without disturbing the count it reports.
class Binding : public ExtensionTest {
protected:
  void SetUp() override {
    ExtensionTest::SetUp();
    // The library must be in the bundle before Define, which opens it.
    Bundle(TestLibrary(), "libext.so");
    m_calls = Define("libext.so", "ext_calls", 0, {}, DLL_TYPE_REAL);
    ASSERT_GE(m_calls, 0) << TakeConsole();
  }
  double Calls() { return CallReal(m_calls, {}); }
  int m_calls = -1;
};

TEST_F(Binding, APlatformNameFindsTheLinuxLibraryAfterAConsoleLinePerMiss) {
  // Drops what the set-up printed, so that the line count below covers this definition alone.
  TakeConsole();
  int id = Define("ext.dll", "ext_one", 0, {}, DLL_TYPE_REAL);
  ASSERT_GE(id, 0);
  std::string console = TakeConsole();
  EXPECT_NE(console.find("error trying to load assets/ext.dll - "), std::string::npos) << console;
  EXPECT_NE(console.find("error trying to load assets/ext.so - "), std::string::npos) << console;
  size_t lines = 0;
  for (char c : console) lines += c == '\n';
  EXPECT_EQ(lines, 2u) << console;
  const BoundFunction *b = DLL_Bound(id);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->path, m_work.Path() + "/assets/libext.so");
  EXPECT_DOUBLE_EQ(CallReal(id, {}), 1.5);
  // A leading "assets/" names the same file.
  EXPECT_GE(Define("assets/libext.so", "ext_one", 0, {}, DLL_TYPE_REAL), 0);
}

// libext.so is in the bundle, yet "ext" does not lead to it: the other spellings are tried only
// for a name with a dot. One miss therefore gives exactly one console line.
TEST_F(Binding, ANameWithoutADotIsNotTriedFurther) {
  TakeConsole();
  EXPECT_EQ(Define("ext", "ext_one", 0, {}, DLL_TYPE_REAL), -1);
  std::string console = TakeConsole();
  EXPECT_EQ(console, "error trying to load assets/ext - no such file in the game's folder\n");
}

TEST_F(Binding, OnlyPlainNamesOfTheGamesFolderAreEverLoaded) {
  // The same library everywhere a game could try to reach it from.
  WriteSave("marker.so", Bytes(MarkerLibrary()));
  m_work.Write("marker.so", Bytes(MarkerLibrary()));
  m_work.Write("assets/sub/marker.so", Bytes(MarkerLibrary()));
  const std::string absolute = MarkerLibrary();
  const char *names[] = {
      "marker.so", absolute.c_str(), "../marker.so", "sub/marker.so", "sub\\marker.so", "assets/../marker.so",
      "",          nullptr};
  for (const char *name : names) {
    TakeConsole();
    EXPECT_EQ(Define(name, "marker_value", 0, {}, DLL_TYPE_REAL), -1) << (name ? name : "(null)");
    std::string console = TakeConsole();
    EXPECT_NE(console.find("error trying to load"), std::string::npos) << console;
    // The marker is written by the library's constructor, so it would betray a load even if Define
    // still answered -1 afterwards.
    EXPECT_FALSE(MarkerLeft()) << (name ? name : "(null)");
  }
  // The one place it may come from.
  Bundle(MarkerLibrary(), "marker.so");
  int id = Define("marker.so", "marker_value", 0, {}, DLL_TYPE_REAL);
  ASSERT_GE(id, 0);
  // Shows that the marker does appear on a real load, without which its absence above would prove
  // nothing.
  EXPECT_TRUE(MarkerLeft());
  EXPECT_DOUBLE_EQ(CallReal(id, {}), 7);
}

TEST_F(Binding, EveryShapeReachesItsFunction) {
  struct Case {
    const char *symbol;
    std::vector<int> types;
    int result;
    // Both lists are indexed by argument position, so a mixed signature pads the places that
    // belong to the other kind. For ext_mix, texts[0] and reals[1] and [2] are never read.
    std::vector<double> reals; // for real arguments
    std::vector<const char *> texts;
    double real;
    const char *text;
  };
  // The expected numbers also check the argument order. ext_mix gives 3 + 2 + 100 * 3 = 305, and
  // swapping its texts would change that. ext_sum16 weighs each argument by its place: sixteen
  // ones give 136, and the 2 in the last place adds another 16.
  const Case cases[] = {
      {"ext_one", {}, DLL_TYPE_REAL, {}, {}, 1.5, nullptr},
      {"ext_text_of", {DLL_TYPE_REAL}, DLL_TYPE_TEXT, {2.5}, {}, 0, "value 2.5"},
      {"ext_mix",
       {DLL_TYPE_REAL, DLL_TYPE_TEXT, DLL_TYPE_TEXT},
       DLL_TYPE_REAL,
       {3, 0, 0},
       {nullptr, "ab", "xyz"},
       3 + 2 + 300,
       nullptr},
      {"ext_sum16",
       std::vector<int>(16, DLL_TYPE_REAL),
       DLL_TYPE_REAL,
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2},
       {},
       136 + 16,
       nullptr},
      {"ext_join5", std::vector<int>(5, DLL_TYPE_REAL), DLL_TYPE_TEXT, {1, 2, 3, 4, 5}, {}, 0, "1,2,3,4,5"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.symbol);
    int count = static_cast<int>(c.types.size());
    int id = Define("libext.so", c.symbol, count, c.types, c.result);
    ASSERT_GE(id, 0);
    std::vector<ScriptValue> args;
    for (int i = 0; i < count; ++i)
      args.push_back(c.types[static_cast<size_t>(i)] == DLL_TYPE_TEXT ? MakeString(c.texts[static_cast<size_t>(i)])
                                                                      : MakeReal(c.reals[static_cast<size_t>(i)]));
    // Call frees the arguments it is handed, so they must not be freed again or used after this.
    if (c.result == DLL_TYPE_TEXT)
      EXPECT_EQ(CallText(id, args), c.text);
    else
      EXPECT_DOUBLE_EQ(CallReal(id, args), c.real);
  }
}

TEST_F(Binding, DefinitionsBeyondTheShapesAreRefused) {
  // Five reals with a string result are accepted elsewhere; a single text among the five is enough
  // for a refusal.
  std::vector<int> fiveWithText(5, DLL_TYPE_REAL);
  fiveWithText[2] = DLL_TYPE_TEXT;
  EXPECT_EQ(Define("libext.so", "ext_join5", 5, fiveWithText, DLL_TYPE_TEXT), -1);
  // Goes straight to DLL_Define, because Define would cut the list to DLL_MAX_ARGUMENTS + 1
  // entries.
  int seventeen[DLL_MAX_ARGUMENTS + 2] = {};
  EXPECT_EQ(DLL_Define("libext.so", "ext_sum16", 0, 17, seventeen, DLL_TYPE_REAL), -1);
  EXPECT_EQ(DLL_Define("libext.so", "ext_sum16", 0, -1, kReals, DLL_TYPE_REAL), -1);
  // A symbol the library lacks, or none at all.
  EXPECT_EQ(Define("libext.so", "ext_missing", 0, {}, DLL_TYPE_REAL), -1);
  EXPECT_EQ(Define("libext.so", nullptr, 0, {}, DLL_TYPE_REAL), -1);
  EXPECT_EQ(Define("libext.so", "", 0, {}, DLL_TYPE_REAL), -1);
}

TEST_F(Binding, AStringResultIsTheValuesOwnCopy) {
  int text = Define("libext.so", "ext_text_of", 1, {DLL_TYPE_REAL}, DLL_TYPE_TEXT);
  int scribble = Define("libext.so", "ext_scribble", 0, {}, DLL_TYPE_REAL);
  int none = Define("libext.so", "ext_null_text", 0, {}, DLL_TYPE_TEXT);
  ASSERT_GE(text, 0);
  ASSERT_GE(scribble, 0);
  ASSERT_GE(none, 0);
  // Held across ext_scribble, which fills the library's buffer with X. A result that merely
  // pointed into that buffer would no longer read "value 9".
  ScriptValue kept = Call(text, {MakeReal(9)});
  CallReal(scribble, {});
  ASSERT_EQ(KindOf(kept), static_cast<int>(KIND_STRING));
  EXPECT_STREQ(kept.str, "value 9");
  FreeValue(kept);
  // A null string from the library is an empty string.
  ScriptValue empty = Call(none, {});
  EXPECT_EQ(KindOf(empty), static_cast<int>(KIND_STRING));
  // The kind is still string; only the pointer is null, so readers of a string value must allow
  // for that.
  EXPECT_EQ(empty.str, nullptr);
  FreeValue(empty);
}

TEST_F(Binding, ACallThatDoesNotMatchTheDeclarationIsNotMade) {
  int mix = Define("libext.so", "ext_mix", 3, {DLL_TYPE_REAL, DLL_TYPE_TEXT, DLL_TYPE_TEXT}, DLL_TYPE_REAL);
  ASSERT_GE(mix, 0);
  // A refused call answers real 0, which a function could also return. The unchanged counter is
  // what proves that ext_mix was not entered.
  double before = Calls();
  struct Case {
    const char *what;
    std::vector<ScriptValue> args;
  };
  std::vector<Case> refused;
  refused.push_back({"too few", {MakeReal(1), MakeString("a")}});
  refused.push_back({"too many", {MakeReal(1), MakeString("a"), MakeString("b"), MakeReal(2)}});
  refused.push_back({"a real for a text", {MakeReal(1), MakeReal(2), MakeString("b")}});
  refused.push_back({"a text for a real", {MakeString("1"), MakeString("a"), MakeString("b")}});
  refused.push_back({"undefined for a real", {MakeUndefined(), MakeString("a"), MakeString("b")}});
  for (Case &c : refused) {
    ScriptValue r = Call(mix, std::move(c.args));
    EXPECT_EQ(KindOf(r), static_cast<int>(KIND_REAL)) << c.what;
    EXPECT_EQ(r.real, 0) << c.what;
    FreeValue(r);
  }
  EXPECT_EQ(Calls(), before);
  // Any number is taken as a double; an empty string goes as "".
  EXPECT_DOUBLE_EQ(CallReal(mix, {MakeInt32(4), MakeString(""), MakeString("q")}), 104);
  // ext_mix calls strlen on both texts, so the null string has to arrive as a valid pointer to "".
  // The sum is then 5 + 0 + 0.
  EXPECT_DOUBLE_EQ(CallReal(mix, {MakeInt64(5), MakeStringOwned(nullptr), MakeString("")}), 5);
  EXPECT_EQ(Calls(), before + 2);
  // Ids that name no binding.
  for (int id : {-1, DLL_BoundCount(), 1 << 30}) EXPECT_EQ(CallReal(id, {}), 0);
}

TEST_F(Binding, WithoutExtensionsAStringFunctionAnswersRealZero) {
  int text = Define("libext.so", "ext_text_of", 1, {DLL_TYPE_REAL}, DLL_TYPE_TEXT);
  ASSERT_GE(text, 0);
  // Read before the switch is set and again after it is cleared: ext_calls is itself a native call
  // and would answer 0 while extensions are off.
  double before = Calls();
  g_CommandLine.noExtensions = true;
  ScriptValue r = Call(text, {MakeReal(1)});
  // Declared to return text, yet the answer is a real, so a script cannot count on the declared
  // kind here.
  EXPECT_EQ(KindOf(r), static_cast<int>(KIND_REAL));
  EXPECT_EQ(r.real, 0);
  FreeValue(r);
  // Definitions still bind and registration still runs.
  int reg = Define("libext.so", "ext_RegisterCallbacks", 0, {}, DLL_TYPE_REAL);
  EXPECT_GE(reg, 0);
  g_CommandLine.noExtensions = false;
  EXPECT_EQ(Calls(), before);
}

TEST_F(Binding, FreeingAPathClosesItsSharedHandleOnce) {
  int one = Define("libext.so", "ext_one", 0, {}, DLL_TYPE_REAL);
  int text = Define("libext.so", "ext_text_of", 1, {DLL_TYPE_REAL}, DLL_TYPE_TEXT);
  ASSERT_GE(one, 0);
  ASSERT_GE(text, 0);
  // Functions bound from one path share a single handle, so freeing the path must clear it in each
  // of these bindings.
  ASSERT_EQ(DLL_Bound(one)->library, DLL_Bound(text)->library);
  // Copied out now because the path is needed after the free, for the dlopen check.
  const std::string path = DLL_Bound(one)->path;
  // The name the game defined with is not the freed path when it came through a pattern.
  DLL_Free("ext.dll");
  EXPECT_NE(DLL_Bound(one)->library, nullptr);
  DLL_Free("libext.so");
  EXPECT_EQ(DLL_Bound(one)->library, nullptr);
  EXPECT_EQ(DLL_Bound(text)->library, nullptr);
  EXPECT_EQ(DLL_Bound(m_calls)->library, nullptr);
  // Closed once and so gone from the process.
  EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  EXPECT_EQ(CallReal(one, {}), 0);
  ScriptValue r = Call(text, {MakeReal(1)});
  EXPECT_EQ(KindOf(r), static_cast<int>(KIND_REAL));
  FreeValue(r);
  DLL_Free("libext.so"); // a second free does nothing
  // Defining again opens it anew under a new id.
  int again = Define("libext.so", "ext_one", 0, {}, DLL_TYPE_REAL);
  // The freed ids are not handed out again, so an old id cannot start reaching a newly bound
  // function.
  EXPECT_GT(again, text);
  EXPECT_DOUBLE_EQ(CallReal(again, {}), 1.5);
}

// Puts a recording handler in place of the runtime's own. The handler copies the fields out of the
// map while the event runs, because the map no longer exists once the event is over.
class Callbacks : public Binding {
protected:
  void SetUp() override {
    Binding::SetUp();
    qftest::DestroyAllContainers();
    // Saved so that TearDown can put it back; the handler is global and would otherwise stay in
    // place for later tests.
    m_handler = g_AsyncEventHandler;
    s_events.clear();
    g_AsyncEventHandler = [](int subtype) {
      CDS_Map *map = DS_GetMap(AsyncLoadMap);
      Event e{subtype, AsyncLoadMap, "", 0, 0, ""};
      if (map != nullptr) {
        const ScriptValue *answer = DS_MapFindTextKey(map, "answer");
        const ScriptValue *extra = DS_MapFindTextKey(map, "extra");
        e.source = DS_MapFindText(map, "source") ? DS_MapFindText(map, "source") : "";
        // -1 marks a missing key, which keeps it apart from a stored 0.
        e.answer = answer ? answer->real : -1;
        e.extra = extra ? extra->real : -1;
        e.note = DS_MapFindText(map, "note") ? DS_MapFindText(map, "note") : "";
      }
      s_events.push_back(e);
    };
  }
  void TearDown() override {
    Async_Shutdown();
    g_AsyncEventHandler = m_handler;
    qftest::DestroyAllContainers();
    Binding::TearDown();
  }
  struct Event {
    int subtype;
    int map;
    std::string source;
    double answer, extra;
    std::string note;
  };
  // Static because the handler is a plain function pointer, and its lambda can capture neither the
  // fixture nor a local.
  static std::vector<Event> s_events;
  void (*m_handler)(int) = nullptr;
};
std::vector<Callbacks::Event> Callbacks::s_events;

TEST_F(Callbacks, RegisterCallbacksRunsAtEveryDefinition) {
  int count = Define("libext.so", "ext_registrations", 0, {}, DLL_TYPE_REAL);
  double before = CallReal(count, {});
  EXPECT_GE(Define("libext.so", "ext_RegisterCallbacks", 0, {}, DLL_TYPE_REAL), 0);
  EXPECT_GE(Define("libext.so", "ext_RegisterCallbacks", 0, {}, DLL_TYPE_REAL), 0);
  // Neither id was ever called: defining this symbol runs the function at once, each time.
  EXPECT_EQ(CallReal(count, {}), before + 2);
}

TEST_F(Callbacks, APostedMapArrivesAsAsyncLoadAndAForgedOneIsRefused) {
  ASSERT_GE(Define("libext.so", "ext_RegisterCallbacks", 0, {}, DLL_TYPE_REAL), 0);
  int post = Define("libext.so", "ext_post", 1, {DLL_TYPE_REAL}, DLL_TYPE_REAL);
  int forged = Define("libext.so", "ext_forged", 1, {DLL_TYPE_REAL}, DLL_TYPE_REAL);
  ASSERT_GE(post, 0);
  ASSERT_GE(forged, 0);
  double answer = CallReal(post, {MakeReal(70)});
  // ext_post adds 1000 for the first real, 2000 for the text and 4000 if the repeated key were
  // taken. For map 0 the answer is 3000. Splitting it this way needs a map index below 1000, which
  // holds because set-up destroyed the earlier containers.
  int map = static_cast<int>(answer) % 1000;
  // Both adds took, the repeated key did not.
  EXPECT_EQ(static_cast<int>(answer) - map, 3000);
  ASSERT_NE(DS_GetMap(map), nullptr);
  // 0 means both adds were refused; had the callbacks not been registered, the answer would be -1.
  // ext_forged also posts its index, so the single event expected below shows that these posts
  // were dropped too.
  EXPECT_EQ(CallReal(forged, {MakeReal(map + 50)}), 0);
  EXPECT_EQ(CallReal(forged, {MakeReal(-3)}), 0);
  // The event is delivered here and not inside ext_post, which is why the map could still be
  // looked up above.
  Async_Tick();
  ASSERT_EQ(s_events.size(), 1u);
  EXPECT_EQ(s_events[0].subtype, 70);
  EXPECT_EQ(s_events[0].map, map);
  EXPECT_EQ(s_events[0].source, "ext");
  EXPECT_EQ(s_events[0].answer, 42);
  // The refused second add carried 8, so 7 shows that it left the first value in place.
  EXPECT_EQ(s_events[0].extra, 7);
  EXPECT_EQ(s_events[0].note, "from the library");
  // The map is the runtime's and goes after its event.
  EXPECT_EQ(DS_GetMap(map), nullptr);
}

} // namespace
} // namespace exttest
