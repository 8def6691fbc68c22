/*
 * Script built-ins for dialogs, keyboard and mouse, with splash, picker and joystick calls that
 * keep a setting, log a line or do nothing. InitInteractionFunctions puts the built-ins into the
 * runtime from one table and connects the input reset and the error box to the error reporter. A
 * dialog built-in turns its arguments into text it owns, readies the renderer, calls the
 * InputQuery or message layer, stores the answer in the script result and frees the text. Modal
 * calls run inside a ModalScope; the async ones only ready the renderer. Input checks read the
 * IO_State arrays after rounding the script's number.
 */
#include "Files/Function/Function_Interaction.h"

#include "Files/Base/Common.h"
#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/Variable/Variable.h"
#include "Files/Debug/Debug.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/IO/IO.h"
#include "Platform/Linux/TDialogM.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Filled by position, so the order must follow the fields of SplashSettings: a field put into the
// middle of the struct shifts each value after it. Scale starts at 1.0, the rest at zero, false or
// null.
SplashSettings Splash = {nullptr, false, 0, 0, false, false, false, false, false, false, false, false, 0, 1.0};

namespace {

bool g_DoubleClickEnabled = false;
// Carries the answer from the ErrorDialogClosed callback back to Interaction_ShowErrorDialog; -1
// means no answer has come.
int g_ErrorDialogResult = -1;

bool IsString(const ScriptValue &v) { return KindOf(v) == static_cast<int>(KIND_STRING); }
// A string value with a null pointer counts as empty too. A number is not empty, not even 0, so
// show_message(0) still shows a box.
bool IsEmptyString(const ScriptValue &v) { return IsString(v) && (v.str == nullptr || v.str[0] == '\0'); }
// Rounds to the nearest integer rather than cutting off; in the default rounding mode a tie goes
// to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
int Rounded(ScriptValue *args, int n) { return static_cast<int>(lrint(ArgAsReal(args, n))); }
// The test comes after rounding: 0.6 becomes 1 and is true, while 0.5 becomes 0 and is false.
// Negative numbers are false.
bool RoundedFlag(ScriptValue *args, int n) { return Rounded(args, n) > 0; }

// The format is only a selector: its second character picks whole-number or two-decimal output,
// and the string itself is not passed to snprintf. With "%d" 2.7 gives "3"; with any other format
// it gives "2.70". The caller owns the returned copy.
char *FormatNumber(const char *format, double value) {
  // A very large double needs over 300 digits with "%.2f"; snprintf cuts the text at 63 characters
  // plus the terminator instead of running past the buffer.
  char buffer[64];
  if (format[1] == 'd')
    snprintf(buffer, sizeof(buffer), "%d", static_cast<int>(lrint(value)));
  else
    snprintf(buffer, sizeof(buffer), "%.2f", value);
  return DupString(buffer);
}

// The modal boxes let a connected debugger be served meanwhile.
struct ModalScope {
  // The renderer is readied first, before the debugger starts to be served and before the caller
  // opens its box.
  ModalScope() {
    Graphics::PrepareForDialog();
    Debug_ServeDuringModal(true);
  }
  // Runs when the enclosing block ends, so the braces around a modal call decide how long the
  // debugger is served. Without them serving would go on through the clean-up that follows.
  ~ModalScope() { Debug_ServeDuringModal(false); }
};

// The async built-ins use this in place of ModalScope: they need the renderer readied but do not
// switch debugger serving on.
void PrepareAsync() { Graphics::PrepareForDialog(); }

// The line goes through "%s" so that a percent sign in it would be printed, not read as a format.
void LogUnsupported(const char *line) { DebugConsole.Output("%s", line); }

// Handed to TheDialog->ShowError as its callback; the value arrives through the global because the
// callback has no other way to reach the waiting function.
void ErrorDialogClosed(int value) { g_ErrorDialogResult = value; }

// ---- Splash and show ----

void F_SplashSetCaption(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  const char *text = ArgAsString(args, 0);
  // Splash owns its caption, so the old copy is released before it is replaced. Clearing the
  // pointer at once keeps it from dangling when the new text is null or empty and no copy is made;
  // no caption is thus stored as nullptr, not as "".
  MemoryManager_Free(Splash.caption);
  Splash.caption = nullptr;
  if (text != nullptr && text[0] != '\0') Splash.caption = DupString(text);
}
void F_SplashSetFullscreen(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  Splash.fullscreen = RoundedFlag(args, 0);
}
void F_SplashSetBorder(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  Splash.border = RoundedFlag(args, 0);
}
void F_SplashSetSize(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  Splash.width = Rounded(args, 0);
  Splash.height = Rounded(args, 1);
}
void F_SplashSetAdapt(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  Splash.adapt = RoundedFlag(args, 0);
}
void F_SplashSetTop(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  Splash.top = RoundedFlag(args, 0);
}
void F_SplashSetColor(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  Splash.colour = Rounded(args, 0);
}
void F_SplashSetMain(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  Splash.main = RoundedFlag(args, 0);
}
void F_SplashSetScale(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  Splash.scale = ArgAsReal(args, 0);
}
void F_SplashSetCursor(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  Splash.cursor = RoundedFlag(args, 0);
}
void F_SplashSetInterrupt(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  Splash.interrupt = RoundedFlag(args, 0);
}
void F_SplashSetStopKey(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  Splash.stopKey = RoundedFlag(args, 0);
}
void F_SplashSetStopMouse(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  Splash.stopMouse = RoundedFlag(args, 0);
}

// The index of the loop argument is passed in because the callers differ: splash_show_video has it
// at 1, show_video at 2, after the full-screen flag. The image and text helpers take their delay
// index for the same reason.
void ShowVideoThenClear(ScriptValue *args, int loopArg) {
  if (!ShowVideo(ArgAsString(args, 0), Rounded(args, loopArg) > 0))
    ShowRuntimeError("Video file not found (or name too long).", false);
  // Sits outside the if, so input is cleared after a successful show as well as after the error
  // report returns.
  IO_Clear();
}
void ShowImageThenClear(ScriptValue *args, int delayArg) {
  if (!ShowImage(ArgAsString(args, 0), Rounded(args, delayArg))) ShowRuntimeError("Image file not found.", false);
  IO_Clear();
}
void ShowTextThenClear(ScriptValue *args, int delayArg) {
  if (!ShowText(ArgAsString(args, 0), Rounded(args, delayArg))) ShowRuntimeError("Text file not found.", false);
  IO_Clear();
}
// Reads argument 1 once and sets two opposite flags: 1 gives fullscreen true and main false, 0 or
// a negative number the reverse. The two are never both true after this call.
void SetShowModes(ScriptValue *args) {
  int full = Rounded(args, 1);
  Splash.fullscreen = full > 0;
  Splash.main = full < 1;
}

void F_SplashShowVideo(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  ShowVideoThenClear(args, 1);
}
void F_SplashShowImage(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  ShowImageThenClear(args, 1);
}
void F_SplashShowText(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) { ShowTextThenClear(args, 1); }
void F_ShowImage(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  SetShowModes(args);
  ShowImageThenClear(args, 2);
}
void F_ShowVideo(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  SetShowModes(args);
  ShowVideoThenClear(args, 2);
}
// The colour takes slot 2 here, which moves the delay to slot 3; show_image and show_video have
// their last argument at 2.
void F_ShowText(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  SetShowModes(args);
  Splash.colour = Rounded(args, 2);
  ShowTextThenClear(args, 3);
}

// ---- Message, question and input dialogs ----

void F_ShowMessage(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  // The result is set before the argument check, so a call that shows no box, for lack of an
  // argument or for an empty string, still returns 1.
  SetReal(result, 1);
  if (argc < 1 || IsEmptyString(args[0])) return;
  char *text = Interaction_ArgumentText(args[0]);
  Interaction_ShowMessageModal(text);
  MemoryManager_Free(text);
  IO_Clear();
}

void F_ShowMessageAsync(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  // 1 is only the value for a call that opens nothing; otherwise the value from
  // InputQuery_MessageAsync replaces it.
  SetReal(result, 1);
  if (argc < 1 || IsEmptyString(args[0])) return;
  PrepareAsync();
  char *text = Interaction_ArgumentText(args[0]);
  SetReal(result, InputQuery_MessageAsync(Window_GetCaption(), text));
  // The text belongs to this function and is gone from here on, so the async layer must not rely
  // on this pointer after its call returns. The other async built-ins that build text follow the
  // same rule.
  MemoryManager_Free(text);
  IO_Clear();
}

void F_ShowQuestion(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  // Without an argument the result is left as the caller passed it. Unlike show_message, an empty
  // string is not filtered out and the question is still asked.
  if (argc < 1) return;
  char *text = Interaction_ArgumentText(args[0]);
  int answer;
  {
    // The inner block ends the modal scope as soon as the answer is in, before the text is freed
    // and input cleared.
    ModalScope modal;
    answer = InputQuery_ShowQuestionSync(Window_GetCaption(), text);
  }
  MemoryManager_Free(text);
  // Only an answer of exactly 1 counts as yes; every other code gives 0.
  SetReal(result, answer == 1 ? 1 : 0);
  IO_Clear();
}

void F_ShowQuestionAsync(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  if (argc < 1) return;
  PrepareAsync();
  char *text = Interaction_ArgumentText(args[0]);
  SetReal(result, InputQuery_QuestionAsync(Window_GetCaption(), text));
  MemoryManager_Free(text);
  IO_Clear();
}

void F_ShowError(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0);
  if (argc < 2) return;
  char *text = Interaction_ArgumentText(args[0]);
  // Compared without rounding, so 0.5 already counts as true here, whereas RoundedFlag would make
  // it false.
  ShowRuntimeError(text, ArgAsReal(args, 1) >= 0.5);
  MemoryManager_Free(text);
}

