// One small game in each form its code can take: native functions linked
// with the runtime (the compiled game's code table), source text run by the
// tree interpreter and by the bytecode it is compiled to, and bytecode
// carried in the archive. Every form runs the program's whole cycle and must
// leave the same trace, the one worked out by hand below (the tree
// interpreter differs only where its with statement visits in another order).
//
// The game: a hub and three spokes in one room. Each Create notes itself
// through a script; the hub counts its steps, its alarm 0 (set to 2 in its
// Create) visits the spokes with a with block and calls its user event 0,
// which ends the game.
#include "ArchiveWriter.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Run/Run_Global.h"
#include "Files/Runner/Runner_Link.h"
#include "Files/Variable/Variable_Main.h"
#include "Platform/MemoryManager.h"
#include "foundation/save_area_fixture.h"
#include "script/test_vm_asm.h"
#include "test_loop_fixture.h"
#include "support/GameFixture.h"
#include "support/Kept.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum class FormsCodeForm { Native, TextInterpreted, TextToBytecode, ArchiveBytecode };

const char *FormsCodeFormName(FormsCodeForm form) {
  switch (form) {
  case FormsCodeForm::Native: return "native";
  case FormsCodeForm::TextInterpreted: return "text, interpreted";
  case FormsCodeForm::TextToBytecode: return "text, compiled to bytecode";
  case FormsCodeForm::ArchiveBytecode: return "archive bytecode";
  }
  return "?";
}

// Code indices of the game's units, the same in the native code table and
// in the archive's code chunk.
enum FormsUnit {
  kFormsHubCreate,
  kFormsHubStep,
  kFormsHubAlarm0,
  kFormsHubUser0,
  kFormsSpokeCreate,
  kFormsNoteScript,
  kFormsUnitCount
};

const char *const kFormsUnitNames[kFormsUnitCount] = {"gml_Object_hub_Create_0",   "gml_Object_hub_Step_0",
                                                      "gml_Object_hub_Alarm_0",    "gml_Object_hub_Other_10",
                                                      "gml_Object_spoke_Create_0", "gml_Script_scr_note"};

// The same units as source text.
const char *const kFormsUnitTexts[kFormsUnitCount] = {
    "steps = 0; alarm[0] = 2; scr_note(\"hub create\", id);",
    "steps += 1; scr_note(\"hub step\", steps);",
    "with (spoke) scr_note(\"spoke visited\", id); event_user(0);",
    "scr_note(\"hub user0\", steps); game_end();",
    "scr_note(\"spoke create\", id);",
    "show_debug_message(argument0 + \" \" + string(argument1));",
};

// The trace, by the rules of the loop: the room's instances are created in
// the room's order; alarm 0 set to 2 counts down to 1 in step 1 and fires in
// step 2, whose alarm pass runs before its Step event; a with over three or
// more instances of an object visits them from the last collected to the
// first, in native code and in bytecode alike; the game end asked for in the
// alarm pass stops that step before its Step event.
const std::vector<std::string> kFormsTrace = {
    "hub create 100001",    "spoke create 100002",  "spoke create 100003",  "spoke create 100004", "hub step 1",
    "spoke visited 100004", "spoke visited 100003", "spoke visited 100002", "hub user0 1",
};
// The tree interpreter's with walks the object's instance list from its
// head, so it visits the spokes in the order they were made; the rest is
// the same.
const std::vector<std::string> kFormsTraceInterpreted = {
    "hub create 100001",    "spoke create 100002",  "spoke create 100003",  "spoke create 100004", "hub step 1",
    "spoke visited 100002", "spoke visited 100003", "spoke visited 100004", "hub user0 1",
};

// ---- The native form ----

// What the native units reach by name, bound by the loader.
CompiledVarRef g_FormsVarRefs[] = {{"id", 0}, {"alarm", 0}, {nullptr, 0}};
enum { kFormsVarId, kFormsVarAlarm };
CompiledFuncRef g_FormsFuncRefs[] = {
    {"show_debug_message", 0}, {"string", 0}, {"event_user", 0}, {"game_end", 0}, {nullptr, 0}};
