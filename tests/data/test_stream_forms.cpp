// The stream forms of sprites and of the script table: written here with the
// stream writers, read back, and damaged streams refused without leftovers.
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- helpers

using Bytes = std::vector<uint8_t>;

// Copies from the start up to the current position, so call it straight after the last write,
// before anything moves the position back.
Bytes BytesOf(CMemoryStream &s) { return Bytes(s.GetData(), s.GetData() + s.GetPosition()); }

// A stream holding the first `n` bytes of `bytes`, positioned at 0.
struct Reader {
  CMemoryStream stream;
  // `n` may be smaller than the whole, which is how the tests cut a stream short; it must not
  // exceed `bytes.size()`. The position has to go back to 0 because writing leaves it at the end.
  Reader(const Bytes &bytes, size_t n) {
    stream.WriteBytes(bytes.data(), static_cast<int>(n));
    stream.SetPosition(0);
  }
};

// A w x h frame, opaque where `solid` says so (row-major), else clear.
void WriteFrame(CMemoryStream &s, int w, int h, const std::vector<int> &solid) {
  // The fill colour carries no alpha, yet the filled pixels come out opaque: the 542 test finds
  // 0xFF in the top byte of pixel 0.
  CBitmap32 *b = CBitmap32::CreateFilled(w, h, 0x102030);
  // Clearing means alpha 0 with white colour bits, so only the top byte tells solid from clear.
  // `solid` needs at least w * h entries.
  for (int i = 0; i < w * h; ++i)
    if (!solid[static_cast<size_t>(i)]) b->GetPixels()[i] = 0x00FFFFFFu;
  b->WriteToStream(&s);
  delete b;
}

// Layout of a stored mask: version, width, height, four further words, then one bool per pixel,
// row by row. `bits` must hold w * h entries.
void WriteMask(CMemoryStream &s, int version, int w, int h, const std::vector<int> &bits) {
  s.WriteInt32(version);
  s.WriteInt32(w);
  s.WriteInt32(h);
  for (int k = 0; k < 4; ++k) s.WriteInt32(77); // not read
  for (int i = 0; i < w * h; ++i) s.WriteBool(bits[static_cast<size_t>(i)] != 0);
}

// The real bitmap operations, as the drawing module installs them.
class SpriteStreamTest : public ::testing::Test {
protected:
  // The operations table is global, so the old one is kept for TearDown. Entries not set below
  // stay zero.
  void SetUp() override {
    saved = g_SpriteBitmapOps;
    g_SpriteBitmapOps = {};
    g_SpriteBitmapOps.destroy = [](CBitmap32 *b) { delete b; };
    // A bitmap without valid pixels yields null here, though its width and height are still filled
    // in.
    g_SpriteBitmapOps.pixels = [](CBitmap32 *b, int *w, int *h) -> const uint32_t * {
      *w = b->GetWidth();
      *h = b->GetHeight();
      return b->IsValid() ? b->GetPixels() : nullptr;
    };
    g_SpriteBitmapOps.opaqueBounds = [](CBitmap32 *b, SpriteRect *r) {
      if (!b->IsValid()) return false;
      // The box is four ints in memory the caller owns, so it is copied out in the field order of
      // SpriteRect and then freed.
      int *box = b->GetOpaqueBounds();
      *r = {box[0], box[1], box[2], box[3]};
      MemoryManager_Free(box);
      return true;
    };
  }
  void TearDown() override { g_SpriteBitmapOps = saved; }

  static bool Load(CSprite &sprite, const Bytes &bytes) { return Load(sprite, bytes, bytes.size()); }
  // The reader and its stream are gone when this returns, so whatever a test checks afterwards
  // must already be held by the sprite itself.
  static bool Load(CSprite &sprite, const Bytes &bytes, size_t n) {
    Reader r(bytes, n);
    return sprite.LoadFromStream(&r.stream);
  }
  // The state a refused load has to leave behind. A cleared sprite measures 1 x 1, not 0 x 0, and
  // SeparateMasks is left to the caller to check.
  static void ExpectCleared(const CSprite &s) {
    EXPECT_EQ(s.GetFrameCount(), 0);
    EXPECT_EQ(s.GetBitmapCount(), 0);
    EXPECT_EQ(s.GetMaskCount(), 0);
    EXPECT_FALSE(s.MasksBuilt());
    EXPECT_EQ(s.GetWidth(), 1);
    EXPECT_EQ(s.GetHeight(), 1);
    EXPECT_EQ(s.GetXOrigin(), 0);
  }

