// The fixture of the Steam tests: the console captured, the family registered
// with the layer off, and calls of the steam_* built-ins by name.
#pragma once

#include "Platform/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Steam.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Files/Run/Linux/Run_PlatformM.h"
#include "Files/Run/Run_Global.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Steam/Steam_Init.h"
#include "Platform/MemoryManager.h"
#include "support/GameFixture.h"
#include "support/BuiltinCall.h"

#include <cstdio>

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace steamtest {

inline std::string &Console() { return qftest::ConsoleText(); }

// Where the layer writes the app id for the library: beside the executable.
inline std::string AppIdFile() {
  char *folder = ExtractPath(Platform_GetExePath());
  std::string path = std::string(folder) + "/steam_appid.txt";
  MemoryManager_Free(folder);
  return path;
}

// Calls of the steam_* built-ins by name, as game code makes them.
struct SteamBuiltinCalls {
  // Calls the built-in with the values (the caller keeps and frees them).
  static ScriptValue Call(const char *name, std::vector<ScriptValue> values = {}) {
    BuiltinFunction function = qftest::FindBuiltin(name);
    EXPECT_NE(function, nullptr) << name;
    ScriptValue result = MakeReal(12345);
    if (function == nullptr) return result;
    function(result, nullptr, nullptr, static_cast<int>(values.size()), values.data());
    for (ScriptValue &v : values) FreeValue(v);
    return result;
  }
  static double Real(const char *name, std::vector<ScriptValue> values = {}) {
    ScriptValue r = Call(name, std::move(values));
    EXPECT_EQ(KindWordOf(r), KIND_REAL) << name;
    double d = r.real;
    FreeValue(r);
    return d;
  }
  static std::string Text(const char *name, std::vector<ScriptValue> values = {}) {
    ScriptValue r = Call(name, std::move(values));
    EXPECT_EQ(KindWordOf(r), KIND_STRING) << name;
    std::string s = KindWordOf(r) == KIND_STRING && r.str ? r.str : "";
    FreeValue(r);
    return s;
  }
};

class SteamTest : public ::testing::Test, protected SteamBuiltinCalls {
protected:
  void SetUp() override {
    qftest::BeginScriptRun();
    Steam_ResetForNewGame();
    g_SteamAppId = 0;
    std::remove(AppIdFile().c_str());
    qftest::KeepConsole();
  }
  void TearDown() override {
    std::remove(AppIdFile().c_str());
    Steam_ResetForNewGame();
    g_SteamAppId = 0;
    FreeBuiltins();
    qftest::EndScriptRun();
  }

  std::string TakeConsole() { return qftest::TakeConsole(); }
  static bool Saw(const std::string &line) { return qftest::ConsoleSaw(line); }
};

// A value of the kind a letter of the family's tables names.
inline ScriptValue ValueOfKind(char letter) {
  switch (letter) {
  case 'T': return MakeString("x");
  case 'I': return MakeInt64(1);
  case 'A': {
    ScriptValue v{};
    v.kind = KIND_ARRAY;
    v.arr = CreateArray(nullptr);
    return v;
  }
  default: return MakeReal(1);
  }
}

} // namespace steamtest