enum { kFormsFnShow, kFormsFnString, kFormsFnEventUser, kFormsFnGameEnd };
constexpr int kFormsStepsSlot = 0; // the hub's one instance slot

void FormsCallBuiltin(CInstance *self, CInstance *other, int ref, std::vector<ScriptValue> args, ScriptValue *out) {
  std::vector<ScriptValue *> pointers;
  for (ScriptValue &a : args) pointers.push_back(&a);
  ScriptValue result = MakeUndefined();
  CallBuiltinByIndex(self, other, result, static_cast<int>(args.size()), g_FormsFuncRefs[ref].index, pointers.data());
  for (ScriptValue &a : args) FreeValue(a);
  if (out != nullptr)
    *out = result;
  else
    FreeValue(result);
}

ScriptValue FormsGetVar(CInstance *self, int ref) {
  ScriptValue v = MakeReal(0);
  Variable_GetValue(self, g_FormsVarRefs[ref].id, ARRAY_NO_INDEX, &v);
  return v;
}

// scr_note(label, value): show_debug_message(label + " " + string(value)).
ScriptValue &FormsNativeNote(CInstance *self, CInstance *other, ScriptValue &result, int argc, ScriptValue **args) {
  ScriptValue text = MakeUndefined();
  ScriptValue value = MakeUndefined();
  if (argc > 1) AssignValue(value, *args[1]);
  FormsCallBuiltin(self, other, kFormsFnString, {value}, &text);
  std::string line = argc > 0 && KindOf(*args[0]) == KIND_STRING ? args[0]->str : "";
  line += " ";
  line += KindOf(text) == KIND_STRING ? text.str : "";
  FreeValue(text);
  FormsCallBuiltin(self, other, kFormsFnShow, {MakeString(line.c_str())}, nullptr);
  FreeValuePayload(result);
  result = MakeReal(0);
  return result;
}

void FormsNativeCallNote(CInstance *self, CInstance *other, const char *label, ScriptValue value) {
  ScriptValue args[2] = {MakeString(label), value};
  ScriptValue *pointers[2] = {&args[0], &args[1]};
  ScriptValue result = MakeUndefined();
  CallScriptByIndex(self, other, result, 2, 0, pointers);
  FreeValue(result);
  FreeValue(args[0]);
  FreeValue(args[1]);
}

void FormsNativeHubCreate(CInstance *self, CInstance *other) {
  ScriptValue &steps = self->GetVariableSlots()[kFormsStepsSlot];
  FreeValue(steps);
  steps = MakeReal(0);
  const ScriptValue two = MakeReal(2);
  Variable_SetValue(self, g_FormsVarRefs[kFormsVarAlarm].id, 0, &two);
  FormsNativeCallNote(self, other, "hub create", FormsGetVar(self, kFormsVarId));
}

void FormsNativeHubStep(CInstance *self, CInstance *other) {
  ScriptValue &steps = self->GetVariableSlots()[kFormsStepsSlot];
  steps = MakeReal(ValueToReal(steps) + 1);
  FormsNativeCallNote(self, other, "hub step", MakeReal(ValueToReal(steps)));
}

void FormsNativeHubAlarm0(CInstance *self, CInstance *other) {
  {
    WithIterator it;
    if (WithIterator_Begin(&it, &self, &other, 1) > 0) { // object 1, the spokes
      do {
        FormsNativeCallNote(self, other, "spoke visited", FormsGetVar(self, kFormsVarId));
      } while (WithIterator_Next(&it, &self));
    }
    WithIterator_End(&it, &self, &other);
  }
  FormsCallBuiltin(self, other, kFormsFnEventUser, {MakeReal(0)}, nullptr);
}

void FormsNativeHubUser0(CInstance *self, CInstance *other) {
  FormsNativeCallNote(self, other, "hub user0", MakeReal(ValueToReal(self->GetVariableSlots()[kFormsStepsSlot])));
  FormsCallBuiltin(self, other, kFormsFnGameEnd, {}, nullptr);
}