// The default of a string prompt: an empty string shows no box.
char *PromptDefault(const ScriptValue &value, const char *numberFormat) {
  // Each path returns a fresh copy that the caller frees. A number follows the caller's format
  // instead of the integral test in Interaction_ArgumentText: a default of 5 becomes "5.00" for
  // get_string and "5" for get_integer.
  if (IsString(value)) return Interaction_ArgumentText(value);
  return FormatNumber(numberFormat, ValueToReal(value));
}

void F_GetString(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetString(result, "");
  // The empty test is on the default, argument 1, not on the prompt. An empty default ends the
  // call with "" and no box; an empty prompt does not.
  if (argc < 2 || IsEmptyString(args[1])) return;
  char *prompt = Interaction_ArgumentText(args[0]);
  char *defaultText = PromptDefault(args[1], "%.2f");
  char *answer = nullptr;
  {
    ModalScope modal;
    InputQuery_GetStringSync(Window_GetCaption(), prompt, defaultText, &answer);
  }
  // Ownership of the answer passes to the result, so it must not be freed here; only the prompt
  // and the default are.
  SetStringOwned(result, answer);
  MemoryManager_Free(prompt);
  MemoryManager_Free(defaultText);
  IO_Clear();
}

void F_GetInteger(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0);
  if (argc < 2 || IsEmptyString(args[1])) return;
  char *prompt = Interaction_ArgumentText(args[0]);
  char *defaultText = PromptDefault(args[1], "%d");
  char *answer = nullptr;
  {
    ModalScope modal;
    InputQuery_GetStringSync(Window_GetCaption(), prompt, defaultText, &answer);
  }
  // The number is read out of the answer before the answer is freed. In contrast to F_GetString
  // the text does not go into the result, so this function has to release it.
  SetReal(result, InputQuery_ReadValue(answer));
  MemoryManager_Free(answer);
  MemoryManager_Free(prompt);
  MemoryManager_Free(defaultText);
  IO_Clear();
}

