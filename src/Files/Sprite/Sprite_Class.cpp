/*
 * Fills a sprite from an archive record, a saved stream or another sprite, and tests its frames
 * for pixel-exact collisions. Every load starts from a cleared sprite, then sets size, origin and
 * frames before radius, box and masks, which are worked out from them. Frames live either as
 * entries on the archive's texture pages or as bitmaps the sprite holds, and m_entries with
 * m_ownsEntries tells the two apart throughout. The collision tests map room pixels back into
 * sprite pixels and look them up in the masks. While m_masksBuilt is false, a sprite counts as
 * solid wherever it is tested, so that flag decides how the masks are read.
 */
#include "Files/Sprite/Sprite_Class.h"

#include "Files/Graphics/Graphics.h"
#include "Files/Runner/Runner.h"
#include "Files/Support/Support.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Zeroed until the drawing layer installs itself, so the code below tests a member before calling
// it.
SpriteBitmapOps g_SpriteBitmapOps = {};
SpriteSkeletonHooks g_SpriteSkeletonHooks = {};

namespace {

const char *const MODULE = "Files/Sprite/Sprite_Class";
// Bytes before the list of page entry offsets; the last word among them, at 56, is the frame
// count.
constexpr uint32_t RECORD_FIXED = 60;
// The largest int32, so that wrapping leaves a skeleton sprite's frame number as it is, from 0 up
// to one below this value.
constexpr int32_t SKELETON_FRAME_COUNT = 2147483647;
constexpr float PI_F = 3.1415927f;

// Asks for at least one element, so a count of 0 still gives a block that can be freed. The zero
// fill matters: clean-up after a half-finished load relies on unfilled pointers being null.
template <typename T> T *Alloc(size_t n) {
  return static_cast<T *>(MemoryManager_Alloc(sizeof(T) * (n > 0 ? n : 1), MODULE, __LINE__, MEMORY_ZERO_FILL));
}

// Brings any frame number into 0 to count - 1, counting back from the end for negative ones:
// Wrap(-1, 4) has the remainder -1 and gives 3, Wrap(9, 4) gives 1. With no frames it gives 0, so
// callers must check the count before indexing.
int Wrap(int frame, int count) {
  if (count <= 0) return 0;
  int r = frame % count;
  return r < 0 ? r + count : r;
}

} // namespace

// Clear gives the size, box and flags their first values, but it first reads the kind, counts and
// pointers to decide what to free. Those members therefore need their initialisers in the class.
CSprite::CSprite() { Clear(); }

CSprite::~CSprite() { Clear(); }

// Frees what the sprite holds and puts back the defaults, including a size of 1 x 1. It leaves
// m_radius and m_separateMasks alone, which LoadFromStream allows for. The kind is reset last
// because the first step still needs the old one.
void CSprite::Clear() {
  if (m_kind == SPRITE_VECTOR) FreeVectorData();
  if (m_skeleton != nullptr && g_SpriteSkeletonHooks.free) g_SpriteSkeletonHooks.free(this);
  m_skeleton = nullptr;
  DropEntries();
  for (int i = 0; i < m_bitmapCount; ++i) {
    if (m_bitmaps[i] == nullptr) continue;
    if (g_SpriteBitmapOps.destroy)
      g_SpriteBitmapOps.destroy(m_bitmaps[i]);
    else
      delete m_bitmaps[i]; // frames read from a stream are plain bitmaps
  }
  // Must come before the id array is freed, since it reads the texture ids from there.
  FreeTextures();
  if (m_bitmaps != nullptr) MemoryManager_Free(m_bitmaps);
  if (m_textures != nullptr) MemoryManager_Free(m_textures);
  m_bitmaps = nullptr;
  m_textures = nullptr;
  m_bitmapCount = m_textureCount = m_frameCount = 0;
  m_bbox = {0, 0, 0, 0};
  m_width = m_height = 1;
  m_transparent = true;
  m_smooth = false;
  m_preload = true;
  m_bboxMode = 0;
  m_precise = true;
  m_xOrigin = m_yOrigin = 0;
  FreeMasks();
  // Only the pointer is dropped; the sprite does not free its name.
  m_name = nullptr;
  m_index = 0;
  m_kind = SPRITE_BITMAP;
}

int CSprite::WrapFrame(int frame) const { return Wrap(frame, m_frameCount); }

// Wraps the frame, so -1 gives the last one; null when the sprite has no entries or no frames.
TexturePageEntry *CSprite::GetEntry(int frame) const {
  if (m_entries == nullptr || m_frameCount <= 0) return nullptr;
  return m_entries[Wrap(frame, m_frameCount)];
}

// The result has two meanings: an entry's address for frames on archive pages, a texture id for
// frames with textures of their own. A sprite that made its own entries still answers with the id,
// which is why ownership is tested and not just the array. -1 means there is no texture.
intptr_t CSprite::GetTexture(int frame) const {
  if (m_kind == SPRITE_VECTOR || m_frameCount <= 0) return -1;
  int f = Wrap(frame, m_frameCount);
  if (m_entries != nullptr && !m_ownsEntries) return reinterpret_cast<intptr_t>(m_entries[f]);
  return (m_textures != nullptr && f < m_textureCount) ? m_textures[f] : -1;
}

