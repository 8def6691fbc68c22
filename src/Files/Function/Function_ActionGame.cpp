// Sound, room, game, message and resource replacement actions. Sounds go to
// the audio engine when the game selected it, else to the legacy records;
// rooms and the game change only through the pending room change.
#include "Files/Function/Function_Action.h"
#include "Files/Function/Function_ActionLocal.h"
#include "Files/Function/Function.h"
#include "Files/Function/Function_Interaction.h"

#include "Files/Background/Background_Main.h"
#include "Files/Base/Common.h"
#include "Files/Code/Code.h"
#include "Files/IO/IO.h"
#include "Files/Base/Timing.h"
#include "Files/Room/Room.h"
#include "Files/Run/Run.h"
#include "Files/Sound/Sound.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"

#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// Native entries

void Action_PlaySound(int sound, bool loop) {
  // The audio engine is given the index alone; the record lookup and its error belong to the
  // legacy path only.
  if (UseNewAudio) {
    Audio_PlaySound(sound, 1.0f, loop);
    return;
  }
  CSound *record = Sound_Get(sound);
  // Stops here because the hardware id is read from the record next.
  if (record == nullptr) {
    ShowRuntimeError("Trying to play non-existing sound.", false);
    return;
  }
  const int hardwareId = record->GetHardwareId();
  // A legacy sound is named by its file name and hardware id together. Action_StopSound and
  // F_ActionIfSound pass the same pair, so the three have to stay in step.
  Sound_Play(Sound_GetFileName(sound), hardwareId, loop);
}

void Action_StopSound(int sound) {
  // Has to branch on the same flag as Action_PlaySound, so that a sound is stopped by the system
  // that started it.
  if (UseNewAudio) {
    Audio_StopSound(sound);
    return;
  }
  CSound *record = Sound_Get(sound);
  if (record == nullptr) {
    ShowRuntimeError("Trying to stop non-existing sound.", false);
    return;
  }
  const int hardwareId = record->GetHardwareId();
  Sound_Stop(Sound_GetFileName(sound), hardwareId);
}

void Action_NextRoom() { Room_GotoNext(); }

namespace {

const char kNoResource[] = "Trying to replace non-existing resource.";
const char kNoFile[] = "File does not exist.";

void SetTest(ScriptValue &result, bool passed) { SetReal(result, passed ? 1.0 : 0.0); }

// F_ActionMessage formats these three kinds itself. Any other kind is read as a text there, which
// gives null unless it is a string.
bool IsNumberKind(const ScriptValue &v) {
  const uint32_t kind = KindOf(v);
  return kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64;
}

// The file a replacement reads: reported and null when it is not there.
const char *ExistingFile(const ActionTextArg &file) {
  // The null test comes first, so FileExists is never asked about a missing name.
  if (file.Get() == nullptr || !FileExists(file.Get())) {
    ShowRuntimeError(kNoFile, false);
    return nullptr;
  }
  // The pointer belongs to the caller's ActionTextArg, so that object has to live until the
  // replacement has been made.
  return file.Get();
}

} // namespace

ACTION_BUILTIN(F_ActionSound) { Action_PlaySound(ActionRound(args, argc, 0), ActionFlag(args, argc, 1)); }

ACTION_BUILTIN(F_ActionEndSound) { Action_StopSound(ActionRound(args, argc, 0)); }

ACTION_BUILTIN(F_ActionIfSound) {
  const int sound = ActionRound(args, argc, 0);
  if (UseNewAudio) {
    SetTest(result, Audio_IsPlaying(sound) != 0);
    return;
  }
  CSound *record = Sound_Get(sound);
  // Unlike playing or stopping, asking about a missing sound is no error: result is left as it
  // came in.
  if (record == nullptr) return;
  const int hardwareId = record->GetHardwareId();
  SetTest(result, Sound_IsPlaying(Sound_GetFileName(sound), hardwareId));
}

ACTION_BUILTIN(F_ActionAnotherRoom) { Command_RoomGoto(ActionRound(args, argc, 0), 0); }
ACTION_BUILTIN(F_ActionCurrentRoom) { Room_Restart(); }
ACTION_BUILTIN(F_ActionPreviousRoom) { Room_GotoPrevious(); }
ACTION_BUILTIN(F_ActionNextRoom) { Action_NextRoom(); }
// Only the test is made here; the move is a separate action, so action code asks first and then
// goes. In the first room the answer is 0.0.
ACTION_BUILTIN(F_ActionIfPreviousRoom) { SetTest(result, Run_CurrentRoomIndex() != Room_First()); }
ACTION_BUILTIN(F_ActionIfNextRoom) { SetTest(result, Run_CurrentRoomIndex() != Room_Last()); }

