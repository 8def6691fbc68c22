// A small stand-in room for the variable tests: instances in an active list
// and per-object lists, walked through the variables' callback tables the game loop
// fills, and filed in the instance map.
#pragma once

#include "Files/Code/Code_Error.h"
#include "Files/Run/Run_Variables.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Run/Run_Global.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Variable/Variable_Main.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qftest {

class TestRoom {
public:
  static inline TestRoom *current = nullptr;

  // Instances in the room's active list (depth order = insertion order).
  CInstance *Add(int id, int objectIndex) {
    instances.push_back(std::make_unique<CInstance>(0.0f, 0.0f, id, objectIndex, false));
    CInstance *inst = instances.back().get();
    active.push_back(inst);
    objects[objectIndex].push_back(inst);
    Instance_AddToMap(inst);
    return inst;
  }
  // An instance of a child object: the parent's list with descendants holds it too.
  void AlsoDescendantOf(CInstance *inst, int parentObject) { objects[parentObject].push_back(inst); }

  void Install() {
    current = this;
    g_VariableStoreHooks.forEachActive = [](InstanceVisitor visit, void *context) {
      for (CInstance *inst : current->active) {
        if (!visit(inst, context)) return;
      }
    };
    g_VariableStoreHooks.forEachOfObject = [](int objectIndex, InstanceVisitor visit, void *context) {
      auto it = current->objects.find(objectIndex);
      if (it == current->objects.end()) return false;
      for (CInstance *inst : it->second) {
        if (!visit(inst, context)) break;
      }
      return true;
    };
    g_VariableStoreHooks.find = Instance_Find;
    g_VariableStoreHooks.objectChangePending = &InstanceDeferredLists.objectChange;
    g_VariableStoreHooks.activationPending = &InstanceDeferredLists.activation;
  }

  static void Uninstall() {
    current = nullptr;
    // Every member goes but the error the values raise, which the report joined.
    const auto raiseError = g_VariableStoreHooks.raiseError;
    g_VariableStoreHooks = VariableStoreHooks{};
    g_VariableStoreHooks.raiseError = raiseError;
    InstanceHash_Clear(HASH_KEEP);
    InstanceDeferredLists.objectChange.Clear();
    InstanceDeferredLists.activation.Clear();
    InstanceDeferredLists.depthChange.Clear();
  }

  std::vector<std::unique_ptr<CInstance>> instances;
  std::vector<CInstance *> active;
  std::map<int, std::vector<CInstance *>> objects;
};

// The built-in table registered afresh, no subsystem callback tables, errors reported
// without dialogs and without ending the test process.
class VariablesTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitVariables();
    Variable_InitGlobals();
    g_HeadlessRun = true;
    g_IsLaunchedGame = true; // a fatal script error requests the game end instead of exiting
    ResetErrors();
  }
  void TearDown() override {
    TestRoom::Uninstall();
    g_BuiltinVariableHooks = BuiltinVariableHooks{};
    g_VariableStoreHooks.uninitialisedReadsFail = nullptr;
    ResetErrors();
    g_IsLaunchedGame = false;
    Variable_Shutdown();
  }
  static void ResetErrors() {
    StoppingByError = false;
    ErrorOccurred = false;
    RoomChangeCode = ROOM_CHANGE_NONE;
    g_SilentErrors = false;
    ClearCompileError();
    FreeString(LastErrorText);
    LastErrorText = nullptr;
  }
  static bool LastErrorMentions(const char *text) {
    return LastErrorText != nullptr && std::strstr(LastErrorText, text) != nullptr;
  }

  static int Id(const char *name) { return Variable_BuiltinFind(name); }

  // Reads a built-in variable of inst as a real.
  static double Read(CInstance *inst, const char *name, int index = ARRAY_NO_INDEX) {
    ScriptValue out = MakeReal(-999.0);
    EXPECT_TRUE(Variable_GetValue(inst, Id(name), index, &out)) << name;
    double d = KindOf(out) == KIND_REAL ? out.real : -12345.0;
    FreeValue(out);
    return d;
  }
  static bool Write(CInstance *inst, const char *name, double value, int index = ARRAY_NO_INDEX) {
    ScriptValue v = MakeReal(value);
    return Variable_SetValue(inst, Id(name), index, &v);
  }
  static std::string ReadText(CInstance *inst, const char *name) {
    ScriptValue out = MakeReal(0.0);
    EXPECT_TRUE(Variable_GetValue(inst, Id(name), ARRAY_NO_INDEX, &out)) << name;
    std::string text = (KindOf(out) == KIND_STRING && out.str) ? out.str : "";
    EXPECT_EQ(KindOf(out), static_cast<int>(KIND_STRING)) << name;
    FreeValue(out);
    return text;
  }
  static bool WriteText(CInstance *inst, const char *name, const char *text) {
    ScriptValue v = MakeString(text);
    bool ok = Variable_SetValue(inst, Id(name), ARRAY_NO_INDEX, &v);
    FreeValue(v);
    return ok;
  }
};

} // namespace qftest