// Shared by get_string_async and get_integer_async. Both send a numeric default through "%d", so
// 7.4 is offered as "7". The result is 0 when no box is requested, otherwise the value
// InputQuery_GetStringAsync returns.
void GetStringAsync(ScriptValue &result, int argc, ScriptValue *args) {
  SetReal(result, 0);
  if (argc < 2 || IsEmptyString(args[1])) return;
  PrepareAsync();
  char *prompt = Interaction_ArgumentText(args[0]);
  char *defaultText = PromptDefault(args[1], "%d");
  SetReal(result, InputQuery_GetStringAsync(Window_GetCaption(), prompt, defaultText));
  MemoryManager_Free(prompt);
  MemoryManager_Free(defaultText);
}

void F_GetStringAsync(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  GetStringAsync(result, argc, args);
}
void F_GetIntegerAsync(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  GetStringAsync(result, argc, args);
}

void F_GetLoginAsync(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0);
  // Stricter than the other prompts: exactly two arguments, both strings, or the result stays 0.
  // Empty strings are accepted.
  if (argc != 2 || !IsString(args[0]) || !IsString(args[1])) return;
  PrepareAsync();
  // A null string is replaced by "". The script's own strings are passed on directly, so nothing
  // is freed here and '#' is not turned into a line break.
  SetReal(result, InputQuery_LoginAsync(args[0].str ? args[0].str : "", args[1].str ? args[1].str : ""));
}

