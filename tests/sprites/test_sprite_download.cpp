// Sprites and backgrounds from web addresses: the index comes back at once,
// the request goes to the download layer, and its completion raises "Image
// Loaded" with the event map, decoding only a whole 200 reply.
#include "SpritesGL.h"

#include "Files/Function/Function_Data_Structures.h"
#include "Files/IO/IO_Async.h"
#include "Files/Support/Support_Data_Structures.h"
#include "support/ImageFiles.h"

#include <cstring>

namespace {

using spritetest::SpritesGL;

// One request taken off the download layer. The entry owns `request` until `Complete` hands it to
// a record and nulls it here, so whatever is still set at the end of a test was not completed.
struct Started {
  std::string url;
  void *request = nullptr;
};
// Grows for the whole of a test and is never shortened when a download completes, so the first
// request stays at 0 and later ones keep their place in the order they were started.
std::vector<Started> g_started;

// The requests the download layer was given, oldest first, taken off its
// list before it runs them: the tests complete them by hand.
std::vector<Started> &StartedDownloads() {
  // The matching records are gathered first and removed in a second pass, since deleting one
  // during the walk would lose its `next` pointer.
  std::vector<HTTP_REQ_CONTEXT *> taken;
  for (HTTP_REQ_CONTEXT *r = Async_RequestList(); r != nullptr; r = r->next)
    if (r->process == Sprite_AddFromURLCallback || r->process == Background_AddFromURLCallback) taken.push_back(r);
  // The list is walked from its newest record, so going backwards over the copy puts the oldest
  // first.
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
    // The address is copied into a string of its own before the record that holds it is deleted.
    g_started.push_back({(*it)->url, (*it)->userData});
    (*it)->userData = nullptr;
    // Unlinking comes before the delete, or the layer's list would keep a pointer to freed memory.
    Async_Unlink(*it);
    delete *it;
  }
  return g_started;
}

class ImageDownload : public SpritesGL {
protected:
  void SetUp() override {
    SpritesGL::SetUp();
    g_started.clear();
  }
  void TearDown() override {
    // Going through `StartedDownloads` also collects requests that a test started but did not look
    // at. Completed entries hold null here, so nothing is freed twice.
    for (Started &s : StartedDownloads()) MemoryManager_Free(s.request);
    g_started.clear();
    SpritesGL::TearDown();
  }

  // The reply as the download layer hands it over: the callback runs, the
  // clean-up frees the request data, and the map is read back.
  struct Reply {
    // The starting values are ones a test does not expect, so a key missing from the map shows up.
    // `status` starts at -2 because -1 is a real answer, given when no bytes arrive.
    int subtype = -1;
    std::string filename;
    double id = -1, httpStatus = -1, status = -2;
  };
  // Plays one reply through the real callback and clean-up. `which` counts requests in the order
  // they were started, and `background` must match the kind of that request because it selects the
  // callback pair.
  Reply Complete(size_t which, int httpStatus, const std::vector<uint8_t> &body, bool background,
                 std::string *log = nullptr) {
    Reply out;
    // This reference points into `g_started`, so `StartedDownloads` must not be called again in
    // here: an added entry could move the vector's storage.
    Started &started = StartedDownloads()[which];
    auto *record = new HTTP_REQ_CONTEXT(
        started.url.c_str(), 0, background ? Background_AddFromURLCallback : Sprite_AddFromURLCallback,
        background ? Background_AddFromURLCleanup : Sprite_AddFromURLCleanup, started.request);
    // The new record must not stay on the layer's list, where the layer could run it as well or
    // `StartedDownloads` could collect it as a new request.
    Async_Unlink(record);
    started.request = nullptr; // the record's clean-up owns it now
    record->httpStatus = httpStatus;
    // An empty body leaves the result fields as the constructor set them, which is how a reply
    // without data is played.
    if (!body.empty()) {
      record->result = static_cast<char *>(MemoryManager_Alloc(body.size(), __FILE__, __LINE__, 0));
      std::memcpy(record->result, body.data(), body.size());
      // Both counts get the full size, so the reply counts as completely received.
      record->resultSize = record->bytesReceived = static_cast<int>(body.size());
    }
    int map = -1;
    // Decoding failures are printed to standard output, so the output is captured around the
    // callback alone and handed back through `log`.
    testing::internal::CaptureStdout();
    out.subtype = record->process(record, record->userData, &map);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (log != nullptr) *log = printed;
    record->cleanup(record);
    // The clean-up has to clear the pointer as well as release the data, so that deleting the
    // record finds nothing left to own.
    EXPECT_EQ(record->userData, nullptr);
    delete record;
    CDS_Map *m = DS_GetMap(map);
    // An ASSERT can only be used in a function returning void, hence the EXPECT with a separate
    // early return.
    EXPECT_NE(m, nullptr);
    if (m == nullptr) return out;
    // The pointer returned leads into the map's own entry, so it may only be used until
    // `DS_MapDestroy`. The temporary key is freed once the lookup is done.
    auto read = [&](const char *key) -> const ScriptValue * {
      ScriptValue k = MakeString(key);
      DS_MapEntry *e = m->Find(&k);
      FreeValue(k);
      return e != nullptr ? &e->value : nullptr;
    };
    if (const ScriptValue *v = read("filename"); v != nullptr && KindOf(*v) == KIND_STRING)
      out.filename = v->str != nullptr ? v->str : "";
    if (const ScriptValue *v = read("id")) out.id = v->real;
    if (const ScriptValue *v = read("http_status")) out.httpStatus = v->real;
    if (const ScriptValue *v = read("status")) out.status = v->real;
    DS_MapDestroy(map);
    return out;
  }

