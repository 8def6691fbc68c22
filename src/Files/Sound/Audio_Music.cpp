// The music player of the legacy family: the ".ogg" file of a music name,
// streamed from disk on a source of its own, on the main thread.
#include "Files/Sound/Audio_Ogg.h"

#include "Platform/Console.h"
#include "Files/Base/Timing.h"
#include "Files/IO/IO.h"

#include <AL/al.h>

#include <cctype>
#include <cstring>

// Plays one music file at a time by decoding it piecewise into two OpenAL buffers that take turns
// on a single source. Play works out the path, Open prepares source and decoder, and
// StartStreaming fills both buffers. After that Update has to be called regularly: it decodes a
// little ahead, refills the buffers the source has finished with, and closes the music at its end.
// Stop keeps source and decoder for the next piece, while Shutdown releases them. The staging
// block is shared by all players, so two must not stream at once.
COggMusicPlayer g_OggMusic;

namespace {

// One buffer's worth: at 44100 Hz in 16-bit stereo, 32768 bytes last about 0.19 seconds, so Update
// must come more often than both buffers take to play.
constexpr int kStagingBytes = 32768;
constexpr int kPathBytes = 1024;
uint8_t s_staging[kStagingBytes];

void CheckAl() {
  ALenum e = alGetError();
  if (e != AL_NO_ERROR) DebugConsole.Output("OpenAL error: %d\n", e);
}

} // namespace

