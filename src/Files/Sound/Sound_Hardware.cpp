// The legacy family's OpenAL back end, its slot table and the music shim.
#include "Files/Sound/Sound_Hardware.h"

#include "Platform/Console.h"
#include "Files/Room/Room.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/Audio_Ogg.h"
#include "Files/Support/Support.h"
#include "Platform/MemoryManager.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alut.h>

#include <cstring>

// Plays the legacy sounds through OpenAL and routes music files to the Ogg player.
// Sound_InitHardware opens the device, empties the slot table and hands the back end to
// Audio_Init; loading a sound then yields a slot id, which the Sound_ functions turn back into its
// HardwareSound. Names ending in .mp3, .mid or .midi go to the single music channel instead, whose
// file, volume and fade live in the static variables here. Sound and music volumes change by a
// step and a frame count that Tick works off. Quit has to release the slots while the device is
// still open.
SoundHardware *g_SoundHardware = nullptr;
cARRAY_STRUCTURE<SoundSlot> g_SoundSlots;
SoundDeviceHooks g_SoundDeviceHooks = {};

namespace {

bool s_initialised = false;
bool s_deviceOpen = false;
char s_musicFile[264] = "";
float s_musicVolume = 1.0f;
float s_musicFadeStep = 0.0f;
int s_musicFadeFrames = 0;
// The name as given to Sound_Play, kept apart from s_musicFile because PlayMIDI rewrites the
// ending there: after "song.mid" this holds "song.mid" and s_musicFile holds "song.mp3".
char *s_musicSoundName = nullptr;

bool EndsWith(const char *text, const char *suffix) {
  if (text == nullptr) return false;
  size_t n = std::strlen(text), m = std::strlen(suffix);
  return n >= m && std::memcmp(text + n - m, suffix, m) == 0;
}

void RememberMusicSound(const char *name) {
  // Passing the stored pointer itself must not reach the free below, which would destroy the text
  // before it is copied.
  if (s_musicSoundName == name) return;
  MemoryManager_Free(s_musicSoundName);
  s_musicSoundName = nullptr;
  if (name != nullptr) {
    size_t n = std::strlen(name) + 1;
    s_musicSoundName = static_cast<char *>(MemoryManager_Alloc(n, "Files/Sound/Sound_Hardware", __LINE__, 0));
    std::memcpy(s_musicSoundName, name, n);
  }
}

// Keeps at most 263 characters; strncpy writes no terminator when the name is that long or longer,
// hence the explicit zero.
void CopyMusicName(const char *name) {
  std::strncpy(s_musicFile, name ? name : "", sizeof s_musicFile - 1);
  s_musicFile[sizeof s_musicFile - 1] = 0;
}

// Null for an id outside the table as well as for a slot without a sample; Play, Stop and Playing
// accept null, so their callers need no check.
HardwareSound *SlotRecord(int id) {
  if (id < 0 || id >= g_SoundSlots.GetLength()) return nullptr;
  return g_SoundSlots.Get(id).record;
}

void FreeAllSlots() {
  for (int i = 0; i < g_SoundSlots.GetLength(); ++i) {
    SoundSlot slot = g_SoundSlots.Get(i);
    if (slot.record != nullptr && g_SoundHardware != nullptr) g_SoundHardware->Free(slot.record);
  }
  g_SoundSlots.SetLength(0);
}

} // namespace

// Whole-number division sets the result: at room speed 30 a frame is 1000 / 30 = 33 ms, so 1000 ms
// gives 30 frames; at 60 it is 16 ms and 62 frames. Without a current room the speed counts as 30.
// The result is at least 1, so callers can divide by it.
int Sound_FadeFrames(int ms) {
  int speed = 30;
  if (CRoom *room = Room_Current()) speed = room->GetSpeed();
  if (speed == 0) speed = 1; // a stopped room keeps the frame timing of one step per second
  int frameMs = 1000 / speed;
  if (frameMs < 1) frameMs = 1;
  int frames = ms / frameMs;
  if (frames < 1) frames = 1;
  return frames;
}

// Reading an error also clears it, so draining both libraries here keeps an old error from being
// blamed on a later call.
void SoundHardware::CheckError() {
  ALenum e = alGetError();
  if (e != AL_NO_ERROR) DebugConsole.Output("AL Error : %08x(%d)\n", e, e);
  ALenum a = alutGetError();
  if (a != ALUT_ERROR_NO_ERROR) DebugConsole.Output("ALUT Error : %s\n", alutGetErrorString(a));
}