  SpriteBitmapOps saved;
};

// Version 542: a 3 x 2 sprite of two frames. Frame 0 is solid only at (0, 0).
Bytes Sprite542(bool precise = true, int frameCount = 2, int frameWidth = 3) {
  // `frameCount` changes only the number written; two frames always follow, so 50 promises more
  // than the stream holds. `frameWidth` changes only frame 0, so 4 makes that frame disagree with
  // the width of 3 in the settings.
  CMemoryStream s;
  s.WriteInt32(542);
  for (int v : {3, 2, 1, 2, 1, 0}) s.WriteInt32(v); // width, height, bbox left, right, bottom, top
  s.WriteBool(true);                                // transparent
  s.WriteBool(true);                                // smooth
  s.WriteBool(false);                               // preload
  s.WriteInt32(2);                                  // bbox mode
  s.WriteBool(precise);
  // The origin, 1 and 1, from which the expected radius of 3 is measured.
  s.WriteInt32(1);
  s.WriteInt32(1);
  s.WriteInt32(frameCount);
  std::vector<int> first(static_cast<size_t>(frameWidth) * 2, 0);
  first[0] = 1;
  WriteFrame(s, frameWidth, 2, first);
  WriteFrame(s, 3, 2, {1, 1, 1, 1, 1, 1});
  return BytesOf(s);
}

// Version 800: 4 x 3 frames, origin 2, 1. Frame 0 is solid at (1, 1),
// frame 1 in columns 2 and 3. Masks carry their own patterns.
Bytes Sprite800(bool separate, int frames = 2, int maskVersion = 800, int maskWidth = 4) {
  // `maskVersion` goes into the last mask only, so with separate masks a bad version turns up
  // after a good mask has already been read. `maskWidth` applies to every mask and is independent
  // of the frame width of 4.
  CMemoryStream s;
  s.WriteInt32(800);
  s.WriteInt32(2);
  s.WriteInt32(1);
  s.WriteInt32(frames);
  for (int f = 0; f < frames; ++f) {
    if (f == 0)
      WriteFrame(s, 4, 3, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0});
    else
      WriteFrame(s, 4, 3, {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1});
  }
  s.WriteBool(separate);
  // No frames means no masks at all; otherwise one per frame when separate, or a single shared
  // one. Three frames with `separate` false give one mask.
  int masks = frames == 0 ? 0 : (separate ? frames : 1);
  for (int m = 0; m < masks; ++m) {
    std::vector<int> bits(static_cast<size_t>(maskWidth) * 3, 0);
    bits[static_cast<size_t>(m)] = 1; // mask m is solid at (m, 0)
    // The last pixel is set in each mask as well. With a width of 4, mask 1 is solid at indices 1
    // and 11, which matches neither frame's alpha.
    bits.back() = 1;
    WriteMask(s, m == masks - 1 ? maskVersion : 800, maskWidth, 3, bits);
  }
  return BytesOf(s);
}

// ---------------------------------------------------------------- sprites

