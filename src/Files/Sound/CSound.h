// A legacy sound record: its kind, file, default volume and pan, and where
// its sample bytes are. Preparing it gives it a SoundHardware slot.
#pragma once

#include <cstdint>

class CMemoryStream;
struct SoundRecord;

class CSound {
public:
  int32_t kind = -1;
  char *extension = nullptr;
  char *fileName = nullptr;
  CMemoryStream *data = nullptr;
  bool preload = true;
  int32_t effects = 0;
  double volume = 1.0;
  double pan = 0.0;
  int32_t hardwareId = -1;
  const uint8_t *waveData = nullptr; // borrowed from the archive image
  int32_t audioIndex = -1;

  CSound() = default;
  ~CSound();
  CSound(const CSound &) = delete;
  CSound &operator=(const CSound &) = delete;

  void Clear();
  void LoadFromChunk(const SoundRecord &record);
  bool LoadFromFile(const char *path, int kind, bool preload);
  bool LoadFromStream(CMemoryStream *stream);
  void Prepare();
  void PrepareIfPreload();
  void Discard();
  int GetHardwareId();
  int GetKind() const { return kind; }
  bool GetPreload() const { return preload; }
};
