// A name registered on the shared placeholder is reached the same way from
// the three forms of game code: the tree interpreter, the bytecode machine
// and the compiled game's call by index. Each reports the name, goes on and
// gets 0 back.
#include "compiler_fixture.h"

#include "Files/Code/VM_Exec.h"

#include <string>

namespace {

class PlaceholderCalls : public qftest::CompilerTest {
protected:
  void SetUp() override {
    CompilerTest::SetUp();
    int index = -1;
    if (!FindFunctionIndex(kName, &index)) RegisterBuiltin(kName, nullptr, 1);
    ASSERT_TRUE(FindFunctionIndex(kName, &m_index));
  }

  // What the console received while the call ran.
  template <class Run> std::string Reporting(Run run) {
    const bool headless = g_HeadlessRun, dialogs = g_ErrorDialogsEnabled;
    g_IsLaunchedGame = true;
    g_HeadlessRun = true;
    g_ErrorDialogsEnabled = false;
    StoppingByError = false;
    RoomChangeCode = ROOM_CHANGE_NONE;
    ::testing::internal::CaptureStdout();
    run();
    const std::string text = ::testing::internal::GetCapturedStdout();
    m_stopped = StoppingByError || RoomChangeCode != ROOM_CHANGE_NONE;
    g_IsLaunchedGame = false;
    StoppingByError = false;
    RoomChangeCode = ROOM_CHANGE_NONE;
    g_HeadlessRun = headless;
    g_ErrorDialogsEnabled = dialogs;
    return text;
  }

  static constexpr const char *kName = "probe_not_built_yet";
  int m_index = -1;
  bool m_stopped = false;
};

TEST_F(PlaceholderCalls, BothScriptEnginesReachItAndGoOn) {
  // The code after the call still runs: the report is not fatal.
  const std::string text = std::string("a = ") + kName + "(7); b = 5; return a + b";
  for (bool useVM : {false, true}) {
    SCOPED_TRACE(useVM ? "bytecode" : "tree");
    CCode *unit = Compile(text, false, useVM);
    ASSERT_NE(unit, nullptr) << ErrorText();
    ScriptValue result = MakeReal(-1);
    bool ran = false;
    const std::string console = Reporting([&] { ran = Run(unit, &result, useVM); });
    EXPECT_TRUE(ran);
    EXPECT_NE(console.find(std::string(kName) + " is not available in this runtime"), std::string::npos) << console;
    EXPECT_FALSE(m_stopped);
    ASSERT_EQ(KindOf(result), static_cast<int>(KIND_REAL));
    EXPECT_EQ(result.real, 5.0); // the placeholder gave 0
    EXPECT_EQ(InstanceReal("b"), 5.0);
    FreeValue(result);
  }
}

TEST_F(PlaceholderCalls, CompiledGameCodeReachesItByIndex) {
  ScriptValue argument = MakeReal(7);
  ScriptValue *arguments[1] = {&argument};
  ScriptValue result = MakeString("left from before");
  const std::string console = Reporting(
      [&] { CallBuiltinByIndex(instance.get(), instance.get(), result, 1, m_index, arguments); });
  EXPECT_NE(console.find(std::string(kName) + " is not available in this runtime"), std::string::npos) << console;
  EXPECT_FALSE(m_stopped);
  ASSERT_EQ(KindOf(result), static_cast<int>(KIND_REAL));
  EXPECT_EQ(result.real, 0.0);
  FreeValue(result);
}

} // namespace