void SoundHardware::Init() {
  if (g_NoAudio) return;
  OpenAL_InitMP3();
  // Set before the device is tried, so Quit still shuts the music player down when no device could
  // be opened.
  s_initialised = true;
  s_musicFile[0] = 0;
  // The device stays open for the whole run; a repeated start-up keeps it.
  if (s_deviceOpen) return;
  if (g_SoundDeviceHooks.open ? g_SoundDeviceHooks.open() : alutInit(nullptr, nullptr)) {
    s_deviceOpen = true;
    g_AudioNoDevice = false;
    CheckError();
  } else {
    ALenum a = alutGetError();
    DebugConsole.Output("ALUT Error : %s\n", alutGetErrorString(a));
    g_AudioNoDevice = true;
  }
}

// Order matters: music and engine shut down first, then the slots are freed while s_deviceOpen
// still lets Free delete the OpenAL objects, and the device closes last. Clearing s_initialised
// makes a second call return at once.
void SoundHardware::Quit() {
  if (!s_initialised || g_NoAudio) return;
  OpenAL_ShutdownMP3();
  Audio_Shutdown();
  if (s_deviceOpen) {
    FreeAllSlots();
    if (g_SoundDeviceHooks.close)
      g_SoundDeviceHooks.close();
    else
      alutExit();
    s_deviceOpen = false;
  }
  OpenAL_EndMP3();
  s_initialised = false;
}

HardwareSound *SoundHardware::Load(const uint8_t *bytes, int size) {
  if (Sound_IsSilent() || bytes == nullptr || size <= 0) return nullptr;
  ALuint buffer = alutCreateBufferFromFileImage(bytes, size);
  ALenum a = alutGetError();
  if (a != ALUT_ERROR_NO_ERROR) {
    DebugConsole.Output("ALUT error on load %08x(%d) : %s\n", a, a, alutGetErrorString(a));
    return nullptr;
  }
  ALenum e = alGetError();
  if (e != AL_NO_ERROR) {
    DebugConsole.Output("AL error on load %08x(%d)\n", e, e);
    return nullptr;
  }
  HardwareSound *r = new HardwareSound();
  r->buffer = buffer;
  alGenSources(4, r->sources);
  e = alGetError();
  if (e != AL_NO_ERROR) {
    // The device has no sources left: a record without them would play nothing.
    DebugConsole.Output("AL error on load %08x(%d)\n", e, e);
    alDeleteBuffers(1, &buffer);
    delete r;
    return nullptr;
  }
  for (ALuint s : r->sources) alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
  CheckError();
  return r;
}

void SoundHardware::Free(HardwareSound *record) {
  if (record == nullptr) return;
  if (s_deviceOpen && !Sound_IsSilent()) {
    // OpenAL refuses to delete a buffer that a source still uses, so the sources are stopped,
    // detached and deleted before it.
    alSourceStopv(4, record->sources);
    for (ALuint s : record->sources) alSourcei(s, AL_BUFFER, 0);
    alDeleteSources(4, record->sources);
    alDeleteBuffers(1, &record->buffer);
    CheckError();
  }
  delete record;
}

// Each call takes the next of the four sources, 0, 1, 2, 3 and then 0 again, so a sound can
// overlap itself. A fifth quick call restarts the source of the first.
void SoundHardware::Play(HardwareSound *record, bool loop) {
  if (record == nullptr || Sound_IsSilent()) return;
  int s = record->nextSource;
  record->nextSource = s + 1 > 3 ? 0 : s + 1;
  ALuint source = record->sources[s];
  alSourcef(source, AL_GAIN, record->volume * masterVolume);
  alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
  alSourcePlay(source);
  CheckError();
}

void SoundHardware::Stop(HardwareSound *record) {
  if (record == nullptr || Sound_IsSilent()) return;
  for (ALuint s : record->sources) alSourceStop(s);
  CheckError();
}

bool SoundHardware::Playing(HardwareSound *record) {
  if (record == nullptr || Sound_IsSilent()) return false;
  bool playing = false;
  for (ALuint s : record->sources) {
    ALint state = AL_INITIAL;
    alGetSourcei(s, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) playing = true;
  }
  CheckError();
  return playing;
}

// Prepares the fade that Tick carries out. Going from 1.0 to 0.5 over 1000 ms at room speed 30
// gives 30 steps of about -0.0167. A time of 0 still takes one frame, so the new volume arrives
// with the next Tick.
void SoundHardware::SetVolume(HardwareSound *record, float value, int ms) {
  if (record == nullptr) return;
  int frames = Sound_FadeFrames(ms);
  record->fadeStep = (value - record->volume) / static_cast<float>(frames);
  record->fadeFrames = frames;
}

void SoundHardware::SetMusicVolume(float value, int ms) {
  int frames = Sound_FadeFrames(ms);
  s_musicFadeStep = (value - s_musicVolume) / static_cast<float>(frames);
  s_musicFadeFrames = frames;
}