// Unlike GetEntry this does not wrap: a frame out of range has an empty box. Page entries come
// first, then vector frames, then the bitmap's pixels. An entry with xOffset 3 and width 10 gives
// left 3 and right 13.
SpriteRect CSprite::GetFrameBox(int frame) const {
  SpriteRect box = {0, 0, 0, 0};
  if (frame < 0 || frame >= m_frameCount) return box;
  if (m_entries != nullptr) {
    const TexturePageEntry *e = m_entries[frame];
    if (e != nullptr) box = {e->xOffset, e->yOffset, e->xOffset + e->width, e->yOffset + e->height};
    return box;
  }
  if (m_kind == SPRITE_VECTOR) {
    VectorFrameBox(frame, &box);
    return box;
  }
  if (frame < m_bitmapCount && m_bitmaps[frame] != nullptr && g_SpriteBitmapOps.opaqueBounds)
    g_SpriteBitmapOps.opaqueBounds(m_bitmaps[frame], &box);
  return box;
}

// Reads the fixed words, then either the extended data or a list of frame entries followed by
// packed masks. Each part is checked against the archive before it is read. After a failure the
// fields read so far remain until the next Clear.
bool CSprite::LoadFromChunk(const uint8_t *record) {
  Clear();
  uint32_t at = ArchiveOffsetOf(record);
  // The extra word is the mask count, which follows the frame list even when that list is empty.
  if (!Archive_CheckRange("SPRT", at, RECORD_FIXED + 4, "a sprite record")) return false;
  auto word = [&](uint32_t off) { return ArchiveI32(record + off); };
  m_width = word(4);
  m_height = word(8);
  if (m_width < 0 || m_height < 0)
    return Archive_Fail("SPRT", "a sprite at %u has the size %d x %d", at, m_width, m_height);
  // The record stores left, right, bottom, top, which is not the member order of SpriteRect, so
  // the fields are set one by one.
  m_bbox.left = word(12);
  m_bbox.right = word(16);
  m_bbox.bottom = word(20);
  m_bbox.top = word(24);
  m_transparent = word(28) != 0;
  m_smooth = word(32) != 0;
  m_preload = word(36) != 0;
  m_bboxMode = word(40);
  m_precise = word(44) != 0;
  m_xOrigin = word(48);
  m_yOrigin = word(52);
  int32_t n = word(56);
  // A count of -1 is no count but the mark of an extended record: its kind is at 64 and its data
  // starts at 72.
  if (n == -1) {
    m_frameCount = 0;
    if (!Archive_CheckRange("SPRT", at, 72, "an extended sprite record")) return false;
    m_kind = word(64);
    if (m_kind != SPRITE_VECTOR && m_kind != SPRITE_SKELETON)
      return Archive_Fail("SPRT", "an extended sprite record at %u has the unknown kind %d", at, m_kind);
    uint32_t dataAt = at + 72;
    // An upper limit, not the data's real length: everything up to the end of the archive. The
    // comparison keeps the unsigned subtraction from wrapping to a huge number.
    uint32_t available = dataAt <= Archive_Length() ? Archive_Length() - dataAt : 0;
    if (m_kind == SPRITE_VECTOR) {
      m_vectorFromRecord = true;
      if (!LoadVectorData(record + 72, available, m_xOrigin, m_yOrigin))
        return Archive_Fail("SPRT", "the vector data of the sprite at %u is damaged", at);
    } else {
      // Without the hook the data goes unread, but the sprite still counts as a skeleton.
      if (g_SpriteSkeletonHooks.load && !g_SpriteSkeletonHooks.load(this, record + 72, available))
        return Archive_Fail("SPRT", "the skeleton data of the sprite at %u is damaged", at);
      m_frameCount = SKELETON_FRAME_COUNT;
    }
    return true;
  }
  if (n < 0) return Archive_Fail("SPRT", "a sprite at %u has %d frames", at, n);
  // The 64-bit constant keeps a huge frame count from wrapping the sum. With 3 frames this asks
  // for 60 + 12 + 4 = 76 bytes, and the mask count lies at 72.
  if (!Archive_CheckRange("SPRT", at, RECORD_FIXED + 4ull * n + 4, "the frames of a sprite")) return false;
  m_frameCount = n;
  // The array is made here, but it points at the archive's entries. m_ownsEntries is not set,
  // which makes the texture and mask builders leave this sprite alone.
  m_entries = Alloc<TexturePageEntry *>(n);
  for (int i = 0; i < n; ++i)
    if (!Archive_PageEntry("SPRT", ArchiveU32(record + RECORD_FIXED + 4 * i), &m_entries[i])) return false;
  const uint8_t *p = record + RECORD_FIXED + 4 * n;
  int32_t m = ArchiveI32(p);
  if (m < 0) return Archive_Fail("SPRT", "a sprite at %u has %d masks", at, m);
  if (m > 0) {
    // Masks are packed one bit per pixel, and each row is filled up to whole bytes: a width of 10
    // takes (10 + 7) / 8 = 2 bytes, so a mask 5 rows high takes 10.
    uint64_t rowBytes = (static_cast<uint64_t>(m_width) + 7) / 8;
    uint64_t maskBytes = rowBytes * static_cast<uint64_t>(m_height);
    if (!Archive_CheckRange("SPRT", ArchiveOffsetOf(p) + 4, maskBytes * static_cast<uint64_t>(m),
                            "the masks of a sprite"))
      return false;
    // The unpacked size has to fit the int32 in SpriteMask, and a mask without pixels is refused.
    if (maskBytes == 0 || static_cast<uint64_t>(m_width) * static_cast<uint64_t>(m_height) > 0x7FFFFFFFu)
      return Archive_Fail("SPRT", "a sprite at %u of size %d x %d cannot have masks", at, m_width, m_height);
    // With fewer masks than frames the frames share them: the collision tests wrap the frame by
    // the mask count, so with one mask each frame uses mask 0.
    m_separateMasks = (m == n);
    m_maskCount = m;
    m_masks = Alloc<SpriteMask>(m);
    const uint8_t *bits = p + 4;
    for (int k = 0; k < m; ++k) {
      SpriteMask &mask = m_masks[k];
      mask.size = m_width * m_height;
      mask.data = Alloc<uint8_t>(static_cast<size_t>(mask.size));
      // The leftmost pixel is the highest bit of its byte. For x = 10 that is byte 1 of the row,
      // shifted right by 7 - 2 = 5.
      for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
          mask.data[x + y * m_width] = (bits[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
      bits += maskBytes;
    }
    m_masksBuilt = true;
  }
  ComputeRadius();
  return true;
}

bool CSprite::LoadFromStream(CMemoryStream *stream) {
  Clear();
  // Clear does not touch these two, but a failed read may have changed them. They are put back so
  // that a damaged stream leaves the sprite as a plain Clear would.
  const int32_t radius = m_radius;
  const bool separate = m_separateMasks;
  if (stream != nullptr && ReadStreamForm(stream)) return true;
  // Nothing of a damaged stream stays behind.
  Clear();
  m_radius = radius;
  m_separateMasks = separate;
  return false;
}

// Version 542 brings size, box and flags, and its masks are made from the frames' alpha. Version
// 800 brings only the origin, the frames and ready masks: the size comes from the frames, the
// flags stay at Clear's defaults, and the box is computed from opaque pixels. On false the sprite
// may be half filled, and LoadFromStream clears it.
bool CSprite::ReadStreamForm(CMemoryStream *stream) {
  int32_t version = 0;
  if (!StreamReadInt32(stream, &version)) return false;
  if (version == 542) {
    // Same order as in the archive record, box sides included; the last value is the frame count.
    int32_t f[14];
    for (int32_t &v : f)
      if (!StreamReadInt32(stream, &v)) return false;
    m_width = f[0];
    m_height = f[1];
    m_bbox.left = f[2];
    m_bbox.right = f[3];
    m_bbox.bottom = f[4];
    m_bbox.top = f[5];
    m_transparent = f[6] != 0;
    m_smooth = f[7] != 0;
    m_preload = f[8] != 0;
    m_bboxMode = f[9];
    m_precise = f[10] != 0;
    m_xOrigin = f[11];
    m_yOrigin = f[12];
    if (m_width < 0 || m_height < 0 || !ReadStreamFrames(stream, f[13], false)) return false;
    // Needs the frames, the size and both flags in place, so it comes after the reading.
    CreateMasks();
    ComputeRadius(); // the size and origin are new: the old radius no longer holds
    return true;
  }
  if (version != 800) return false;
  int32_t f[3];
  for (int32_t &v : f)
    if (!StreamReadInt32(stream, &v)) return false;
  m_xOrigin = f[0];
  m_yOrigin = f[1];
  if (!ReadStreamFrames(stream, f[2], true)) return false;
  int32_t separate = 0;
  if (!StreamReadInt32(stream, &separate)) return false;
  m_separateMasks = separate != 0;
  if (m_frameCount > 0) {
    // A shared mask is stored once. The slots start zeroed, so FreeMasks can cope if reading stops
    // half way.
    m_maskCount = m_separateMasks ? m_frameCount : 1;
    m_masks = Alloc<SpriteMask>(m_maskCount);
    for (int i = 0; i < m_maskCount; ++i)
      if (!LoadMaskFromStream(stream, i)) return false;
  }
  // Also renews the radius, which this version has not set yet.
  ComputeBoundingBox();
  return true;
}

// Reads `count` frame bitmaps. Every frame must be a real image: of the
// sprite's size, or (sizeFromFrames) giving the sprite its size.
bool CSprite::ReadStreamFrames(CMemoryStream *stream, int count, bool sizeFromFrames) {
  // The smallest bitmap in a stream takes two ints.
  if (count < 0 || count > (stream->GetSize() - stream->GetPosition()) / 8) return false;
  // The array has room for all frames, but m_bitmapCount grows one at a time, so Clear visits only
  // those really read.
  m_bitmaps = Alloc<CBitmap32 *>(count);
  for (int i = 0; i < count; ++i) {
    CBitmap32 *bitmap = CBitmap32::CreateFromStream(stream);
    // Stored before it is tested, so that Clear destroys a bad bitmap too.
    m_bitmaps[m_bitmapCount++] = bitmap;
    if (!bitmap->IsValid()) return false;
    if (sizeFromFrames) {
      m_width = bitmap->GetWidth();
      m_height = bitmap->GetHeight();
    } else if (bitmap->GetWidth() != m_width || bitmap->GetHeight() != m_height) {
      return false;
    }
  }
  // Set only once all frames are in; until then the sprite counts as having none.
  m_frameCount = count;
  return true;
}

// A mask is a version, its width and height, four ints that are read past, then one flag per
// pixel. The slots must be allotted and the sprite's size known before this is called.
bool CSprite::LoadMaskFromStream(CMemoryStream *stream, int i) {
  if (i < 0 || i >= m_maskCount) return false;
  int32_t version = 0, w = 0, h = 0, skipped = 0;
  if (!StreamReadInt32(stream, &version) || version != 800) return false;
  if (!StreamReadInt32(stream, &w) || !StreamReadInt32(stream, &h)) return false;
  for (int k = 0; k < 4; ++k)
    if (!StreamReadInt32(stream, &skipped)) return false;
  // The collision tests index masks by the sprite's size.
  if (w != m_width || h != m_height || w <= 0 || h <= 0) return false;
  // Asks for four bytes per pixel before allocating anything: a 100 x 50 mask needs 20000 bytes
  // left in the stream.
  if (4ll * w * h > stream->GetSize() - stream->GetPosition()) return false;
  SpriteMask &mask = m_masks[i];
  mask.size = w * h;
  mask.data = Alloc<uint8_t>(static_cast<size_t>(mask.size));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) mask.data[x + w * y] = stream->ReadBool() ? 1 : 0;
  // Already set after the first mask. If a later one fails, LoadFromStream clears the sprite, so a
  // partly filled set is not kept.
  m_masksBuilt = true;
  return true;
}

// The distance from the origin to the farthest corner, rounded up. A 32 x 32 sprite with its
// origin at 16, 16 gets the square root of 512, about 22.6, so 23. All four corners are compared
// because the origin may lie anywhere, even outside the image.
void CSprite::ComputeRadius() {
  // Sizes and origins come from the archive: the products are taken wide
  // enough that no value can overflow them, and the result is kept in range.
  auto corner = [](int64_t a, int64_t b) {
    const double da = static_cast<double>(a), db = static_cast<double>(b);
    return static_cast<float>(std::ceil(std::sqrt(da * da + db * db)));
  };
  int64_t a = static_cast<int64_t>(m_width) - m_xOrigin, b = static_cast<int64_t>(m_height) - m_yOrigin;
  float r = std::max(std::max(corner(m_xOrigin, m_yOrigin), corner(a, m_yOrigin)),
                     std::max(corner(m_xOrigin, b), corner(a, b)));
  // As a float the limit is 2 to the power 31. Converting that or more to int32 is undefined, so
  // such values become the largest int32.
  m_radius = r < 2147483647.0f ? static_cast<int32_t>(r) : 2147483647;
}

// Mode 2 keeps the box it was given, mode 1 or an opaque sprite takes the whole image, and other
// modes join the opaque bounds of the bitmaps. The radius comes first because it does not depend
// on the box and is needed even when the box is kept.
void CSprite::ComputeBoundingBox() {
  ComputeRadius();
  if (m_bboxMode == 2) return;
  if (m_bboxMode == 1 || !m_transparent) m_bbox = {0, 0, m_width - 1, m_height - 1};
  if (m_frameCount <= 0) {
    m_bbox = {0, 0, 0, 0};
    return;
  }
  if (m_kind == SPRITE_VECTOR) return; // the vector module sets the box from its frames
  if (m_bboxMode == 1 || !m_transparent) return;
  if (m_bitmapCount == 0) return; // frames only on texture pages keep their box
  // Starts inside out so that the first bounds replace it: at 16 x 16 it is 15, 15, 0, 0, and a
  // frame opaque from column 3 to 9 gives min(15, 3) = 3 and max(0, 9) = 9. If no frame reports
  // bounds, these starting values stay.
  SpriteRect box = {m_width - 1, m_height - 1, 0, 0};
  for (int i = 0; i < m_bitmapCount; ++i) {
    SpriteRect b;
    if (m_bitmaps[i] == nullptr || !g_SpriteBitmapOps.opaqueBounds ||
        !g_SpriteBitmapOps.opaqueBounds(m_bitmaps[i], &b))
      continue;
    box.left = std::min(box.left, b.left);
    box.top = std::min(box.top, b.top);
    box.right = std::max(box.right, b.right);
    box.bottom = std::max(box.bottom, b.bottom);
  }
  m_bbox = box;
}

// Works on a partly filled set too, because slots not yet reached hold null. Resetting the count
// and flag here lets it be called repeatedly.
void CSprite::FreeMasks() {
  if (m_masksBuilt || m_masks != nullptr) {
    for (int i = 0; i < m_maskCount; ++i)
      if (m_masks[i].data != nullptr) MemoryManager_Free(m_masks[i].data);
    if (m_masks != nullptr) MemoryManager_Free(m_masks);
  }
  m_masks = nullptr;
  m_maskCount = 0;
  m_masksBuilt = false;
}

// Builds one mask per frame from the bitmaps' alpha. The old masks go first, so each early return
// below leaves the sprite without masks, and it is then tested as solid.
void CSprite::CreateMasks() {
  FreeMasks();
  if (!m_precise || !m_transparent || m_frameCount <= 0 || m_kind != SPRITE_BITMAP) return;
  // These frames have their pixels on the archive's texture pages, not in m_bitmaps.
  if (m_entries != nullptr && !m_ownsEntries) return;
  if (!g_SpriteBitmapOps.pixels) return;
  m_maskCount = m_frameCount;
  m_masks = Alloc<SpriteMask>(m_maskCount);
  for (int i = 0; i < m_maskCount; ++i) {
    SpriteMask &mask = m_masks[i];
    mask.size = m_width * m_height;
    mask.data = Alloc<uint8_t>(static_cast<size_t>(mask.size));
    int w = 0, h = 0;
    const uint32_t *px = (i < m_bitmapCount && m_bitmaps[i]) ? g_SpriteBitmapOps.pixels(m_bitmaps[i], &w, &h)
                                                             : nullptr;
    // The mask stays all zero, so a frame without pixels is never hit.
    if (px == nullptr) continue;
    // The copy stops at the smaller of the two sizes, and source and mask each use their own row
    // width. Alpha 1 already counts as solid; only alpha 0 is empty.
    for (int y = 0; y < std::min(h, m_height); ++y)
      for (int x = 0; x < std::min(w, m_width); ++x) mask.data[x + y * m_width] = (px[x + y * w] >> 24) != 0;
  }
  m_masksBuilt = true;
}

// Writes one mask, either from a bitmap's pixels (shape 0) or as a figure inside m_bbox, such as
// the full box (1) or an ellipse (2). The target must already hold m_width * m_height bytes, and
// m_bbox must be final.
void CSprite::BuildMask(const SpriteMask *orWith, SpriteMask *target, CBitmap32 *bitmap, int shape, int tolerance) {
  if (shape == 0) {
    int w = 0, h = 0;
    const uint32_t *px = (bitmap && g_SpriteBitmapOps.pixels) ? g_SpriteBitmapOps.pixels(bitmap, &w, &h) : nullptr;
    for (int y = 0; y < m_height; ++y)
      for (int x = 0; x < m_width; ++x) {
        uint32_t colour = (px != nullptr && x < w && y < h) ? px[x + y * w] : 0;
        target->data[x + y * m_width] = static_cast<uint32_t>(tolerance) < (colour & 0xFF000000u);
      }
  } else {
    std::memset(target->data, 0, static_cast<size_t>(target->size));
    int cx = (m_bbox.left + m_bbox.right) / 2, cy = (m_bbox.top + m_bbox.bottom) / 2;
    // The half pixel makes the radius reach the outer edge of the last pixel, and keeps a box one
    // pixel wide from having radius 0.
    float rx = static_cast<float>(cx - m_bbox.left) + 0.5f, ry = static_cast<float>(cy - m_bbox.top) + 0.5f;
    for (int x = m_bbox.left; x <= m_bbox.right; ++x)
      for (int y = m_bbox.top; y <= m_bbox.bottom; ++y) {
        // The box can reach past the image, where the mask has no bytes.
        if (x < 0 || y < 0 || x >= m_width || y >= m_height) continue;
        bool solid = false;
        if (shape == 1) {
          solid = true;
        } else if (shape == 2 && rx > 0 && ry > 0) {
          float dx = (x - cx) / rx, dy = (y - cy) / ry;
          // For a box from 0 to 14 the centre is 7 and the radius 7.5. The pixel 0, 7 gives about
          // 0.87 and is solid; the corner 0, 0 gives about 1.74 and is not.
          solid = dx * dx + dy * dy < 1;
        } else if (shape == 3 && rx > 0 && ry > 0) {
          solid = std::abs(static_cast<int>((x - cx) / rx)) + std::abs(static_cast<int>((y - cy) / ry)) < 1;
        }
        if (solid) target->data[x + y * m_width] = 1;
      }
  }
  // Adds the solid pixels of another mask, which must have the same size as the target.
  if (orWith != nullptr)
    for (int i = 0; i < target->size; ++i)
      if (orWith->data[i]) target->data[i] = 1;
}

void CSprite::CreateMask(bool separate, int bboxMode, const SpriteRect &box, int shape, int tolerance) {
  if (m_kind != SPRITE_BITMAP) return;
  FreeMasks();
  if (m_entries != nullptr && !m_ownsEntries) return;
  if (m_frameCount <= 0) return;
  m_maskCount = m_frameCount;
  m_masks = Alloc<SpriteMask>(m_maskCount);
  // All slots are allotted before any is built, because BuildMask writes into existing memory and
  // may read mask 0 as well.
  for (int i = 0; i < m_maskCount; ++i) {
    m_masks[i].size = m_width * m_height;
    m_masks[i].data = Alloc<uint8_t>(static_cast<size_t>(m_masks[i].size));
  }
  // The box is settled before the masks because the shapes are drawn inside it. A given box is
  // held within the image: at width 32 a right side of 40 becomes 31. Modes other than 0, 1 and 2
  // leave the present box.
  if (bboxMode == 2) {
    m_bbox.left = std::clamp(box.left, 0, m_width - 1);
    m_bbox.right = std::clamp(box.right, 0, m_width - 1);
    m_bbox.top = std::clamp(box.top, 0, m_height - 1);
    m_bbox.bottom = std::clamp(box.bottom, 0, m_height - 1);
  } else if (bboxMode == 0 || bboxMode == 1) {
    m_bbox = {0, 0, m_width - 1, m_height - 1};
  }
  auto bitmap = [&](int i) { return i < m_bitmapCount ? m_bitmaps[i] : nullptr; };
  // Mask 0 must be built first: without separate masks, each later one also takes in its solid
  // pixels.
  for (int i = 0; i < m_maskCount; ++i)
    BuildMask((separate || i == 0) ? nullptr : &m_masks[0], &m_masks[i], bitmap(i), shape, tolerance);
  m_masksBuilt = true;
}

// The order of the tests matters: outside the image is never solid, even without masks, while
// inside it a sprite without masks is solid throughout. The mask number must already be wrapped.
bool CSprite::SolidPixel(int mask, int mx, int my) const {
  if (mx < 0 || my < 0 || mx >= m_width || my >= m_height) return false;
  if (!m_masksBuilt) return true;
  return m_masks[mask].data[mx + my * m_width] != 0;
}

// Undoes position, rotation and scale to find the sprite pixel under a room point. For a sprite at
// x 100 with origin 16 and scale 2, room x 110 gives (110 - 100) / 2 + 16 = 21. The box is not
// looked at, and without masks any point counts as a hit.
bool CSprite::CollisionPoint(int frame, const SpriteRect &, int x, int y, float xs, float ys, float angle, int px,
                             int py) const {
  if (!m_masksBuilt) return true;
  if (m_frameCount <= 0) return false;
  int mask = Wrap(frame, m_maskCount);
  float u, v;
  if (std::fabs(angle) < 0.0001f) {
    u = (px - x) / xs + m_xOrigin;
    v = (py - y) / ys + m_yOrigin;
  } else {
    // Room y grows downwards, so the angle turns anticlockwise on screen. At 90 degrees s is -1
    // and c is 0: a point 10 above the position has dy -10 and lands 10 to the right of the origin
    // in the sprite.
    float t = -angle * PI_F / 180.0f, s = std::sin(t), c = std::cos(t);
    float dx = static_cast<float>(px - x), dy = static_cast<float>(py - y);
    u = (c * dx + s * dy) / xs + m_xOrigin;
    v = (c * dy - s * dx) / ys + m_yOrigin;
  }
  // Rounding down keeps points just left of or above the image outside: -0.5 becomes -1, where a
  // plain cast would give 0 and count as the first pixel.
  return SolidPixel(mask, static_cast<int>(std::floor(u)), static_cast<int>(std::floor(v)));
}

// Shared by the rectangle and ellipse tests. It visits each room pixel common to the sprite's box
// and the given area, maps it back as CollisionPoint does, and stops at the first solid one.
bool CSprite::RegionHit(int frame, const SpriteRect &bbox, int x, int y, float xs, float ys, float angle,
                        const SpriteRect &rect, const SpriteRect *ellipse) const {
  if (!m_masksBuilt) return true;
  if (m_frameCount <= 0) return false;
  int mask = Wrap(frame, m_maskCount);
  // Unscaled, unrotated sprites need only integer sums, which spares the float work per pixel.
  bool plain = xs == 1 && ys == 1 && std::fabs(angle) < 0.0001f;
  float t = -angle * PI_F / 180.0f, s = std::sin(t), c = std::cos(t);
  float ecx = 0, ecy = 0, erx = 0, ery = 0;
  if (ellipse != nullptr) {
    ecx = static_cast<float>((ellipse->left + ellipse->right) / 2);
    erx = static_cast<float>((ellipse->right - ellipse->left) / 2);
    ecy = static_cast<float>((ellipse->top + ellipse->bottom) / 2);
    ery = static_cast<float>((ellipse->bottom - ellipse->top) / 2);
  }
  // Sides are inclusive: a box from 10 to 20 and an area from 18 to 30 share columns 18, 19 and
  // 20. Areas that do not meet give an empty loop and no hit.
  for (int i = std::max(bbox.left, rect.left); i <= std::min(bbox.right, rect.right); ++i)
    for (int j = std::max(bbox.top, rect.top); j <= std::min(bbox.bottom, rect.bottom); ++j) {
      if (ellipse != nullptr) {
        float dx = (i - ecx) / erx, dy = (j - ecy) / ery;
        if (dx * dx + dy * dy > 1) continue;
      }
      int mx, my;
      if (plain) {
        mx = i - x + m_xOrigin;
        my = j - y + m_yOrigin;
      } else {
        float dx = static_cast<float>(i - x), dy = static_cast<float>(j - y);
        mx = static_cast<int>(std::floor((c * dx + s * dy) / xs + m_xOrigin));
        my = static_cast<int>(std::floor((c * dy - s * dx) / ys + m_yOrigin));
      }
      if (SolidPixel(mask, mx, my)) return true;
    }
  return false;
}

bool CSprite::CollisionRectangle(int frame, const SpriteRect &bbox, int x, int y, float xs, float ys, float angle,
                                 const SpriteRect &rect) const {
  return RegionHit(frame, bbox, x, y, xs, ys, angle, rect, nullptr);
}

// The rectangle serves twice, as the area to scan and as the bounds of the ellipse that pixels
// must lie in.
bool CSprite::CollisionEllipse(int frame, const SpriteRect &bbox, int x, int y, float xs, float ys, float angle,
                               const SpriteRect &rect) const {
  return RegionHit(frame, bbox, x, y, xs, ys, angle, rect, &rect);
}

bool CSprite::CollisionLine(int frame, const SpriteRect &bbox, int x, int y, float xs, float ys, float angle, int lx1,
                            int ly1, int lx2, int ly2) const {
  if (!m_masksBuilt) return true;
  if (m_frameCount <= 0) return false;
  if (lx1 == lx2 || ly1 == ly2)
    return CollisionRectangle(frame, bbox, x, y, xs, ys, angle, {lx1, std::min(ly1, ly2), lx2, std::max(ly1, ly2)});
  int mask = Wrap(frame, m_maskCount);
  float t = -angle * PI_F / 180.0f, s = std::sin(t), c = std::cos(t);
  auto solid = [&](float px, float py) {
    int mx = static_cast<int>(std::floor((c * (px - x) + s * (py - y)) / xs + m_xOrigin));
    int my = static_cast<int>(std::floor((c * (py - y) - s * (px - x)) / ys + m_yOrigin));
    return SolidPixel(mask, mx, my);
  };
  // Steps along the longer axis, so neighbouring samples are at most one pixel apart and a thin
  // part of the mask is not jumped over.
  if (std::abs(lx2 - lx1) < std::abs(ly2 - ly1)) {
    // Both ends change places together, which keeps the line but lets the loop count upwards.
    if (ly2 < ly1) {
      std::swap(lx1, lx2);
      std::swap(ly1, ly2);
    }
    // The divisor cannot be 0, as this branch has the larger distance in y. From 0, 0 to 4, 10 the
    // slope is 0.4, so row 5 samples x = 2.
    float slope = static_cast<float>(lx2 - lx1) / static_cast<float>(ly2 - ly1);
    for (int j = std::max(bbox.top, ly1); j <= std::min(bbox.bottom, ly2); ++j)
      if (solid(lx1 + (j - ly1) * slope, static_cast<float>(j))) return true;
  } else {
    if (lx2 < lx1) {
      std::swap(lx1, lx2);
      std::swap(ly1, ly2);
    }
    float slope = static_cast<float>(ly2 - ly1) / static_cast<float>(lx2 - lx1);
    for (int i = std::max(bbox.left, lx1); i <= std::min(bbox.right, lx2); ++i)
      if (solid(static_cast<float>(i), ly1 + (i - lx1) * slope)) return true;
  }
  return false;
}

// Walks the room pixels common to both boxes and maps each into both sprites; one pixel solid in
// both is a hit. If either sprite has no frames there is none.
bool CSprite::CollisionSprite(int frame1, const SpriteRect &bbox1, int x1, int y1, float xs1, float ys1, float angle1,
                              const CSprite *other, int frame2, const SpriteRect &bbox2, int x2, int y2, float xs2,
                              float ys2, float angle2) const {
  if (other == nullptr || m_frameCount <= 0 || other->m_frameCount <= 0) return false;
  int f1 = m_maskCount > 0 ? Wrap(frame1, m_maskCount) : frame1;
  int f2 = other->m_maskCount > 0 ? Wrap(frame2, other->m_maskCount) : frame2;
  // Inverted once here, so the loop multiplies instead of dividing for each pixel.
  float ix1 = 1.0f / xs1, iy1 = 1.0f / ys1, ix2 = 1.0f / xs2, iy2 = 1.0f / ys2;
  bool plain = ix1 == 1 && iy1 == 1 && ix2 == 1 && iy2 == 1 && angle1 == 0 && angle2 == 0;
  // One turned sprite sends both through the rotating formula. That does no harm to the other: its
  // sine is 0 and its cosine 1.
  bool rotated = angle1 != 0 || angle2 != 0;
  float t1 = -angle1 * PI_F / 180.0f, s1 = std::sin(t1), c1 = std::cos(t1);
  float t2 = -angle2 * PI_F / 180.0f, s2 = std::sin(t2), c2 = std::cos(t2);
  auto map = [&](const CSprite *sp, int i, int j, int x, int y, float ix, float iy, float sn, float cs, int *mx,
                 int *my) {
    if (plain) {
      *mx = i - x + sp->m_xOrigin;
      *my = j - y + sp->m_yOrigin;
    } else if (rotated) {
      float dx = static_cast<float>(i - x), dy = static_cast<float>(j - y);
      *mx = static_cast<int>((cs * dx + sn * dy) * ix + sp->m_xOrigin);
      *my = static_cast<int>((cs * dy - sn * dx) * iy + sp->m_yOrigin);
    } else {
      *mx = static_cast<int>((i - x) * ix + sp->m_xOrigin);
      *my = static_cast<int>((j - y) * iy + sp->m_yOrigin);
    }
  };
  // A sprite without masks is solid over its whole image here, so it can still be tested against
  // one that has them.
  auto solid = [](const CSprite *sp, int mask, int mx, int my) {
    if (mx < 0 || my < 0 || mx >= sp->m_width || my >= sp->m_height) return false;
    if (!sp->m_masksBuilt) return true;
    return sp->m_masks[mask].data[mx + my * sp->m_width] != 0;
  };
  for (int i = std::max(bbox1.left, bbox2.left); i <= std::min(bbox1.right, bbox2.right); ++i)
    for (int j = std::max(bbox1.top, bbox2.top); j <= std::min(bbox1.bottom, bbox2.bottom); ++j) {
      int mx, my;
      map(this, i, j, x1, y1, ix1, iy1, s1, c1, &mx, &my);
      if (!solid(this, f1, mx, my)) continue;
      map(other, i, j, x2, y2, ix2, iy2, s2, c2, &mx, &my);
      if (solid(other, f2, mx, my)) return true;
    }
  return false;
}

// Copies bitmap sprites only; for null or another kind this sprite stays unchanged. The source
// must be a different sprite, because Clear runs before its fields are read. Name and index are
// not carried over.
void CSprite::Assign(const CSprite *source) {
  if (source == nullptr || source->m_kind != SPRITE_BITMAP) return;
  Clear();
  m_width = source->m_width;
  m_height = source->m_height;
  m_bbox = source->m_bbox;
  m_transparent = source->m_transparent;
  m_smooth = source->m_smooth;
  m_preload = source->m_preload;
  m_bboxMode = source->m_bboxMode;
  m_precise = source->m_precise;
  m_xOrigin = source->m_xOrigin;
  m_yOrigin = source->m_yOrigin;
  m_frameCount = source->m_frameCount;
  m_radius = source->m_radius;
  // Only the pointer is taken, so the source's array must stay in place while this sprite uses it.
  // The flags record that it is not this sprite's own.
  if (source->m_entries != nullptr && !source->m_ownsEntries) {
    m_entries = source->m_entries;
    m_sharesEntryArray = true;
    m_ownsEntries = false;
  }
  m_bitmapCount = source->m_bitmapCount;
  if (m_bitmapCount > 0) {
    m_bitmaps = Alloc<CBitmap32 *>(m_bitmapCount);
    for (int i = 0; i < m_bitmapCount; ++i)
      m_bitmaps[i] = (source->m_bitmaps[i] && g_SpriteBitmapOps.copy) ? g_SpriteBitmapOps.copy(source->m_bitmaps[i])
                                                                      : nullptr;
  }
  // Textures come before entries because each local entry stores its texture's id.
  InitTextures();
  if (source->m_entries == nullptr || source->m_ownsEntries) CreateLocalEntries();
  CreateMasks();
  // CreateMasks either builds a full set or leaves none, so nothing is overwritten here. The bytes
  // are copied, as each sprite frees its own masks.
  if (!m_masksBuilt && source->m_masksBuilt) {
    // Frames that live only on texture pages keep the source's masks.
    m_maskCount = source->m_maskCount;
    m_separateMasks = source->m_separateMasks;
    m_masks = Alloc<SpriteMask>(m_maskCount);
    for (int i = 0; i < m_maskCount; ++i) {
      m_masks[i].size = source->m_masks[i].size;
      m_masks[i].data = Alloc<uint8_t>(static_cast<size_t>(m_masks[i].size));
      std::memcpy(m_masks[i].data, source->m_masks[i].data, static_cast<size_t>(m_masks[i].size));
    }
    m_masksBuilt = true;
  }
}

// Makes one texture per frame from the bitmaps. The old textures are freed first, while their ids
// and count are still known. Frames on archive pages need none.
void CSprite::InitTextures() {
  FreeTextures();
  if (m_entries != nullptr && !m_ownsEntries) return;
  if (m_bitmapCount == 0) return;
  if (m_textures != nullptr) MemoryManager_Free(m_textures);
  m_textures = Alloc<int32_t>(m_frameCount);
  m_textureCount = m_frameCount;
  for (int i = 0; i < m_frameCount; ++i) {
    CBitmap32 *b = i < m_bitmapCount ? m_bitmaps[i] : nullptr;
    // -1 stands for no texture, and FreeTextures passes over it.
    m_textures[i] = (b && g_SpriteBitmapOps.createTexture) ? g_SpriteBitmapOps.createTexture(b) : -1;
    if (m_preload && m_textures[i] >= 0 && g_SpriteBitmapOps.touchTexture)
      g_SpriteBitmapOps.touchTexture(m_textures[i]);
  }
}

void CSprite::CreateLocalEntries() {
  if (m_entries != nullptr && !m_ownsEntries) return;
  if (m_bitmapCount == 0) return;
  if (m_ownsEntries && m_entries != nullptr) {
    // Uses the count from when the entries were made, since m_bitmapCount may have changed since
    // then.
    for (int i = 0; i < m_ownedEntryCount; ++i) MemoryManager_Free(m_entries[i]);
    MemoryManager_Free(m_entries);
  }
  m_entries = Alloc<TexturePageEntry *>(m_bitmapCount);
  for (int i = 0; i < m_bitmapCount; ++i) {
    TexturePageEntry *e = Alloc<TexturePageEntry>(1);
    // An own entry covers its whole texture, so crop and untrimmed size equal the frame's size.
    // The offsets stay 0 from the zero fill.
    e->width = e->cropWidth = e->untrimmedWidth = static_cast<int16_t>(m_width);
    e->height = e->cropHeight = e->untrimmedHeight = static_cast<int16_t>(m_height);
    e->texture = static_cast<int16_t>((m_textures != nullptr && i < m_textureCount) ? m_textures[i] : -1);
    m_entries[i] = e;
  }
  m_ownsEntries = true;
  m_ownedEntryCount = m_bitmapCount;
}

// Sets each freed id to -1, so a second call frees nothing twice. The array and its count remain
// for Clear or InitTextures to deal with.
void CSprite::FreeTextures() {
  for (int i = 0; i < m_textureCount; ++i)
    if (m_textures[i] >= 0) {
      if (g_SpriteBitmapOps.freeTexture) g_SpriteBitmapOps.freeTexture(m_textures[i]);
      m_textures[i] = -1;
    }
}
