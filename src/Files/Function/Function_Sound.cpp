// The sound family: the legacy sound, effect and 3-D built-ins, the CD and
// MCI answers, and the audio engine's built-ins.
#include "Files/Function/Function.h"

#include "Files/Base/Common.h"
#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/Sound/Sound.h"

namespace {

// Gives every built-in the same signature, so bodies can use result, argc and args by name. The
// attributes keep the compiler quiet where a body ignores one of them. The two instance pointers
// have no names, so no body can depend on the calling instance. A body that never writes result
// leaves what the caller stored there.
#define SOUND_BUILTIN(name)                                                                            \
  void name([[maybe_unused]] ScriptValue &result, CInstance *, CInstance *, [[maybe_unused]] int argc, \
            [[maybe_unused]] ScriptValue *args)

// ---- Argument conversions shared by the family ----
// A plain number: a value that holds none (a string, an array, a missing
// argument) reads as 0.
double Num(int argc, ScriptValue *args, int n) { return n < argc ? NumberOrZero(args[n]) : 0.0; }
// For engine calls that take float. A missing argument comes through Num as 0, so the callers need
// no count test of their own to stay inside args.
float Single(int argc, ScriptValue *args, int n) { return static_cast<float>(Num(argc, args, n)); }
// (r): rounded to the nearest integer, ties to even.
int Rounded(int argc, ScriptValue *args, int n) { return RealRoundToInt(Num(argc, args, n)); }
// (t): the kind-testing integer getter.
int Whole(int argc, ScriptValue *args, int n) { return n < argc ? ArgAsInt32(args, n) : 0; }
// (c): exactly `count` arguments, every one a plain real.
bool AllReals(int argc, ScriptValue *args, int count) {
  // Six kinds are listed, so count must not go above 6; audio_create_buffer_sound uses all of
  // them. A built-in that needs more reals has to extend this list.
  return Builtin_CheckArgs(argc, args, count, KIND_REAL, KIND_REAL, KIND_REAL, KIND_REAL, KIND_REAL, KIND_REAL);
}

// ---- The legacy family ----

const char kNoSound[] = "Sound does not exist.";

// Both flags must be clear: the legacy calls do nothing when the new engine is selected or when
// audio is off. Most legacy sound built-ins ask this before anything else.
bool LegacySelected() { return !UseNewAudio && !g_NoAudio; }

// The hardware id of the legacy sound the first argument names, the sound
// prepared first when it has none; false after the report when there is no sound.
bool LegacySound(int argc, ScriptValue *args, int *hardwareId, int *index = nullptr) {
  // The outputs are written only on success, so callers start them at -1 and must test the return
  // value before using them.
  int i = Rounded(argc, args, 0);
  CSound *sound = Sound_Get(i);
  if (sound == nullptr) {
    ShowRuntimeError(kNoSound, false);
    return false;
  }
  *hardwareId = sound->GetHardwareId();
  // Optional, because only callers that go on to read the file name or volume by index need it. It
  // is the rounded index that found the sound, so a second lookup by it names the same sound.
  if (index != nullptr) *index = i;
  return true;
}

void Play(int argc, ScriptValue *args, bool loop) {
  int id = -1, index = -1;
  // The order of the tests matters: when the legacy family is not selected the lookup is skipped,
  // so a bad index is not reported and no sound is prepared.
  if (!LegacySelected() || !LegacySound(argc, args, &id, &index)) return;
  Sound_Play(Sound_GetFileName(index), id, loop);
  // The volume kept for the sound is applied after every start, so a level left on the hardware by
  // an earlier sound_fade does not carry over. The last argument, which sound_fade takes from game
  // code, is fixed at 1 here.
  Sound_SetVolume(id, Sound_GetVolume(index), 1);
}

SOUND_BUILTIN(F_SoundPlay) { Play(argc, args, false); }
SOUND_BUILTIN(F_SoundLoop) { Play(argc, args, true); }

// Stopping needs both the file name and the hardware id, so this asks LegacySound for the index as
// well.
SOUND_BUILTIN(F_SoundStop) {
  int id = -1, index = -1;
  if (!LegacySelected() || !LegacySound(argc, args, &id, &index)) return;
  Sound_Stop(Sound_GetFileName(index), id);
}

SOUND_BUILTIN(F_SoundStopAll) {
  if (LegacySelected()) Sound_StopAll();
}

SOUND_BUILTIN(F_SoundIsPlaying) {
  // When the legacy family is not selected, or the sound does not exist, result is left untouched.
  // Unlike the play and stop calls, this query does not report a missing sound.
  if (!LegacySelected()) return;
  int index = Rounded(argc, args, 0);
  CSound *sound = Sound_Get(index);
  if (sound == nullptr) return;
  // Taken in a statement of its own, so that the sound is prepared before its file name is read;
  // the order in which call arguments are evaluated is not fixed by the language.
  int id = sound->GetHardwareId();
  SetReal(result, Sound_IsPlaying(Sound_GetFileName(index), id) ? 1.0 : 0.0);
}

SOUND_BUILTIN(F_SoundVolume) {
  int id = -1, index = -1;
  if (!LegacySelected() || !LegacySound(argc, args, &id, &index)) return;
  double volume = Num(argc, args, 1);
  // The lookup cannot fail here because LegacySound has just found a sound at this index. The
  // level is stored in the sound as well as sent to the hardware, so it belongs to the sound and
  // not only to what plays now.
  Sound_Get(index)->volume = volume;
  Sound_SetVolume(id, volume, 1);
}

SOUND_BUILTIN(F_SoundFade) {
  int id = -1;
  if (!LegacySelected() || !LegacySound(argc, args, &id)) return;
  // Only the hardware level changes. The volume stored in the sound is not written, so the next
  // sound_play starts from the stored level and not from where the fade ended.
  Sound_SetVolume(id, Num(argc, args, 1), Rounded(argc, args, 2));
}

SOUND_BUILTIN(F_SoundPan) {
  int id = -1;
  if (LegacySelected() && LegacySound(argc, args, &id)) SoundBackend_Pan(id, Num(argc, args, 1));
}

// Acts on the back end as a whole, so there is no sound to look up; sound_global_volume and
// sound_set_search_directory work the same way.
SOUND_BUILTIN(F_SoundBackgroundTempo) {
  if (LegacySelected()) SoundBackend_BackgroundTempo(Num(argc, args, 0));
}

SOUND_BUILTIN(F_SoundGlobalVolume) {
  if (LegacySelected()) Sound_SetMasterVolume(Num(argc, args, 0));
}

SOUND_BUILTIN(F_SoundSetSearchDirectory) {
  // This helper takes args before argc, the reverse of Num and Rounded.
  if (LegacySelected()) SoundBackend_SearchDirectory(ArgAsTextOrEmpty(args, argc, 0));
}

SOUND_BUILTIN(F_SoundEffectSet) {
  int id = -1;
  if (LegacySelected() && LegacySound(argc, args, &id)) SoundBackend_EffectSet(id, Rounded(argc, args, 1));
}

// The effect and 3-D back ends do nothing here, but the sound is still looked
// up and prepared.
#define ARG(n) Num(argc, args, n)

// ARG is a macro and not a function because it picks up argc and args from the body it stands in.
// It hands on doubles, where the audio engine calls further down narrow to float. Effect
// parameters start at ARG(1), since argument 0 is the sound.
SOUND_BUILTIN(F_SoundEffectChorus) {
  int id = -1;
  if (LegacySelected() && LegacySound(argc, args, &id))
    SoundBackend_EffectChorus(id, ARG(1), ARG(2), ARG(3), ARG(4), ARG(5), ARG(6), ARG(7));
}

SOUND_BUILTIN(F_SoundEffectCompressor) {
  int id = -1;
  if (LegacySelected() && LegacySound(argc, args, &id))
    SoundBackend_EffectCompressor(id, ARG(1), ARG(2), ARG(3), ARG(4), ARG(5), ARG(6));
}

// Five parameters follow the sound, which makes the 6 in the registration row. The effect and
// position functions around it keep the same relation: the highest ARG index plus one is the
// registered count.
SOUND_BUILTIN(F_SoundEffectEcho) {
  int id = -1;
  if (LegacySelected() && LegacySound(argc, args, &id))
    SoundBackend_EffectEcho(id, ARG(1), ARG(2), ARG(3), ARG(4), ARG(5));
}

SOUND_BUILTIN(F_SoundEffectFlanger) {
  int id = -1;
  if (LegacySelected() && LegacySound(argc, args, &id))
    SoundBackend_EffectFlanger(id, ARG(1), ARG(2), ARG(3), ARG(4), ARG(5), ARG(6), ARG(7));
}

SOUND_BUILTIN(F_SoundEffectGargle) {
  int id = -1;
  if (LegacySelected() && LegacySound(argc, args, &id)) SoundBackend_EffectGargle(id, ARG(1), ARG(2));
}

SOUND_BUILTIN(F_SoundEffectEqualizer) {
  int id = -1;
  if (LegacySelected() && LegacySound(argc, args, &id)) SoundBackend_EffectEqualizer(id, ARG(1), ARG(2), ARG(3));
}

SOUND_BUILTIN(F_SoundEffectReverb) {
  int id = -1;
  if (LegacySelected() && LegacySound(argc, args, &id)) SoundBackend_EffectReverb(id, ARG(1), ARG(2), ARG(3), ARG(4));
}

SOUND_BUILTIN(F_Sound3DSetSoundPosition) {
  int id = -1;
  if (LegacySelected() && LegacySound(argc, args, &id)) SoundBackend_3DPosition(id, ARG(1), ARG(2), ARG(3));
}

// These three look the sound up whichever family is selected.
SOUND_BUILTIN(F_Sound3DSetSoundVelocity) {
  int id = -1;
  // Without the LegacySelected test a bad index is reported here even while the new engine is in
  // use, and a valid one still has its hardware id fetched. The distance and cone calls below
  // behave the same.
  if (LegacySound(argc, args, &id)) SoundBackend_3DVelocity(id, ARG(1), ARG(2), ARG(3));
}

SOUND_BUILTIN(F_Sound3DSetSoundDistance) {
  int id = -1;
  if (LegacySound(argc, args, &id)) SoundBackend_3DDistance(id, ARG(1), ARG(2));
}

SOUND_BUILTIN(F_Sound3DSetSoundCone) {
  int id = -1;
  if (LegacySound(argc, args, &id)) SoundBackend_3DCone(id, ARG(1), ARG(2), ARG(3), ARG(4), ARG(5), ARG(6));
}

// ---- CD and MCI ----

SOUND_BUILTIN(F_CdInit) { CD_Init(); }
// The CD calls do not test which sound family is selected. Queries write the value they get into
// result, while commands such as cd_play and cd_stop leave result alone.
SOUND_BUILTIN(F_CdPresent) { SetReal(result, CD_Present()); }
SOUND_BUILTIN(F_CdNumber) { SetReal(result, CD_Number()); }
SOUND_BUILTIN(F_CdPlaying) { SetReal(result, CD_Playing()); }
SOUND_BUILTIN(F_CdPaused) { SetReal(result, CD_Paused()); }
SOUND_BUILTIN(F_CdTrack) { SetReal(result, CD_Track()); }
SOUND_BUILTIN(F_CdLength) { SetReal(result, CD_Length()); }
SOUND_BUILTIN(F_CdTrackLength) { SetReal(result, CD_TrackLength(Rounded(argc, args, 0))); }
SOUND_BUILTIN(F_CdPosition) { SetReal(result, CD_Position()); }
SOUND_BUILTIN(F_CdTrackPosition) { SetReal(result, CD_TrackPosition()); }
// Both arguments are rounded to integers, ties to even, so 2.5 is passed as 2 and 3.5 as 4.
SOUND_BUILTIN(F_CdPlay) { CD_Play(Rounded(argc, args, 0), Rounded(argc, args, 1)); }
SOUND_BUILTIN(F_CdStop) { CD_Stop(); }
SOUND_BUILTIN(F_CdPause) { CD_Pause(); }
SOUND_BUILTIN(F_CdResume) { CD_Resume(); }
SOUND_BUILTIN(F_CdSetPosition) { CD_SetPosition(Rounded(argc, args, 0)); }
SOUND_BUILTIN(F_CdSetTrackPosition) { CD_SetTrackPosition(Rounded(argc, args, 0)); }
SOUND_BUILTIN(F_CdOpenDoor) { CD_OpenDoor(); }
SOUND_BUILTIN(F_CdCloseDoor) { CD_CloseDoor(); }
// The command argument is never read; each call gives the same constant string, so scripts that
// use the name still get a string back.
SOUND_BUILTIN(F_MciCommand) { SetString(result, ""); }

// ---- The audio engine: voices and sounds ----

SOUND_BUILTIN(F_AudioPlaySound) {
  // Stored before the check, so a call with a wrong count or kind answers -1 instead of a voice.
  SetReal(result, -1);
  if (!AllReals(argc, args, 3)) return;
  // The flag is rounded before it is compared with 0: 0.5 rounds to 0 and is off, 0.6 rounds to 1
  // and is on, and a negative number is off.
  SetReal(result, Audio_PlaySound(Rounded(argc, args, 0), Single(argc, args, 1), Rounded(argc, args, 2) > 0));
}

// Has no AllReals check, unlike audio_play_sound: a value that is not a number reads as 0 and the
// engine call is made anyway. The flag sits at argument 2 and the float follows it, the other way
// round from audio_play_sound.
SOUND_BUILTIN(F_AudioPlaySoundOn) {
  SetReal(result, Audio_PlaySoundOn(Rounded(argc, args, 0), Rounded(argc, args, 1), Rounded(argc, args, 2) > 0,
                                    Single(argc, args, 3)));
}

// Arguments 1 to 6 go on as floats, argument 7 is the flag and argument 8 the last float, nine in
// all. Keep this order in step with Audio_PlaySoundAt, since swapped floats would compile without
// a warning.
SOUND_BUILTIN(F_AudioPlaySoundAt) {
  SetReal(result, Audio_PlaySoundAt(Rounded(argc, args, 0), Single(argc, args, 1), Single(argc, args, 2),
                                    Single(argc, args, 3), Single(argc, args, 4), Single(argc, args, 5),
                                    Single(argc, args, 6), Rounded(argc, args, 7) > 0, Single(argc, args, 8)));
}

// The calls in this group do no checking of their own: the first argument is rounded and handed to
// the engine, and an absent one becomes 0, which the engine sees as an ordinary number.
SOUND_BUILTIN(F_AudioStopSound) { Audio_StopSound(Rounded(argc, args, 0)); }
SOUND_BUILTIN(F_AudioPauseSound) { Audio_PauseSound(Rounded(argc, args, 0)); }
SOUND_BUILTIN(F_AudioResumeSound) { Audio_ResumeSound(Rounded(argc, args, 0)); }
SOUND_BUILTIN(F_AudioPauseAll) { Audio_PauseAll(); }
SOUND_BUILTIN(F_AudioResumeAll) { Audio_ResumeAll(); }
SOUND_BUILTIN(F_AudioIsPlaying) { SetReal(result, Audio_IsPlaying(Rounded(argc, args, 0))); }
SOUND_BUILTIN(F_AudioIsPaused) { SetReal(result, Audio_IsPaused(Rounded(argc, args, 0))); }
SOUND_BUILTIN(F_AudioExists) { SetReal(result, Audio_Exists(Rounded(argc, args, 0))); }
SOUND_BUILTIN(F_AudioGetType) { SetReal(result, Audio_GetType(Rounded(argc, args, 0))); }
SOUND_BUILTIN(F_AudioGetName) { SetString(result, Audio_GetName(Rounded(argc, args, 0))); }
SOUND_BUILTIN(F_AudioStopAll) { Audio_StopAll(false); }
SOUND_BUILTIN(F_AudioChannelNum) { Audio_SetChannelCount(Rounded(argc, args, 0)); }
SOUND_BUILTIN(F_AudioSystem) { SetReal(result, Audio_IsEngineOn()); }

SOUND_BUILTIN(F_AudioDebug) {
  // Any number that does not round to 0 switches it on, negative ones included. This differs from
  // the play flags, which need a value above 0.
  if (AllReals(argc, args, 1)) Audio_SetDebug(Rounded(argc, args, 0) != 0);
}

// ---- Gain, pitch, track position and length ----

SOUND_BUILTIN(F_AudioSoundGain) {
  // The gain stays a float, but the third argument is rounded to an integer, so its fraction is
  // lost: 99.6 is passed as 100.
  Audio_SetGain(Rounded(argc, args, 0), Single(argc, args, 1), Rounded(argc, args, 2));
}
SOUND_BUILTIN(F_AudioSoundGetGain) { SetReal(result, Audio_GetGain(Rounded(argc, args, 0))); }
SOUND_BUILTIN(F_AudioSoundPitch) { Audio_SetPitch(Rounded(argc, args, 0), Single(argc, args, 1)); }
SOUND_BUILTIN(F_AudioSoundGetPitch) { SetReal(result, Audio_GetPitch(Rounded(argc, args, 0))); }
SOUND_BUILTIN(F_AudioSoundLength) { SetReal(result, Audio_GetSoundLength(Rounded(argc, args, 0))); }

// The position is narrowed from double to float, so a very long track loses some precision on the
// way to the engine.
SOUND_BUILTIN(F_AudioSoundSetTrackPosition) { Audio_SetTrackPosition(Rounded(argc, args, 0), Single(argc, args, 1)); }

SOUND_BUILTIN(F_AudioSoundGetTrackPosition) { SetReal(result, Audio_GetTrackPos(Rounded(argc, args, 0))); }

// ---- Emitters and the listener ----

SOUND_BUILTIN(F_AudioEmitterCreate) { SetReal(result, Audio_EmitterCreate()); }
// Emitters are named by the number that audio_emitter_create returned. It travels through game
// code as a real and is rounded back to an integer in each emitter call.
SOUND_BUILTIN(F_AudioEmitterFree) { Audio_EmitterFree(Rounded(argc, args, 0)); }
SOUND_BUILTIN(F_AudioEmitterExists) { SetReal(result, Audio_EmitterExists(Rounded(argc, args, 0))); }

SOUND_BUILTIN(F_AudioEmitterPosition) {
  Audio_EmitterSetPosition(Rounded(argc, args, 0), Single(argc, args, 1), Single(argc, args, 2),
                           Single(argc, args, 3));
}

SOUND_BUILTIN(F_AudioEmitterVelocity) {
  Audio_EmitterSetVelocity(Rounded(argc, args, 0), Single(argc, args, 1), Single(argc, args, 2),
                           Single(argc, args, 3));
}

SOUND_BUILTIN(F_AudioEmitterGain) { Audio_EmitterSetGain(Rounded(argc, args, 0), Single(argc, args, 1)); }
SOUND_BUILTIN(F_AudioEmitterPitch) { Audio_EmitterSetPitch(Rounded(argc, args, 0), Single(argc, args, 1)); }

SOUND_BUILTIN(F_AudioEmitterFalloff) {
  Audio_EmitterSetFalloff(Rounded(argc, args, 0), Single(argc, args, 1), Single(argc, args, 2),
                          Single(argc, args, 3));
}

SOUND_BUILTIN(F_AudioEmitterGetGain) { SetReal(result, Audio_EmitterGetGain(Rounded(argc, args, 0))); }
SOUND_BUILTIN(F_AudioEmitterGetPitch) { SetReal(result, Audio_EmitterGetPitch(Rounded(argc, args, 0))); }

// One component of an emitter's position (0, 1, 2) or velocity (3, 4, 5).
void EmitterComponent(ScriptValue &result, int argc, ScriptValue *args, int component) {
  // The engine hands back all three coordinates at once, so each single-axis getter fetches a
  // whole vector and keeps one part of it.
  float v[3];
  if (component < 3)
    Audio_EmitterGetPosition(Rounded(argc, args, 0), &v[0], &v[1], &v[2]);
  else
    Audio_EmitterGetVelocity(Rounded(argc, args, 0), &v[0], &v[1], &v[2]);
  // The remainder maps both ranges onto x, y, z. Component 4 is not below 3, so the velocity is
  // fetched, and 4 % 3 = 1 picks its y; component 1 picks y of the position.
  SetReal(result, v[component % 3]);
}

// The six getters differ only in the component number, which has to agree with the split in
// EmitterComponent: 0 to 2 for position and 3 to 5 for velocity.
SOUND_BUILTIN(F_AudioEmitterGetX) { EmitterComponent(result, argc, args, 0); }
SOUND_BUILTIN(F_AudioEmitterGetY) { EmitterComponent(result, argc, args, 1); }
SOUND_BUILTIN(F_AudioEmitterGetZ) { EmitterComponent(result, argc, args, 2); }
SOUND_BUILTIN(F_AudioEmitterGetVx) { EmitterComponent(result, argc, args, 3); }
SOUND_BUILTIN(F_AudioEmitterGetVy) { EmitterComponent(result, argc, args, 4); }
SOUND_BUILTIN(F_AudioEmitterGetVz) { EmitterComponent(result, argc, args, 5); }

SOUND_BUILTIN(F_AudioFalloffSetModel) { Audio_SetFalloffModel(Rounded(argc, args, 0)); }

// The short listener calls have no listener argument, so they act on listener 0 and their
// coordinates begin at argument 0. The set forms below take the listener first, which moves every
// coordinate up by one.
SOUND_BUILTIN(F_AudioListenerPosition) {
  Audio_SetListenerPosition(0, Single(argc, args, 0), Single(argc, args, 1), Single(argc, args, 2));
}

SOUND_BUILTIN(F_AudioListenerVelocity) {
  Audio_SetListenerVelocity(0, Single(argc, args, 0), Single(argc, args, 1), Single(argc, args, 2));
}

// Six floats are passed on in the order game code gives them, as two groups of three. The set form
// below passes the same six after its listener number.
SOUND_BUILTIN(F_AudioListenerOrientation) {
  Audio_SetListenerOrientation(0, Single(argc, args, 0), Single(argc, args, 1), Single(argc, args, 2),
                               Single(argc, args, 3), Single(argc, args, 4), Single(argc, args, 5));
}

SOUND_BUILTIN(F_AudioListenerSetPosition) {
  Audio_SetListenerPosition(Rounded(argc, args, 0), Single(argc, args, 1), Single(argc, args, 2),
                            Single(argc, args, 3));
}

SOUND_BUILTIN(F_AudioListenerSetVelocity) {
  Audio_SetListenerVelocity(Rounded(argc, args, 0), Single(argc, args, 1), Single(argc, args, 2),
                            Single(argc, args, 3));
}

SOUND_BUILTIN(F_AudioListenerSetOrientation) {
  Audio_SetListenerOrientation(Rounded(argc, args, 0), Single(argc, args, 1), Single(argc, args, 2),
                               Single(argc, args, 3), Single(argc, args, 4), Single(argc, args, 5),
                               Single(argc, args, 6));
}

SOUND_BUILTIN(F_AudioListenerGetData) { SetReal(result, Audio_GetListenerData(Rounded(argc, args, 0))); }
// Same engine call as audio_set_master_gain, with the listener fixed at 0, so the gain is argument
// 0 here and argument 1 there.
SOUND_BUILTIN(F_AudioMasterGain) { Audio_SetMasterGain(0, Single(argc, args, 0)); }
SOUND_BUILTIN(F_AudioSetMasterGain) { Audio_SetMasterGain(Rounded(argc, args, 0), Single(argc, args, 1)); }
SOUND_BUILTIN(F_AudioGetMasterGain) { SetReal(result, Audio_GetMasterGain(Rounded(argc, args, 0))); }

// ---- Listener masks ----

SOUND_BUILTIN(F_AudioSoundGetListenerMask) { SetReal(result, Audio_GetVoiceListenerMask(Whole(argc, args, 0))); }
// The mask calls read their numbers with Whole and not with Rounded, so conversion follows
// ArgAsInt32. A missing mask argument is passed on as 0.
SOUND_BUILTIN(F_AudioSoundSetListenerMask) { Audio_SetVoiceListenerMask(Whole(argc, args, 0), Whole(argc, args, 1)); }
SOUND_BUILTIN(F_AudioEmitterGetListenerMask) { SetReal(result, Audio_EmitterGetListenerMask(Whole(argc, args, 0))); }

SOUND_BUILTIN(F_AudioEmitterSetListenerMask) {
  Audio_EmitterSetListenerMask(Whole(argc, args, 0), Whole(argc, args, 1));
}

SOUND_BUILTIN(F_AudioGetListenerMask) { SetReal(result, Audio_GetListenerMask()); }
// Without a voice or emitter number this sets the engine's general mask; the voice and emitter
// forms above take their target as argument 0 and the mask as argument 1.
SOUND_BUILTIN(F_AudioSetListenerMask) { Audio_SetListenerMask(Whole(argc, args, 0)); }
SOUND_BUILTIN(F_AudioGetListenerInfo) { SetReal(result, Audio_GetListenerInfo(Whole(argc, args, 0))); }
SOUND_BUILTIN(F_AudioGetListenerCount) { SetReal(result, Audio_GetListenerCount()); }

// ---- Deprecated music ----

void Deprecated(const char *name) { DebugConsole.Output("%s :: deprecated function\n", name); }

// The six music calls only write a line to the debug console. Their arguments are not read and
// nothing is played, yet they stay registered, so old game code still finds the names and the
// built-ins after them keep their index.
SOUND_BUILTIN(F_AudioPlayMusic) { Deprecated("audio_play_music"); }
SOUND_BUILTIN(F_AudioStopMusic) { Deprecated("audio_stop_music"); }
SOUND_BUILTIN(F_AudioPauseMusic) { Deprecated("audio_pause_music"); }
SOUND_BUILTIN(F_AudioResumeMusic) { Deprecated("audio_resume_music"); }
// A query by name, but result is not written, so the caller sees the value that was there before
// the call.
SOUND_BUILTIN(F_AudioMusicIsPlaying) { Deprecated("audio_music_is_playing"); }
SOUND_BUILTIN(F_AudioMusicGain) { Deprecated("audio_music_gain"); }

// ---- Buffer sounds, play queues and recording ----

SOUND_BUILTIN(F_AudioCreateBufferSound) {
  // The -1 is set before the check and stands when the arguments are not exactly six reals. After
  // the check all six are rounded to integers, as the engine call takes no fractions.
  SetReal(result, -1);
  if (!AllReals(argc, args, 6)) return;
  SetReal(result, Audio_CreateBufferSound(Rounded(argc, args, 0), Rounded(argc, args, 1), Rounded(argc, args, 2),
                                          Rounded(argc, args, 3), Rounded(argc, args, 4), Rounded(argc, args, 5)));
}

SOUND_BUILTIN(F_AudioFreeBufferSound) { SetReal(result, Audio_FreeBufferSound(Rounded(argc, args, 0))); }

SOUND_BUILTIN(F_AudioCreatePlayQueue) {
  // Same pattern as audio_create_buffer_sound: -1 unless three reals are given, otherwise whatever
  // the engine returns.
  SetReal(result, -1);
  if (!AllReals(argc, args, 3)) return;
  SetReal(result, Audio_CreatePlayQueue(Rounded(argc, args, 0), Rounded(argc, args, 1), Rounded(argc, args, 2)));
}

SOUND_BUILTIN(F_AudioFreePlayQueue) {
  // Here no default is stored, so a failed check leaves result as the caller set it. The queue,
  // recorder and most sync group calls below follow this form, in contrast to the create calls,
  // which begin with -1.
  if (AllReals(argc, args, 1)) SetReal(result, Audio_FreePlayQueue(Rounded(argc, args, 0)));
}

SOUND_BUILTIN(F_AudioQueueSound) {
  // A call with the wrong arguments is dropped whole; the engine is not asked to queue a part of
  // it.
  if (!AllReals(argc, args, 4)) return;
  SetReal(result, Audio_QueueSound(Rounded(argc, args, 0), Rounded(argc, args, 1), Rounded(argc, args, 2),
                                   Rounded(argc, args, 3)));
}

SOUND_BUILTIN(F_AudioGetRecorderCount) { SetReal(result, Audio_GetRecorderCount()); }

SOUND_BUILTIN(F_AudioGetRecorderInfo) {
  if (AllReals(argc, args, 1)) SetReal(result, Audio_GetRecorderInfo(Rounded(argc, args, 0)));
}

SOUND_BUILTIN(F_AudioStartRecording) {
  if (AllReals(argc, args, 1)) SetReal(result, Audio_StartRecording(Rounded(argc, args, 0)));
}

SOUND_BUILTIN(F_AudioStopRecording) {
  if (AllReals(argc, args, 1)) SetReal(result, Audio_StopRecording(Rounded(argc, args, 0)));
}

// ---- Audio groups ----

SOUND_BUILTIN(F_AudioGroupLoad) { SetReal(result, Audio_GroupLoad(Rounded(argc, args, 0)) ? 1.0 : 0.0); }
// The engine answers true or false, which is turned into 1 or 0 for game code. Load progress, in
// contrast, is handed on as the number the engine gives.
SOUND_BUILTIN(F_AudioGroupUnload) { SetReal(result, Audio_GroupUnload(Rounded(argc, args, 0)) ? 1.0 : 0.0); }
SOUND_BUILTIN(F_AudioGroupIsLoaded) { SetReal(result, Audio_GroupIsLoaded(Rounded(argc, args, 0)) ? 1.0 : 0.0); }
SOUND_BUILTIN(F_AudioGroupLoadProgress) { SetReal(result, Audio_GroupProgress(Rounded(argc, args, 0))); }
SOUND_BUILTIN(F_AudioGroupName) { SetString(result, Audio_GroupName(Rounded(argc, args, 0))); }
SOUND_BUILTIN(F_AudioGroupStopAll) { Audio_GroupStopAll(Rounded(argc, args, 0)); }

SOUND_BUILTIN(F_AudioGroupSetGain) {
  // Checked for exactly three reals, unlike audio_sound_gain, which takes the same kinds of values
  // but reads missing ones as 0.
  if (AllReals(argc, args, 3))
    Audio_GroupSetGain(Rounded(argc, args, 0), Single(argc, args, 1), Rounded(argc, args, 2));
}

// ---- Streams and sync groups ----

SOUND_BUILTIN(F_AudioCreateStream) {
  // The kind check must come first because args[0].str is read directly, and that member is
  // meaningful only for a string value. No default is stored, so a failed check leaves result
  // untouched.
  if (Builtin_CheckArgs(argc, args, 1, KIND_STRING)) SetReal(result, Audio_CreateStream(args[0].str));
}

SOUND_BUILTIN(F_AudioDestroyStream) {
  // Checks for one real through Builtin_CheckArgs directly, then reads the stream number with
  // Whole, where the neighbouring sync group calls use Rounded.
  if (Builtin_CheckArgs(argc, args, 1, KIND_REAL)) SetReal(result, Audio_DestroyStream(Whole(argc, args, 0)));
}

SOUND_BUILTIN(F_AudioCreateSyncGroup) {
  // The argument becomes a yes or no after rounding: 0.4 rounds to 0 and gives false, while 1 and
  // -1 both give true.
  if (AllReals(argc, args, 1)) SetReal(result, Audio_CreateSyncGroup(Rounded(argc, args, 0) != 0));
}

SOUND_BUILTIN(F_AudioDestroySyncGroup) {
  if (AllReals(argc, args, 1)) Audio_DestroySyncGroup(Rounded(argc, args, 0));
}

SOUND_BUILTIN(F_AudioPlayInSyncGroup) {
  // The default for a failed check, so a script can tell a refused call from a sound that was
  // added.
  SetReal(result, -1.0);
  if (AllReals(argc, args, 2)) SetReal(result, Audio_PlayInSyncGroup(Rounded(argc, args, 0), Rounded(argc, args, 1)));
}

SOUND_BUILTIN(F_AudioStartSyncGroup) {
  // Start, pause, resume and stop take the group number alone and give no answer: result is
  // untouched whether or not the check passes.
  if (AllReals(argc, args, 1)) Audio_StartSyncGroup(Rounded(argc, args, 0));
}
SOUND_BUILTIN(F_AudioPauseSyncGroup) {
  if (AllReals(argc, args, 1)) Audio_PauseSyncGroup(Rounded(argc, args, 0));
}
SOUND_BUILTIN(F_AudioResumeSyncGroup) {
  if (AllReals(argc, args, 1)) Audio_ResumeSyncGroup(Rounded(argc, args, 0));
}
SOUND_BUILTIN(F_AudioStopSyncGroup) {
  if (AllReals(argc, args, 1)) Audio_StopSyncGroup(Rounded(argc, args, 0));
}

SOUND_BUILTIN(F_AudioSyncGroupGetTrackPos) {
  if (AllReals(argc, args, 1)) SetReal(result, Audio_SyncGroupGetTrackPos(Rounded(argc, args, 0)));
}

SOUND_BUILTIN(F_AudioSyncGroupDebug) {
  // The rounded number itself goes to the engine, whereas audio_debug first reduces its argument
  // to true or false.
  if (AllReals(argc, args, 1)) Audio_SetSyncGroupDebug(Rounded(argc, args, 0));
}

SOUND_BUILTIN(F_AudioSyncGroupIsPlaying) {
  if (AllReals(argc, args, 1)) SetReal(result, Audio_SyncGroupIsPlaying(Rounded(argc, args, 0)));
}

#undef ARG

// The registration order fixes each name's built-in index. A null function is
// a name whose implementation is not built yet: it keeps its place on the
// shared placeholder until its row gets the function.
const BuiltinRegistration kSoundFamily[] = {
    {"sound_play", F_SoundPlay, 1},
    {"sound_loop", F_SoundLoop, 1},
    {"sound_stop", F_SoundStop, 1},
    {"sound_stop_all", F_SoundStopAll, 0},
    {"sound_isplaying", F_SoundIsPlaying, 1},
    {"sound_volume", F_SoundVolume, 2},
    {"sound_fade", F_SoundFade, 3},
    {"sound_pan", F_SoundPan, 2},
    {"sound_background_tempo", F_SoundBackgroundTempo, 1},
    {"sound_global_volume", F_SoundGlobalVolume, 1},
    {"sound_set_search_directory", F_SoundSetSearchDirectory, 1},
    {"sound_effect_set", F_SoundEffectSet, 2},
    {"sound_effect_chorus", F_SoundEffectChorus, 8},
    {"sound_effect_compressor", F_SoundEffectCompressor, 7},
    {"sound_effect_echo", F_SoundEffectEcho, 6},
    {"sound_effect_flanger", F_SoundEffectFlanger, 8},
    {"sound_effect_gargle", F_SoundEffectGargle, 3},
    {"sound_effect_equalizer", F_SoundEffectEqualizer, 4},
    {"sound_effect_reverb", F_SoundEffectReverb, 5},
    {"sound_3d_set_sound_position", F_Sound3DSetSoundPosition, 4},
    {"sound_3d_set_sound_velocity", F_Sound3DSetSoundVelocity, 4},
    {"sound_3d_set_sound_distance", F_Sound3DSetSoundDistance, 3},
    {"sound_3d_set_sound_cone", F_Sound3DSetSoundCone, 7},
    {"cd_init", F_CdInit, 0},
    {"cd_present", F_CdPresent, 0},
    {"cd_number", F_CdNumber, 0},
    {"cd_playing", F_CdPlaying, 0},
    {"cd_paused", F_CdPaused, 0},
    {"cd_track", F_CdTrack, 0},
    {"cd_length", F_CdLength, 0},
    {"cd_track_length", F_CdTrackLength, 1},
    {"cd_position", F_CdPosition, 0},
    {"cd_track_position", F_CdTrackPosition, 0},
    {"cd_play", F_CdPlay, 2},
    {"cd_stop", F_CdStop, 0},
    {"cd_pause", F_CdPause, 0},
    {"cd_resume", F_CdResume, 0},
    {"cd_set_position", F_CdSetPosition, 1},
    {"cd_set_track_position", F_CdSetTrackPosition, 1},
    {"cd_open_door", F_CdOpenDoor, 0},
    {"cd_close_door", F_CdCloseDoor, 0},
    {"MCI_command", F_MciCommand, 1},
    {"audio_listener_position", F_AudioListenerPosition, 3},
    {"audio_listener_velocity", F_AudioListenerVelocity, 3},
    {"audio_listener_orientation", F_AudioListenerOrientation, 6},
    {"audio_emitter_position", F_AudioEmitterPosition, 4},
    {"audio_emitter_velocity", F_AudioEmitterVelocity, 4},
    {"audio_system", F_AudioSystem, 0},
    {"audio_emitter_create", F_AudioEmitterCreate, 0},
    {"audio_emitter_free", F_AudioEmitterFree, 1},
    {"audio_play_sound", F_AudioPlaySound, 3},
    {"audio_play_sound_on", F_AudioPlaySoundOn, 4},
    {"audio_play_sound_at", F_AudioPlaySoundAt, 9},
    {"audio_falloff_set_model", F_AudioFalloffSetModel, 1},
    {"audio_stop_sound", F_AudioStopSound, 1},
    {"audio_pause_sound", F_AudioPauseSound, 1},
    {"audio_resume_sound", F_AudioResumeSound, 1},
    {"audio_pause_all", F_AudioPauseAll, 0},
    {"audio_resume_all", F_AudioResumeAll, 0},
    {"audio_is_playing", F_AudioIsPlaying, 1},
    {"audio_is_paused", F_AudioIsPaused, 1},
    {"audio_exists", F_AudioExists, 1},
    {"audio_master_gain", F_AudioMasterGain, 1},
    {"audio_emitter_exists", F_AudioEmitterExists, 1},
    {"audio_get_type", F_AudioGetType, 1},
    {"audio_emitter_gain", F_AudioEmitterGain, 2},
    {"audio_emitter_pitch", F_AudioEmitterPitch, 2},
    {"audio_emitter_falloff", F_AudioEmitterFalloff, 4},
    {"audio_channel_num", F_AudioChannelNum, 1},
    {"audio_play_music", F_AudioPlayMusic, 2},
    {"audio_stop_music", F_AudioStopMusic, 0},
    {"audio_pause_music", F_AudioPauseMusic, 0},
    {"audio_resume_music", F_AudioResumeMusic, 0},
    {"audio_music_is_playing", F_AudioMusicIsPlaying, 0},
    {"audio_music_gain", F_AudioMusicGain, 2},
    {"audio_sound_gain", F_AudioSoundGain, 3},
    {"audio_sound_pitch", F_AudioSoundPitch, 2},
    {"audio_stop_all", F_AudioStopAll, 0},
    {"audio_sound_length", F_AudioSoundLength, 1},
    {"audio_emitter_get_gain", F_AudioEmitterGetGain, 1},
    {"audio_emitter_get_pitch", F_AudioEmitterGetPitch, 1},
    {"audio_emitter_get_x", F_AudioEmitterGetX, 1},
    {"audio_emitter_get_y", F_AudioEmitterGetY, 1},
    {"audio_emitter_get_z", F_AudioEmitterGetZ, 1},
    {"audio_emitter_get_vx", F_AudioEmitterGetVx, 1},
    {"audio_emitter_get_vy", F_AudioEmitterGetVy, 1},
    {"audio_emitter_get_vz", F_AudioEmitterGetVz, 1},
    {"audio_listener_set_position", F_AudioListenerSetPosition, 4},
    {"audio_listener_set_velocity", F_AudioListenerSetVelocity, 4},
    {"audio_listener_set_orientation", F_AudioListenerSetOrientation, 7},
    {"audio_listener_get_data", F_AudioListenerGetData, 1},
    {"audio_set_master_gain", F_AudioSetMasterGain, 2},
    {"audio_get_master_gain", F_AudioGetMasterGain, 1},
    {"audio_sound_get_gain", F_AudioSoundGetGain, 1},
    {"audio_sound_get_pitch", F_AudioSoundGetPitch, 1},
    {"audio_get_name", F_AudioGetName, 1},
    {"audio_sound_set_track_position", F_AudioSoundSetTrackPosition, 2},
    {"audio_sound_get_track_position", F_AudioSoundGetTrackPosition, 1},
    {"audio_group_load", F_AudioGroupLoad, 1},
    {"audio_group_unload", F_AudioGroupUnload, 1},
    {"audio_group_is_loaded", F_AudioGroupIsLoaded, 1},
    {"audio_group_load_progress", F_AudioGroupLoadProgress, 1},
    {"audio_group_name", F_AudioGroupName, 1},
    {"audio_group_stop_all", F_AudioGroupStopAll, 1},
    {"audio_group_set_gain", F_AudioGroupSetGain, 3},
    {"audio_create_buffer_sound", F_AudioCreateBufferSound, 6},
    {"audio_free_buffer_sound", F_AudioFreeBufferSound, 1},
    {"audio_create_play_queue", F_AudioCreatePlayQueue, 3},
    {"audio_free_play_queue", F_AudioFreePlayQueue, 1},
    {"audio_queue_sound", F_AudioQueueSound, 4},
    {"audio_start_recording", F_AudioStartRecording, 1},
    {"audio_stop_recording", F_AudioStopRecording, 1},
    {"audio_get_recorder_count", F_AudioGetRecorderCount, 0},
    {"audio_get_recorder_info", F_AudioGetRecorderInfo, 1},
    {"audio_sound_get_listener_mask", F_AudioSoundGetListenerMask, 1},
    {"audio_sound_set_listener_mask", F_AudioSoundSetListenerMask, 2},
    {"audio_emitter_get_listener_mask", F_AudioEmitterGetListenerMask, 1},
    {"audio_emitter_set_listener_mask", F_AudioEmitterSetListenerMask, 2},
    {"audio_get_listener_mask", F_AudioGetListenerMask, 0},
    {"audio_set_listener_mask", F_AudioSetListenerMask, 1},
    {"audio_get_listener_info", F_AudioGetListenerInfo, 1},
    {"audio_get_listener_count", F_AudioGetListenerCount, 0},
    {"audio_create_sync_group", F_AudioCreateSyncGroup, 1},
    {"audio_destroy_sync_group", F_AudioDestroySyncGroup, 1},
    {"audio_play_in_sync_group", F_AudioPlayInSyncGroup, 2},
    {"audio_start_sync_group", F_AudioStartSyncGroup, 1},
    {"audio_pause_sync_group", F_AudioPauseSyncGroup, 1},
    {"audio_resume_sync_group", F_AudioResumeSyncGroup, 1},
    {"audio_stop_sync_group", F_AudioStopSyncGroup, 1},
    {"audio_sync_group_get_track_pos", F_AudioSyncGroupGetTrackPos, 1},
    {"audio_sync_group_debug", F_AudioSyncGroupDebug, 1},
    {"audio_sync_group_is_playing", F_AudioSyncGroupIsPlaying, 1},
    {"audio_create_stream", F_AudioCreateStream, 1},
    {"audio_destroy_stream", F_AudioDestroyStream, 1},
    {"audio_debug", F_AudioDebug, 1},
};

} // namespace

// Entry point of the file; the built-ins above have internal linkage and are reached only through
// the table. By the order rule stated there, a row put in or taken out in the middle shifts the
// index of every later name. The last number of a row is one more than the highest argument its
// function reads, so change both together.
void InitSoundFunctions() { RegisterBuiltins(kSoundFamily); }