  // Makes a PNG of one solid colour. The fill with 255 also sets alpha, which the loop leaves
  // alone, so each pixel is opaque.
  static std::vector<uint8_t> Png(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 255);
    for (size_t i = 0; i < rgba.size(); i += 4) {
      rgba[i] = r;
      rgba[i + 1] = g;
      rgba[i + 2] = b;
    }
    return qftest::EncodePng(w, h, rgba);
  }
};

TEST_F(ImageDownload, SpriteAddOfAnAddressAnswersAtOnceAndLoadsOnCompletion) {
  const int s = Sprite_Add("http://127.0.0.1:1/s.png", 2, true, false, false, true, 3, 4);
  ASSERT_GE(s, 0);
  ASSERT_EQ(StartedDownloads().size(), 1u);
  EXPECT_EQ(StartedDownloads()[0].url, "http://127.0.0.1:1/s.png");
  const auto *request = static_cast<const SpriteDownload *>(StartedDownloads()[0].request);
  EXPECT_EQ(request->index, s);
  EXPECT_EQ(request->frames, 2);
  EXPECT_EQ(request->xOrigin, 3);
  // The four switches passed were true, false, false, true, which arrive packed as 1 and 8,
  // together 9.
  EXPECT_EQ(request->flags, 1 | 8);
  // Until the reply the sprite keeps its defaults: no frames.
  EXPECT_EQ(Sprite_Data(s)->GetFrameCount(), 0);
  Reply r = Complete(0, 200, Png(8, 3, 255, 0, 0), false);
  EXPECT_EQ(r.subtype, IMAGE_LOADED_EVENT);
  EXPECT_EQ(r.filename, "http://127.0.0.1:1/s.png");
  EXPECT_EQ(r.id, s);
  EXPECT_EQ(r.httpStatus, 200);
  EXPECT_EQ(r.status, 0);
  CSprite *sprite = Sprite_Data(s);
  EXPECT_EQ(sprite->GetFrameCount(), 2);
  // Two frames share the 8 pixel wide strip, so each is 8 / 2 = 4 wide.
  EXPECT_EQ(sprite->GetWidth(), 4);
  EXPECT_EQ(sprite->GetXOrigin(), 3);
  // With the origin at (3, 4), drawing at (13, 14) puts the corner at (10, 10). The frame covers x
  // 10 to 13 and y 10 to 12, so (11, 11) is lit and x 14 is just outside.
  sprite->DrawSimple(1, 13, 14);
  std::vector<uint8_t> f = Grab();
  EXPECT_TRUE(Is(At(f, 11, 11), spritetest::kRed));
  EXPECT_FALSE(Lit(f, 14, 11));
}