// ---- Unsupported desktop features ----

void F_ShowInfo(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *) {
  LogUnsupported("show_info(str) not supported\n");
  IO_Clear();
}
void F_LoadInfo(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *) {
  LogUnsupported("load_info(str) not supported\n");
}
void F_ShowMessageExt(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) {
  LogUnsupported("show_message_ext(str,but1,but2,but3) not impleneted\n");
  // Gives the script 1, the same value show_message returns, though no box appears.
  SetReal(result, 1);
  IO_Clear();
}

// Each use defines one whole built-in that logs its line and leaves the result untouched.
#define QF_LOG_ONLY(name, line) \
  void name(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *) { LogUnsupported(line); }
// As QF_LOG_ONLY, but also resets the input state, as the dialog built-ins do after a box closes.
#define QF_LOG_AND_CLEAR(name, line)                                       \
  void name(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *) { \
    LogUnsupported(line);                                                  \
    IO_Clear();                                                            \
  }
QF_LOG_ONLY(F_MessageBackground, "message_background(back) not impleneted\n")
QF_LOG_ONLY(F_MessageButton, "message_button(spr) not impleneted\n")
QF_LOG_ONLY(F_MessageAlpha, "message_alpha(alpha) not impleneted\n")
QF_LOG_ONLY(F_MessageTextFont, "message_text_font(name,size,color,style) not impleneted\n")
QF_LOG_ONLY(F_MessageButtonFont, "message_button_font(name,size,color,style) not impleneted\n")
QF_LOG_ONLY(F_MessageInputFont, "message_input_font(name,size,color,style) not impleneted\n")
QF_LOG_ONLY(F_MessageMouseColor, "message_mouse_color(col) not impleneted\n")
QF_LOG_ONLY(F_MessageInputColor, "message_input_color(col) not impleneted\n")
QF_LOG_ONLY(F_MessagePosition, "message_position(x,y) not impleneted\n")
QF_LOG_ONLY(F_MessageSize, "message_size(w,h)not impleneted\n")
QF_LOG_ONLY(F_MessageCaption, "message_caption(show,str) not impleneted\n")
QF_LOG_AND_CLEAR(F_ShowMenu, "show_menu(str,default) not implemented.\n")
QF_LOG_AND_CLEAR(F_ShowMenuPos, "show_menu_pos(X,Y,str,default) not implemented.\n")
QF_LOG_AND_CLEAR(F_GetColor, "get_color(def) is not implemented\n")
#undef QF_LOG_ONLY
#undef QF_LOG_AND_CLEAR

void F_GetDirectory(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) {
  // Set first so that the script gets a string to work with, not an untouched result.
  SetString(result, "");
  LogUnsupported("get_directory(dname) not implemented.\n");
  IO_Clear();
}
void F_GetDirectoryAlt(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) {
  SetString(result, "");
  LogUnsupported("get_directory_alt(capt,root) not implemented.\n");
  IO_Clear();
}

// File-name pickers: this platform has none, so no name ever comes back and
// nothing joins the whitelists.
void FilePicker(ScriptValue &result, int argc, ScriptValue *args, int wanted) {
  // The result is "" on every path. The checks decide only whether input is cleared: a call with
  // the wrong argument count or a non-string argument returns before IO_Clear. The plain pickers
  // want 2 strings, the ext ones 4.
  SetString(result, "");
  if (argc != wanted) return;
  for (int i = 0; i < argc; ++i)
    if (!IsString(args[i])) return;
  IO_Clear();
}
void F_GetOpenFilename(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  FilePicker(result, argc, args, 2);
}
void F_GetSaveFilename(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  FilePicker(result, argc, args, 2);
}
void F_GetOpenFilenameExt(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  FilePicker(result, argc, args, 4);
}
void F_GetSaveFilenameExt(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  FilePicker(result, argc, args, 4);
}

