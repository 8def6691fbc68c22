// Run-time images from addresses: sprite_add and background_add hand the
// download to the client, and its end raises "Image Loaded" (other event 60)
// with the resource's index, whatever became of the decoding.
#include "HttpTest.h"

#include "Files/Background/Background_Main.h"
#include "Files/Sprite/Sprite_Main.h"

namespace {

using httptest::Event;
using httptest::HttpTest;

// The decode hooks write this and the tests read it back. The -1 defaults set "never called" apart
// from a real length or frame count, and answer is what the hooks return, so a test plays
// undecodable data by setting it to false.
struct Decoded {
  int calls = 0;
  int length = -1;
  int frames = -1;
  bool answer = true;
};
// The hook lambdas capture nothing, so what they see goes into this global; SetUp resets it to
// keep one test's counts out of the next.
Decoded g_decoded;

class Downloads : public HttpTest {
protected:
  void SetUp() override {
    HttpTest::SetUp();
    g_decoded = Decoded();
    // Saved before the replacement below, so that TearDown can put back whatever was installed.
    m_spriteDecode = g_SpriteDecodeDownloadHook;
    m_backgroundDecode = g_BackgroundDecodeDownloadHook;
    g_SpriteDecodeDownloadHook = [](CSprite *, const char *, const uint8_t *, int length, const SpriteDownload *d) {
      ++g_decoded.calls;
      g_decoded.length = length;
      g_decoded.frames = d->frames;
      return g_decoded.answer;
    };
    // The background record is ignored here, so frames stays at -1 after a background decode.
    g_BackgroundDecodeDownloadHook = [](CBackground *, const char *, const uint8_t *, int length,
                                        const BackgroundDownload *) {
      ++g_decoded.calls;
      g_decoded.length = length;
      return g_decoded.answer;
    };
  }
  void TearDown() override {
    g_SpriteDecodeDownloadHook = m_spriteDecode;
    g_BackgroundDecodeDownloadHook = m_backgroundDecode;
    Sprite_FreeAll();
    Background_FreeAll();
    HttpTest::TearDown();
  }
  decltype(g_SpriteDecodeDownloadHook) m_spriteDecode = nullptr;
  decltype(g_BackgroundDecodeDownloadHook) m_backgroundDecode = nullptr;
};

TEST_F(Downloads, ASpriteFromAnAddressIsDecodedWhenItsAnswerArrives) {
  int index = Sprite_Add(Url("/bytes/700").c_str(), 3, false, false, false, false, 0, 0);
  ASSERT_GE(index, 0);
  EXPECT_EQ(g_decoded.calls, 0); // the index comes at once, the image later
  ASSERT_TRUE(StepUntilEvents(1));
  const Event &e = m_events[0];
  EXPECT_EQ(e.subtype, 60);
  EXPECT_EQ(e.Text("filename"), Url("/bytes/700"));
  EXPECT_EQ(e.Real("id"), index);
  EXPECT_EQ(e.Real("http_status"), 200);
  EXPECT_EQ(e.Real("status"), 0);
  EXPECT_EQ(g_decoded.calls, 1);
  EXPECT_EQ(g_decoded.length, 700);
  EXPECT_EQ(g_decoded.frames, 3);
}

TEST_F(Downloads, AFailedAnswerStillRaisesTheEventWithoutDecoding) {
  int index = Sprite_Add(Url("/status/404").c_str(), 1, false, false, false, false, 0, 0);
  // Deleted before any step runs, so its answer arrives for a sprite that no longer exists; its
  // event is still expected, with status 0.
  int gone = Sprite_Add(Url("/bytes/10").c_str(), 1, false, false, false, false, 0, 0);
  ASSERT_TRUE(Sprite_Delete(gone));
  ASSERT_TRUE(StepUntilEvents(2));
  // Looked up by id because the two downloads may finish in either order.
  EXPECT_EQ(EventWithId(index)->Real("http_status"), 404);
  EXPECT_EQ(EventWithId(index)->Real("status"), -1);
  EXPECT_EQ(EventWithId(gone)->Real("status"), 0);
  EXPECT_EQ(g_decoded.calls, 0); // neither the empty 404 nor the deleted sprite
}

TEST_F(Downloads, UndecodableBytesAreReportedByAddress) {
  g_decoded.answer = false;
  int index = Sprite_Add(Url("/fixed").c_str(), 1, false, false, false, false, 0, 0);
  ASSERT_GE(index, 0);
  // Discards earlier console text, so the search at the end sees just what the step printed.
  TakeConsole();
  ASSERT_TRUE(StepUntilEvents(1));
  EXPECT_EQ(m_events[0].subtype, 60);
  EXPECT_EQ(m_events[0].Real("id"), index);
  EXPECT_EQ(g_decoded.calls, 1);
  EXPECT_NE(TakeConsole().find("Failed to decode data in Sprite_Add " + Url("/fixed") + "\n"), std::string::npos);
}

} // namespace