TEST_F(ImageDownload, FailedRepliesDecodeNothingButStillRaiseTheEvent) {
  const int s = Sprite_Add("https://127.0.0.1:1/missing.png", 1, false, false, false, true, 0, 0);
  ASSERT_EQ(StartedDownloads().size(), 1u);
  // The body is a valid PNG, so only the 404 can be what keeps it from being decoded. `status` is
  // still 0 because bytes did arrive.
  Reply r = Complete(0, 404, Png(4, 4, 0, 255, 0), false);
  EXPECT_EQ(r.subtype, IMAGE_LOADED_EVENT);
  EXPECT_EQ(r.httpStatus, 404);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Sprite_Data(s)->GetFrameCount(), 0);
  // Nothing arrived at all: status -1.
  Sprite_Add("http://127.0.0.1:1/empty.png", 1, false, false, false, true, 0, 0);
  r = Complete(1, 200, {}, false);
  EXPECT_EQ(r.status, -1);
  // Bytes that no decoder takes are reported with the address.
  const int junk = Sprite_Add("http://127.0.0.1:1/junk", 1, false, false, false, true, 0, 0);
  std::string log;
  r = Complete(2, 200, std::vector<uint8_t>(32, 'x'), false, &log);
  EXPECT_EQ(r.subtype, IMAGE_LOADED_EVENT);
  EXPECT_NE(log.find("Failed to decode data in Sprite_Add http://127.0.0.1:1/junk"), std::string::npos) << log;
  EXPECT_EQ(Sprite_Data(junk)->GetFrameCount(), 0);
  // A slot deleted before the reply is not decoded into.
  const int gone = Sprite_Add("http://127.0.0.1:1/gone.png", 1, false, false, false, true, 0, 0);
  ASSERT_TRUE(Sprite_Delete(gone));
  r = Complete(3, 200, Png(2, 2, 1, 2, 3), false);
  // The event still names the deleted index, taken from the request and not from the sprite.
  EXPECT_EQ(r.id, gone);
  EXPECT_EQ(Sprite_Data(gone), nullptr);
  // A replace by address answers false at once; the frames follow.
  EXPECT_FALSE(Sprite_Replace(s, "http://127.0.0.1:1/again.png", 1, false, false, false, true, 0, 0));
  // Four adds and one replace, so the replace is request 4.
  ASSERT_EQ(StartedDownloads().size(), 5u);
  Complete(4, 200, Png(5, 5, 0, 0, 255), false);
  // The sprite had no frames after its 404, so the width of 5 can only come from this second
  // reply.
  EXPECT_EQ(Sprite_Data(s)->GetWidth(), 5);
}

TEST_F(ImageDownload, BackgroundsDownloadTheSameWay) {
  const int b = Background_Add("http://127.0.0.1:1/b.png", false, false, true);
  ASSERT_GE(b, 0);
  ASSERT_EQ(StartedDownloads().size(), 1u);
  EXPECT_EQ(Background_Data(b)->GetWidth(), 0);
  Reply r = Complete(0, 200, Png(6, 2, 0, 255, 0), true);
  EXPECT_EQ(r.subtype, IMAGE_LOADED_EVENT);
  EXPECT_EQ(r.id, b);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Background_Data(b)->GetWidth(), 6);
  Background_Data(b)->Draw(0, 0);
  // The image is 6 x 2 at (0, 0), so (5, 1) is its last pixel and shows that the full size was
  // drawn.
  EXPECT_TRUE(Is(At(Grab(), 5, 1), spritetest::kGreen));
  EXPECT_FALSE(Background_Replace(b, "https://127.0.0.1:1/c.png", false, false, true));
  std::string log;
  // Sixteen zero bytes carry no image signature, so decoding fails and the background's own
  // message is printed with the address.
  r = Complete(1, 200, std::vector<uint8_t>(16, 0), true, &log);
  EXPECT_NE(log.find("Failed to decode background data in https://127.0.0.1:1/c.png"), std::string::npos) << log;
}

} // namespace