// ---- Keyboard and mouse ----

void F_NoEffect(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *) {}

// The script gets back whatever IO_SetKeyMap returns for the rounded pair of keys.
void F_KeyboardSetMap(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *args) {
  SetReal(result, IO_SetKeyMap(Rounded(args, 0), Rounded(args, 1)));
}
void F_KeyboardGetMap(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *args) {
  SetReal(result, IO_GetKeyMap(Rounded(args, 0)));
}
// Takes no key: the whole map is reset, not a single entry.
void F_KeyboardUnsetMap(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *) { IO_ResetKeyMap(); }
// The three keyboard checks differ only in the IO_State array they hand to IO_CheckKey: down,
// pressed or released. The three mouse button checks are built in the same way on
// IO_CheckMouseButton.
void F_KeyboardCheck(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *args) {
  SetReal(result, IO_CheckKey(IO_State.keyDown, Rounded(args, 0)) ? 1 : 0);
}
void F_KeyboardCheckPressed(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *args) {
  SetReal(result, IO_CheckKey(IO_State.keyPressed, Rounded(args, 0)) ? 1 : 0);
}
void F_KeyboardCheckReleased(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *args) {
  SetReal(result, IO_CheckKey(IO_State.keyReleased, Rounded(args, 0)) ? 1 : 0);
}
void F_MouseCheckButton(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *args) {
  SetReal(result, IO_CheckMouseButton(IO_State.mouseDown, Rounded(args, 0), 0) ? 1 : 0);
}
void F_MouseCheckButtonPressed(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *args) {
  SetReal(result, IO_CheckMouseButton(IO_State.mousePressed, Rounded(args, 0), 0) ? 1 : 0);
}
void F_MouseCheckButtonReleased(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *args) {
  SetReal(result, IO_CheckMouseButton(IO_State.mouseReleased, Rounded(args, 0), 0) ? 1 : 0);
}
void F_MouseWheelUp(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) {
  SetReal(result, IO_MouseWheelUp(0) ? 1 : 0);
}
void F_MouseWheelDown(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) {
  SetReal(result, IO_MouseWheelDown(0) ? 1 : 0);
}
void F_KeyboardClear(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  IO_ClearKey(Rounded(args, 0));
}
void F_MouseClear(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *args) {
  double button = ArgAsReal(args, 0);
  // Cut off rather than rounded, so anything from -1 down to just above -2 selects all buttons;
  // -1.6 does too, though it would round to -2.
  if (static_cast<int>(button) == -1) {
    // Button numbers start at 1 and include IO_MOUSE_BUTTONS itself, hence the <= bound.
    for (int b = 1; b <= IO_MOUSE_BUTTONS; ++b) IO_ClearMouseButton(b, 0);
  } else {
    // A single button is rounded to the nearest number: 1.6 clears button 2.
    IO_ClearMouseButton(static_cast<int>(lrint(button)), 0);
  }
}
void F_IOClear(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *) { IO_Clear(); }
void F_DeviceMouseDbclickEnable(ScriptValue &, CInstance *, CInstance *, int argc, ScriptValue *args) {
  if (argc == 1 && KindOf(args[0]) == static_cast<int>(KIND_REAL)) g_DoubleClickEnabled = args[0].real > 0.5;
}

} // namespace

// Shows the text as given; turning '#' into line breaks is left to Interaction_ArgumentText, which
// F_ShowMessage calls first. The scope lasts until the box returns, and the caller keeps ownership
// of the text.
void Interaction_ShowMessageModal(const char *text) {
  ModalScope modal;
  ShowMessage(text);
}

// These three ignore their arguments and answer true, so the "not found" errors in the helpers
// above are not raised and the script carries on.
bool ShowVideo(const char *, bool) { return true; }
bool ShowImage(const char *, int) { return true; }
bool ShowText(const char *, int) { return true; }

