// The legacy sound table and the sound tick.
#include "Files/Sound/Sound_Main.h"

#include "Platform/Console.h"
#include "Files/Base/Profile.h"
#include "Files/Code/Code.h"
#include "Files/Variable/Variable.h"
#include "Files/Run/Run.h"
#include "Files/Runner/Runner.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/Audio_Ogg.h"
#include "Files/Sound/CSound.h"
#include "Files/Sound/Sound_Chunks.h"
#include "Files/Sound/Sound_Hardware.h"

#include <cstring>

// Keeps the legacy sounds in a table of records with a parallel table of names, and connects both
// sound families to the archive loader, the start-up steps and the frame loop. Sound_Init fills
// the table from the SOND chunk and Wave_Init then gives the records their bytes from AUDO, so the
// chunks must be read in that order. PrepareSounds starts the hardware before Sound_Prepare goes
// through the records. Indices stay fixed: deleting leaves a gap and adding appends at the end.
// Sound_Install registers all of this and has to run before an archive is loaded.
int g_SoundCount = 0;
cARRAY_CLASS<CSound> g_SoundRecords;
cARRAY_MEMORY<char *> g_SoundNames;

namespace {

// The count and both arrays change together, so an index below g_SoundCount is valid in either
// array.
void Resize(int count) {
  g_SoundCount = count;
  g_SoundRecords.SetLength(count);
  g_SoundNames.SetLength(count);
}

// Takes ownership of the new name, which must be a string that FreeString can release, and frees
// the old one.
void SetName(int index, char *name) {
  FreeString(g_SoundNames.Get(index));
  g_SoundNames.Set(index, name);
}

} // namespace

void Sound_ClearTable() {
  g_SoundRecords.SetLength(0);
  g_SoundNames.SetLength(0);
  g_SoundCount = 0;
}

bool Sound_Init(const uint8_t *chunk, uint32_t length, const uint8_t *base, uint32_t baseLength) {
  DebugConsole.Output("Sound_Init()\n");
  SoundChunkView view{chunk, length, base, baseLength};
  // Count trims an entry count the chunk cannot hold: if a 12-byte chunk claims 5 entries, (12 -
  // 4) / 4 = 2 are read.
  int n = static_cast<int>(view.Count());
  Resize(n);
  for (int i = 0; i < n; ++i) {
    delete g_SoundRecords.Get(i);
    g_SoundRecords.Set(i, nullptr);
    SoundRecord r;
    if (!view.Record(static_cast<uint32_t>(i), &r)) {
      // An unreadable record leaves a gap, since skipping it would move the later sounds to lower
      // indices.
      SetName(i, nullptr);
      continue;
    }
    CSound *s = new CSound();
    s->LoadFromChunk(r);
    // The name in the record points into the archive bytes, so the table needs a copy it can free.
    SetName(i, r.name ? DupString(r.name) : nullptr);
    g_SoundRecords.Set(i, s);
  }
  return true;
}

bool Wave_Init(const uint8_t *chunk, uint32_t length, const uint8_t *base, uint32_t baseLength) {
  DebugConsole.Output("Wave_Init()\n");
  SoundChunkView view{chunk, length, base, baseLength};
  for (int i = 0; i < g_SoundCount; ++i) {
    CSound *s = g_SoundRecords.Get(i);
    // The pointer leads into the container itself, which must stay in memory for as long as the
    // sound reads from it. An audio index out of range gives null.
    if (s != nullptr) s->waveData = view.AudioEntry(s->audioIndex);
  }
  return true;
}

bool Sound_Prepare() {
  for (int i = 0; i < g_SoundCount; ++i) {
    CSound *s = g_SoundRecords.Get(i);
    if (s != nullptr) s->PrepareIfPreload();
  }
  return true;
}

bool Sound_Exists(int index) { return index >= 0 && index < g_SoundCount && g_SoundRecords.Get(index) != nullptr; }

CSound *Sound_Get(int index) { return (index >= 0 && index < g_SoundCount) ? g_SoundRecords.Get(index) : nullptr; }

char *Sound_GetName(int index) {
  if (!Sound_Exists(index)) return DupString("<undefined>");
  const char *name = g_SoundNames.Get(index);
  return name ? DupString(name) : nullptr;
}

// Deleted entries are skipped, and of two sounds with the same name the lower index wins.
int Sound_Find(const char *name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < g_SoundCount; ++i) {
    const char *n = g_SoundNames.Get(i);
    if (g_SoundRecords.Get(i) != nullptr && n != nullptr && std::strcmp(n, name) == 0) return i;
  }
  return -1;
}

// With 5 entries in the table the new sound gets index 5, even if an earlier one was deleted. The
// path also serves as its name.
int Sound_Add(const char *path, int kind, bool preload) {
  int index = g_SoundCount;
  Resize(index + 1);
  g_SoundNames.Set(index, path ? DupString(path) : nullptr);
  CSound *s = new CSound();
  g_SoundRecords.Set(index, s);
  return s->LoadFromFile(path, kind, preload) ? index : -1;
}

// Accepts a deleted entry too and leaves the name as it is. The old record is gone before the file
// is read, so a failed load does not bring it back.
bool Sound_Replace(int index, const char *path, int kind, bool preload) {
  if (index < 0 || index >= g_SoundCount) return false;
  delete g_SoundRecords.Get(index);
  CSound *s = new CSound();
  g_SoundRecords.Set(index, s);
  return s->LoadFromFile(path, kind, preload);
}