void SoundHardware::PlayMP3(const char *name, bool loop) {
  // StopMusic empties s_musicFile, so it has to come before the new name is stored.
  if (s_musicFile[0] != 0) StopMusic();
  CopyMusicName(name);
  OpenAL_PlayMP3(name, loop);
}

// The MIDI file itself is not played: its ending is swapped for .mp3 and that file is requested.
// For "song.midi" n is 9 and cut is 5, so ".mp3" and its zero byte land at index 4 and give
// "song.mp3".
void SoundHardware::PlayMIDI(const char *name, bool loop) {
  if (s_musicFile[0] != 0) StopMusic();
  CopyMusicName(name);
  size_t n = std::strlen(s_musicFile);
  size_t cut = EndsWith(s_musicFile, ".midi") ? 5 : (EndsWith(s_musicFile, ".mid") ? 4 : 0);
  if (cut != 0 && n - cut + 4 < sizeof s_musicFile) std::memcpy(s_musicFile + n - cut, ".mp3", 5);
  OpenAL_PlayMP3(s_musicFile, loop);
}

void SoundHardware::StopMusic() {
  s_musicFile[0] = 0;
  OpenAL_StopMP3();
}

bool SoundHardware::PlayingMP3() { return OpenAL_IsMP3Playing(); }
void SoundHardware::PauseMusic() { OpenAL_PauseMP3(); }
void SoundHardware::ResumeMusic() { OpenAL_ResumeMP3(); }

void SoundHardware::Tick() {
  if (Sound_IsSilent()) return;
  Audio_CheckError("SoundHardware::Tick");
  OpenAL_TickMP3();
  for (int i = 0; i < g_SoundSlots.GetLength(); ++i) {
    SoundSlot slot = g_SoundSlots.Get(i);
    HardwareSound *r = slot.record;
    if (!slot.inUse || r == nullptr || r->fadeFrames <= 0) continue;
    r->volume += r->fadeStep;
    if (r->volume < 0.0f) r->volume = 0.0f;
    if (r->volume > 1.0f) r->volume = 1.0f;
    --r->fadeFrames;
    // Sources that are sounding need the new gain now; the others get it from Play when they
    // start.
    for (ALuint s : r->sources) {
      ALint state = AL_INITIAL;
      alGetSourcei(s, AL_SOURCE_STATE, &state);
      if (state == AL_PLAYING) alSourcef(s, AL_GAIN, r->volume * masterVolume);
    }
  }
  CheckError();
  if (s_musicFadeFrames > 0) {
    s_musicVolume += s_musicFadeStep;
    --s_musicFadeFrames;
    OpenAL_SetMP3Volume(s_musicVolume);
  }
}

// ---- Hardware ids ----

void Sound_InitHardware() {
  // An existing object is reset in place, so its address stays valid while the master volume
  // returns to 1.
  if (g_SoundHardware == nullptr)
    g_SoundHardware = new SoundHardware();
  else
    *g_SoundHardware = SoundHardware();
  g_SoundHardware->Init();
  // Runs after Init because Free deletes OpenAL objects just while the device is open. Ids from an
  // earlier start are void from here on.
  FreeAllSlots();
  Audio_Init(g_SoundHardware);
}

void Sound_Quit() {
  if (g_SoundHardware != nullptr) g_SoundHardware->Quit();
}

bool Sound_HardwareInitialised() { return s_initialised && s_deviceOpen; }
float Sound_MusicVolume() { return s_musicVolume; }
const char *Sound_CurrentMusicFile() { return s_musicFile; }

// Kind 3 is stored as 1, the music kind. The first slot not in use is taken; otherwise the table
// grows by one and the new last index is the id.
int Sound_AllocSlot(int kind) {
  SoundSlot slot{true, false, kind == 3 ? 1 : kind, nullptr};
  for (int i = 0; i < g_SoundSlots.GetLength(); ++i) {
    if (!g_SoundSlots.Get(i).inUse) {
      g_SoundSlots.Set(i, slot);
      return i;
    }
  }
  int n = g_SoundSlots.GetLength();
  g_SoundSlots.SetLength(n + 1);
  g_SoundSlots.Set(n, slot);
  return n;
}

// The data starts with a 32-bit length followed by the file image, the layout that
// SoundChunkView::AudioEntry checks. A music slot gets no sample. The id is returned even when
// loading fails, with the record left null.
int Sound_SlotFromWave(const uint8_t *wave, int kind) {
  int id = Sound_AllocSlot(kind);
  SoundSlot slot = g_SoundSlots.Get(id);
  if (slot.kind != 1 && wave != nullptr && g_SoundHardware != nullptr) {
    uint32_t size;
    std::memcpy(&size, wave, 4);
    slot.record = g_SoundHardware->Load(wave + 4, static_cast<int>(size));
    g_SoundSlots.Set(id, slot);
  }
  return id;
}

