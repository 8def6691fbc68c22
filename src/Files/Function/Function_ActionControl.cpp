// Test and control actions: the questions drag-and-drop code branches on
// (free places, collisions, counts, the player, dice, the mouse, the grid,
// comparisons), running a script and the parent's version of an event.
#include "Files/Base/Common.h"
#include "Files/Base/Random.h"
#include "Files/Code/Code.h"
#include "Files/Debug/Debug.h"
#include "Files/Function/Function_Action.h"
#include "Files/Function/Function_ActionLocal.h"
#include "Files/IO/IO.h"
#include "Files/Object/Object.h"
#include "Files/Run/Run.h"
#include "Files/Script/Script_Main.h"
#include "Platform/MemoryManager.h"

#include <cmath>
#include <cstring>

namespace {

// Answers the questions that action code branches on, and runs scripts and parent events. A test
// built-in reads its arguments, asks the engine or compares values, and leaves its answer in
// result, often as 1.0 or 0.0. Positions to be probed pass through the relative helpers first. The
// comparison codes live in Action_IfNumber and Action_CompareValues, which the built-ins wrap.
// Scripts run on a private array of five arguments, filled before the call and freed after it.
constexpr int kScriptArguments = 5;

bool PlaceIsEmpty(CInstance *self, int argc, ScriptValue *args) {
  float x = ActionRelX(self, ActionArg(args, argc, 0));
  float y = ActionRelY(self, ActionArg(args, argc, 1));
  // A third argument that rounds to 0, or is missing, asks PlaceFree; any other value asks
  // PlaceEmpty.
  return ActionRound(args, argc, 2) != 0 ? Command_PlaceEmpty(self, x, y) : Command_PlaceFree(self, x, y);
}

// Within a thousandth of a multiple of the snap; a snap of 0 or below always passes.
bool OnGrid(double position, double snap) {
  if (snap <= 0.0) return true;
  // Rounds to the nearest multiple so that positions just below one pass too: 31.9995 with snap 16
  // gives k = 2 and a distance of 0.0005, while 33 is 1 away and fails.
  double k = std::nearbyint(position / snap);
  return std::fabs(position - snap * k) < 0.001;
}

} // namespace

// ---------------------------------------------------------------------------
// Native entries

bool Action_IfNumber(int object, double number, int code) {
  double count = static_cast<double>(Command_InstanceNumber(object));
  // Only 1 and 2 order the values; every other code, 3 and 4 included, tests equality, unlike in
  // Action_CompareValues.
  switch (code) {
  case 1: return count < number;
  case 2: return count > number;
  default: return count == number;
  }
}

bool Action_CompareValues(const ScriptValue &a, const ScriptValue &b, int code) {
  // Nothing is converted: a text against a number reports the error and answers false whatever the
  // code.
  if (KindWordOf(a) != KindWordOf(b)) {
    ShowRuntimeError("Cannot compare arguments.", false);
    return false;
  }
  // Both kinds are reduced to a signed difference, so one switch serves texts and numbers. For 3
  // against 5 it is -2: codes 1 and 3 pass, the others fail.
  double difference;
  if (KindOf(a) == KIND_STRING) {
    // A string without text compares as the empty string.
    difference = std::strcmp(a.str != nullptr ? a.str : "", b.str != nullptr ? b.str : "");
  } else {
    difference = PayloadAsReal(a) - PayloadAsReal(b);
  }
  switch (code) {
  case 1: return difference < 0.0;
  case 2: return difference > 0.0;
  case 3: return difference <= 0.0;
  case 4: return difference >= 0.0;
  default: return difference == 0.0;
  }
}

// ---------------------------------------------------------------------------
// Built-ins

ACTION_BUILTIN(F_ActionIfEmpty) { SetReal(result, PlaceIsEmpty(self, argc, args) ? 1.0 : 0.0); }

ACTION_BUILTIN(F_ActionIfCollision) { SetReal(result, PlaceIsEmpty(self, argc, args) ? 0.0 : 1.0); }

ACTION_BUILTIN(F_ActionIf) {
  // The value is copied as it is, not reduced to 0 or 1; without an argument result stays
  // untouched.
  if (argc > 0) AssignValue(result, args[0]);
}

ACTION_BUILTIN(F_ActionIfNumber) {
  bool hit = Action_IfNumber(ActionRound(args, argc, 0), ActionArg(args, argc, 1), ActionRound(args, argc, 2));
  SetReal(result, hit ? 1.0 : 0.0);
}

