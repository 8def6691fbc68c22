// Ogg decoding: the memory read callbacks, whole-sound decoding at load and
// the sound information of streamed and compressed sounds.
#include "OggFixture.h"

#include <AL/al.h>

#include <cstring>

namespace audiotest {
namespace {

// The callbacks over ten bytes, without any device.
TEST(OggMemoryCallbacks, ReadSeekAndTellStayInsideTheBytes) {
  const uint8_t bytes[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  SOggChannel c;
  c.reading.data = bytes;
  c.reading.length = sizeof bytes;
  char out[16] = {0};
  EXPECT_EQ(OggMem_Read(out, 1, 4, &c), 4u);
  EXPECT_EQ(std::string(out, 4), "0123");
  EXPECT_EQ(OggMem_Read(out, 1, 10, &c), 6u); // past the end: what is left
  EXPECT_EQ(std::string(out, 6), "456789");
  EXPECT_EQ(OggMem_Read(out, 1, 4, &c), 0u);
  EXPECT_EQ(OggMem_Tell(&c), 10);

  struct Case {
    int64_t offset;
    int origin;
    int result;
    long position;
  } cases[] = {
      {3, 0, 0, 3},    // from the start
      {2, 1, 0, 5},    // from here
      {0, 2, 0, 10},   // the end
      {4, 2, 0, 6},    // the size minus the offset
      {1, 7, -1, 6},   // no such origin: the place stays
      {20, 0, -1, 10}, // past the end clamps
      {-20, 1, -1, 10},
  };
  for (const Case &k : cases) {
    EXPECT_EQ(OggMem_Seek(&c, k.offset, k.origin), k.result) << k.offset << "/" << k.origin;
    EXPECT_EQ(OggMem_Tell(&c), k.position) << k.offset << "/" << k.origin;
  }
  EXPECT_EQ(OggMem_Close(&c), 0);
  c.reading = OggSource{};
}

ALint BufferInfo(int buffer, ALenum what) {
  ALint v = -1;
  alGetBufferi(static_cast<ALuint>(buffer), what, &v);
  return v;
}

class OggDecodeTest : public OggTest {};

// A sound decoded at load gets one buffer of the whole stream.
TEST_F(OggDecodeTest, DecodedAtLoadGivesOneBufferOfEveryFrame) {
  SoundContainer c = BuildContainer(
      {Sound("mono", 103, 0), Sound("stereo", 103, 1), Sound("empty", 103, 2), Sound("truncated", 103, 3)},
      {OggFile("mono.ogg"), OggFile("stereo.ogg"), OggFile("empty.ogg"), OggFile("truncated.ogg")});
  LoadForEngine(c);
  std::string console = TakeConsole();

  CAudioSound *mono = Audio_GetSound(0);
  ASSERT_GT(mono->alBuffer, 0);
  EXPECT_EQ(BufferInfo(mono->alBuffer, AL_SIZE), 2 * 12000);
  EXPECT_EQ(BufferInfo(mono->alBuffer, AL_CHANNELS), 1);
  EXPECT_EQ(BufferInfo(mono->alBuffer, AL_BITS), 16);
  EXPECT_EQ(BufferInfo(mono->alBuffer, AL_FREQUENCY), 44100);

  CAudioSound *stereo = Audio_GetSound(1);
  ASSERT_GT(stereo->alBuffer, 0);
  EXPECT_EQ(BufferInfo(stereo->alBuffer, AL_SIZE), 4 * 8000);
  EXPECT_EQ(BufferInfo(stereo->alBuffer, AL_CHANNELS), 2);
  EXPECT_NE(console.find("Decoding ogg mono ...\n"), std::string::npos) << console;

  // No samples: nothing to allocate, no buffer.
  EXPECT_EQ(Audio_GetSound(2)->alBuffer, -1);
  EXPECT_NE(console.find("ERROR: failed to allocate buffer of 0 bytes for sound empty\n"), std::string::npos)
      << console;

  // A stream with bytes cut out of its middle stops at the hole and uploads
  // what it has.
  CAudioSound *truncated = Audio_GetSound(3);
  ASSERT_GT(truncated->alBuffer, 0) << console;
  EXPECT_NE(console.find("Ogg unexpected decompressed size: "), std::string::npos) << console;
  EXPECT_NE(console.find("(expected: 882000)"), std::string::npos) << console;
  EXPECT_NE(console.find("ov_read error: -3\n"), std::string::npos) << console;
  ALint size = BufferInfo(truncated->alBuffer, AL_SIZE);
  EXPECT_GT(size, 0);
  EXPECT_LT(size, 2 * 441000);
}

TEST_F(OggDecodeTest, NotOggAtAllIsRefusedWithItsCode) {
  std::vector<uint8_t> junk(200, 0x41);
  LoadForEngine(BuildContainer({Sound("junk", 103, 0)}, {junk}));
  EXPECT_EQ(Audio_GetSound(0)->alBuffer, -1);
  EXPECT_NE(TakeConsole().find("opening ogg stream for junk\n"), std::string::npos);
}

// The length of compressed and streamed sounds comes from the stream itself.
TEST_F(OggDecodeTest, SoundInformationOfCompressedAndStreamedSounds) {
  WriteBundle("music/song.ogg", OggFile("stereo.ogg"));
  LoadForEngine(BuildContainer({Sound("kept", 102, 0), Sound("file", 100, 1, 0, "music/song.ogg"),
                                Sound("missing", 100, 1, 0, "music/none.ogg")},
                               {OggFile("mono.ogg"), {1, 2, 3, 4}}));
  EXPECT_NEAR(Real("audio_sound_length", {MakeReal(0)}), 12000.0 / 44100.0, 1e-5);
  CAudioSound *kept = Audio_GetSound(0);
  EXPECT_EQ(kept->sampleRate, 44100);
  EXPECT_EQ(kept->channels, 1);
  EXPECT_EQ(kept->totalFrames, 12000);

  EXPECT_NEAR(Real("audio_sound_length", {MakeReal(1)}), 8000.0 / 44100.0, 1e-5);
  CAudioSound *file = Audio_GetSound(1);
  ASSERT_NE(file->streamPath, nullptr);
  EXPECT_STREQ(file->streamPath, "assets/music/song.ogg");
  EXPECT_EQ(file->channels, 2);

  TakeConsole();
  EXPECT_LT(Real("audio_sound_length", {MakeReal(2)}), 0.0);
  EXPECT_NE(TakeConsole().find("can't find file for missing at assets/music/none.ogg\n"), std::string::npos);
}

TEST_F(OggDecodeTest, AnEmptyStreamHasLengthZero) {
  LoadForEngine(BuildContainer({Sound("empty", 102, 0)}, {OggFile("empty.ogg")}));
  EXPECT_EQ(Real("audio_sound_length", {MakeReal(0)}), 0.0);
}

} // namespace
} // namespace audiotest
