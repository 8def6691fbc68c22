// The built-in variables of the game as a whole: script arguments, the room
// with its backgrounds and views, score display, input, game information,
// time, the current event and the last error. They ignore self.
#include "Platform/Console.h"
#include "Files/Base/Utf8.h"
#include "Files/Code/Code.h"
#include "Files/Object/Object.h"
#include "Files/Graphics/Graphics.h"
#include "Files/IO/IO.h"
#include "Files/Base/Timing.h"
#include "Files/Room/Room.h"
#include "Files/Run/Run_Global.h"
#include "Files/Runner/Runner.h"
#include "Files/Run/Run_Variables.h"
#include "Files/Variable/Variable.h"
#include "Platform/MemoryManager.h"

#include <cmath>
#include <cstring>
#include <ctime>

namespace {

// Number of background and view slots that an index is brought into by BuiltinElement.
constexpr int ROOM_SLOTS = 8;
// Event type and the two subtypes that PerformOtherEventAll hands to the event hook when lives or
// health run out.
constexpr int EV_OTHER = 7;
constexpr int EV_NO_MORE_LIVES = 6;
constexpr int EV_NO_MORE_HEALTH = 9;

// Returns a reference to the shared hook table, so a hook that is installed later is seen at the
// next access. Hooks may be null; most accessors here then return false, and a few fall back to a
// default.
const BuiltinVariableHooks &Hooks() { return g_BuiltinVariableHooks; }

// Gives null for a value that isn't a string, so a setter can tell a wrong type from an empty
// text.
const char *ValueText(const ScriptValue *v) { return KindOf(*v) == KIND_STRING ? v->str : nullptr; }

// Frees before it duplicates, so text must not be the string that *slot currently owns.
void ReplaceOwnedText(char **slot, const char *text) {
  FreeString(*slot);
  *slot = DupString(text);
}

// Returns true so that a getter can store its number and report success in a single return
// statement.
bool SetNumber(ScriptValue *out, double d) {
  BuiltinSetReal(out, d);
  return true;
}

bool GV_Zero(CInstance *, int, ScriptValue *out) { return SetNumber(out, 0.0); }

// --- script arguments ----------------------------------------------------------------------

bool GV_ArgumentRelative(CInstance *, int, ScriptValue *out) { return SetNumber(out, ActionRelative ? 1.0 : 0.0); }

// Here the index selects the argument itself: argument[2] reads slot 2. The check uses the raw
// index against the number of arguments passed, while the read uses i, the element BuiltinElement
// gave for the slot table.
bool GV_Argument(CInstance *, int index, ScriptValue *out) {
  int i = BuiltinElement(index, VM_ARGUMENT_SLOTS);
  if (index < 0 || index >= g_ArgumentCount) {
    ShowRuntimeError("illegal access of argument, argument is not provided to script", true);
  }
  // Whatever out held is released before it is overwritten, otherwise a string or array it refers
  // to would be lost.
  FreeValue(*out);
  CopyValueShared(*out, g_ArgumentValues[i]);
  return true;
}

// Unlike the getter, this doesn't compare the index with g_ArgumentCount, so a script can assign
// to a slot for which no argument was passed.
bool SV_Argument(CInstance *, int index, const ScriptValue *v) {
  int i = BuiltinElement(index, VM_ARGUMENT_SLOTS);
  VM_NoteArgumentSlot(i);
  // ARRAY_NO_INDEX replaces the whole slot; a real index would address an element of an array held
  // in it.
  SetArrayElement(g_ArgumentValues[i], *const_cast<ScriptValue *>(v), ARRAY_NO_INDEX);
  return true;
}

// The slot is fixed at compile time, so index is free to mean an array element within that
// argument: argument3[2] has N 3 and index 2.
template <int N> bool GV_ArgumentN(CInstance *, int index, ScriptValue *out) {
  FreeValue(*out);
  GetArrayElement(*out, g_ArgumentValues[N], index);
  return true;
}

template <int N> bool SV_ArgumentN(CInstance *, int index, const ScriptValue *v) {
  // The slot is noted before the write, as in SV_Argument; a new way of writing arguments needs
  // the same call.
  VM_NoteArgumentSlot(N);
  SetArrayElement(g_ArgumentValues[N], *const_cast<ScriptValue *>(v), index);
  return true;
}

bool GV_ArgumentCount(CInstance *, int, ScriptValue *out) { return SetNumber(out, g_ArgumentCount); }

// --- fixed values -----------------------------------------------------------------------------

bool GV_DebugMode(CInstance *, int, ScriptValue *out) {
  // A missing hook makes the read fail instead of reporting that debug mode is off.
  if (Hooks().debugBuild == nullptr) return false;
  return SetNumber(out, Hooks().debugBuild() ? 1.0 : 0.0);
}

bool GV_PointerInvalid(CInstance *, int, ScriptValue *out) {
  // The address with all bits set, so it compares unequal to the null pointer of pointer_null.
  FreeValue(*out);
  *out = MakePtr(reinterpret_cast<void *>(static_cast<intptr_t>(-1)));
  return true;
}

bool GV_PointerNull(CInstance *, int, ScriptValue *out) {
  FreeValue(*out);
  *out = MakePtr(nullptr);
  return true;
}

bool GV_Undefined(CInstance *, int, ScriptValue *out) {
  FreeValue(*out);
  *out = MakeUndefined();
  return true;
}

// Accepts the assignment and drops it; reading the variable gives 0 through GV_Zero.
bool SV_TransitionSteps(CInstance *, int, const ScriptValue *) { return true; }

// --- room and game flow --------------------------------------------------------------------------

bool GV_Room(CInstance *, int, ScriptValue *out) { return SetNumber(out, RunState.room); }

bool SV_Room(CInstance *, int, const ScriptValue *v) {
  if (Hooks().roomGoto == nullptr) return false;
  // Only asks for the change. RunState.room isn't touched here, so a script that reads room right
  // after assigning it gets the old index unless the hook has already updated it.
  Hooks().roomGoto(BuiltinRound(v), RunState.transitionKind);
  return true;
}

bool GV_RoomFirst(CInstance *, int, ScriptValue *out) {
  if (Hooks().roomFirst == nullptr) return false;
  return SetNumber(out, Hooks().roomFirst());
}

bool GV_RoomLast(CInstance *, int, ScriptValue *out) {
  if (Hooks().roomLast == nullptr) return false;
  return SetNumber(out, Hooks().roomLast());
}

bool GV_TransitionKind(CInstance *, int, ScriptValue *out) { return SetNumber(out, RunState.transitionKind); }

// Room transitions are not drawn on this platform; the kind always falls back to 0.
bool SV_TransitionKind(CInstance *, int, const ScriptValue *v) {
  RunState.transitionKind = BuiltinRound(v);
  DebugConsole.Output(
      "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
  RunState.transitionKind = 0;
  return true;
}

// How a room, background or view field holds its value.
enum FieldKind { FIELD_INT, FIELD_SINGLE, FIELD_FLAG, FIELD_COLOUR };

// Brings a script value into the form the field stores, but returns it as a double because the
// room hook takes one type for all fields. FIELD_SINGLE drops precision first, so 0.1 becomes
// about 0.100000001. FIELD_COLOUR makes the number unsigned, so -1 becomes 4294967295 instead of
// staying negative.
double ConvertForField(FieldKind kind, const ScriptValue *v) {
  switch (kind) {
  case FIELD_INT: return BuiltinRound(v);
  case FIELD_SINGLE: return static_cast<float>(v->real);
  case FIELD_FLAG: return BuiltinFlag(v) ? 1.0 : 0.0;
  case FIELD_COLOUR: return static_cast<uint32_t>(BuiltinRound(v));
  }
  return 0.0;
}

// The room record exists once, so its index is ignored; backgrounds and views have eight slots and
// go through BuiltinElement.
template <RoomVariableRecord R> int SlotOf(int index) {
  return R == ROOM_RECORD_ROOM ? 0 : BuiltinElement(index, ROOM_SLOTS);
}

// One getter for every plain room, background and view field: R picks the record and F the field.
// If the hook is missing or refuses, out is left untouched and the read fails.
template <RoomVariableRecord R, int F> bool GV_RoomField(CInstance *, int index, ScriptValue *out) {
  double d = 0.0;
  if (Hooks().roomGet == nullptr || !Hooks().roomGet(R, SlotOf<R>(index), F, &d)) return false;
  return SetNumber(out, d);
}

// K is fixed in the registration table, so the conversion has to be chosen there to fit the field
// F; the compiler doesn't check that the two belong together.
template <RoomVariableRecord R, int F, FieldKind K> bool SV_RoomField(CInstance *, int index, const ScriptValue *v) {
  if (Hooks().roomSet == nullptr) return false;
  return Hooks().roomSet(R, SlotOf<R>(index), F, ConvertForField(K, v));
}

// Has its own setter because the frame loop divides by the speed. The value is rounded before the
// test, so 0.4 becomes 0 and is refused, while the old speed stays in place.
bool SV_RoomSpeed(CInstance *, int, const ScriptValue *v) {
  int speed = BuiltinRound(v);
  if (speed < 1) {
    ShowRuntimeError("Trying to set the room speed to a value <= 0.", false);
    return false;
  }
  if (Hooks().roomSet == nullptr) return false;
  return Hooks().roomSet(ROOM_RECORD_ROOM, 0, ROOMF_SPEED, speed);
}

bool GV_RoomCaption(CInstance *, int, ScriptValue *out) {
  const char *caption = nullptr;
  if (Hooks().roomGetCaption == nullptr || !Hooks().roomGetCaption(&caption)) return false;
  BuiltinSetText(out, caption);
  return true;
}

bool SV_RoomCaption(CInstance *, int, const ScriptValue *v) {
  if (Hooks().roomSetCaption == nullptr) return false;
  // A value that isn't a string reaches the hook as null.
  return Hooks().roomSetCaption(ValueText(v));
}

// Takes two lookups: first the background index stored in the room's slot, then the size of that
// background.
template <bool Height> bool GV_BackgroundSize(CInstance *, int index, ScriptValue *out) {
  double background = 0.0;
  if (Hooks().roomGet == nullptr ||
      !Hooks().roomGet(ROOM_RECORD_BACKGROUND, BuiltinElement(index, ROOM_SLOTS), BACKF_INDEX, &background)) {
    return false;
  }
  int width = 0, height = 0;
  // A slot whose background has no size reads as 0, so the script gets a number and not a failed
  // access.
  if (Hooks().backgroundSize == nullptr || !Hooks().backgroundSize(static_cast<int>(background), &width, &height)) {
    width = height = 0;
  }
  return SetNumber(out, Height ? height : width);
}

// The room's active list, counted in list order whatever the instances' state.
struct ActiveWalk {
  int wanted;
  int seen;
  int id;
};

// Returns false when no walk is available, which keeps that case apart from a room with zero
// instances. The -1 in wanted is unused here, since the callback just counts.
bool CountActive(int *count) {
  if (g_VariableStoreHooks.forEachActive == nullptr) return false;
  ActiveWalk walk{-1, 0, TARGET_NOONE};
  g_VariableStoreHooks.forEachActive(
      [](CInstance *, void *context) {
        ++static_cast<ActiveWalk *>(context)->seen;
        // True asks for the next instance; GV_InstanceId returns false to stop early.
        return true;
      },
      &walk);
  *count = walk.seen;
  return true;
}

bool GV_InstanceCount(CInstance *, int, ScriptValue *out) {
  int count = 0;
  if (!CountActive(&count)) return false;
  return SetNumber(out, count);
}

// Walks the list up to position index. For index 2 the callback passes over two instances and
// takes the id of the third. A negative index, or one past the end, leaves TARGET_NOONE as the
// result.
bool GV_InstanceId(CInstance *, int index, ScriptValue *out) {
  if (g_VariableStoreHooks.forEachActive == nullptr) return false;
  ActiveWalk walk{index, 0, TARGET_NOONE};
  if (index >= 0) {
    g_VariableStoreHooks.forEachActive(
        [](CInstance *inst, void *context) {
          ActiveWalk *w = static_cast<ActiveWalk *>(context);
          // Compares the position before counting it, which makes the index zero-based.
          if (w->seen++ == w->wanted) {
            w->id = inst->GetId();
            return false;
          }
          return true;
        },
        &walk);
  }
  return SetNumber(out, walk.id);
}

bool GV_ViewCurrent(CInstance *, int, ScriptValue *out) { return SetNumber(out, ViewCurrent); }

bool GV_ApplicationSurface(CInstance *, int, ScriptValue *out) {
  if (Hooks().applicationSurface == nullptr) return false;
  return SetNumber(out, Hooks().applicationSurface());
}

// --- input ------------------------------------------------------------------------------------------

template <bool Y> bool GV_Mouse(CInstance *, int, ScriptValue *out) {
  // Reads device 0, the same device the button accessors use.
  return SetNumber(out, Y ? Window_GetDeviceMouseY(0) : Window_GetDeviceMouseX(0));
}

template <bool Last> bool GV_MouseButton(CInstance *, int, ScriptValue *out) {
  return SetNumber(out, Last ? IO_GetMouseLastButton(0) : IO_GetMouseButton(0));
}

// Only buttons 1 to 3 are stored; other values leave the state as it is.
template <bool Last> bool SV_MouseButton(CInstance *, int, const ScriptValue *v) {
  // The value is rounded first, so 1.4 stores button 1. An ignored value still counts as a
  // successful assignment.
  int button = BuiltinRound(v);
  if (button >= 1 && button <= 3) {
    if (Last) {
      IO_SetMouseLastButton(button, 0);
    } else {
      IO_SetMouseButton(button, 0);
    }
  }
  return true;
}

template <bool Last> bool GV_Key(CInstance *, int, ScriptValue *out) {
  return SetNumber(out, Last ? IO_GetLastKey() : IO_GetKey());
}

// Writes the stored key code alone, with no range check on the rounded number.
template <bool Last> bool SV_Key(CInstance *, int, const ScriptValue *v) {
  if (Last) {
    IO_SetLastKey(BuiltinRound(v));
  } else {
    IO_SetKey(BuiltinRound(v));
  }
  return true;
}

bool GV_KeyboardLastChar(CInstance *, int, ScriptValue *out) {
  // The character as its 1 to 3 UTF-8 bytes; character 0 is the empty string.
  char text[4] = {};
  // Keeping 16 bits limits the character to three UTF-8 bytes, so it fits the four-byte buffer
  // with its terminator. For example, 0x20AC becomes the bytes E2 82 AC.
  uint16_t code = static_cast<uint16_t>(static_cast<unsigned>(IO_GetLastChar()) & 0xFFFFu);
  if (code != 0) {
    // Utf8Encode moves this cursor past the bytes it writes, so the terminator lands directly
    // behind them.
    char *cursor = text;
    Utf8Encode(&cursor, code);
    *cursor = '\0';
  }
  BuiltinSetText(out, text);
  return true;
}

bool SV_KeyboardLastChar(CInstance *, int, const ScriptValue *v) {
  const char *text = ValueText(v);
  // Takes the first byte of the text, so an empty string stores 0, which reads back as empty. The
  // unsigned cast keeps bytes above 127 from turning negative. A value that isn't a string changes
  // nothing.
  if (text != nullptr) IO_SetLastChar(static_cast<unsigned char>(text[0]));
  return true;
}

bool GV_KeyboardString(CInstance *, int, ScriptValue *out) {
  BuiltinSetText(out, IO_GetKeyboardString());
  return true;
}

bool SV_KeyboardString(CInstance *, int, const ScriptValue *v) {
  IO_SetKeyboardString(ValueText(v));
  return true;
}

// --- run state: score display and cursor ------------------------------------------------------------

template <int RunStateRecord::*Field> bool GV_RunInt(CInstance *, int, ScriptValue *out) {
  // Field is a pointer to a member given as a template argument, so one function body serves
  // score, lives, cursor_sprite and fps without a lookup at run time.
  return SetNumber(out, RunState.*Field);
}
template <int RunStateRecord::*Field> bool SV_RunInt(CInstance *, int, const ScriptValue *v) {
  // Stores the rounded number with no side effect. A variable that must react to a change needs
  // its own setter, as lives does.
  RunState.*Field = BuiltinRound(v);
  return true;
}
template <bool RunStateRecord::*Field> bool GV_RunFlag(CInstance *, int, ScriptValue *out) {
  return SetNumber(out, RunState.*Field ? 1.0 : 0.0);
}
template <bool RunStateRecord::*Field> bool SV_RunFlag(CInstance *, int, const ScriptValue *v) {
  RunState.*Field = BuiltinFlag(v);
  return true;
}
template <char *RunStateRecord::*Field> bool GV_RunText(CInstance *, int, ScriptValue *out) {
  BuiltinSetText(out, RunState.*Field);
  return true;
}
template <char *RunStateRecord::*Field> bool SV_RunText(CInstance *, int, const ScriptValue *v) {
  // The record owns its captions, so the new text is duplicated and the old one freed.
  // Run_ResetGlobals later releases whatever is stored here.
  ReplaceOwnedText(&(RunState.*Field), ValueText(v));
  return true;
}

void PerformOtherEventAll(int subtype) {
  // Without the hook the value still changes and the event is skipped.
  if (Hooks().performEventAll != nullptr) Hooks().performEventAll(EV_OTHER, subtype);
}

// The event fires on the step from above zero to zero or below. Going from 1 to 0 fires it, while
// 0 to -1 doesn't, nor does any change from the starting value of -1 to another value at or below
// zero.
bool SV_Lives(CInstance *, int, const ScriptValue *v) {
  int old = RunState.lives;
  // Stored before the event runs, so that its handlers read the new count and may raise it again.
  RunState.lives = BuiltinRound(v);
  if (old > 0 && RunState.lives <= 0) PerformOtherEventAll(EV_NO_MORE_LIVES);
  return true;
}

bool GV_Health(CInstance *, int, ScriptValue *out) { return SetNumber(out, RunState.health); }

bool SV_Health(CInstance *, int, const ScriptValue *v) {
  double old = RunState.health;
  RunState.health = v->real;
  if (old > 0.0 && RunState.health <= 0.0) PerformOtherEventAll(EV_NO_MORE_HEALTH);
  return true;
}

bool SV_ShowScore(CInstance *, int, const ScriptValue *v) {
  RunState.showScore = BuiltinFlag(v);
  // Records that the game chose the setting itself, even when it assigns the value the flag
  // already had. That is why show_score can't use the generic flag setter.
  RunState.showScoreSet = true;
  return true;
}

// --- game information and folders ------------------------------------------------------------------------

bool GV_GameId(CInstance *, int, ScriptValue *out) {
  if (Hooks().gameId == nullptr) return false;
  return SetNumber(out, Hooks().gameId());
}

bool GV_GameGuid(CInstance *, int, ScriptValue *out) {
  BuiltinSetText(out, nullptr);
  return true;
}

bool GV_GameDisplayName(CInstance *, int, ScriptValue *out) {
  const char *name = Hooks().displayName ? Hooks().displayName() : nullptr;
  // The default applies when there is no name at all; an empty name from the hook is kept.
  BuiltinSetText(out, name ? name : "Made with Quillfire: Vandle");
  return true;
}

bool GV_GameProjectName(CInstance *, int, ScriptValue *out) {
  const char *name = Hooks().projectName ? Hooks().projectName() : nullptr;
  // A missing project name reads as an empty text and doesn't fail the access.
  BuiltinSetText(out, name ? name : "");
  return true;
}

bool GV_GameSaveId(CInstance *, int, ScriptValue *out) {
  BuiltinSetText(out, Platform_GetSavePrefix());
  return true;
}

bool GV_WorkingDirectory(CInstance *, int, ScriptValue *out) {
  BuiltinSetText(out, Platform_GetBundlePrefix());
  return true;
}

bool GV_TempDirectory(CInstance *, int, ScriptValue *out) {
  char *path = GetTempDirectory();
  BuiltinSetText(out, path);
  // The path from GetTempDirectory has to be released here, after BuiltinSetText has finished with
  // it.
  MemoryManager_Free(path);
  return true;
}

bool GV_ProgramDirectory(CInstance *, int, ScriptValue *out) {
  if (Hooks().exePath == nullptr) return false;
  char *folder = ExtractPath(Hooks().exePath());
  if (folder != nullptr) {
    // Removes one trailing separator, so "/opt/game/" reads as "/opt/game". The length test comes
    // first because length - 1 would wrap around for an empty folder.
    size_t length = std::strlen(folder);
    if (length > 0 && (folder[length - 1] == '/' || folder[length - 1] == '\\')) folder[length - 1] = '\0';
  }
  BuiltinSetText(out, folder);
  MemoryManager_Free(folder);
  return true;
}

// --- time -------------------------------------------------------------------------------------------------

bool GV_FpsReal(CInstance *, int, ScriptValue *out) {
  if (Hooks().fpsReal == nullptr) return false;
  return SetNumber(out, Hooks().fpsReal());
}

bool GV_CurrentTime(CInstance *, int, ScriptValue *out) {
  // Divides microseconds down to whole milliseconds before the conversion, so 1234567 gives 1234
  // with no fraction.
  return SetNumber(out, static_cast<double>(Timing_Time() / 1000));
}

enum DatePart { DATE_YEAR, DATE_MONTH, DATE_DAY, DATE_WEEKDAY, DATE_HOUR, DATE_MINUTE, DATE_SECOND };

// Each access takes the time anew. A script that reads the hour just before 11:00 and the minute
// just after it can get 10 and 0, so the parts don't form one snapshot.
template <DatePart P> bool GV_Date(CInstance *, int, ScriptValue *out) {
  std::tm now{};
  // A hook replaces the system clock completely, and its failure fails the read; without one the
  // local time zone applies.
  if (Hooks().dateNow != nullptr) {
    if (!Hooks().dateNow(&now)) return false;
  } else {
    std::time_t t = std::time(nullptr);
    localtime_r(&t, &now);
  }
  int value = 0;
  switch (P) {
  // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1. The other parts
  // are passed on unchanged, which makes Sunday weekday 0.
  case DATE_YEAR: value = now.tm_year + 1900; break;
  case DATE_MONTH: value = now.tm_mon + 1; break;
  case DATE_DAY: value = now.tm_mday; break;
  case DATE_WEEKDAY: value = now.tm_wday; break;
  case DATE_HOUR: value = now.tm_hour; break;
  case DATE_MINUTE: value = now.tm_min; break;
  case DATE_SECOND: value = now.tm_sec; break;
  }
  return SetNumber(out, value);
}

// --- current event and errors -----------------------------------------------------------------------------

template <int CurrentEventState::*Field> bool GV_Event(CInstance *, int, ScriptValue *out) {
  // Reads the state of the event being dispatched at that moment, so the same script can see
  // different values depending on which event called it.
  return SetNumber(out, CurrentEvent.*Field);
}

bool GV_ErrorOccurred(CInstance *, int, ScriptValue *out) { return SetNumber(out, ErrorOccurred ? 1.0 : 0.0); }

bool SV_ErrorOccurred(CInstance *, int, const ScriptValue *v) {
  // Uses 0.5 as the threshold, so 0.4 clears the flag and 0.5 sets it.
  ErrorOccurred = v->real >= 0.5;
  return true;
}

bool GV_ErrorLast(CInstance *, int, ScriptValue *out) {
  BuiltinSetText(out, LastErrorText);
  return true;
}

bool SV_ErrorLast(CInstance *, int, const ScriptValue *v) {
  // Replaces the stored text but leaves ErrorOccurred as it is; the two variables are set
  // independently.
  ReplaceOwnedText(&LastErrorText, ValueText(v));
  return true;
}

// --- platform family ------------------------------------------------------------------------------------------

template <PlatformVariable P> bool GV_Platform(CInstance *, int, ScriptValue *out) {
  if (Hooks().platformGet == nullptr) return false;
  // The hook writes out itself, because the platform values needn't all be numbers.
  return Hooks().platformGet(P, out);
}

// One row of the tables below. A null setter means the variable is registered with no way to write
// it.
struct Registration {
  const char *name;
  BuiltinVariableGetter getter;
  BuiltinVariableSetter setter;
};

// Builds the row at compile time and uses R and F for both getter and setter, so a name can't read
// one field and write another.
template <RoomVariableRecord R, int F, FieldKind K> constexpr Registration Field(const char *name) {
  return {name, GV_RoomField<R, F>, SV_RoomField<R, F, K>};
}
template <int F, FieldKind K> constexpr Registration BackgroundField(const char *name) {
  return Field<ROOM_RECORD_BACKGROUND, F, K>(name);
}
template <int F, FieldKind K> constexpr Registration ViewField(const char *name) {
  return Field<ROOM_RECORD_VIEW, F, K>(name);
}

// Rows built with Field, BackgroundField or ViewField go straight to the room hooks; the others
// name accessors with rules of their own, such as room_speed with its lower limit. The color and
// colour spellings share the same fields, so a change to one row must be made to its twin as well.
const Registration kGlobalBuiltins[] = {
    {"argument_relative", GV_ArgumentRelative, nullptr},
    {"argument", GV_Argument, SV_Argument},
    {"argument0", GV_ArgumentN<0>, SV_ArgumentN<0>},
    {"argument1", GV_ArgumentN<1>, SV_ArgumentN<1>},
    {"argument2", GV_ArgumentN<2>, SV_ArgumentN<2>},
    {"argument3", GV_ArgumentN<3>, SV_ArgumentN<3>},
    {"argument4", GV_ArgumentN<4>, SV_ArgumentN<4>},
    {"argument5", GV_ArgumentN<5>, SV_ArgumentN<5>},
    {"argument6", GV_ArgumentN<6>, SV_ArgumentN<6>},
    {"argument7", GV_ArgumentN<7>, SV_ArgumentN<7>},
    {"argument8", GV_ArgumentN<8>, SV_ArgumentN<8>},
    {"argument9", GV_ArgumentN<9>, SV_ArgumentN<9>},
    {"argument10", GV_ArgumentN<10>, SV_ArgumentN<10>},
    {"argument11", GV_ArgumentN<11>, SV_ArgumentN<11>},
    {"argument12", GV_ArgumentN<12>, SV_ArgumentN<12>},
    {"argument13", GV_ArgumentN<13>, SV_ArgumentN<13>},
    {"argument14", GV_ArgumentN<14>, SV_ArgumentN<14>},
    {"argument15", GV_ArgumentN<15>, SV_ArgumentN<15>},
    {"argument_count", GV_ArgumentCount, nullptr},
    {"debug_mode", GV_DebugMode, nullptr},
    {"pointer_invalid", GV_PointerInvalid, nullptr},
    {"pointer_null", GV_PointerNull, nullptr},
    {"undefined", GV_Undefined, nullptr},
    {"room", GV_Room, SV_Room},
    {"room_first", GV_RoomFirst, nullptr},
    {"room_last", GV_RoomLast, nullptr},
    {"transition_kind", GV_TransitionKind, SV_TransitionKind},
    {"transition_steps", GV_Zero, SV_TransitionSteps},
    {"score", GV_RunInt<&RunStateRecord::score>, SV_RunInt<&RunStateRecord::score>},
    {"lives", GV_RunInt<&RunStateRecord::lives>, SV_Lives},
    {"health", GV_Health, SV_Health},
    {"game_id", GV_GameId, nullptr},
    {"game_guid", GV_GameGuid, nullptr},
    {"game_display_name", GV_GameDisplayName, nullptr},
    {"game_project_name", GV_GameProjectName, nullptr},
    {"game_save_id", GV_GameSaveId, nullptr},
    {"working_directory", GV_WorkingDirectory, nullptr},
    {"temp_directory", GV_TempDirectory, nullptr},
    {"program_directory", GV_ProgramDirectory, nullptr},
    {"instance_count", GV_InstanceCount, nullptr},
    {"instance_id", GV_InstanceId, nullptr},
    Field<ROOM_RECORD_ROOM, ROOMF_WIDTH, FIELD_INT>("room_width"),
    Field<ROOM_RECORD_ROOM, ROOMF_HEIGHT, FIELD_INT>("room_height"),
    {"room_caption", GV_RoomCaption, SV_RoomCaption},
    {"room_speed", GV_RoomField<ROOM_RECORD_ROOM, ROOMF_SPEED>, SV_RoomSpeed},
    Field<ROOM_RECORD_ROOM, ROOMF_PERSISTENT, FIELD_FLAG>("room_persistent"),
    Field<ROOM_RECORD_ROOM, ROOMF_COLOUR, FIELD_COLOUR>("background_color"),
    Field<ROOM_RECORD_ROOM, ROOMF_SHOWCOLOUR, FIELD_FLAG>("background_showcolor"),
    Field<ROOM_RECORD_ROOM, ROOMF_COLOUR, FIELD_COLOUR>("background_colour"),
    Field<ROOM_RECORD_ROOM, ROOMF_SHOWCOLOUR, FIELD_FLAG>("background_showcolour"),
    BackgroundField<BACKF_VISIBLE, FIELD_FLAG>("background_visible"),
    BackgroundField<BACKF_FOREGROUND, FIELD_FLAG>("background_foreground"),
    BackgroundField<BACKF_INDEX, FIELD_INT>("background_index"),
    BackgroundField<BACKF_X, FIELD_SINGLE>("background_x"),
    BackgroundField<BACKF_Y, FIELD_SINGLE>("background_y"),
    {"background_width", GV_BackgroundSize<false>, nullptr},
    {"background_height", GV_BackgroundSize<true>, nullptr},
    BackgroundField<BACKF_HTILED, FIELD_FLAG>("background_htiled"),
    BackgroundField<BACKF_VTILED, FIELD_FLAG>("background_vtiled"),
    BackgroundField<BACKF_XSCALE, FIELD_SINGLE>("background_xscale"),
    BackgroundField<BACKF_YSCALE, FIELD_SINGLE>("background_yscale"),
    BackgroundField<BACKF_HSPEED, FIELD_SINGLE>("background_hspeed"),
    BackgroundField<BACKF_VSPEED, FIELD_SINGLE>("background_vspeed"),
    BackgroundField<BACKF_BLEND, FIELD_INT>("background_blend"),
    BackgroundField<BACKF_ALPHA, FIELD_SINGLE>("background_alpha"),
    Field<ROOM_RECORD_ROOM, ROOMF_VIEWS_ENABLED, FIELD_FLAG>("view_enabled"),
    {"view_current", GV_ViewCurrent, nullptr},
    ViewField<VIEWF_VISIBLE, FIELD_FLAG>("view_visible"),
    ViewField<VIEWF_XVIEW, FIELD_SINGLE>("view_xview"),
    ViewField<VIEWF_YVIEW, FIELD_SINGLE>("view_yview"),
    ViewField<VIEWF_WVIEW, FIELD_SINGLE>("view_wview"),
    ViewField<VIEWF_HVIEW, FIELD_SINGLE>("view_hview"),
    ViewField<VIEWF_XPORT, FIELD_INT>("view_xport"),
    ViewField<VIEWF_YPORT, FIELD_INT>("view_yport"),
    ViewField<VIEWF_WPORT, FIELD_INT>("view_wport"),
    ViewField<VIEWF_HPORT, FIELD_INT>("view_hport"),
    ViewField<VIEWF_ANGLE, FIELD_SINGLE>("view_angle"),
    ViewField<VIEWF_HBORDER, FIELD_INT>("view_hborder"),
    ViewField<VIEWF_VBORDER, FIELD_INT>("view_vborder"),
    ViewField<VIEWF_HSPEED, FIELD_INT>("view_hspeed"),
    ViewField<VIEWF_VSPEED, FIELD_INT>("view_vspeed"),
    ViewField<VIEWF_OBJECT, FIELD_INT>("view_object"),
    ViewField<VIEWF_SURFACE_ID, FIELD_INT>("view_surface_id"),
    {"mouse_x", GV_Mouse<false>, nullptr},
    {"mouse_y", GV_Mouse<true>, nullptr},
    {"mouse_button", GV_MouseButton<false>, SV_MouseButton<false>},
    {"mouse_lastbutton", GV_MouseButton<true>, SV_MouseButton<true>},
    {"keyboard_key", GV_Key<false>, SV_Key<false>},
    {"keyboard_lastkey", GV_Key<true>, SV_Key<true>},
    {"keyboard_lastchar", GV_KeyboardLastChar, SV_KeyboardLastChar},
    {"keyboard_string", GV_KeyboardString, SV_KeyboardString},
    {"cursor_sprite", GV_RunInt<&RunStateRecord::cursorSprite>, SV_RunInt<&RunStateRecord::cursorSprite>},
    {"show_score", GV_RunFlag<&RunStateRecord::showScore>, SV_ShowScore},
    {"show_lives", GV_RunFlag<&RunStateRecord::showLives>, SV_RunFlag<&RunStateRecord::showLives>},
    {"show_health", GV_RunFlag<&RunStateRecord::showHealth>, SV_RunFlag<&RunStateRecord::showHealth>},
    {"caption_score", GV_RunText<&RunStateRecord::captionScore>, SV_RunText<&RunStateRecord::captionScore>},
    {"caption_lives", GV_RunText<&RunStateRecord::captionLives>, SV_RunText<&RunStateRecord::captionLives>},
    {"caption_health", GV_RunText<&RunStateRecord::captionHealth>, SV_RunText<&RunStateRecord::captionHealth>},
    {"fps", GV_RunInt<&RunStateRecord::fps>, nullptr},
    {"fps_real", GV_FpsReal, nullptr},
    {"current_time", GV_CurrentTime, nullptr},
    {"current_year", GV_Date<DATE_YEAR>, nullptr},
    {"current_month", GV_Date<DATE_MONTH>, nullptr},
    {"current_day", GV_Date<DATE_DAY>, nullptr},
    {"current_weekday", GV_Date<DATE_WEEKDAY>, nullptr},
    {"current_hour", GV_Date<DATE_HOUR>, nullptr},
    {"current_minute", GV_Date<DATE_MINUTE>, nullptr},
    {"current_second", GV_Date<DATE_SECOND>, nullptr},
    {"event_type", GV_Event<&CurrentEventState::type>, nullptr},
    {"event_number", GV_Event<&CurrentEventState::subtype>, nullptr},
    {"event_object", GV_Event<&CurrentEventState::objectIndex>, nullptr},
    {"event_action", GV_Event<&CurrentEventState::actionIndex>, nullptr},
    {"secure_mode", GV_Zero, nullptr},
    {"error_occurred", GV_ErrorOccurred, SV_ErrorOccurred},
    {"error_last", GV_ErrorLast, SV_ErrorLast},
    {"application_surface", GV_ApplicationSurface, nullptr},
};
// Adding or removing a row stops the build until this count is changed too, which catches a row
// that was dropped by accident.
static_assert(sizeof(kGlobalBuiltins) / sizeof(kGlobalBuiltins[0]) == 116, "116 global built-in variables");

// Kept apart from the main table so that InitZunoVariables can register this group by itself. All
// six rows go through the platformGet hook.
const Registration kPlatformBuiltins[] = {
    {"os_type", GV_Platform<PLATV_OS_TYPE>, nullptr},
    {"os_device", GV_Platform<PLATV_OS_DEVICE>, nullptr},
    {"os_version", GV_Platform<PLATV_OS_VERSION>, nullptr},
    {"os_browser", GV_Platform<PLATV_OS_BROWSER>, nullptr},
    {"browser_width", GV_Platform<PLATV_BROWSER_WIDTH>, nullptr},
    {"browser_height", GV_Platform<PLATV_BROWSER_HEIGHT>, nullptr},
};

} // namespace

void InitZunoVariables() {
  for (const Registration &r : kPlatformBuiltins) Variable_RegisterBuiltin(r.name, r.getter, r.setter);
}

// Registers both groups, since it calls InitZunoVariables at the end. The hooks needn't be in
// place yet, because the accessors look them up when a variable is used.
void Run_RegisterGlobalVariables() {
  for (const Registration &r : kGlobalBuiltins) Variable_RegisterBuiltin(r.name, r.getter, r.setter);
  InitZunoVariables();
}
