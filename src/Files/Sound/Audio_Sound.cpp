// Sound assets: the "SOND", "AGRP" and "AUDO" chunks read for the audio
// engine, and the preparation of each sound by its kind.
#include "Platform/Console.h"
#include "Files/Variable/Variable.h"
#include "Files/Sound/Audio_Ogg.h"
#include "Files/Sound/Sound_Chunks.h"
#include "Platform/MemoryManager.h"

#include <AL/al.h>
#include <AL/alut.h>

#include <cstring>

namespace {

// Entry count from the last AudioGroup_Load, put back to zero by Audio_ClearAssets. Zero means the
// sounds are not split into groups, and both Audio_WAVs and Audio_PrepareSound then move the
// sounds they handle to group 0.
int s_groupCount = 0;

// Kinds 1 to 100 become streamed and compressed, 102 compressed only, 103 decoded at load. Any
// other kind, 0 and 101 included, leaves the three flags false, and Audio_PrepareSound then passes
// the bytes to ALUT.
void SetKindFlags(CAudioSound *s, int32_t kind) {
  s->streamedFromFile = false;
  s->compressed = false;
  s->decodeAtLoad = false;
  if ((kind > 0 && kind < 100) || kind == 100) {
    s->streamedFromFile = true;
    s->compressed = true;
  } else if (kind == 102) {
    s->compressed = true;
  } else if (kind == 103) {
    s->decodeAtLoad = true;
  }
}

} // namespace

int Audio_GroupCount() { return s_groupCount; }

void Audio_ClearAssets() {
  g_AudioAssets.SetLength(0);
  g_AudioAssetNames.SetLength(0);
  s_groupCount = 0;
}

// Slot i in both tables belongs to record i, so the table index serves as the sound id. No sample
// bytes are attached yet: Audio_WAVs does that by audioIndex, and Audio_Prepare needs them in
// place.
bool Audio_Load(const uint8_t *chunk, uint32_t length, const uint8_t *base, uint32_t baseLength) {
  DebugConsole.Output("Audio_Load()\n");
  SoundChunkView view{chunk, length, base, baseLength};
  uint32_t n = view.Count();
  g_AudioAssets.SetLength(static_cast<int>(n));
  g_AudioAssetNames.SetLength(static_cast<int>(n));
  for (uint32_t i = 0; i < n; ++i) {
    SoundRecord r;
    int slot = static_cast<int>(i);
    // Both slots are emptied before the record is read, so loading over a filled table releases
    // the old entries and an unreadable record leaves null in both.
    char *old = g_AudioAssetNames.Get(slot);
    if (old != nullptr) FreeString(old);
    g_AudioAssetNames.Set(slot, nullptr);
    delete g_AudioAssets.Get(slot);
    g_AudioAssets.Set(slot, nullptr);
    if (!view.Record(i, &r)) continue;
    CAudioSound *s = new CAudioSound();
    s->fileName = r.fileName ? DupString(r.fileName) : nullptr;
    s->gain = r.volume;
    s->pitch = 1.0f;
    s->audioIndex = r.audioIndex;
    // The record has one field for two uses: a group number here, a preload flag in
    // CSound::LoadFromChunk.
    s->group = r.groupOrPreload;
    s->length = -1.0f;
    SetKindFlags(s, r.kind);
    g_AudioAssets.Set(slot, s);
    g_AudioAssetNames.Set(slot, r.name ? DupString(r.name) : nullptr);
  }
  return true;
}

bool AudioGroup_Load(const uint8_t *chunk, uint32_t length, const uint8_t *base, uint32_t baseLength) {
  DebugConsole.Output("AudioGroup_Load()\n");
  SoundChunkView view{chunk, length, base, baseLength};
  uint32_t n = view.Count();
  s_groupCount = static_cast<int>(n);
  if (n > 0) g_AudioGroups.Create(static_cast<int>(n));
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t offset = view.EntryOffset(i);
    // An entry is the offset of a record whose first 32-bit value is in turn the offset of the
    // name. A zero offset leaves the group without a name.
    const char *name = offset ? view.TextAt(view.U32At(offset)) : nullptr;
    if (name != nullptr) Audio_SetGroupName(static_cast<int>(i), name);
  }
  return true;
}

// Sounds of other groups keep the data they have, so this can run once per group, each time with
// that group's chunk. It relies on s_groupCount, so AudioGroup_Load has to come first.
bool Audio_WAVs(const uint8_t *chunk, uint32_t length, const uint8_t *base, uint32_t baseLength, int group) {
  DebugConsole.Output("Audio_WAVs()\n");
  SoundChunkView view{chunk, length, base, baseLength};
  for (int i = 0; i < g_AudioAssets.GetLength(); ++i) {
    CAudioSound *s = g_AudioAssets.Get(i);
    if (s == nullptr) continue;
    // This comes before the comparison so that, without groups, a call for group 0 reaches a sound
    // whatever group its record held.
    if (s_groupCount == 0) s->group = 0;
    if (s->group == group) s->data = view.AudioEntry(s->audioIndex);
  }
  return true;
}

