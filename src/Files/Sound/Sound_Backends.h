// Back ends of the legacy built-ins that this platform does not implement:
// effects, 3-D sound, pan, tempo, search folder and CD audio. They accept
// their arguments and do nothing.
#pragma once

int SoundBackend_Pan(int id, double pan);
int SoundBackend_EffectSet(int id, int flags);
void SoundBackend_EffectChorus(int id, double, double, double, double, double, double, double);
void SoundBackend_EffectCompressor(int id, double, double, double, double, double, double);
void SoundBackend_EffectEcho(int id, double, double, double, double, double);
void SoundBackend_EffectFlanger(int id, double, double, double, double, double, double, double);
void SoundBackend_EffectGargle(int id, double, double);
void SoundBackend_EffectEqualizer(int id, double, double, double);
void SoundBackend_EffectReverb(int id, double, double, double, double);
void SoundBackend_3DPosition(int id, double x, double y, double z);
void SoundBackend_3DVelocity(int id, double x, double y, double z);
void SoundBackend_3DDistance(int id, double, double);
void SoundBackend_3DCone(int id, double, double, double, double, double, double);
void SoundBackend_BackgroundTempo(double tempo);
void SoundBackend_SearchDirectory(const char *directory);

void CD_Init();
void CD_Stop();
void CD_Pause();
void CD_Resume();
void CD_OpenDoor();
void CD_CloseDoor();
int CD_Present();
int CD_Number();
int CD_Playing();
int CD_Paused();
int CD_Track();
int CD_Length();
int CD_Position();
int CD_TrackPosition();
int CD_TrackLength(int track);
void CD_Play(int first, int last);
void CD_SetPosition(int position);
void CD_SetTrackPosition(int position);
