// Sound tables for the archive writer: the "SOND", "AGRP" and "AUDO" chunks,
// whose offsets count from the archive's first byte.
#pragma once

#include "ArchiveWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qfarchive {

struct SoundAsset {
  bool present = true; // false: offset 0 for this index
  std::string name;
  int32_t kind = 0;
  std::string extension = ".wav";
  std::string fileName; // empty: offset 0
  int32_t effects = 0;
  float volume = 1.0f;
  float pan = 0.0f;
  int32_t groupOrPreload = 0; // audio group (new audio) or preload flag (legacy)
  int32_t audioIndex = 0;
};

struct SoundTables {
  std::vector<SoundAsset> sounds;
  bool withGroups = false; // write "AGRP"
  std::vector<std::string> groups;
  std::vector<std::vector<uint8_t>> audio; // "AUDO" entries; an empty one gets offset 0
};

// Writes the game with the sound chunks in its chunk order.
Written WriteArchiveWithSounds(const Game &game, const SoundTables &tables, std::string *error = nullptr);

// An audio group file ("audiogroup%d.dat"): a container, then an "AUDO"
// chunk of these entries, every offset counted from the file's first byte.
std::vector<uint8_t> WriteAudioGroupFile(const std::vector<std::vector<uint8_t>> &entries);

// A mono 16-bit PCM WAV file image of `frames` samples of a square wave.
std::vector<uint8_t> MakeWavImage(int frames, int rate = 22050);

} // namespace qfarchive