// The whole game stands still meanwhile; with redraw the room is shown first.
ACTION_BUILTIN(F_ActionSleep) {
  if (ActionFlag(args, argc, 1)) {
    DrawRoom();
    // Ending the frame follows DrawRoom so that the drawn room belongs to it, and a new frame is
    // started for the drawing that comes after the pause. Either hook may be unset.
    if (g_FrameStageHooks.endFrame != nullptr) g_FrameStageHooks.endFrame(true);
    if (g_FrameStageHooks.startFrame != nullptr) g_FrameStageHooks.startFrame();
  }
  // The argument is in milliseconds: 250 becomes 250000 microseconds. Zero, negative and missing
  // times do not pause at all.
  const int64_t microseconds = RealRoundToInt(ActionArg(args, argc, 0) * 1000.0);
  if (microseconds > 0) Timing_Sleep(microseconds);
}

// The message is a copy: the caller's text is never changed by the '#'
// conversion, whether it came from a variable or a constant.
ACTION_BUILTIN(F_ActionMessage) {
  // Set before the early return below, so the answer is 1 even when no message is shown.
  SetReal(result, 1);
  char *text = nullptr;
  if (argc >= 1 && IsNumberKind(args[0])) {
    char number[63];
    // Numbers appear in exponent form: 12 is shown as 1.200000e+01.
    std::snprintf(number, sizeof number, "%e", NumberOrZero(args[0]));
    text = DupString(number);
  } else {
    const char *given = ActionText(args, argc, 0);
    // Neither a number nor a string: no box opens, and the waiting input is kept.
    if (given == nullptr) return;
    text = DupString(given);
  }
  ConvertHashNewlines(text);
  // The copy is freed only after this call, since the message box reads it while open.
  Interaction_ShowMessageModal(text);
  MemoryManager_Free(text);
  // Input gathered while the box was open is dropped before the game goes on.
  IO_Clear();
}

ACTION_BUILTIN(F_ActionShowInfo) { IO_Clear(); }

ACTION_BUILTIN(F_ActionShowVideo) {
  const int fullscreen = ActionRound(args, argc, 1);
  // The two flags are always opposite: 1 or more selects fullscreen, 0 or less selects main. They
  // are set before ShowVideo starts.
  Splash.fullscreen = fullscreen > 0;
  Splash.main = fullscreen < 1;
  ActionTextArg file(args, argc, 0);
  if (!ShowVideo(file.GetOrEmpty(), ActionRound(args, argc, 2) > 0))
    ShowRuntimeError("Video file not found (or name too long).", false);
  IO_Clear();
}

ACTION_BUILTIN(F_ActionSaveGame) {
  ActionTextArg file(args, argc, 0);
  Run_SaveGame(file.Get());
}

ACTION_BUILTIN(F_ActionLoadGame) {
  ActionTextArg file(args, argc, 0);
  // Without a name nothing is loaded; a number is turned into text and used as the name.
  if (file.Get() != nullptr) Run_LoadGame(file.Get());
}

// Only the images change: the sprite keeps its own settings and origin.
ACTION_BUILTIN(F_ActionReplaceSprite) {
  const int index = ActionRound(args, argc, 0);
  // The index is checked before the lookup, and both ways to fail end in the same null and the
  // same error.
  CSprite *sprite = Sprite_Exists(index) ? Sprite_Data(index) : nullptr;
  if (sprite == nullptr) {
    ShowRuntimeError(kNoResource, false);
    return;
  }
  // The resource is checked before the file, so when both are wrong only the resource error
  // appears.
  ActionTextArg file(args, argc, 1);
  const char *path = ExistingFile(file);
  if (path == nullptr) return;
  // The old settings are read as arguments, so they are fetched before Sprite_Replace begins to
  // change the sprite.
  Sprite_Replace(index, path, ActionRound(args, argc, 2), sprite->IsPrecise(), sprite->IsTransparent(),
                 sprite->IsSmooth(), sprite->IsPreload(), sprite->GetXOrigin(), sprite->GetYOrigin());
}

ACTION_BUILTIN(F_ActionReplaceSound) {
  const int index = ActionRound(args, argc, 0);
  CSound *record = Sound_Exists(index) ? Sound_Get(index) : nullptr;
  if (record == nullptr) {
    ShowRuntimeError(kNoResource, false);
    return;
  }
  ActionTextArg file(args, argc, 1);
  const char *path = ExistingFile(file);
  if (path == nullptr) return;
  // Kind and preload are carried over from the old record; only the file comes from the action.
  Sound_Replace(index, path, record->GetKind(), record->GetPreload());
}

ACTION_BUILTIN(F_ActionReplaceBackground) {
  const int index = ActionRound(args, argc, 0);
  CBackground *background = Background_Exists(index) ? Background_Data(index) : nullptr;
  if (background == nullptr) {
    ShowRuntimeError(kNoResource, false);
    return;
  }
  ActionTextArg file(args, argc, 1);
  const char *path = ExistingFile(file);
  if (path == nullptr) return;
  // Follows the sprite's pattern, but a background hands over three settings and no origin.
  Background_Replace(index, path, background->GetTransparent(), background->GetSmooth(), background->GetPreload());
}