ACTION_BUILTIN(F_ActionIfObject) {
  float x = ActionRelX(self, ActionArg(args, argc, 1));
  float y = ActionRelY(self, ActionArg(args, argc, 2));
  SetReal(result, self != nullptr && Command_PlaceMeeting(self, ActionRound(args, argc, 0), x, y) ? 1.0 : 0.0);
}

ACTION_BUILTIN(F_ActionIfQuestion) {
  const char *question = ActionText(args, argc, 0);
  char *text = nullptr;
  if (question != nullptr) {
    size_t length = std::strlen(question);
    // ConvertHashNewlines edits in place, so it works on a copy and the script's string stays
    // intact. The extra byte is for the terminator.
    text = static_cast<char *>(MemoryManager_Alloc(length + 1, __FILE__, __LINE__, 0));
    std::memcpy(text, question, length + 1);
    ConvertHashNewlines(text);
  }
  int answer = InputQuery_ShowQuestionSync("", text != nullptr ? text : "");
  if (text != nullptr) MemoryManager_Free(text);
  SetReal(result, static_cast<double>(answer));
  // The key or click that answered must not reach the game.
  IO_Clear();
}

ACTION_BUILTIN(F_ActionIfDice) {
  double sides = ActionArg(args, argc, 0);
  // Also keeps a zero or negative range away from Random_Below.
  if (sides <= 1.0) {
    SetReal(result, 1.0);
    return;
  }
  // Works in thousandths of a side: 6 sides give a range of 6000, of which the draws 0 to 1000
  // win. The cap below keeps large side counts within a 32-bit int.
  double range = sides * 1000.0;
  uint32_t r = Random_Below(range >= 2147483647.0 ? 2147483647 : RealRoundToInt(range));
  SetReal(result, r < 1001 ? 1.0 : 0.0);
}

ACTION_BUILTIN(F_ActionIfMouse) {
  int button = ActionRound(args, argc, 0);
  bool hit;
  // A release counts as well as a held button. Other numbers ask the reverse: whether the last
  // button is 0.
  if (button >= 1 && button <= 3)
    hit = IO_MouseButtonDown(button, 0) || IO_MouseButtonReleased(button, 0);
  else
    hit = IO_GetMouseLastButton(0) == 0;
  SetReal(result, hit ? 1.0 : 0.0);
}

ACTION_BUILTIN(F_ActionIfAligned) {
  if (self == nullptr) return;
  bool aligned = OnGrid(self->i_x, ActionArg(args, argc, 0)) && OnGrid(self->i_y, ActionArg(args, argc, 1));
  SetReal(result, aligned ? 1.0 : 0.0);
}

ACTION_BUILTIN(F_ActionExecuteScript) {
  ScriptValue copies[kScriptArguments];
  for (int i = 0; i < kScriptArguments; ++i) {
    copies[i] = MakeReal(0.0);
    // args[0] is the script itself, hence the shift by one. With argc 3, copies 0 and 1 are filled
    // and the other three stay 0.
    if (i + 1 < argc) AssignValue(copies[i], args[i + 1]);
  }
  ScriptArgumentList list = {kScriptArguments, copies};
  Script_Execute(ActionRound(args, argc, 0), self, other, kScriptArguments, &result, &list);
  if (CompileErrorPending) ShowRuntimeError(CompileErrorText, false);
  // Freed last because list points at the copies while the script runs.
  for (ScriptValue &copy : copies) FreeValue(copy);
}

ACTION_BUILTIN(F_ActionInherited) {
  // Starts from the object whose event is running, not from self's own object.
  const CObject *object = Object_Get(CurrentEvent.objectIndex);
  if (object == nullptr) return;
  int parent = object->GetParentIndex();
  if (parent < 0 || !Object_Exists(parent)) return;
  PerformEventChecked(self, other, parent, CurrentEvent.type, CurrentEvent.subtype);
}

ACTION_BUILTIN(F_ActionIfVariable) {
  static const ScriptValue kZero = MakeReal(0.0);
  // A missing operand compares as the real 0.
  const ScriptValue &a = argc > 0 ? args[0] : kZero;
  const ScriptValue &b = argc > 1 ? args[1] : kZero;
  SetReal(result, Action_CompareValues(a, b, ActionRound(args, argc, 2)) ? 1.0 : 0.0);
}
