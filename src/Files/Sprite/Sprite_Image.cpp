// Frames of sprites made or changed while the game runs: strips decoded from
// image files and downloads, platform bitmaps from the screen or a surface,
// frames appended, merged and given alpha, and frames read back from the
// archive's texture pages. Every builder ends with textures, page entries,
// bounding box and masks made again.
#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/IO/IO.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Platform/MemoryManager.h"
#include "Platform/TBitmap.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <strings.h>

namespace {

const char *const MODULE = "Files/Sprite/Sprite_Image";
// The largest int32_t, given to a skeleton as its frame count. No loop may run over it, so
// AddFrameFromBitmap and LoadBitmapsFromTexturePages check the kind before they use the count.
constexpr int32_t SKELETON_FRAME_COUNT = 2147483647;

// Asks for at least one slot, even when n is zero. The memory is zero filled, so a slot that is
// never set reads as null. The array belongs to the memory manager and is released with
// MemoryManager_Free, not with delete.
CBitmap32 **NewBitmapArray(int n) {
  return static_cast<CBitmap32 **>(MemoryManager_Alloc(sizeof(CBitmap32 *) * static_cast<size_t>(n > 0 ? n : 1),
                                                       MODULE, __LINE__, MEMORY_ZERO_FILL));
}

// The installed destroy operation takes precedence over a plain delete. Null is accepted, since
// frame lists can hold empty slots.
void DestroyBitmap(CBitmap32 *bitmap) {
  if (bitmap == nullptr) return;
  if (g_SpriteBitmapOps.destroy)
    g_SpriteBitmapOps.destroy(bitmap);
  else
    delete bitmap;
}

bool EndsWithJson(const char *path) {
  const size_t n = std::strlen(path);
  // The length test keeps the pointer from starting before the text. The comparison ignores case,
  // so "HERO.JSON" matches too.
  return n > 4 && strcasecmp(path + n - 5, ".json") == 0;
}

// The bitmap of one frame, its page rectangle read back and placed at its
// offsets in a cleared frame of the untrimmed size; null when the page
// cannot give its pixels.
CBitmap32 *FrameFromPage(const TexturePageEntry *e) {
  if (e == nullptr || e->untrimmedWidth <= 0 || e->untrimmedHeight <= 0) return nullptr;
  GLTexture *page = Texture_GetGLTexture(e->texture);
  // The buffer returned here belongs to this function and is freed after the rows are copied. A
  // missing page gives null as well, so one test covers both failures.
  uint32_t *rect = page != nullptr ? Graphics::GetTexturePixels(page, e->x, e->y, e->width, e->height) : nullptr;
  if (rect == nullptr) return nullptr;
  TBitmap frame;
  frame.SetPixelFormat(BITMAP_FORMAT_32);
  frame.SetWidth(e->untrimmedWidth);
  frame.SetHeight(e->untrimmedHeight);
  int stride = 0;
  uint8_t *rows = frame.LockRows(0, nullptr, &stride);
  // The page holds only the trimmed region, so the rest of the frame has to be cleared to zero
  // first.
  std::memset(rows, 0, static_cast<size_t>(stride) * e->untrimmedHeight);
  // The rows are copied below as raw bytes, so the red and blue channels have to change places
  // before that.
  Image_SwapRedBlue(reinterpret_cast<uint8_t *>(rect), static_cast<size_t>(e->width) * e->height);
  // Rows of a trimmed region are clipped to the frame they belong to.
  const int w = std::min<int>(e->width, e->untrimmedWidth - e->xOffset);
  for (int y = 0; y < e->height && w > 0; ++y) {
    const int row = e->yOffset + y;
    // Rows above or below the frame are skipped, and a negative x offset skips them all, so the
    // copy cannot write outside the locked rows.
    if (row < 0 || row >= e->untrimmedHeight || e->xOffset < 0) continue;
    // The source still steps by the full region width, although only w pixels are taken from each
    // row.
    std::memcpy(rows + static_cast<size_t>(row) * stride + static_cast<size_t>(e->xOffset) * 4,
                rect + static_cast<size_t>(y) * e->width, static_cast<size_t>(w) * 4);
  }
  frame.UnlockRows(0);
  MemoryManager_Free(rect);
  CBitmap32 *bitmap = CBitmap32::CreateFromBitmap32(&frame, false, false);
  // An invalid bitmap is turned into null, so the caller has a single sign of failure to test.
  if (!bitmap->IsValid()) {
    delete bitmap;
    return nullptr;
  }
  return bitmap;
}

} // namespace

