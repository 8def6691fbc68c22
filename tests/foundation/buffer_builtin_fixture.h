// Calls buffer built-ins through the registry, in a temporary save area, with
// error reports collected instead of ending the process.
#pragma once

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Run/Run_Global.h"
#include "Platform/MemoryManager.h"
#include "save_area_fixture.h"
#include "support/BuiltinCall.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace qftest {

class BufferBuiltinTest : public SaveAreaTest {
protected:
  void SetUp() override {
    SaveAreaTest::SetUp();
    static bool registered = false;
    if (!registered) {
      InitBufferFunctions();
      registered = true;
    }
    m_oldHeadless = g_HeadlessRun;
    m_oldLaunched = g_IsLaunchedGame;
    g_HeadlessRun = true;
    g_IsLaunchedGame = true; // a fatal report asks for the game end instead of exiting
    ResetErrors();
  }

  void TearDown() override {
    for (int h : m_made)
      if (GetBuffer(h) != nullptr) DeleteBuffer(h);
    ResetErrors();
    g_HeadlessRun = m_oldHeadless;
    g_IsLaunchedGame = m_oldLaunched;
    SaveAreaTest::TearDown();
  }

  static void ResetErrors() {
    StoppingByError = false;
    RoomChangeCode = ROOM_CHANGE_NONE;
    ErrorOccurred = false;
    if (LastErrorText != nullptr) MemoryManager_Free(LastErrorText);
    LastErrorText = nullptr;
  }

  // Runs a built-in; the result is kept in `result`, the report text (empty
  // when none) in `error`.
  ScriptValue &Call(const char *name, std::vector<ScriptValue> args) {
    BuiltinFunction fn = qftest::FindBuiltin(name);
    EXPECT_NE(fn, nullptr) << name;
    FreeValue(result);
    result = MakeReal(-99);
    ResetErrors();
    testing::internal::CaptureStdout();
    fn(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    testing::internal::GetCapturedStdout();
    error = LastErrorText ? LastErrorText : "";
    ResetErrors();
    for (ScriptValue &a : args) FreeValue(a);
    return result;
  }

  bool Reported(const char *message) const { return error.find(message) != std::string::npos; }

  int RegisteredCount(const char *name) {
    int argc = 0;
    return qftest::FindBuiltin(name, &argc) != nullptr ? argc : -100;
  }

  int Create(int size, int kind, int alignment) {
    int h = CreateBuffer(size, kind, alignment);
    m_made.push_back(h);
    return h;
  }
  void Keep(int handle) { m_made.push_back(handle); }

  static ScriptValue R(double d) { return MakeReal(d); }
  static ScriptValue S(const char *t) { return MakeString(t); }

  ScriptValue result = MakeReal(0);
  std::string error;

  ~BufferBuiltinTest() override { FreeValue(result); }

private:
  std::vector<int> m_made;
  bool m_oldHeadless = false, m_oldLaunched = false;
};

} // namespace qftest