int Sound_SlotFromStream(CMemoryStream *stream, int kind) {
  int id = Sound_AllocSlot(kind);
  if (stream != nullptr && g_SoundHardware != nullptr) {
    SoundSlot slot = g_SoundSlots.Get(id);
    slot.record = g_SoundHardware->Load(stream->GetData(), stream->GetSize());
    g_SoundSlots.Set(id, slot);
  }
  return id;
}

// The slot stays in use (ids are never handed out twice) but its sources and
// buffer go back to the device, so deleting sounds cannot exhaust it.
int Sound_FreeSlot(int id) {
  if (id >= 0 && id < g_SoundSlots.GetLength()) {
    SoundSlot slot = g_SoundSlots.Get(id);
    if (slot.record != nullptr && g_SoundHardware != nullptr) g_SoundHardware->Free(slot.record);
    // Clearing the pointer keeps FreeAllSlots from freeing the record a second time and makes
    // later plays of this id do nothing.
    slot.record = nullptr;
    g_SoundSlots.Set(id, slot);
  }
  return id;
}

void Sound_SetVolume(int id, double volume, int ms) {
  if (Sound_IsSilent() || g_SoundHardware == nullptr || id < 0 || id >= g_SoundSlots.GetLength()) return;
  SoundSlot slot = g_SoundSlots.Get(id);
  if (slot.kind == 1)
    g_SoundHardware->SetMusicVolume(static_cast<float>(volume), ms);
  else
    g_SoundHardware->SetVolume(slot.record, static_cast<float>(volume), ms);
}

void Sound_SetMasterVolume(double volume) {
  if (Sound_IsSilent() || g_SoundHardware == nullptr) return;
  g_SoundHardware->SetMasterVolume(static_cast<float>(volume));
}

// The ending of the name, matched with its letter case, chooses between music and sample; the id
// matters for samples alone. A null name counts as a sample.
void Sound_Play(const char *name, int id, bool loop) {
  if (Sound_IsSilent() || g_SoundHardware == nullptr) return;
  if (EndsWith(name, ".mp3")) {
    RememberMusicSound(name);
    g_SoundHardware->PlayMP3(name, loop);
  } else if (EndsWith(name, ".mid") || EndsWith(name, ".midi")) {
    RememberMusicSound(name);
    g_SoundHardware->PlayMIDI(name, loop);
  } else {
    g_SoundHardware->Play(SlotRecord(id), loop);
  }
}

void Sound_Stop(const char *name, int id) {
  if (Sound_IsSilent() || g_SoundHardware == nullptr) return;
  // Music is matched by the name it was started with, so stopping a sound whose music has since
  // been replaced leaves the current piece playing.
  if (s_musicSoundName != nullptr && name != nullptr && std::strcmp(s_musicSoundName, name) == 0) {
    g_SoundHardware->StopMusic();
    RememberMusicSound(nullptr);
  } else {
    g_SoundHardware->Stop(SlotRecord(id));
  }
}

bool Sound_IsPlaying(const char *name, int id) {
  if (Sound_IsSilent() || g_SoundHardware == nullptr) return false;
  if (s_musicSoundName != nullptr && name != nullptr && std::strcmp(s_musicSoundName, name) == 0)
    return g_SoundHardware->PlayingMP3();
  return g_SoundHardware->Playing(SlotRecord(id));
}

void Sound_StopAll() {
  if (Sound_IsSilent() || g_SoundHardware == nullptr) return;
  for (int i = 0; i < g_SoundSlots.GetLength(); ++i) g_SoundHardware->Stop(g_SoundSlots.Get(i).record);
  g_SoundHardware->StopMusic();
}

// ---- The music shim ----

void OpenAL_InitMP3() {}
void OpenAL_EndMP3() {}

void OpenAL_PlayMP3(const char *name, bool loop) {
  DebugConsole.Output("OpenAL_PlayMP3: %s\n", name ? name : "");
  g_OggMusic.Play(name, loop);
}
void OpenAL_StopMP3() { g_OggMusic.Stop(); }
void OpenAL_PauseMP3() { g_OggMusic.Pause(); }
void OpenAL_ResumeMP3() { g_OggMusic.Resume(); }
void OpenAL_SetMP3Volume(float gain) { g_OggMusic.SetGain(gain); }
bool OpenAL_IsMP3Playing() { return g_OggMusic.IsPlaying(); }
void OpenAL_TickMP3() { g_OggMusic.Update(); }
void OpenAL_ShutdownMP3() { g_OggMusic.Shutdown(); }
