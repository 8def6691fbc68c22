/*
 * Gives scripts their game pad functions: connection and description, thresholds and dead zones,
 * buttons, axes and vibration. InitGamepadFunctions registers the table and then starts the pad
 * support. Calls that act on a pad first go through PadArgument, which checks the argument count
 * and turns the first argument into a pad or null. Button and axis codes are then remapped for
 * that pad before it is asked. The pads themselves belong to the input code; nothing is kept here
 * between calls.
 */
#include "Files/Function/Function.h"

#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/Variable/Variable.h"
#include "Files/IO/IO.h"

#include <cmath>

namespace {

const char *const kArgumentCountMessage = "Wrong number of arguments to function or script.";

// Rounds by the current mode, by default to even on ties, so 0.5 gives 0 and 1.5 gives 2. It gets
// no argument count, so callers must have checked that the argument was passed.
int Rounded(ScriptValue *args, int n) { return static_cast<int>(lrint(ArgAsReal(args, n))); }

// The pad named by the first argument, or null (after the count message when
// arguments are missing; a bad pad index is silent).
CGamepad *PadArgument(int argc, ScriptValue *args, int wanted) {
  // Must come before the first argument is read. The wanted count covers all the arguments of the
  // built-in, so once a pad is returned the caller may read every one of them without a further
  // check.
  if (argc < wanted) {
    ShowRuntimeError(kArgumentCountMessage, false);
    return nullptr;
  }
  int pad = Rounded(args, 0);
  // With no slots at all every index is refused, so the array is never indexed when it is empty.
  if (pad < 0 || pad >= Gamepad_GetSlotCount()) return nullptr;
  return Gamepad_GetSlots()[pad];
}

void F_GamepadIsSupported(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) { SetReal(result, 1); }

void F_GamepadGetDeviceCount(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) {
  SetReal(result, Gamepad_GetSlotCount());
}

void F_GamepadIsConnected(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  CGamepad *pad = PadArgument(argc, args, 1);
  // The null test comes first, so a bad index gives 0 like an unplugged pad, and the script always
  // gets an answer.
  SetReal(result, pad != nullptr && pad->IsConnected() ? 1 : 0);
}

void F_GamepadGetDescription(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  // Set first so that a bad index still yields a string, not a result of another kind.
  SetString(result, "");
  if (CGamepad *pad = PadArgument(argc, args, 1)) SetString(result, pad->GetDescription());
}

void F_GamepadGetButtonThreshold(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  // Written only when there is a pad; otherwise the result stays as the caller handed it in. The
  // other getters below behave the same way.
  if (CGamepad *pad = PadArgument(argc, args, 1)) SetReal(result, pad->GetButtonThreshold());
}

void F_GamepadSetButtonThreshold(ScriptValue &, CInstance *, CInstance *, int argc, ScriptValue *args) {
  CGamepad *pad = PadArgument(argc, args, 2);
  if (pad == nullptr) return;
  double value = ArgAsReal(args, 1);
  // Both ends are allowed, so 0 and 1 pass, while 1.01 is reported and leaves the old threshold in
  // place. The pad is looked up before this, so a bad index stays silent even with a bad value.
  if (value < 0.0 || value > 1.0) {
    ShowRuntimeError("Button threshold is outside the accepted range", false);
    return;
  }
  pad->SetButtonThreshold(static_cast<float>(value));
}

void F_GamepadGetAxisDeadzone(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  if (CGamepad *pad = PadArgument(argc, args, 1)) SetReal(result, pad->GetAxisDeadZone());
}

void F_GamepadSetAxisDeadzone(ScriptValue &, CInstance *, CInstance *, int argc, ScriptValue *args) {
  CGamepad *pad = PadArgument(argc, args, 2);
  if (pad == nullptr) return;
  double value = ArgAsReal(args, 1);
  // Tested on the double before narrowing, so a value slightly above 1 cannot round down to 1 and
  // slip past.
  if (value < 0.0 || value > 1.0) {
    ShowRuntimeError("Axis dead zone is outside the accepted range", false);
    return;
  }
  pad->SetAxisDeadZone(static_cast<float>(value));
}

void F_GamepadButtonCount(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  if (CGamepad *pad = PadArgument(argc, args, 1)) SetReal(result, pad->GetButtonCount());
}

void F_GamepadAxisCount(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  if (CGamepad *pad = PadArgument(argc, args, 1)) SetReal(result, pad->GetAxisCount());
}

// The button queries differ only in the pad operation.
template <bool (CGamepad::*Query)(int) const>
void F_GamepadButtonQuery(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  CGamepad *pad = PadArgument(argc, args, 2);
  if (pad == nullptr) return;
  // The pad index goes into the remapping along with the code, so the same script code can stand
  // for different buttons on different pads. The member function is a template argument, which
  // gives each query its own plain function for the table.
  int code = Gamepad_RemapButton(Rounded(args, 0), Rounded(args, 1));
  SetReal(result, (pad->*Query)(code) ? 1 : 0);
}

void F_GamepadButtonValue(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  CGamepad *pad = PadArgument(argc, args, 2);
  if (pad == nullptr) return;
  // The pad's value is passed on as it is, not reduced to 0 or 1 as in the button queries.
  SetReal(result, pad->ButtonValue(Gamepad_RemapButton(Rounded(args, 0), Rounded(args, 1))));
}

void F_GamepadAxisValue(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  CGamepad *pad = PadArgument(argc, args, 2);
  if (pad == nullptr) return;
  // Axis codes have their own remapping; sending them through the button one would look up the
  // wrong kind of code.
  SetReal(result, pad->AxisValue(Gamepad_RemapAxis(Rounded(args, 0), Rounded(args, 1))));
}

void F_GamepadSetVibration(ScriptValue &, CInstance *, CInstance *, int argc, ScriptValue *args) {
  // Asks for three arguments, so a call with only one strength gets the count message and leaves
  // the pad as it was.
  if (CGamepad *pad = PadArgument(argc, args, 3))
    pad->SetVibration(static_cast<float>(ArgAsReal(args, 1)), static_cast<float>(ArgAsReal(args, 2)));
}

void F_GamepadSetColour(ScriptValue &, CInstance *, CInstance *, int argc, ScriptValue *args) {
  if (argc < 2) {
    ShowRuntimeError(kArgumentCountMessage, false);
    return;
  }
  unsigned colour = static_cast<unsigned>(lrint(ArgAsReal(args, 1)));
  // Keeps the low 24 bits of the colour and sets bit 24 above them: 255 prints as 0x10000ff, and
  // -1 as 0x1ffffff.
  DebugConsole.Output("setting pad color to 0x%x\n", (1u << 24) | (colour & 0xFFFFFFu));
}

// The family in its fixed order.
const BuiltinRegistration kGamepadFamily[] = {
    {"gamepad_is_supported", F_GamepadIsSupported, 0},
    {"gamepad_get_device_count", F_GamepadGetDeviceCount, 0},
    {"gamepad_is_connected", F_GamepadIsConnected, 1},
    {"gamepad_get_description", F_GamepadGetDescription, 1},
    {"gamepad_get_button_threshold", F_GamepadGetButtonThreshold, 1},
    {"gamepad_set_button_threshold", F_GamepadSetButtonThreshold, 2},
    {"gamepad_get_axis_deadzone", F_GamepadGetAxisDeadzone, 1},
    {"gamepad_set_axis_deadzone", F_GamepadSetAxisDeadzone, 2},
    {"gamepad_button_count", F_GamepadButtonCount, 1},
    {"gamepad_button_check", F_GamepadButtonQuery<&CGamepad::ButtonCheck>, 2},
    {"gamepad_button_check_pressed", F_GamepadButtonQuery<&CGamepad::ButtonPressed>, 2},
    {"gamepad_button_check_released", F_GamepadButtonQuery<&CGamepad::ButtonReleased>, 2},
    {"gamepad_button_value", F_GamepadButtonValue, 2},
    {"gamepad_axis_count", F_GamepadAxisCount, 1},
    {"gamepad_axis_value", F_GamepadAxisValue, 2},
    {"gamepad_set_vibration", F_GamepadSetVibration, 3},
    {"gamepad_set_color", F_GamepadSetColour, 2},
    {"gamepad_set_colour", F_GamepadSetColour, 2},
};

} // namespace

// The count beside each name in the table equals the one its body asks PadArgument for, so change
// both together. The two spellings of colour share one function.
void InitGamepadFunctions() {
  RegisterBuiltins(kGamepadFamily);
  Gamepad_InitLinux();
}