char *Interaction_ArgumentText(const ScriptValue &value) {
  if (IsString(value)) {
    // The copy is needed because ConvertHashNewlines edits the text in place. A null string
    // becomes an empty copy, so the caller has a buffer to free in either case.
    char *copy = DupString(value.str != nullptr ? value.str : "");
    ConvertHashNewlines(copy);
    return copy;
  }
  double v = ValueToReal(value);
  // The size bound keeps the value within int before FormatNumber casts it. 5 gives "5", 5.5 gives
  // "5.50", and 3000000000, integral but too large, gives "3000000000.00". Infinity fails the
  // bound and NaN fails the equality, so both take "%.2f" as well.
  return FormatNumber(v == std::floor(v) && std::fabs(v) < 2147483648.0 ? "%d" : "%.2f", v);
}

int Interaction_ShowErrorDialog(const char *text, bool ignoreAllowed) {
  // Tested before anything is shown, so the error reporter can call this hook even when there is
  // no dialog object or it is disabled; -1 tells it that no box appeared.
  if (TheDialog == nullptr || !TheDialog->IsEnabled()) return -1;
  // Reset for each box, or the answer to an earlier error would be returned if this one closes
  // without calling back.
  g_ErrorDialogResult = -1;
  TheDialog->ShowError(text, ErrorDialogClosed, ignoreAllowed);
  // Holds the user's answer only if ShowError has run the callback by the time it returns;
  // otherwise this is still -1.
  return g_ErrorDialogResult;
}