TEST_F(SpriteStreamTest, Version542ReadsSettingsFramesAndBuildsMasks) {
  CSprite s;
  ASSERT_TRUE(Load(s, Sprite542()));
  EXPECT_EQ(s.GetWidth(), 3);
  EXPECT_EQ(s.GetHeight(), 2);
  // Stored left, right, bottom, top.
  EXPECT_EQ(s.GetBBox()->left, 1);
  EXPECT_EQ(s.GetBBox()->right, 2);
  EXPECT_EQ(s.GetBBox()->bottom, 1);
  EXPECT_EQ(s.GetBBox()->top, 0);
  EXPECT_TRUE(s.IsTransparent());
  EXPECT_TRUE(s.IsSmooth());
  EXPECT_FALSE(s.IsPreload());
  EXPECT_EQ(s.GetBBoxMode(), 2);
  EXPECT_TRUE(s.IsPrecise());
  EXPECT_EQ(s.GetXOrigin(), 1);
  EXPECT_EQ(s.GetYOrigin(), 1);
  EXPECT_EQ(s.GetRadius(), 3); // farthest corner (3, 2) from (1, 1): ceil(sqrt 5)
  ASSERT_EQ(s.GetFrameCount(), 2);
  ASSERT_EQ(s.GetBitmapCount(), 2);
  // The top byte is alpha: pixel 0 was written solid and pixel 1 clear.
  EXPECT_EQ(s.GetFrameBitmap(0)->GetPixels()[0] >> 24, 0xFFu);
  EXPECT_EQ(s.GetFrameBitmap(0)->GetPixels()[1] >> 24, 0u);
  // Only frames 0 and 1 exist, so index 2 is out of range and gives null rather than wrapping
  // around.
  EXPECT_EQ(s.GetFrameBitmap(2), nullptr);
  // Masks come from the frames' alpha, one per frame.
  ASSERT_TRUE(s.MasksBuilt());
  ASSERT_EQ(s.GetMaskCount(), 2);
  const SpriteMask *m0 = s.GetMask(0), *m1 = s.GetMask(1);
  // One mask entry per pixel: 3 * 2 = 6.
  EXPECT_EQ(m0->size, 6);
  EXPECT_EQ(std::vector<int>(m0->data, m0->data + 6), (std::vector<int>{1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::vector<int>(m1->data, m1->data + 6), (std::vector<int>{1, 1, 1, 1, 1, 1}));
}

TEST_F(SpriteStreamTest, Version542WithoutPreciseHasNoMasks) {
  CSprite s;
  // The frames are the same as in the test above; only the precise flag differs, and it alone
  // decides whether masks are built from alpha.
  ASSERT_TRUE(Load(s, Sprite542(false)));
  EXPECT_EQ(s.GetFrameCount(), 2);
  EXPECT_FALSE(s.MasksBuilt());
  EXPECT_EQ(s.GetMaskCount(), 0);
}

TEST_F(SpriteStreamTest, Version800ReadsSeparateMasksAndComputesTheBox) {
  CSprite s;
  ASSERT_TRUE(Load(s, Sprite800(true)));
  EXPECT_EQ(s.GetWidth(), 4);
  EXPECT_EQ(s.GetHeight(), 3);
  EXPECT_EQ(s.GetXOrigin(), 2);
  EXPECT_EQ(s.GetYOrigin(), 1);
  ASSERT_EQ(s.GetFrameCount(), 2);
  EXPECT_EQ(s.GetBitmapCount(), 2);
  EXPECT_TRUE(s.SeparateMasks());
  ASSERT_TRUE(s.MasksBuilt());
  ASSERT_EQ(s.GetMaskCount(), 2);
  // The stored masks are used, not masks from the frames' alpha.
  for (int m = 0; m < 2; ++m) {
    const SpriteMask *mask = s.GetMask(m);
    ASSERT_EQ(mask->size, 12);
    // Mask m is solid at index m and at 11. A mask built from frame 0's alpha would be solid at
    // index 5 only, so using the wrong source fails here.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(mask->data[i], (i == m || i == 11) ? 1 : 0) << m << " " << i;
  }
  // The box spans the opaque pixels of both frames.
  EXPECT_EQ(s.GetBBox()->left, 1);
  // Frame 0 contributes (1, 1), frame 1 columns 2 to 3 over rows 0 to 2. Together that is left 1,
  // top 0, right 3, bottom 2, with right and bottom being the last opaque pixel, not one past it.
  EXPECT_EQ(s.GetBBox()->top, 0);
  EXPECT_EQ(s.GetBBox()->right, 3);
  EXPECT_EQ(s.GetBBox()->bottom, 2);
  EXPECT_EQ(s.GetRadius(), 3); // corner (0, 3) or (4, 3) from (2, 1): ceil(sqrt 8)
  // Settings the form does not carry keep their defaults.
  EXPECT_TRUE(s.IsTransparent());
  EXPECT_TRUE(s.IsPreload());
  EXPECT_EQ(s.GetBBoxMode(), 0);
}

TEST_F(SpriteStreamTest, Version800SharedMaskIsReadOnce) {
  CSprite s;
  ASSERT_TRUE(Load(s, Sprite800(false, 3)));
  EXPECT_EQ(s.GetFrameCount(), 3);
  EXPECT_FALSE(s.SeparateMasks());
  ASSERT_EQ(s.GetMaskCount(), 1);
  // The pattern of mask 0, solid at (0, 0) and clear at (1, 0), shows that the stored mask was
  // taken.
  EXPECT_EQ(s.GetMask(0)->data[0], 1);
  EXPECT_EQ(s.GetMask(0)->data[1], 0);
}

TEST_F(SpriteStreamTest, Version800WithoutFramesReadsNoMasks) {
  CSprite s;
  // The stream ends right after the flag. A loader that tried to read a shared mask anyway would
  // run out of data and fail.
  ASSERT_TRUE(Load(s, Sprite800(false, 0)));
  EXPECT_EQ(s.GetFrameCount(), 0);
  EXPECT_FALSE(s.SeparateMasks());
  EXPECT_EQ(s.GetMaskCount(), 0);
  EXPECT_FALSE(s.MasksBuilt());
  EXPECT_EQ(s.GetBBox()->right, 0);
}

TEST_F(SpriteStreamTest, UnknownVersionsFailAndLeaveTheSpriteCleared) {
  for (int version : {0, 541, 543, 600, 799, 801, -1}) {
    CSprite s;
    // A good load comes first, so that there are frames, masks and an origin which the failing
    // load has to clear.
    ASSERT_TRUE(Load(s, Sprite800(true)));
    // Apart from its version this is a complete 800 form without frames, so the version is the
    // only reason to refuse it.
    CMemoryStream w;
    w.WriteInt32(version);
    w.WriteInt32(2);
    w.WriteInt32(1);
    w.WriteInt32(0);
    w.WriteBool(true);
    EXPECT_FALSE(Load(s, BytesOf(w))) << version;
    ExpectCleared(s);
  }
}

TEST_F(SpriteStreamTest, EveryTruncatedStreamFailsCleanly) {
  const Bytes forms[] = {Sprite542(), Sprite800(true), Sprite800(false, 3)};
  for (const Bytes &full : forms) {
    // Runs from the empty stream up to one byte short of the whole, so a cut falls inside every
    // field, frame and mask.
    for (size_t n = 0; n < full.size(); ++n) {
      CSprite s;
      ASSERT_TRUE(Load(s, full)); // something to clear
      EXPECT_FALSE(Load(s, full, n)) << "cut at " << n << " of " << full.size();
      ExpectCleared(s);
    }
  }
}

TEST_F(SpriteStreamTest, DamagedStreamsFailCleanly) {
  // The stream always holds one 1 x 1 frame and one mask, whatever count it declares.
  auto withFrameCount = [](int count) {
    CMemoryStream s;
    s.WriteInt32(800);
    s.WriteInt32(0);
    s.WriteInt32(0);
    s.WriteInt32(count);
    WriteFrame(s, 1, 1, {1});
    s.WriteBool(true);
    WriteMask(s, 800, 1, 1, {1});
    return BytesOf(s);
  };
  auto emptyFrame = [] {
    CMemoryStream s;
    s.WriteInt32(800);
    s.WriteInt32(0);
    s.WriteInt32(0);
    s.WriteInt32(1);
    // Everything after this bitmap is well formed, so the load must fail on the frame itself and
    // not on a short stream.
    s.WriteInt32(540); // a bitmap without pixels
    s.WriteInt32(0);
    s.WriteBool(false);
    WriteMask(s, 800, 1, 1, {1});
    return BytesOf(s);
  };
  auto hugeMask = [] {
    CMemoryStream s;
    s.WriteInt32(800);
    s.WriteInt32(0);
    s.WriteInt32(0);
    s.WriteInt32(1);
    WriteFrame(s, 1, 1, {1});
    s.WriteBool(false);
    // The mask stops after its size. 100000 * 100000 is 10,000,000,000, which does not fit 32
    // bits, so the pixel count must not be worked out in an int.
    s.WriteInt32(800);
    s.WriteInt32(100000);
    s.WriteInt32(100000);
    return BytesOf(s);
  };
  // Some of these break a count, others pair a frame or mask with the wrong size, such as a mask 3
  // wide against frames 4 wide.
  struct Case {
    const char *what;
    Bytes bytes;
  } cases[] = {
      {"negative frame count", withFrameCount(-1)},
      {"more frames than the stream holds", withFrameCount(1000000)},
      {"a frame without pixels", emptyFrame()},
      {"a mask of an unknown version", Sprite800(true, 2, 700)},
      {"a mask narrower than the frames", Sprite800(false, 1, 800, 3)},
      {"a mask wider than the frames", Sprite800(true, 2, 800, 5)},
      {"a mask larger than the stream", hugeMask()},
      {"a 542 frame of another size", Sprite542(true, 2, 4)},
      {"a 542 frame count beyond the stream", Sprite542(true, 50)},
  };
  for (const Case &c : cases) {
    CSprite s;
    EXPECT_FALSE(Load(s, c.bytes)) << c.what;
    // Several cases store a false flag before the damage, so finding it true below shows the
    // default was put back.
    ExpectCleared(s);
    // A flag read before the damage is not kept either.
    EXPECT_TRUE(s.SeparateMasks()) << c.what;
  }
}

// ---------------------------------------------------------------- scripts

// One script entry of the table's stream form.
struct Entry {
  // When false, nothing else of the entry is written, and the other fields may be null.
  bool present;
  const char *name;
  int version;      // the script's own: 400 stored stream, 800 text
  const char *text; // the source (800), or what the stored stream holds (400)
};

void WriteEntry(CMemoryStream &s, const Entry &e) {
  s.WriteBool(e.present);
  if (!e.present) return;
  s.WriteString(e.name);
  s.WriteInt32(e.version);
  // A 400 script nests its text in a stream of its own, which is compressed. Versions other than
  // 400 and 800 write nothing after the version number.
  if (e.version == 400) {
    CMemoryStream stored;
    stored.WriteString(e.text);
    WriteCompressedStream(&s, &stored);
  } else if (e.version == 800) {
    s.WriteString(e.text);
  }
}

Bytes ScriptTable(int version, const std::vector<Entry> &entries) {
  CMemoryStream s;
  s.WriteInt32(version);
  s.WriteInt32(static_cast<int>(entries.size()));
  for (const Entry &e : entries) {
    // An 800 table packs each entry into its own compressed block, while a 400 table writes
    // entries bare. A 400 script inside an 800 table is therefore compressed twice.
    if (version == 800) {
      CMemoryStream block;
      WriteEntry(block, e);
      WriteCompressedStream(&s, &block);
    } else {
      WriteEntry(s, e);
    }
  }
  return BytesOf(s);
}

// One entry of each sort. The tests refer to them by index, so the order matters: 1 is the missing
// entry, 2 the stored stream, 3 the empty text.
const std::vector<Entry> kEntries = {
    {true, "scr_alpha", 800, "return argument0 + 1;"},
    {false, nullptr, 0, nullptr},
    {true, "scr_beta", 400, "scrambled bytes"},
    {true, "scr_gamma", 800, ""},
};

bool LoadScripts(const Bytes &bytes, size_t n) {
  Reader r(bytes, n);
  return Script_LoadFromStream(&r.stream);
}

std::string TextOf(const CScript *s) {
  // The text is a buffer the caller must free, so it is copied first. It has to be non-null even
  // for an empty script.
  char *text = s->GetText();
  std::string t = text;
  MemoryManager_Free(text);
  return t;
}

class ScriptStreamTest : public ::testing::Test {
protected:
  // The script table is global and would otherwise carry over into the next test.
  void TearDown() override { Script_Clear(); }
  // An empty table has given up its arrays too: both pointers are null and the capacity is 0.
  static void ExpectEmpty() {
    EXPECT_EQ(g_ScriptCount, 0);
    EXPECT_EQ(g_ScriptCapacity, 0);
    EXPECT_EQ(g_Scripts, nullptr);
    EXPECT_EQ(g_ScriptNames, nullptr);
  }
};

TEST_F(ScriptStreamTest, BothTableFormsReadEveryEntry) {
  // The 800 round loads over the table left by the 400 round, so a count of 4 also shows that a
  // load replaces the old entries and does not append.
  for (int version : {400, 800}) {
    Bytes bytes = ScriptTable(version, kEntries);
    ASSERT_TRUE(LoadScripts(bytes, bytes.size())) << version;
    ASSERT_EQ(g_ScriptCount, 4);
    EXPECT_EQ(g_ScriptCapacity, 4);
    EXPECT_TRUE(Script_Exists(0));
    EXPECT_FALSE(Script_Exists(1));
    EXPECT_STREQ(Script_GetName(1), "<undefined>");
    EXPECT_STREQ(Script_GetName(0), "scr_alpha");
    EXPECT_STREQ(Script_Data(2)->GetName(), "scr_beta");
    // The missing entry still takes up index 1, which puts scr_gamma at 3 rather than 2.
    EXPECT_EQ(Script_Find("scr_gamma"), 3);
    EXPECT_EQ(TextOf(Script_Data(0)), "return argument0 + 1;");
    EXPECT_EQ(TextOf(Script_Data(3)), "");
    // The stored stream is kept, and its scrambled text is not handed out.
    EXPECT_EQ(TextOf(Script_Data(2)), "");
    // Asked a second time, because the first request must not change what the script holds.
    EXPECT_EQ(TextOf(Script_Data(2)), "");
  }
}

TEST_F(ScriptStreamTest, AnEmptyTableLoads) {
  // The stream is only a version and a count of 0. This load succeeds, unlike the failures below
  // that end in the same empty state.
  Bytes bytes = ScriptTable(800, {});
  ASSERT_TRUE(LoadScripts(bytes, bytes.size()));
  ExpectEmpty();
}

TEST_F(ScriptStreamTest, UnknownVersionsFailWithAnEmptyTable) {
  Bytes good = ScriptTable(800, kEntries);
  for (int version : {0, 399, 401, 600, 799, 801}) {
    ASSERT_TRUE(LoadScripts(good, good.size()));
    Bytes bytes = ScriptTable(400, kEntries);
    // The version is the first word, so overwriting four bytes changes nothing else in an
    // otherwise good 400 table.
    std::memcpy(bytes.data(), &version, 4);
    EXPECT_FALSE(LoadScripts(bytes, bytes.size())) << version;
    ExpectEmpty();
  }
  // A script whose own version is unknown ends the load.
  for (int table : {400, 800}) {
    for (int own : {0, 500, 801}) {
      ASSERT_TRUE(LoadScripts(good, good.size()));
      // The good entry comes first, so the failure at the second must also throw away a script
      // that was already read.
      Bytes bytes = ScriptTable(table, {kEntries[0], {true, "scr_odd", own, "x"}});
      EXPECT_FALSE(LoadScripts(bytes, bytes.size())) << table << " " << own;
      ExpectEmpty();
    }
  }
}

TEST_F(ScriptStreamTest, EveryTruncatedStreamFailsCleanly) {
  for (int version : {400, 800}) {
    Bytes full = ScriptTable(version, kEntries);
    for (size_t n = 0; n < full.size(); ++n) {
      // Reloaded in every round, since the failing load of the round before emptied the table.
      ASSERT_TRUE(LoadScripts(full, full.size()));
      EXPECT_FALSE(LoadScripts(full, n)) << version << " cut at " << n << " of " << full.size();
      ExpectEmpty();
    }
  }
}

TEST_F(ScriptStreamTest, DamagedCountsAndBlocksFail) {
  // Holds a single missing entry, whatever count is declared.
  auto header = [](int version, int count) {
    CMemoryStream s;
    s.WriteInt32(version);
    s.WriteInt32(count);
    s.WriteBool(false);
    return BytesOf(s);
  };
  Bytes badBlock = ScriptTable(800, {kEntries[0]});
  // Bytes 0 to 7 are the table's version and count.
  badBlock[12] ^= 0xFF; // inside the zlib header of the first block
  Bytes badText = ScriptTable(400, {kEntries[2]});
  // Counted from the end, because the compressed text is the last thing in a 400 table with this
  // one entry.
  badText[badText.size() - 3] ^= 0xFF; // inside the stored text's zlib data
  struct Case {
    const char *what;
    Bytes bytes;
  } cases[] = {
      {"negative count", header(400, -1)},
      {"count beyond the stream", header(400, 2000000000)},
      {"a damaged entry block", badBlock},
      {"a damaged stored text", badText},
  };
  for (const Case &c : cases) {
    EXPECT_FALSE(LoadScripts(c.bytes, c.bytes.size())) << c.what;
    ExpectEmpty();
  }
}

} // namespace
