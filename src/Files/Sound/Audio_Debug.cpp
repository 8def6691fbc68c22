// The audio table of the debug overlay: one row per playing pool source.
#include "Files/Sound/Audio_Main.h"

#include "Files/Graphics/Graphics.h"

#include <AL/al.h>

#include <cstdio>

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kOutline = 0x0FF00000u;

// Formats a single integer into a fixed 32-byte text, which snprintf cuts short rather than
// overruns, so the format must take exactly one int.
float Print(const AudioOverlayPen &pen, float x, float y, uint32_t colour, const char *format, int value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return pen.printOutlined(x, y, kOutline, colour, text);
}

// The lambdas capture nothing and only convert the debug font's results to float. Text goes
// through "%s" so that a percent sign in it is printed and not read as a format.
const AudioOverlayPen kDebugFontPen = {
    [](const char *text, int maxLength) { return static_cast<float>(DebugFont_TextWidth(text, maxLength)); },
    [] { return static_cast<float>(DebugFont_LineHeight()); },
    [](float x, float y, float w, float h, uint32_t colour) { DebugOverlay_FillRect(x, y, w, h, colour); },
    [](float x, float y, uint32_t outline, uint32_t colour, const char *text) {
      return static_cast<float>(DebugOverlay_PrintOutlined(x, y, outline, colour, "%s", text));
    },
};

} // namespace

const AudioOverlayPen &Audio_DebugFontPen() { return kDebugFontPen; }

// Draws nothing unless all four functions of the pen are set, since each is called without a
// further check.
void Audio_DrawDebugOverlay(const AudioOverlayPen &pen) {
  if (Sound_IsSilent() || !pen.textWidth || !pen.lineHeight || !pen.fillRect || !pen.printOutlined) return;
  // Columns are as wide as a run of Ms, so they line up from row to row whatever digits they hold.
  float w3 = pen.textWidth("MMM", 3), w5 = pen.textWidth("MMMMM", 5), w8 = pen.textWidth("MMMMMMMM", 8);
  float line = pen.lineHeight();
  float y = 100.0f;
  for (int i = 0; i < Audio_SourceCount(); ++i) {
    ALuint source = Audio_SourceName(i);
    ALint state = AL_INITIAL, buffer = 0, processed = 0, queued = 0, offset = 0;
    ALfloat gain = 0.0f;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    // Skipping before y moves on keeps the rows packed, with no gap for an idle source.
    if (state != AL_PLAYING) continue;
    alGetSourcei(source, AL_BUFFER, &buffer);
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcef(source, AL_GAIN, &gain);
    alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    float x = 10.0f;
    Print(pen, x, y, kWhite, "%d", static_cast<int>(source));
    x += w8;
    Print(pen, x, y, kWhite, "%d", buffer);
    x += w8;
    Print(pen, x, y, kWhite, "%d", processed);
    x += w3;
    Print(pen, x, y, kWhite, "%d", queued);
    x += w3;
    // Gain is shown as a whole number with 65536 for full gain, so 0.5 prints 32768.
    Print(pen, x, y, kWhite, "%d", static_cast<int>(gain * 65536.0f));
    x += w5;
    Print(pen, x, y, kWhite, "%08x", offset);
    x += w8;
    // One box per queued buffer, 100 wide and 105 apart, numbered from the front of the queue.
    for (int j = 0; j < queued; ++j) {
      pen.fillRect(x, y, 100.0f, line, kWhite);
      Print(pen, x + 40.0f, y, kRed, "%d", j);
      if (j == 0 && buffer > 0) {
        ALint bits = 0, channels = 0, size = 0;
        alGetBufferi(static_cast<ALuint>(buffer), AL_BITS, &bits);
        alGetBufferi(static_cast<ALuint>(buffer), AL_CHANNELS, &channels);
        alGetBufferi(static_cast<ALuint>(buffer), AL_SIZE, &size);
        // The offset counts sample frames, so it is turned into bytes to compare with the size. In
        // 16-bit stereo, 11025 frames are 44100 bytes, which puts the mark 25 units into the box
        // of a 176400-byte buffer.
        if (size > 0) pen.fillRect(x + 100.0f * offset * (bits / 8) * channels / size, y, 1.0f, line, kRed);
      }
      x += 105.0f;
    }
    y += line;
  }
}