void FormsNativeSpokeCreate(CInstance *self, CInstance *other) {
  FormsNativeCallNote(self, other, "spoke create", FormsGetVar(self, kFormsVarId));
}

CompiledCodeEntry g_FormsCodeTable[kFormsUnitCount] = {
    {kFormsUnitNames[kFormsHubCreate], reinterpret_cast<void *>(&FormsNativeHubCreate)},
    {kFormsUnitNames[kFormsHubStep], reinterpret_cast<void *>(&FormsNativeHubStep)},
    {kFormsUnitNames[kFormsHubAlarm0], reinterpret_cast<void *>(&FormsNativeHubAlarm0)},
    {kFormsUnitNames[kFormsHubUser0], reinterpret_cast<void *>(&FormsNativeHubUser0)},
    {kFormsUnitNames[kFormsSpokeCreate], reinterpret_cast<void *>(&FormsNativeSpokeCreate)},
    {kFormsUnitNames[kFormsNoteScript], reinterpret_cast<void *>(&FormsNativeNote)},
};

void FormsLinkNative(CompiledGameLink *link) {
  link->embeddedArchive = nullptr;
  link->embeddedLength = 0;
  link->globalSlots = 0;
  link->instanceSlots = 1;
  link->codeEntryCount = kFormsUnitCount;
  link->varRefs = g_FormsVarRefs;
  link->funcRefs = g_FormsFuncRefs;
  link->codeTable = g_FormsCodeTable;
  g_InstanceSlotCount = 1;
}

// The other forms link no native code.
void FormsLinkNothing(CompiledGameLink *link) {
  *link = CompiledGameLink{};
  g_InstanceSlotCount = 0;
}

// ---- The archive bytecode form ----

// Assembles one unit, noting every variable, function and string it names
// in the tables the archive writer turns into its reference chunks.
class FormsAssembler {
public:
  FormsAssembler(qfarchive::Game *game, int entry) : m_game(game), m_entry(entry) {}

  // The self variable's value.
  FormsAssembler &Read(const char *name) {
    Refer(m_game->variables, name, VMREF_DESIGNATOR_IN_WORD | VMREF_NO_INDEX);
    code.PushVar(-1, 0);
    return *this;
  }
  // Stores the value on the stack, of the type given, into the self variable.
  FormsAssembler &Store(const char *name, int valueType) {
    Refer(m_game->variables, name, VMREF_DESIGNATOR_IN_WORD | VMREF_NO_INDEX);
    code.PopVar(-1, 0, valueType);
    return *this;
  }
  // name[index] = the real on the stack, on self.
  FormsAssembler &StoreElement(const char *name, int index) {
    code.PushE(index);
    Refer(m_game->variables, name, VMREF_DESIGNATOR_IN_WORD);
    code.PopVarIndexed(0, VMT_D, true, -1);
    return *this;
  }
  FormsAssembler &Text(const std::string &text) {
    int index = -1;
    for (size_t i = 0; i < m_game->strings.size(); ++i)
      if (m_game->strings[i] == text) index = static_cast<int>(i);
    if (index < 0) {
      index = static_cast<int>(m_game->strings.size());
      m_game->strings.push_back(text);
    }
    code.PushS(index).ToValue(VMT_S);
    return *this;
  }
  FormsAssembler &Real(double value) {
    code.PushD(value).ToValue(VMT_D);
    return *this;
  }
  // Calls with the arguments on the stack (the last pushed first) and drops
  // the result.
  FormsAssembler &CallAndDrop(const char *name, int argc) {
    Refer(m_game->functions, name, 0);
    code.Call(0, argc).Op("popz", VMT_V);
    return *this;
  }
  FormsAssembler &CallKeep(const char *name, int argc) {
    Refer(m_game->functions, name, 0);
    code.Call(0, argc);
    return *this;
  }
  FormsAssembler &AddValues() {
    code.Op("add", VMT_V, VMT_V);
    return *this;
  }
  // scr_note(label, the value the pusher leaves).
  template <typename Pusher> FormsAssembler &Note(const char *label, Pusher pushValue) {
    pushValue(*this);
    Text(label);
    return CallAndDrop("scr_note", 2);
  }
  void Finish() {
    code.Bytes(); // binds the branches into the words
    m_game->code[static_cast<size_t>(m_entry)] = {kFormsUnitNames[m_entry], code.words};
  }