bool Sound_Delete(int index) {
  if (!Sound_Exists(index)) return false;
  delete g_SoundRecords.Get(index); // gives the sound's sources back
  g_SoundRecords.Set(index, nullptr);
  SetName(index, nullptr);
  return true;
}

// Deleted entries are included, which makes this the upper bound for a loop over indices rather
// than the number of live sounds.
int Sound_Number() { return g_SoundCount; }

const char *Sound_GetFileName(int index) {
  CSound *s = Sound_Get(index);
  return s ? s->fileName : nullptr;
}

double Sound_GetVolume(int index) {
  CSound *s = Sound_Get(index);
  return s ? s->volume : 0.0;
}

void SoundTick() {
  if (g_NoAudio) return;
  ProfilerScope scope(PROFILE_SOUND_TICK);
  if (g_SoundHardware != nullptr && !Sound_IsSilent()) g_SoundHardware->Tick();
  Audio_Tick();
}

void Sound_PlatformInit() {}

void Sound_ReadIniOptions(IniFile *) {}

// ---- The archive loader's side ----

namespace {

// The archive's sound chunks are checked whole before either family reads
// them: the entry list against its chunk, records, texts and audio data
// against the archive. Damage fails the load with its message.
bool CheckSoundChunk(const uint8_t *data, uint32_t size) {
  // The words at bytes 0, 8 and 12 are text offsets; the one at byte 4 is the kind, a plain number
  // with nothing to look up.
  return Archive_EachRecord("SOND", data, size, SOUND_RECORD_SIZE, "a sound record",
                            [](uint32_t, uint32_t, const uint8_t *r) {
                              const char *text = nullptr;
                              return Archive_Text("SOND", ArchiveU32(r), &text, "sound name") &&
                                     Archive_Text("SOND", ArchiveU32(r + 8), &text, "sound extension") &&
                                     Archive_Text("SOND", ArchiveU32(r + 12), &text, "sound file name");
                            });
}

bool CheckGroupChunk(const uint8_t *data, uint32_t size) {
  return Archive_EachRecord("AGRP", data, size, 4, "an audio group record", [](uint32_t, uint32_t, const uint8_t *r) {
    const char *text = nullptr;
    return Archive_Text("AGRP", ArchiveU32(r), &text, "audio group name");
  });
}

bool CheckAudioChunk(const uint8_t *data, uint32_t size) {
  return Archive_EachRecord("AUDO", data, size, 4, "an audio entry", [](uint32_t, uint32_t at, const uint8_t *e) {
    // The 4ull makes the sum 64 bits wide: a length of 4294967295 gives 4294967299, where 32 bits
    // would wrap round to 3.
    return Archive_CheckRange("AUDO", at, 4ull + ArchiveU32(e), "the data of an audio entry");
  });
}

// The loader chooses the family by the options chunk; the readers note the
// choice so that the engine knows it before it starts.
bool NewAudioSounds(const uint8_t *data, uint32_t size, uint8_t *image) {
  if (!CheckSoundChunk(data, size)) return false;
  UseNewAudio = true;
  return Audio_Load(data, size, image, Archive_Length());
}
bool NewAudioGroups(const uint8_t *data, uint32_t size, uint8_t *image) {
  if (!CheckGroupChunk(data, size)) return false;
  return AudioGroup_Load(data, size, image, Archive_Length());
}
bool NewAudioData(const uint8_t *data, uint32_t size, uint8_t *image) {
  if (!CheckAudioChunk(data, size)) return false;
  return Audio_WAVs(data, size, image, Archive_Length(), 0);
}
bool LegacySounds(const uint8_t *data, uint32_t size, uint8_t *image) {
  if (!CheckSoundChunk(data, size)) return false;
  UseNewAudio = false;
  return Sound_Init(data, size, image, Archive_Length());
}
bool LegacyData(const uint8_t *data, uint32_t size, uint8_t *image) {
  if (!CheckAudioChunk(data, size)) return false;
  return Wave_Init(data, size, image, Archive_Length());
}

void InitHardwareForGame() {
  // Init returns at once when g_NoAudio is set, so the flag has to be current before the hardware
  // is started.
  g_NoAudio = g_CommandLine.noAudio;
  UseNewAudio = Runner_NewAudio();
  Sound_InitHardware();
}

void FrameSoundTick() {
  g_NoAudio = g_CommandLine.noAudio; // parsed afresh at every start
  SoundTick();
}

void StopEveryVoice() { Audio_StopAll(true); }

// The sound step of the game's preparation: the device, the tables, then the engine.
bool PrepareSounds() {
  InitHardwareForGame();
  if (!Sound_Prepare()) return false;
  Audio_Prepare();
  return true;
}

} // namespace

void Sound_Install() {
  Runner_RegisterChunk("SOND", {NewAudioSounds, LegacySounds, Sound_ClearTable, PrepareSounds});
  // In each registration the reader of the new family comes first and the legacy one second; the
  // legacy family has no reader for groups.
  Runner_SetChunkReader("AGRP", NewAudioGroups, nullptr);
  Runner_SetChunkReader("AUDO", NewAudioData, LegacyData);
  g_RunnerHooks.soundReadIniOptions = Sound_ReadIniOptions;
  g_ConstantSourceHooks.findAsset[CONST_ASSET_SOUND] = Sound_Find;
  g_ConstantSourceHooks.findAsset[CONST_ASSET_AUDIO] = Audio_FindSound;
  g_FrameStageHooks.soundTick = FrameSoundTick;
  g_GameStageHooks.audioStopAll = StopEveryVoice;
  g_AudioCapture = Audio_OpenALCapture();
}
