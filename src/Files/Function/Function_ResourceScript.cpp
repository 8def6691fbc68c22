// Script and time-line resource built-ins: script queries, running a script
// chosen at run time, and building and editing time lines.
#include "Files/Function/Function_ResourceObjLocal.h"

#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/Script/Script_Main.h"
#include "Files/TimeLine/TimeLine_Main.h"

#include <cstdio>

using namespace res_args;

namespace {

// Answers script queries, runs a script picked by index and edits time lines. Indices are taken
// from the argument list and checked through the Script_ and TimeLine_ functions before use.
// F_ScriptExecute is the one that handles shared state: it fills a local argument array, changes
// g_ArgumentCount around the call, and copies the returned value out before it frees its own
// values. The moment edits and the clear leave a missing time line alone and answer 0.
const char *const kNoScript = "Trying to execute non-existing script.";

// The Number getter of script_exists: a real truncated, an integer as it is;
// another kind is reported (not fatally) and counts as 0.
int NumberArgument(const char *builtin, int argc, const ScriptValue *args, int n) {
  // A missing argument counts as 0 without a report, unlike one of the wrong kind.
  if (n >= argc) return 0;
  switch (KindOf(args[n])) {
  case KIND_REAL: return RealToInt(args[n].real);
  case KIND_INT32: return args[n].v32;
  // Keeps the low 32 bits: 4294967297, which is 2^32 + 1, reads as 1.
  case KIND_INT64: return static_cast<int32_t>(args[n].v64);
  default: break;
  }
  char message[128];
  std::snprintf(message, sizeof message, "%s argument %d incorrect type expecting a Number", builtin, n + 1);
  ShowRuntimeError(message, false);
  return 0;
}

CTimeLine *TimeLineArg(int argc, const ScriptValue *args) { return TimeLine_Data(Round(argc, args, 0)); }

} // namespace

namespace res_fn {

RES_BUILTIN(F_ScriptExists) {
  SetReal(result, Script_Exists(NumberArgument("script_exists", argc, args, 0)) ? 1.0 : 0.0);
}

RES_BUILTIN(F_ScriptGetName) { SetText(result, Script_GetName(Round(argc, args, 0))); }

RES_BUILTIN(F_ScriptGetText) {
  CScript *script = Script_Exists(Round(argc, args, 0)) ? Script_Data(Round(argc, args, 0)) : nullptr;
  char *text = script != nullptr ? script->GetText() : nullptr;
  if (text != nullptr) {
    SetStringOwned(result, text);
  } else {
    SetText(result, "");
  }
}

RES_BUILTIN(F_ScriptExecute) {
  SetReal(result, 0.0);
  // Without an argument there is no index to read at all.
  if (argc < 1 || KindWordOf(args[0]) != KIND_REAL || !Script_Exists(RealRoundToInt(args[0].real))) {
    // An integer index ends here too, since the test above takes only a real.
    ShowRuntimeError(kNoScript, false);
    return;
  }
  const int index = RealRoundToInt(args[0].real);
  // n counts the index as well, so at most VM_ARGUMENT_SLOTS - 1 arguments are passed on and the
  // rest are dropped.
  const int n = argc > VM_ARGUMENT_SLOTS ? VM_ARGUMENT_SLOTS : argc;
  ScriptValue arguments[VM_ARGUMENT_SLOTS];
  // Each slot needs a valid value, because the last loop frees them all, used or not.
  for (ScriptValue &a : arguments) a = MakeReal(0.0);
  // Shifts past the index: for (script, 5, 7) n is 3, and 5 and 7 land in slots 0 and 1.
  for (int i = 1; i < n; ++i) CopyValueShared(arguments[i - 1], args[i]);
  ScriptValue value = MakeReal(0.0);
  // The count is global; without the restore the calling script would go on with the called
  // script's count.
  const int savedCount = g_ArgumentCount;
  g_ArgumentCount = n - 1;
  ScriptArgumentList list = {n - 1, arguments};
  Script_Execute(index, self, other, n - 1, &value, &list);
  g_ArgumentCount = savedCount;
  if (CompileErrorPending) {
    ShowRuntimeError(CompileErrorText != nullptr ? CompileErrorText : "", false);
    ClearCompileError();
  }
  // The result must take its share before value is freed.
  CopyValueShared(result, value);
  FreeValue(value);
  for (ScriptValue &a : arguments) FreeValue(a);
}

RES_BUILTIN(F_TimeLineExists) { SetReal(result, TimeLine_Exists(Round(argc, args, 0)) ? 1.0 : 0.0); }

RES_BUILTIN(F_TimeLineGetName) { SetText(result, TimeLine_GetName(Round(argc, args, 0))); }

RES_BUILTIN(F_TimeLineAdd) { SetReal(result, TimeLine_Add()); }

RES_BUILTIN(F_TimeLineDelete) {
  const int index = Round(argc, args, 0);
  if (!TimeLine_Exists(index)) {
    ShowRuntimeError("Trying to delete non-existing timeline.", false);
    SetReal(result, 0.0);
    return;
  }
  // A false return gives 0 without a report, unlike the missing index above.
  SetReal(result, TimeLine_Delete(index) ? 1.0 : 0.0);
}

RES_BUILTIN(F_TimeLineMomentClear) {
  SetReal(result, 0.0);
  if (CTimeLine *t = TimeLineArg(argc, args)) t->DeleteMoment(Round(argc, args, 1));
}

RES_BUILTIN(F_TimeLineClear) {
  SetReal(result, 0.0);
  if (CTimeLine *t = TimeLineArg(argc, args)) t->Clear();
}

RES_BUILTIN(F_TimeLineMomentAdd) {
  SetReal(result, 0.0);
  DebugConsole.Output("timeline_moment_add :: deprecated function\n");
}

RES_BUILTIN(F_TimeLineMomentAddScript) {
  SetReal(result, 0.0);
  CTimeLine *t = TimeLineArg(argc, args);
  if (t == nullptr) return;
  const int step = Round(argc, args, 1);
  const int script = Round(argc, args, 2);
  // -1 means the step has no moment yet. A step already present has its script set instead of
  // being added a second time.
  if (t->FindMoment(step) == -1) {
    t->AddScript(step, script);
  } else {
    t->SetScript(step, script);
  }
}

RES_BUILTIN(F_TimeLineSize) {
  CTimeLine *t = TimeLineArg(argc, args);
  SetReal(result, t != nullptr ? t->GetCount() : 0);
}

RES_BUILTIN(F_TimeLineMaxMoment) {
  CTimeLine *t = TimeLineArg(argc, args);
  // Reads the last entry, index 2 of 3; it is the largest time only while the entries are in
  // ascending order.
  SetReal(result, t != nullptr ? t->GetTime(t->GetCount() - 1) : 0);
}

} // namespace res_fn