  vmtest::Asm code;

private:
  void Refer(std::vector<qfarchive::NameRefs> &table, const char *name, uint32_t topBits) {
    qfarchive::CodeRef ref;
    ref.entry = m_entry;
    ref.word = static_cast<int32_t>(code.words.size());
    ref.topBits = topBits;
    for (qfarchive::NameRefs &n : table) {
      if (n.name == name) {
        n.refs.push_back(ref);
        return;
      }
    }
    table.push_back({name, {ref}});
  }

  qfarchive::Game *m_game;
  int m_entry;
};

void FormsAssembleUnits(qfarchive::Game *game) {
  game->code.assign(kFormsUnitCount, {});
  auto id = [](FormsAssembler &a) { a.Read("id"); };
  auto steps = [](FormsAssembler &a) { a.Read("steps"); };
  {
    FormsAssembler a(game, kFormsHubCreate);
    a.code.PushD(0);
    a.Store("steps", VMT_D);
    a.code.PushD(2);
    a.StoreElement("alarm", 0);
    a.Note("hub create", id).Finish();
  }
  {
    FormsAssembler a(game, kFormsHubStep);
    a.Read("steps");
    a.code.PushD(1).Op("add", VMT_D, VMT_V);
    a.Store("steps", VMT_V);
    a.Note("hub step", steps).Finish();
  }
  {
    FormsAssembler a(game, kFormsHubAlarm0);
    const int body = a.code.NewLabel(), next = a.code.NewLabel();
    a.code.PushI(1).Branch("pushenv", next).Bind(body); // object 1, the spokes
    a.Note("spoke visited", id);
    a.code.Bind(next).Branch("popenv", body);
    a.Real(0).CallAndDrop("event_user", 1).Finish();
  }
  {
    FormsAssembler a(game, kFormsHubUser0);
    a.Note("hub user0", steps).CallAndDrop("game_end", 0).Finish();
  }
  {
    FormsAssembler a(game, kFormsSpokeCreate);
    a.Note("spoke create", id).Finish();
  }
  {
    // show_debug_message((argument0 + " ") + string(argument1))
    FormsAssembler a(game, kFormsNoteScript);
    a.Read("argument0").Text(" ").AddValues();
    a.Read("argument1").CallKeep("string", 1).AddValues();
    a.CallAndDrop("show_debug_message", 1).Finish();
  }
}

// ---- The game ----

qfarchive::Event FormsEvent(FormsCodeForm form, int type, int subtype, FormsUnit unit) {
  qfarchive::Event e;
  e.type = type;
  e.subtype = subtype;
  if (form == FormsCodeForm::TextInterpreted || form == FormsCodeForm::TextToBytecode) {
    e.action.text = kFormsUnitTexts[unit];
    e.action.hasText = true;
  } else {
    e.action.codeIndex = unit;
  }
  return e;
}