// Rebuilds what is derived from the frames. The frame list, counts and size must be set
// beforehand, and old page entries dropped when an existing sprite has changed.
void CSprite::FinishFrames() {
  InitTextures();
  CreateLocalEntries();
  ComputeBoundingBox();
  CreateMasks();
}

// Ownership has two levels: m_ownsEntries covers the entries themselves, m_sharesEntryArray the
// array that points to them. The entries are freed first, since their pointers are in the array.
// Everything is reset afterwards, so a second call does nothing.
void CSprite::DropEntries() {
  if (m_ownsEntries && m_entries != nullptr) {
    for (int i = 0; i < m_ownedEntryCount; ++i) MemoryManager_Free(m_entries[i]);
  }
  if (m_entries != nullptr && !m_sharesEntryArray) MemoryManager_Free(m_entries);
  m_entries = nullptr;
  m_ownsEntries = false;
  m_sharesEntryArray = false;
  m_ownedEntryCount = 0;
}

// Replaces the present entries, owned or borrowed, with local ones made after the textures.
// Borrowed entries are only let go, not freed.
void CSprite::TakeOwnTextures() {
  DropEntries();
  InitTextures();
  CreateLocalEntries();
}

bool CSprite::LoadFromFile(const char *path, int frames, bool precise, bool transparent, bool smooth, bool, int xo,
                           int yo, bool keepAlpha) {
  if (path == nullptr) return false;
  // A skeleton is complete once the hook accepts it, so the bitmap steps are skipped. If there is
  // no hook or it refuses, the file is still tried as an image.
  if (EndsWithJson(path)) {
    if (g_SpriteSkeletonHooks.loadFile != nullptr && g_SpriteSkeletonHooks.loadFile(this, path)) {
      m_frameCount = SKELETON_FRAME_COUNT;
      m_kind = SPRITE_SKELETON;
      return true;
    }
  }
  int length = 0;
  uint8_t *data = nullptr;
  // The save area comes first, so a file there is used in place of a bundled one with the same
  // path.
  if (SaveFileExists(path))
    data = LoadSaveAreaFile(path, &length);
  else if (BundleFileExists(path))
    data = LoadBundleFile(path, &length);
  if (data == nullptr) return false;
  bool ok = false;
  if (Image_HasSignature(data, static_cast<size_t>(length), IMAGE_JPEG))
    ok = LoadFromJPEG(data, length, frames, precise, transparent, smooth, xo, yo, keepAlpha);
  if (!ok && Image_HasSignature(data, static_cast<size_t>(length), IMAGE_GIF))
    ok = LoadFromGIF(data, length, frames, precise, transparent, smooth, xo, yo, keepAlpha);
  // PNG is the last resort and is tried without a signature check, also after a JPEG or GIF that
  // failed to load.
  if (!ok) ok = LoadFromPNG(data, length, frames, precise, transparent, smooth, xo, yo, keepAlpha);
  MemoryManager_Free(data);
  return ok;
}

namespace {

// The decoded pixels stay allocated until LoadFromPixels has returned and its loader is gone. A
// failed decode returns before the sprite is touched. A negative size is passed to the decoder as
// zero.
bool LoadDecoded(CSprite *sprite, ImageKind kind, const uint8_t *data, int size, int frames, bool precise,
                 bool transparent, bool smooth, int xo, int yo, bool keepAlpha) {
  int w = 0, h = 0;
  uint8_t *pixels = Image_DecodeToRGBA(kind, data, size > 0 ? static_cast<size_t>(size) : 0, &w, &h);
  if (pixels == nullptr) return false;
  bool ok = sprite->LoadFromPixels(reinterpret_cast<const uint32_t *>(pixels), w, h, frames, precise, transparent,
                                   smooth, xo, yo, keepAlpha);
  MemoryManager_Free(pixels);
  return ok;
}

} // namespace

bool CSprite::LoadFromJPEG(const uint8_t *data, int size, int frames, bool precise, bool transparent, bool smooth,
                           int xo, int yo, bool keepAlpha) {
  return LoadDecoded(this, IMAGE_JPEG, data, size, frames, precise, transparent, smooth, xo, yo, keepAlpha);
}

