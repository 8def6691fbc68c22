/*
 * Stands in for effects, 3D sound and CD playback with functions that do no work. Calls without a
 * result have empty bodies, and the others return a constant or one of their arguments, so callers
 * such as CSound::Prepare can use them without checking for a back end.
 */
#include "Files/Sound/Sound_Backends.h"

// Hands back the id and ignores the pan value, so the pan set by CSound::Prepare changes nothing
// audible here.
int SoundBackend_Pan(int id, double) { return id; }
int SoundBackend_EffectSet(int, int flags) { return flags; }
void SoundBackend_EffectChorus(int, double, double, double, double, double, double, double) {}
void SoundBackend_EffectCompressor(int, double, double, double, double, double, double) {}
void SoundBackend_EffectEcho(int, double, double, double, double, double) {}
void SoundBackend_EffectFlanger(int, double, double, double, double, double, double, double) {}
void SoundBackend_EffectGargle(int, double, double) {}
void SoundBackend_EffectEqualizer(int, double, double, double) {}
void SoundBackend_EffectReverb(int, double, double, double, double) {}
void SoundBackend_3DPosition(int, double, double, double) {}
void SoundBackend_3DVelocity(int, double, double, double) {}
void SoundBackend_3DDistance(int, double, double) {}
void SoundBackend_3DCone(int, double, double, double, double, double, double) {}
void SoundBackend_BackgroundTempo(double) {}
void SoundBackend_SearchDirectory(const char *) {}

void CD_Init() {}
void CD_Stop() {}
void CD_Pause() {}
void CD_Resume() {}
void CD_OpenDoor() {}
void CD_CloseDoor() {}
// Reports a disc as present, while the track, length and position queries all answer 0.
int CD_Present() { return 1; }
int CD_Number() { return 0; }
int CD_Playing() { return 0; }
int CD_Paused() { return 0; }
int CD_Track() { return 0; }
int CD_Length() { return 0; }
int CD_Position() { return 0; }
int CD_TrackPosition() { return 0; }
int CD_TrackLength(int) { return 0; }
void CD_Play(int, int) {}
void CD_SetPosition(int) {}
void CD_SetTrackPosition(int) {}