bool COggMusicPlayer::MusicPath(const char *name, char *out, int capacity) {
  if (name == nullptr || capacity < 1) return false;
  out[0] = '\0';
  size_t n;
  if (name[0] == '\\' || name[0] == '/') {
    n = std::strlen(name);
    if (n + 1 > static_cast<size_t>(capacity)) return false;
    std::memcpy(out, name, n + 1);
  } else {
    const char *prefix = Platform_GetBundlePrefix();
    size_t p = std::strlen(prefix);
    n = p + std::strlen(name);
    if (n + 1 > static_cast<size_t>(capacity)) return false;
    std::memcpy(out, prefix, p);
    // Lower-cases the name but not the prefix. The unsigned char cast matters because tolower is
    // undefined for negative characters.
    for (size_t i = 0; name[i] != '\0'; ++i)
      out[p + i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    out[n] = '\0';
  }
  // Overwrites the last four characters, so the name should end in a dot and three letters:
  // "Boss.mp3" becomes "boss.ogg" behind the prefix.
  if (n >= 4) std::memcpy(out + n - 4, ".ogg", 4);
  return true;
}

bool COggMusicPlayer::Play(const char *name, bool looping) {
  // Comes first, so the old music ends even when the new file cannot be opened.
  Stop();
  char path[kPathBytes];
  // A name too long for the path buffer is refused rather than cut.
  if (!MusicPath(name, path, sizeof path)) return false;
  return Open(path, looping);
}

bool COggMusicPlayer::Open(const char *path, bool looping) {
  if (!made) {
    alGenBuffers(2, buffers);
    CheckAl();
    alGenSources(1, &source);
    CheckAl();
    // A gain set before the source existed was just stored, so it is applied here.
    alSourcef(source, AL_GAIN, gain);
    made = true;
  }
  file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  if (decoder == nullptr) decoder = OggDecoder_Create();
  // The file passes to the decoder on a result of 0 alone; on any other result it is still ours to
  // close.
  int r = decoder ? OggDecoder_OpenFile(decoder, file) : -1;
  if (r < 0 || r > 0) {
    std::fclose(file);
    file = nullptr;
    DebugConsole.Output("Could not open Ogg stream: Error %d\n", r);
    return false;
  }
  if (!OggDecoder_Info(decoder, &channels, &rate)) channels = 1, rate = 0;
  format = channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
  // Set before the first refills: a looping file shorter than one buffer
  // fills the second by rewinding instead of leaving the source to run dry.
  loop = looping;
  if (!StartStreaming()) {
    loop = false;
    // The decoder owns the file now; clearing it closes both.
    OggDecoder_Close(decoder);
    file = nullptr;
    return false;
  }
  playing = true;
  DebugConsole.Output("playing %s\n", path);
  return true;
}

bool COggMusicPlayer::StartStreaming() {
  ALint st = AL_INITIAL;
  alGetSourcei(source, AL_SOURCE_STATE, &st);
  if (st == AL_PLAYING) return true;
  fill = 0;
  bool first = Refill(buffers[0]);
  bool second = Refill(buffers[1]);
  // A short file that does not loop fills just the first buffer, so n is 1 and only that one is
  // queued.
  int n = (first ? 1 : 0) + (second ? 1 : 0);
  if (n == 0) return false;
  alSourceQueueBuffers(source, n, buffers);
  alSourcePlay(source);
  streaming = true;
  return true;
}

bool COggMusicPlayer::Refill(uint32_t buffer) {
  bool rewound = false;
  int sinceRewind = 0;
  // Carries on from what DecodeAhead left in the block. A looping file of 20000 decoded bytes is
  // read once, rewound, and read for 12768 more to fill 32768.
  while (fill < kStagingBytes) {
    long r = OggDecoder_Read(decoder, reinterpret_cast<char *>(s_staging + fill), kStagingBytes - fill);
    if (r < 0) {
      DebugConsole.Output("ov_read error: %d\n", static_cast<int>(r));
      return false;
    }
    if (r > 0) {
      fill += static_cast<int>(r);
      sinceRewind += static_cast<int>(r);
      continue;
    }
    // A rewind that gives nothing ends the music instead of spinning.
    if (!loop || (rewound && sinceRewind == 0)) break;
    int s = OggDecoder_RawSeek(decoder, 0);
    if (s != 0) {
      DebugConsole.Output("ov_raw_seek error %d\n", s);
      break;
    }
    rewound = true;
    sinceRewind = 0;
  }
  if (fill <= 0) return false;
  // OpenAL copies the samples, so the block can be reused at once.
  alBufferData(buffer, format, s_staging, fill, rate);
  fill = 0;
  CheckAl();
  return true;
}

void COggMusicPlayer::DecodeAhead(int budget) {
  // Rounds to the nearest multiple of 256: 2822 becomes 2816, and a budget under 128 becomes 0.
  // Reaching the end or an error just stops the loop, leaving the rewind or report to Refill.
  int b = (budget + 128) & ~0xff;
  int target = fill + b;
  if (target > kStagingBytes) target = kStagingBytes;
  while (fill < target) {
    long r = OggDecoder_Read(decoder, reinterpret_cast<char *>(s_staging + fill), target - fill);
    if (r < 1) break;
    fill += static_cast<int>(r);
  }
}

void COggMusicPlayer::Close() {
  // Stopping marks all queued buffers as processed, without which they could not be unqueued.
  alSourceStop(source);
  Ogg_UnqueueAll(source);
  OggDecoder_Close(decoder);
  file = nullptr;
  fill = 0;
}

void COggMusicPlayer::Stop() {
  if (!playing) return;
  Close();
  playing = false;
  streaming = false;
  loop = false;
}

void COggMusicPlayer::Pause() {
  if (playing) alSourcePause(source);
}

void COggMusicPlayer::Resume() {
  if (!playing) return;
  ALint st = AL_INITIAL;
  alGetSourcei(source, AL_SOURCE_STATE, &st);
  // Tested for paused because playing a source that already plays would restart it.
  if (st == AL_PAUSED) alSourcePlay(source);
}

void COggMusicPlayer::SetGain(float g) {
  gain = g;
  if (made) alSourcef(source, AL_GAIN, gain);
}

void COggMusicPlayer::Update() {
  int64_t now = Timing_Time() / 1000;
  int64_t elapsed = lastUpdateMs == 0 ? 16 : now - lastUpdateMs;
  // Updated even while nothing plays, so new music is not charged with the silent time before it.
  lastUpdateMs = now;
  if (!playing) return;
  ALint st = AL_INITIAL;
  alGetSourcei(source, AL_SOURCE_STATE, &st);
  if (st == AL_PAUSED) return;
  // Bytes played in the elapsed time: 44100 Hz, 2 channels, 2 bytes and 16 ms give 2822.
  DecodeAhead(static_cast<int>(static_cast<double>(rate) * channels * 2 * static_cast<double>(elapsed) * 0.001));
  ALint processed = 0;
  alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
  for (ALint i = 0; i < processed; ++i) {
    ALuint b;
    alSourceUnqueueBuffers(source, 1, &b);
    CheckAl();
    streaming = Refill(b);
    if (streaming) {
      alSourceQueueBuffers(source, 1, &b);
      CheckAl();
    }
  }
  if (st == AL_STOPPED) {
    // A stopped source with refilled buffers merely ran dry and is started again; otherwise the
    // music is over.
    if (streaming) {
      alSourcePlay(source);
    } else {
      Close();
      playing = false;
    }
  }
}

void COggMusicPlayer::Shutdown() {
  Stop();
  if (made) {
    // The source goes before its buffers, and clearing `made` lets a later Open create both anew.
    alDeleteSources(1, &source);
    alDeleteBuffers(2, buffers);
    made = false;
  }
  OggDecoder_Destroy(decoder);
  decoder = nullptr;
}