bool CSprite::LoadFromGIF(const uint8_t *data, int size, int frames, bool precise, bool transparent, bool smooth,
                          int xo, int yo, bool keepAlpha) {
  return LoadDecoded(this, IMAGE_GIF, data, size, frames, precise, transparent, smooth, xo, yo, keepAlpha);
}

bool CSprite::LoadFromPNG(const uint8_t *data, int size, int frames, bool precise, bool transparent, bool smooth,
                          int xo, int yo, bool keepAlpha) {
  return LoadDecoded(this, IMAGE_PNG, data, size, frames, precise, transparent, smooth, xo, yo, keepAlpha);
}

// Unlike LoadFromFile, it tries a format only when its signature matches, PNG included. Data that
// matches none leaves the sprite as it was.
bool CSprite::LoadFromImageData(const uint8_t *data, int size, int frames, bool precise, bool transparent,
                                bool smooth, int xo, int yo, bool keepAlpha) {
  const size_t n = size > 0 ? static_cast<size_t>(size) : 0;
  for (ImageKind kind : {IMAGE_JPEG, IMAGE_GIF, IMAGE_PNG})
    if (Image_HasSignature(data, n, kind) &&
        LoadDecoded(this, kind, data, size, frames, precise, transparent, smooth, xo, yo, keepAlpha))
      return true;
  return false;
}

// The pixels are in memory order R, G, B, A.
bool CSprite::LoadFromPixels(const uint32_t *pixels, int width, int height, int frames, bool precise,
                             bool transparent, bool smooth, int xo, int yo, bool keepAlpha) {
  BitmapLoader *loader = Image_LoaderFromRGBA(pixels, width, height);
  // Several images become one frame each, and frames and keepAlpha are then ignored. A single
  // image is cut into the requested number of frames.
  if (loader->GetImageCount() > 1)
    LoadFrames(loader, transparent, smooth);
  else
    LoadStrip(loader, transparent, smooth, frames, keepAlpha);
  delete loader;
  // These are set after the loading calls because both of those begin with Clear.
  m_bboxMode = 0;
  m_preload = true;
  m_precise = precise;
  m_xOrigin = xo;
  m_yOrigin = yo;
  FinishFrames();
  // LoadStrip returns nothing, so the frame count tells whether loading worked.
  return m_frameCount > 0;
}

void CSprite::LoadStrip(IBitmapLoader *loader, bool transparent, bool smooth, int frames, bool keepAlpha) {
  // The image is fetched before the sprite is cleared. It belongs to this method, which deletes it
  // on both ways out.
  IBitmap *image = loader != nullptr ? loader->CreateImage(0) : nullptr;
  Clear();
  m_transparent = transparent;
  m_smooth = smooth;
  if (frames < 1) frames = 1;
  // A strip of frames narrower than a pixel holds no image to make them of.
  if (image == nullptr || image->GetWidth() / frames <= 0 || image->GetHeight() <= 0) {
    DebugConsole.Output("CSprite::LoadStrip :: Unable to load sprite data\n");
    delete image;
    return;
  }
  m_frameCount = frames;
  // Whole-number division leaves any remainder on the right unused: a strip 100 wide with 3 frames
  // gives 33 each, and the last column is dropped.
  m_width = image->GetWidth() / frames;
  m_height = image->GetHeight();
  // With keepAlpha the transparency and smoothing options are not applied to the pixels, though
  // the sprite still records them.
  CBitmap32 *whole = keepAlpha ? CBitmap32::CreateFromBitmap(image, false, false, true)
                               : CBitmap32::CreateFromBitmap(image, transparent, smooth, false);
  delete image;
  m_bitmapCount = m_frameCount;
  m_bitmaps = NewBitmapArray(m_bitmapCount);
  // Frame i starts at i times the frame width, so with a width of 33 frame 2 starts at 66. The
  // whole bitmap can go once the parts are cut.
  for (int i = 0; i < m_bitmapCount; ++i)
    m_bitmaps[i] = CBitmap32::CreatePart(whole, i * m_width, 0, m_width, m_height);
  delete whole;
}