// The family in its fixed order.
const BuiltinRegistration kInteractionFamily[] = {
    {"splash_set_caption", F_SplashSetCaption, 1},
    {"splash_set_fullscreen", F_SplashSetFullscreen, 1},
    {"splash_set_border", F_SplashSetBorder, 1},
    {"splash_set_size", F_SplashSetSize, 2},
    {"splash_set_adapt", F_SplashSetAdapt, 1},
    {"splash_set_top", F_SplashSetTop, 1},
    {"splash_set_color", F_SplashSetColor, 1},
    {"splash_set_main", F_SplashSetMain, 1},
    {"splash_set_scale", F_SplashSetScale, 1},
    {"splash_set_cursor", F_SplashSetCursor, 1},
    {"splash_set_interrupt", F_SplashSetInterrupt, 1},
    {"splash_set_stop_key", F_SplashSetStopKey, 1},
    {"splash_set_stop_mouse", F_SplashSetStopMouse, 1},
    {"splash_show_video", F_SplashShowVideo, 2},
    {"splash_show_image", F_SplashShowImage, 2},
    {"splash_show_text", F_SplashShowText, 2},
    {"show_image", F_ShowImage, 3},
    {"show_video", F_ShowVideo, 3},
    {"show_text", F_ShowText, 4},
    {"show_message", F_ShowMessage, 1},
    {"show_question", F_ShowQuestion, 1},
    {"show_message_async", F_ShowMessageAsync, 1},
    {"show_question_async", F_ShowQuestionAsync, 1},
    {"show_error", F_ShowError, 2},
    {"show_info", F_ShowInfo, 0},
    {"load_info", F_LoadInfo, 1},
    {"highscore_show", F_HighscoreShow, 1},
    {"highscore_set_background", F_HighscoreSetBackground, 1},
    {"highscore_set_border", F_HighscoreSetBorder, 1},
    {"highscore_set_font", F_HighscoreSetFont, 3},
    {"highscore_set_strings", F_HighscoreSetStrings, 3},
    {"highscore_set_colors", F_HighscoreSetColors, 3},
    {"highscore_show_ext", F_HighscoreShowExt, 7},
    {"highscore_clear", F_HighscoreClear, 0},
    {"highscore_add", F_HighscoreAdd, 2},
    {"highscore_add_current", F_HighscoreAddCurrent, 0},
    {"highscore_value", F_HighscoreValue, 1},
    {"highscore_name", F_HighscoreName, 1},
    {"draw_highscore", F_DrawHighscore, 4},
    {"show_message_ext", F_ShowMessageExt, 4},
    {"message_background", F_MessageBackground, 1},
    {"message_button", F_MessageButton, 1},
    {"message_alpha", F_MessageAlpha, 1},
    {"message_text_font", F_MessageTextFont, 4},
    {"message_button_font", F_MessageButtonFont, 4},
    {"message_input_font", F_MessageInputFont, 4},
    {"message_mouse_color", F_MessageMouseColor, 1},
    {"message_input_color", F_MessageInputColor, 1},
    {"message_position", F_MessagePosition, 2},
    {"message_size", F_MessageSize, 2},
    {"message_caption", F_MessageCaption, 2},
    {"show_menu", F_ShowMenu, 2},
    {"show_menu_pos", F_ShowMenuPos, 4},
    {"get_integer", F_GetInteger, 2},
    {"get_integer_async", F_GetIntegerAsync, 2},
    {"get_string", F_GetString, 2},
    {"get_string_async", F_GetStringAsync, 2},
    {"get_login_async", F_GetLoginAsync, 2},
    {"get_color", F_GetColor, 1},
    {"get_open_filename", F_GetOpenFilename, 2},
    {"get_save_filename", F_GetSaveFilename, 2},
    {"get_open_filename_ext", F_GetOpenFilenameExt, 4},
    {"get_save_filename_ext", F_GetSaveFilenameExt, 4},
    {"get_directory", F_GetDirectory, 1},
    {"get_directory_alt", F_GetDirectoryAlt, 2},
    {"keyboard_get_numlock", F_NoEffect, 0},
    {"keyboard_set_numlock", F_NoEffect, 1},
    {"keyboard_key_press", F_NoEffect, 1},
    {"keyboard_key_release", F_NoEffect, 1},
    {"keyboard_set_map", F_KeyboardSetMap, 2},
    {"keyboard_get_map", F_KeyboardGetMap, 1},
    {"keyboard_unset_map", F_KeyboardUnsetMap, 0},
    {"keyboard_check", F_KeyboardCheck, 1},
    {"keyboard_check_pressed", F_KeyboardCheckPressed, 1},
    {"keyboard_check_released", F_KeyboardCheckReleased, 1},
    {"keyboard_check_direct", F_NoEffect, 1},
    {"mouse_check_button", F_MouseCheckButton, 1},
    {"mouse_check_button_pressed", F_MouseCheckButtonPressed, 1},
    {"mouse_check_button_released", F_MouseCheckButtonReleased, 1},
    {"mouse_wheel_up", F_MouseWheelUp, 0},
    {"mouse_wheel_down", F_MouseWheelDown, 0},
    {"joystick_exists", F_NoEffect, 1},
    {"joystick_direction", F_NoEffect, 1},
    {"joystick_name", F_NoEffect, 1},
    {"joystick_axes", F_NoEffect, 1},
    {"joystick_buttons", F_NoEffect, 1},
    {"joystick_has_pov", F_NoEffect, 1},
    {"joystick_check_button", F_NoEffect, 2},
    {"joystick_xpos", F_NoEffect, 1},
    {"joystick_ypos", F_NoEffect, 1},
    {"joystick_zpos", F_NoEffect, 1},
    {"joystick_rpos", F_NoEffect, 1},
    {"joystick_upos", F_NoEffect, 1},
    {"joystick_vpos", F_NoEffect, 1},
    {"joystick_pov", F_NoEffect, 1},
    {"keyboard_clear", F_KeyboardClear, 1},
    {"mouse_clear", F_MouseClear, 1},
    {"io_clear", F_IOClear, 0},
    {"io_handle", F_NoEffect, 0},
    {"device_mouse_dbclick_enable", F_DeviceMouseDbclickEnable, 0},
    {"keyboard_wait", F_NoEffect, 0},
    {"mouse_wait", F_NoEffect, 0},
    {"browser_input_capture", F_NoEffect, 1},
};
// Stops the build when an entry is added or dropped without changing the number. It checks only
// the count: swapped entries pass, so the fixed order has to be kept by hand.
static_assert(sizeof(kInteractionFamily) / sizeof(kInteractionFamily[0]) == 103,
              "the interaction family has 103 built-ins");

void InitInteractionFunctions() {
  // An empty caption is replaced by the default one. The first character is read without a null
  // test, so Window_GetCaption must return a real string by the time this runs.
  Window_KeepCaption(Window_GetCaption()[0] != '\0' ? Window_GetCaption() : DEFAULT_WINDOW_CAPTION);
  // Gives the error reporter its way into this family: IO_Clear to reset input and
  // Interaction_ShowErrorDialog for the box. Both hooks are set before the built-ins are
  // registered.
  g_ErrorReportHooks.clearInput = IO_Clear;
  g_ErrorReportHooks.showDialog = Interaction_ShowErrorDialog;
  RegisterBuiltins(kInteractionFamily);
}
