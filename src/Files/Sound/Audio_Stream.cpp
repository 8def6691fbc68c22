// Streams and the engine's side of sync groups.
#include "Files/Sound/Audio_Ogg.h"

#include "Platform/Console.h"
#include "Files/Variable/Variable.h"
#include "Files/IO/IO.h"

// The save area is asked before the bundle, so a saved file hides a bundled one of the same name.
// The result is a stream id, or -1 when neither place has the file.
int Audio_CreateStream(const char *name) {
  char path[LOADSAVE_PATH_CAPACITY];
  if (name != nullptr && SaveFileExists(name)) {
    SaveAreaPath(path, sizeof path, name);
  } else if (name != nullptr && BundleFileExists(name)) {
    BundlePath(path, sizeof path, name);
  } else {
    DebugConsole.Output("audio_create_stream : could not file file '%s'\n", name ? name : "");
    return -1;
  }
  // The first empty slot is reused, so an id can come back after its stream is destroyed. With
  // slots 0 and 2 taken the new stream gets 1; with 0 to 2 all taken the table grows to four and
  // it gets 3.
  int slot = -1;
  for (int i = 0; i < g_AudioStreams.GetLength() && slot < 0; ++i)
    if (g_AudioStreams.Get(i) == nullptr) slot = i;
  if (slot < 0) {
    slot = g_AudioStreams.GetLength();
    g_AudioStreams.SetLength(slot + 1);
  }
  auto *s = new CAudioSound();
  s->fileName = DupString(path);
  // The path is already complete, so Audio_StartVoice finds streamPath set and does not look in
  // the bundle.
  s->streamPath = DupString(path);
  s->streamedFromFile = true;
  s->compressed = true;
  s->alBuffer = 0;
  s->channels = 1;
  // The length is read from the file's header when first asked.
  s->length = -1.0f;
  g_AudioStreams.Set(slot, s);
  int id = AUDIO_STREAM_BASE + slot;
  DebugConsole.Output("create stream %d\n", id);
  return id;
}

// A range test only: an id can pass without a stream in its slot, which is why Audio_DestroyStream
// checks the slot as well.
bool Audio_IsStreamId(int id) { return id >= AUDIO_STREAM_BASE && id < AUDIO_VOICE_BASE; }

int Audio_DestroyStream(int id) {
  if (!Audio_IsStreamId(id)) {
    DebugConsole.Output("audio_destroy_stream : Invalid stream id: %d\n", id);
    return -1;
  }
  int slot = id - AUDIO_STREAM_BASE;
  if (slot >= g_AudioStreams.GetLength() || g_AudioStreams.Get(slot) == nullptr) return -1;
  // Voices are stopped while the slot is still filled, because Audio_StopVoice looks the sound up
  // by id to decide whether the Ogg player has to be told.
  for (int i = 0; i < g_AudioVoices.GetLength(); ++i) {
    CAudioVoice *v = g_AudioVoices.Get(i);
    if (v != nullptr && v->active && v->soundId == id) Audio_StopVoice(v, true);
  }
  CAudioSound *s = g_AudioStreams.Get(slot);
  // The Ogg player was given the raw pointer when the sound was played, so it has to drop it
  // before the delete.
  g_OggAudio.ForgetSound(s);
  delete s;
  g_AudioStreams.Set(slot, nullptr);
  return 1;
}

// With the engine off this answers -1, and the calls below do nothing or return their own "not
// playing" value.
int Audio_CreateSyncGroup(bool looping) {
  if (!Audio_IsEngineOn()) return -1;
  int index = g_OggAudio.CreateSyncGroup(looping);
  Audio_CheckError("Audio_CreateSyncGroup");
  return index;
}

void Audio_DestroySyncGroup(int group) {
  if (Audio_IsEngineOn()) g_OggAudio.DestroySyncGroup(group);
}
void Audio_StartSyncGroup(int group) {
  if (Audio_IsEngineOn()) g_OggAudio.StartSyncGroup(group);
}
void Audio_StopSyncGroup(int group) {
  if (Audio_IsEngineOn()) g_OggAudio.StopSyncGroup(group);
}
void Audio_PauseSyncGroup(int group) {
  if (Audio_IsEngineOn()) g_OggAudio.PauseSyncGroup(group);
}
void Audio_ResumeSyncGroup(int group) {
  if (Audio_IsEngineOn()) g_OggAudio.ResumeSyncGroup(group);
}
int Audio_SyncGroupIsPlaying(int group) {
  if (!Audio_IsEngineOn()) return 0;
  return g_OggAudio.IsSyncGroupPlaying(group) ? 1 : 0;
}
float Audio_SyncGroupGetTrackPos(int group) {
  if (!Audio_IsEngineOn()) return -1.0f;
  return g_OggAudio.GetSyncGroupPosition(group);
}

// Every refusal gives -1: engine off, unknown sound, a sound that is not streamed, a group not
// loaded, or no such sync group.
int Audio_PlayInSyncGroup(int group, int soundId) {
  if (!Audio_IsEngineOn()) return -1;
  CAudioSound *s = Audio_GetSound(soundId);
  if (s == nullptr) {
    DebugConsole.Output("Error: no sound exists for soundid %d\n", soundId);
    return -1;
  }
  if (!s->IsStreamed()) {
    DebugConsole.Output("Error: cannot play uncompressed sounds in a sync group\n");
    return -1;
  }
  if (!Audio_GroupIsLoaded(s->group)) {
    DebugConsole.Output("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId), s->group);
    return -1;
  }
  // Audio_PrepareSound clears streamPath for streamed assets, so the path is worked out at the
  // first play and kept on the sound for later ones.
  if (s->streamPath == nullptr && s->streamedFromFile && s->fileName != nullptr) {
    char path[1024];
    if (BundlePath(path, sizeof path, s->fileName) && BundleFileExists(path)) s->streamPath = DupString(path);
  }
  // A group that is missing or could not start its thread takes nothing.
  if (g_OggAudio.GetSyncGroup(group) == nullptr) return -1;
  // No voice is taken here: -1 stands where Audio_StartVoice passes a source index. Looping is
  // passed as false because it was chosen when the sync group was created.
  return g_OggAudio.PlaySound(-1, s, false, 0.0f, group);
}

// The two outputs are written only when a channel is found; on false the caller's values stay
// untouched.
bool Audio_OggChannelPosition(int s, int group, int *consumed, float *start) {
  SOggChannel *c = g_OggAudio.FindChannel(s, group);
  if (c == nullptr) return false;
  *consumed = c->buffersConsumed.load();
  *start = c->startSeconds.load();
  return true;
}

void Audio_SetGroupName(int group, const char *name) {
  if (CAudioGroup *g = g_AudioGroups.Get(group)) g->SetName(name);
}

void Audio_GroupSoundLoaded(int group) {
  if (CAudioGroup *g = g_AudioGroups.Get(group)) g->SoundLoaded();
}