// Only gathers bitmaps; the caller has to run FinishFrames afterwards. It returns the number of
// frames, or zero with the sprite cleared when the loader is null or has no images.
int CSprite::LoadFrames(IBitmapLoader *loader, bool transparent, bool smooth) {
  Clear();
  m_transparent = transparent;
  m_smooth = smooth;
  const int n = loader != nullptr ? loader->GetImageCount() : 0;
  if (n <= 0) return 0;
  m_frameCount = m_bitmapCount = n;
  m_bitmaps = NewBitmapArray(n);
  for (int i = 0; i < n; ++i) {
    IBitmap *image = loader->CreateImage(i);
    // The first image alone sets the sprite's size. Later images are not stretched to it here.
    if (i == 0 && image != nullptr) {
      m_width = image->GetWidth();
      m_height = image->GetHeight();
    }
    m_bitmaps[i] = CBitmap32::CreateFromBitmapConverted(image, transparent, smooth);
    delete image;
  }
  return n;
}

void CSprite::CreateFromBitmap(IBitmap *bitmap, bool precise, bool transparent, bool smooth, bool preload, int xo,
                               int yo, bool keepAlpha) {
  // The sprite is cleared before the null test, so a null bitmap empties it. The bitmap passed in
  // is not deleted here and stays with the caller.
  Clear();
  if (bitmap == nullptr) return;
  m_frameCount = 1;
  m_width = bitmap->GetWidth();
  m_height = bitmap->GetHeight();
  m_bboxMode = 0;
  m_transparent = transparent;
  m_smooth = smooth;
  m_preload = preload;
  m_precise = precise;
  m_xOrigin = xo;
  m_yOrigin = yo;
  m_bitmapCount = 1;
  m_bitmaps = NewBitmapArray(1);
  m_bitmaps[0] = keepAlpha ? CBitmap32::CreateFromBitmap32(bitmap, transparent, smooth)
                           : CBitmap32::CreateFromBitmapConverted(bitmap, transparent, smooth);
  // The same four steps as FinishFrames, in the same order, with a log line before each.
  DebugConsole.Output("Init Texture\n");
  InitTextures();
  DebugConsole.Output("Init local TPE\n");
  CreateLocalEntries();
  DebugConsole.Output("Compute Bounding Box\n");
  ComputeBoundingBox();
  DebugConsole.Output("Create Mask\n");
  CreateMasks();
}

bool CSprite::AddFrameFromBitmap(IBitmap *bitmap, bool transparent, bool smooth, bool keepAlpha) {
  if (bitmap == nullptr || m_kind != SPRITE_BITMAP) return false;
  // Frames that live only on archive pages come back as bitmaps first, so
  // the new frame joins frames that can be rebuilt.
  if (m_frameCount > 0 && m_bitmapCount < m_frameCount && !LoadBitmapsFromTexturePages()) return false;
  // The first frame sets the size of an empty sprite; each later one is stretched to the size
  // already set.
  if (m_frameCount <= 0) {
    m_width = bitmap->GetWidth();
    m_height = bitmap->GetHeight();
  }
  CBitmap32 *added = keepAlpha ? CBitmap32::CreateFromBitmap32(bitmap, transparent, smooth)
                               : CBitmap32::CreateFromBitmapConverted(bitmap, transparent, smooth);
  added->Stretch(m_width, m_height);
  const int n = m_frameCount + 1;
  CBitmap32 **bitmaps = NewBitmapArray(n);
  // The pointers move to the new array without copying the bitmaps, so only the old array is freed
  // below.
  for (int i = 0; i < m_bitmapCount && i < n - 1; ++i) bitmaps[i] = m_bitmaps[i];
  // Bitmaps beyond the frame count have no place in the new list. With 2 frames and 4 bitmaps, n
  // is 3: bitmaps 0 and 1 stay, 2 and 3 are destroyed, and slot 2 takes the new frame.
  for (int i = n - 1; i < m_bitmapCount; ++i) DestroyBitmap(m_bitmaps[i]);
  bitmaps[n - 1] = added;
  if (m_bitmaps != nullptr) MemoryManager_Free(m_bitmaps);
  m_bitmaps = bitmaps;
  // The old entries describe the list without the new frame. They can't go earlier, because
  // LoadBitmapsFromTexturePages above reads through them.
  DropEntries();
  m_frameCount = m_bitmapCount = n;
  FinishFrames();
  return true;
}