// Prepares group 0 only; Audio_PrepareGroup does the same for another group.
void Audio_Prepare() {
  if (!UseNewAudio || Sound_IsSilent()) return;
  if (s_groupCount > 0) g_AudioGroups.AssignSounds();
  for (int i = 0; i < g_AudioAssets.GetLength(); ++i) {
    CAudioSound *s = g_AudioAssets.Get(i);
    if (s != nullptr) Audio_PrepareSound(s, 0);
  }
}

void Audio_PrepareSound(CAudioSound *sound, int group) {
  if (Sound_IsSilent() || sound == nullptr || sound->data == nullptr) return;
  if (s_groupCount == 0)
    sound->group = 0;
  else if (sound->group != group)
    return;
  uint32_t size;
  // The entry starts with a four-byte length and the sample bytes follow it. Copying with memcpy
  // avoids reading an integer through a pointer that may not be aligned.
  std::memcpy(&size, sound->data, 4);
  const uint8_t *bytes = sound->data + 4;
  if (sound->streamedFromFile) {
    // Dropping the path makes the next play work it out again from fileName, in Audio_StartVoice
    // or Audio_PlayInSyncGroup.
    MemoryManager_Free(sound->streamPath);
    sound->streamPath = nullptr;
    return;
  }
  if (sound->decodeAtLoad || sound->compressed) {
    // This points into the sound's data without a copy, so those bytes must outlive the sound's
    // use. Both fields are set before DecompressOgg, which is handed nothing but the sound.
    sound->compressedData = bytes;
    sound->compressedLength = static_cast<int32_t>(size);
    if (sound->decodeAtLoad) sound->alBuffer = COggAudio::DecompressOgg(sound);
    return;
  }
  ALuint buffer = alutCreateBufferFromFileImage(bytes, static_cast<ALsizei>(size));
  if (alutGetError() != ALUT_ERROR_NO_ERROR || alGetError() != AL_NO_ERROR || buffer == AL_NONE) return;
  sound->alBuffer = static_cast<int32_t>(buffer);
}

void Audio_PrepareGroup(int group) {
  for (int i = 0; i < g_AudioAssets.GetLength(); ++i) {
    CAudioSound *s = g_AudioAssets.Get(i);
    if (s == nullptr || s->group != group) continue;
    Audio_PrepareSound(s, group);
    // Reported even when Audio_PrepareSound returned early, for example for a sound without data.
    Audio_GroupSoundLoaded(group);
  }
}

// OpenAL refuses to delete a buffer that is still attached to a source, so voices playing the
// sound have to be reset first; Audio_ResetVoice detaches it.
void Audio_FreeSoundBuffer(CAudioSound *sound) {
  if (sound == nullptr) return;
  if (!Sound_IsSilent() && sound->alBuffer > 0 && alIsBuffer(static_cast<ALuint>(sound->alBuffer))) {
    ALuint b = static_cast<ALuint>(sound->alBuffer);
    alDeleteBuffers(1, &b);
  }
  sound->alBuffer = -1;
}

bool Audio_GroupIsIdle(int group) {
  for (int i = 0; i < g_AudioVoices.GetLength(); ++i) {
    CAudioVoice *v = g_AudioVoices.Get(i);
    if (v == nullptr || !v->active) continue;
    CAudioSound *s = Audio_GetSound(v->soundId);
    if (s != nullptr && s->group == group) return false;
  }
  return true;
}

void Audio_GroupStopAll(int group) {
  if (!UseNewAudio || Sound_IsSilent()) return;
  for (int i = 0; i < g_AudioVoices.GetLength(); ++i) {
    CAudioVoice *v = g_AudioVoices.Get(i);
    if (v == nullptr || !v->active) continue;
    CAudioSound *s = Audio_GetSound(v->soundId);
    if (s != nullptr && s->group == group) Audio_StopVoice(v, false);
  }
}

void Audio_GroupSetGain(int group, float gain, int ms) {
  for (int i = 0; i < g_AudioAssets.GetLength(); ++i) {
    CAudioSound *s = g_AudioAssets.Get(i);
    if (s != nullptr && s->group == group) Audio_SetGain(i, gain, ms);
  }
}

// The scan runs to the end, so the last of several equal names wins: with "a", "b", "a" a search
// for "a" gives 2. Case matters.
int Audio_FindSound(const char *name) {
  if (name == nullptr) return -1;
  int found = -1;
  for (int i = 0; i < g_AudioAssetNames.GetLength(); ++i) {
    const char *n = g_AudioAssetNames.Get(i);
    if (n != nullptr && std::strcmp(n, name) == 0) found = i;
  }
  return found;
}
