// SoundHardware: the OpenAL back end of the legacy sound family. It owns the
// OpenAL device for the whole run, a table of slots (the hardware ids that
// legacy sound records hold) and the one music channel.
#pragma once

#include "Platform/cARRAY.h"

#include <cstdint>

class CMemoryStream;

// One decoded sample: a buffer played on four sources in turn.
struct HardwareSound {
  uint32_t buffer = 0;
  uint32_t sources[4] = {0, 0, 0, 0};
  int32_t nextSource = 0;
  float volume = 1.0f;
  float fadeStep = 0.0f;
  int32_t fadeFrames = 0;
};

struct SoundSlot {
  bool inUse;
  bool paused;
  int32_t kind; // 1: music slot
  HardwareSound *record;
};

class SoundHardware {
public:
  float masterVolume = 1.0f;

  void Init();
  void Quit();
  HardwareSound *Load(const uint8_t *bytes, int size);
  void Free(HardwareSound *record); // deletes the sources and the buffer
  void Play(HardwareSound *record, bool loop);
  void Stop(HardwareSound *record);
  bool Playing(HardwareSound *record);
  void SetMasterVolume(float volume) { masterVolume = volume; }
  void SetVolume(HardwareSound *record, float value, int ms); // null record: nothing
  void SetMusicVolume(float value, int ms);
  void PlayMP3(const char *name, bool loop);
  void PlayMIDI(const char *name, bool loop);
  void StopMusic();
  bool PlayingMP3();
  void PauseMusic();
  void ResumeMusic();
  void Tick();
  void CheckError();
};

extern SoundHardware *g_SoundHardware; // null until game preparation
extern cARRAY_STRUCTURE<SoundSlot> g_SoundSlots;

// Opens and closes the device and context the whole run plays on, leaving
// freealut ready to read file images; null members use freealut's default
// device. Tests start on a loopback device whose output they render.
struct SoundDeviceHooks {
  bool (*open)();
  void (*close)();
};
extern SoundDeviceHooks g_SoundDeviceHooks;

// Frames a fade of `ms` milliseconds takes at the current room speed.
int Sound_FadeFrames(int ms);

void Sound_InitHardware();
void Sound_Quit();
int Sound_AllocSlot(int kind);
int Sound_SlotFromWave(const uint8_t *wave, int kind);
int Sound_SlotFromStream(CMemoryStream *stream, int kind);
int Sound_FreeSlot(int id);
void Sound_SetVolume(int id, double volume, int ms);
void Sound_SetMasterVolume(double volume);
void Sound_Play(const char *name, int id, bool loop);
void Sound_Stop(const char *name, int id);
bool Sound_IsPlaying(const char *name, int id);
void Sound_StopAll();
bool Sound_HardwareInitialised();
float Sound_MusicVolume();
const char *Sound_CurrentMusicFile();

// The music shim: the music channel plays through the Ogg music player.
void OpenAL_InitMP3();
void OpenAL_EndMP3();
void OpenAL_PlayMP3(const char *name, bool loop);
void OpenAL_StopMP3();
void OpenAL_PauseMP3();
void OpenAL_ResumeMP3();
void OpenAL_SetMP3Volume(float gain);
bool OpenAL_IsMP3Playing();
void OpenAL_TickMP3();
void OpenAL_ShutdownMP3();