void CSprite::Merge(const CSprite *source) {
  if (source == nullptr) return;
  if (m_frameCount <= 0) {
    m_width = source->m_width;
    m_height = source->m_height;
  }
  if (m_bitmapCount == 0) {
    ShowRuntimeError("sprite_merge() requires the destination sprite to have been duplicated", false);
    // Frames without bitmaps can't be merged, so the call stops. An empty destination goes on,
    // having taken its size from the source.
    if (m_frameCount > 0) return;
  }
  if (source->m_bitmapCount == 0) {
    ShowRuntimeError("sprite_merge() requires the source sprite to have been duplicated", false);
    if (source->m_frameCount > 0) return;
  }
  // Counted first: a sprite may be merged with itself.
  const int own = m_frameCount, added = source->m_frameCount, sourceBitmaps = source->m_bitmapCount;
  CBitmap32 **bitmaps = NewBitmapArray(own + added);
  for (int i = 0; i < m_bitmapCount && i < own; ++i) bitmaps[i] = m_bitmaps[i];
  for (int i = 0; i < added && i < sourceBitmaps; ++i) {
    // The copy is stretched, not the original, so the source keeps its size. A null source frame
    // leaves a null slot.
    CBitmap32 *copy = source->m_bitmaps[i] != nullptr ? CBitmap32::CreateCopy(source->m_bitmaps[i]) : nullptr;
    if (copy != nullptr) copy->Stretch(m_width, m_height);
    bitmaps[own + i] = copy;
  }
  // Old bitmaps and their array go only after the source was copied, since both are the same when
  // a sprite is merged with itself. With 2 frames, slots 0 and 1 are then the originals and 2 and
  // 3 their copies.
  for (int i = own; i < m_bitmapCount; ++i) DestroyBitmap(m_bitmaps[i]);
  if (m_bitmaps != nullptr) MemoryManager_Free(m_bitmaps);
  m_bitmaps = bitmaps;
  m_frameCount = m_bitmapCount = own + added;
  DropEntries();
  FinishFrames();
}

void CSprite::SetAlphaFromSprite(const CSprite *source) {
  if (source == nullptr || source->m_frameCount <= 0) return;
  // Entries the sprite does not own are borrowed, so the call is refused and nothing is changed.
  if (m_entries != nullptr && !m_ownsEntries) {
    ShowRuntimeError("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated", false);
    return;
  }
  if (source->m_entries != nullptr && !source->m_ownsEntries) {
    ShowRuntimeError("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated", false);
    return;
  }
  for (int i = 0; i < m_frameCount && i < m_bitmapCount; ++i) {
    // A shorter source is repeated: with 2 source frames, frames 0 to 4 take their alpha from 0,
    // 1, 0, 1, 0.
    const int k = i % source->m_frameCount;
    if (m_bitmaps[i] != nullptr && k < source->m_bitmapCount && source->m_bitmaps[k] != nullptr)
      m_bitmaps[i]->SetAlphaFromBitmap(source->m_bitmaps[k]);
  }
  // The changed pixels reach the textures and entries here; the bounding box and masks are not
  // computed again.
  InitTextures();
  CreateLocalEntries();
}

bool CSprite::LoadBitmapsFromTexturePages() {
  if (m_kind != SPRITE_BITMAP || m_frameCount <= 0 || m_entries == nullptr) return false;
  // Read into a list of its own: the sprite keeps its frames unless every
  // one of them came back.
  CBitmap32 **read = NewBitmapArray(m_frameCount);
  int n = 0;
  for (; n < m_frameCount; ++n) {
    read[n] = FrameFromPage(m_entries[n]);
    // Stopping at the first failure leaves n as the number of bitmaps read, which is exactly what
    // the clean-up below has to delete.
    if (read[n] == nullptr) break;
  }
  if (n < m_frameCount) {
    for (int i = 0; i < n; ++i) delete read[i];
    MemoryManager_Free(read);
    return false;
  }
  // The old bitmaps are destroyed only once every frame has been read. The entries stay in place,
  // so the sprite can still be drawn from its pages.
  for (int i = 0; i < m_bitmapCount; ++i) DestroyBitmap(m_bitmaps[i]);
  if (m_bitmaps != nullptr) MemoryManager_Free(m_bitmaps);
  m_bitmaps = read;
  // The bitmap count now equals the frame count, so AddFrameFromBitmap will not read the pages
  // again.
  m_bitmapCount = m_frameCount;
  return true;
}
