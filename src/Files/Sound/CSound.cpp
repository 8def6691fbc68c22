/*
 * Fills a legacy sound from an archive record, a file or a stream, and turns it into a hardware
 * slot. Each loader starts from Clear, so a failed load leaves no old strings, data or slot
 * behind. Loading from a file prepares the sound at once if preload is set; after the other two
 * loaders the slot comes from a later PrepareIfPreload or from the first GetHardwareId.
 */
#include "Files/Sound/CSound.h"

#include "Files/Variable/Variable.h"
#include "Files/IO/IO.h"
#include "Files/Sound/Sound_Backends.h"
#include "Files/Sound/Sound_Chunks.h"
#include "Files/Sound/Sound_Hardware.h"
#include "Files/Support/Support.h"
#include "Platform/MemoryManager.h"

#include <cstring>

CSound::~CSound() { Clear(); }

void CSound::Clear() {
  kind = -1;
  FreeString(extension);
  extension = nullptr;
  FreeString(fileName);
  fileName = nullptr;
  effects = 0;
  volume = 1.0;
  pan = 0.0;
  preload = true;
  // The stream is owned and deleted here, unlike waveData, which is borrowed.
  delete data;
  data = nullptr;
  if (hardwareId >= 0) Sound_FreeSlot(hardwareId);
  hardwareId = -1;
}

void CSound::LoadFromChunk(const SoundRecord &r) {
  Clear();
  kind = r.kind;
  extension = r.extension ? DupString(r.extension) : nullptr;
  fileName = r.fileName ? DupString(r.fileName) : nullptr;
  effects = r.effects;
  volume = static_cast<double>(r.volume);
  pan = static_cast<double>(r.pan);
  preload = r.groupOrPreload != 0;
  audioIndex = r.audioIndex;
}

bool CSound::LoadFromFile(const char *path, int newKind, bool newPreload) {
  Clear();
  if (path == nullptr || (!SaveFileExists(path) && !BundleFileExists(path))) return false;
  const char *dot = std::strrchr(path, '.');
  const char *slash = std::strrchr(path, '/');
  const char *backslash = std::strrchr(path, '\\');
  if (backslash != nullptr && (slash == nullptr || backslash > slash)) slash = backslash;
  // A dot counts only after the last separator of either sort: "snd/v1.2\boom" gives the name
  // "boom" and an empty extension.
  extension = DupString(dot != nullptr && (slash == nullptr || dot > slash) ? dot : "");
  fileName = DupString(slash ? slash + 1 : path);
  data = new CMemoryStream(0);
  Stream_LoadFromFile(data, path, 0);
  kind = newKind;
  preload = newPreload;
  PrepareIfPreload();
  return true;
}

bool CSound::LoadFromStream(CMemoryStream *stream) {
  Clear();
  if (stream == nullptr) return false;
  int32_t version = stream->ReadInt32();
  if (version != 600 && version != 800) return false;
  kind = stream->ReadInt32();
  stream->ReadString(&extension);
  stream->ReadString(&fileName);
  // Only version 800 keeps the embedded bytes; for 600 the block is skipped so that the fields
  // after it are read from the right place.
  if (stream->ReadBool()) {
    if (version == 800)
      data = stream->ReadSubStream();
    else
      stream->SkipBlock();
  }
  effects = stream->ReadInt32();
  volume = stream->ReadReal();
  pan = stream->ReadReal();
  preload = stream->ReadBool();
  return true;
}

void CSound::Prepare() {
  // A new slot each time; the old one gives its sources back first.
  Discard();
  int k = kind;
  // Such sounds get a bare slot and return before effects, volume and pan are applied.
  if (k != 0 && extension != nullptr && std::strncmp(extension, ".mp3", 4) == 0) {
    hardwareId = Sound_AllocSlot(k);
    return;
  }
  if (k >= 0 && k != 3) {
    // Archive bytes win over the sound's own stream; with neither, no slot is made.
    if (waveData != nullptr)
      hardwareId = Sound_SlotFromWave(waveData, k);
    else if (data != nullptr)
      hardwareId = Sound_SlotFromStream(data, k);
    else
      return;
  } else if (k == 3) {
    hardwareId = Sound_AllocSlot(k);
  }
  if (hardwareId >= 0) {
    if (effects > 0) SoundBackend_EffectSet(hardwareId, effects);
    Sound_SetVolume(hardwareId, volume, 0);
    SoundBackend_Pan(hardwareId, pan);
  }
}

void CSound::PrepareIfPreload() {
  if (preload) Prepare();
}

void CSound::Discard() {
  if (hardwareId >= 0) Sound_FreeSlot(hardwareId);
  hardwareId = -1;
}

// A failed Prepare leaves -1, so the next call tries again.
int CSound::GetHardwareId() {
  if (hardwareId < 0) Prepare();
  return hardwareId;
}