qfarchive::Game FormsGame(FormsCodeForm form) {
  const bool text = form == FormsCodeForm::TextInterpreted || form == FormsCodeForm::TextToBytecode;
  qfarchive::Game game;
  game.header.projectName = "G";
  game.header.name = "G";
  game.header.windowWidth = 160;
  game.header.windowHeight = 120;

  qfarchive::Object hub, spoke;
  hub.name = "hub";
  hub.events = {FormsEvent(form, 0, 0, kFormsHubCreate), FormsEvent(form, 3, 0, kFormsHubStep),
                FormsEvent(form, 2, 0, kFormsHubAlarm0), FormsEvent(form, 7, 10, kFormsHubUser0)};
  spoke.name = "spoke";
  spoke.events = {FormsEvent(form, 0, 0, kFormsSpokeCreate)};
  game.objects = {hub, spoke};

  qfarchive::Script note;
  note.name = "scr_note";
  note.codeIndex = kFormsNoteScript;
  if (text) {
    note.text = kFormsUnitTexts[kFormsNoteScript];
    note.hasText = true;
  }
  game.scripts = {note};

  qfarchive::Room room;
  room.name = "only";
  room.speed = 60;
  room.width = 160;
  room.height = 120;
  // Without code indices a creation code is a text offset, and 0 is none.
  room.creationCode = text ? 0 : -1;
  for (int k = 0; k < 4; ++k) {
    qfarchive::RoomInstance i;
    i.id = 100001 + k;
    i.object = k == 0 ? 0 : 1;
    i.x = 10 * k;
    i.creationCode = room.creationCode;
    room.instances.push_back(i);
  }
  game.rooms = {room};
  game.header.roomOrder = {0};
  game.header.lastInstanceId = 100004;

  if (form == FormsCodeForm::ArchiveBytecode) FormsAssembleUnits(&game);
  return game;
}

// The trace lines of a run's console output: those of the hub and the spokes.
std::vector<std::string> FormsTraceOf(const std::string &out) {
  std::vector<std::string> lines;
  for (const std::string &line : qftest::LinesOf(out))
    if (line.rfind("hub ", 0) == 0 || line.rfind("spoke ", 0) == 0) lines.push_back(line);
  return lines;
}

class CodeFormsGame : public qftest::ProgramCycleTest {
protected:
  void TearDown() override {
    m_compiledBuild.Restore();
    m_slots.Restore();
    // The options of the last command line stay until the next is read.
    m_useVM.Restore();
    m_errorDialogs.Restore();
    // The record outlives the cycle: leave none of this file's tables in it.
    if (g_CompiledGameLink != nullptr) *g_CompiledGameLink = CompiledGameLink{};
    Code_SetCompiledCodeTable(nullptr, 0);
    qftest::ProgramCycleTest::TearDown();
  }

  // Runs the game in the form given through the program's cycle; the trace
  // it printed.
  std::vector<std::string> Play(FormsCodeForm form, std::string *out) {
    WriteSave("game.unx", qftest::ArchiveBytes(FormsGame(form)));
    g_CompiledBuild = form == FormsCodeForm::Native;
    g_CompiledGameHooks.linkInit = form == FormsCodeForm::Native ? FormsLinkNative : FormsLinkNothing;
    std::vector<std::string> args = {"-noerrors"};
    if (form == FormsCodeForm::TextInterpreted) args.push_back("-oldexec");
    const int code = qfloop::RunProgramCycle(args, out);
    EXPECT_EQ(code, 0) << *out;
    return FormsTraceOf(*out);
  }

  qftest::Kept<bool> m_compiledBuild{g_CompiledBuild};
  qftest::Kept<int> m_slots{g_InstanceSlotCount};
  qftest::Kept<bool> m_useVM{g_UseVM};
  qftest::Kept<bool> m_errorDialogs{g_ErrorDialogsEnabled};
};

TEST_F(CodeFormsGame, EveryFormOfTheCodeLeavesTheSameTrace) {
  struct Case {
    FormsCodeForm form;
    const std::vector<std::string> *expected;
  } cases[] = {
      {FormsCodeForm::Native, &kFormsTrace},
      {FormsCodeForm::TextToBytecode, &kFormsTrace},
      {FormsCodeForm::ArchiveBytecode, &kFormsTrace},
      {FormsCodeForm::TextInterpreted, &kFormsTraceInterpreted},
  };
  std::vector<std::string> traces[4];
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(FormsCodeFormName(cases[k].form));
    std::string out;
    traces[k] = Play(cases[k].form, &out);
    EXPECT_EQ(traces[k], *cases[k].expected) << out;
  }
  // The three forms of one game: native, source text and archive bytecode.
  EXPECT_EQ(traces[1], traces[0]) << "source text against native";
  EXPECT_EQ(traces[2], traces[0]) << "archive bytecode against native";
}

} // namespace
