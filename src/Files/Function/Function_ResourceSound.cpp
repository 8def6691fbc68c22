// The sound resource built-ins. The existence and name queries ask the audio
// engine while it is selected; everything else works on the legacy sound
// table and does nothing while the engine is selected.
#include "Files/Function/Function_ResourceLocal.h"

#include "Files/Code/Code.h"
#include "Files/Sound/Sound.h"

using namespace res_args;

namespace {

// Answers sound queries and passes edits on to the sound table, with UseNewAudio choosing the
// path. LegacySound checks the index before it fetches, so the kind and preload queries give -1
// for an unknown sound; they read the legacy table whatever the flag says. Add, replace, delete,
// discard and restore return at once while the flag is set and leave the result as they found it.
CSound *LegacySound(int argc, const ScriptValue *args) {
  const int index = Round(argc, args, 0);
  return Sound_Exists(index) ? Sound_Get(index) : nullptr;
}

} // namespace

namespace res_fn {

RES_BUILTIN(F_SoundExists) {
  const int index = Round(argc, args, 0);
  const bool exists = UseNewAudio ? Audio_Exists(index) != 0 : Sound_Exists(index);
  SetReal(result, exists ? 1.0 : 0.0);
}

RES_BUILTIN(F_SoundGetName) {
  const int index = Round(argc, args, 0);
  if (UseNewAudio) {
    const char *name = Audio_GetName(index);
    // The engine may have no name for the index; null is replaced before it reaches SetString.
    SetString(result, name != nullptr ? name : "");
    return;
  }
  char *name = Sound_GetName(index);
  if (name != nullptr)
    SetStringOwned(result, name);
  else
    SetString(result, "");
}

RES_BUILTIN(F_SoundGetKind) {
  const CSound *s = LegacySound(argc, args);
  SetReal(result, s != nullptr ? s->GetKind() : -1.0);
}

RES_BUILTIN(F_SoundGetPreload) {
  const CSound *s = LegacySound(argc, args);
  // Three answers are possible, so a script must not take any nonzero value as yes: -1 means no
  // sound.
  SetReal(result, s != nullptr ? (s->GetPreload() ? 1.0 : 0.0) : -1.0);
}

RES_BUILTIN(F_SoundDiscard) {
  if (UseNewAudio) return;
  if (CSound *s = LegacySound(argc, args)) s->Discard();
}

RES_BUILTIN(F_SoundRestore) {
  if (UseNewAudio) return;
  if (CSound *s = LegacySound(argc, args)) s->Prepare();
}

RES_BUILTIN(F_SoundAdd) {
  if (UseNewAudio) return;
  SetReal(result, Sound_Add(Text(argc, args, 0), Round(argc, args, 1), Flag(argc, args, 2)));
}

RES_BUILTIN(F_SoundReplace) {
  if (UseNewAudio) return;
  int index = 0;
  // On a missing sound this leaves without setting the result.
  if (!ExistingIndex(argc, args, 0, Sound_Exists, "Trying to replace non-existing sound.", &index)) return;
  SetReal(result, Sound_Replace(index, Text(argc, args, 1), Round(argc, args, 2), Flag(argc, args, 3)) ? 1.0 : 0.0);
}

RES_BUILTIN(F_SoundDelete) {
  if (UseNewAudio) return;
  int index = 0;
  if (!ExistingIndex(argc, args, 0, Sound_Exists, "Trying to delete non-existing sound.", &index)) return;
  SetReal(result, Sound_Delete(index) ? 1.0 : 0.0);
}

} // namespace res_fn
