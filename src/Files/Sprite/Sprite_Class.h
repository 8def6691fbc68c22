// CSprite: one sprite resource of one or more frames, with its bounding box
// and collision masks. Drawing, building frames from images, vector and
// skeleton data come from their own modules through the callback tables below.
#pragma once

#include "Files/Runner/Runner.h"

#include <cstdint>

class CBitmap32;
class CInstance;
class CMemoryStream;
class CSkeletonSprite;
class IBitmap;
class IBitmapLoader;
struct VectorCommand;
struct VectorFillStyle;
struct VectorFrameList;
struct VectorItem;
struct Matrix4x4;

struct SpriteMask {
  int32_t size;  // width * height
  uint8_t *data; // one byte 0 or 1 per pixel, row by row
};

struct SpriteRect {
  int32_t left, top, right, bottom;
};

// What the sprite needs of 32-bit bitmaps and textures (drawing and
// renderer subsystems); null members mean the operation is not available.
struct SpriteBitmapOps {
  CBitmap32 *(*copy)(CBitmap32 *bitmap);
  void (*destroy)(CBitmap32 *bitmap);
  const uint32_t *(*pixels)(CBitmap32 *bitmap, int *width, int *height); // 0xAARRGGBB words
  bool (*opaqueBounds)(CBitmap32 *bitmap, SpriteRect *bounds);
  int (*createTexture)(CBitmap32 *bitmap);
  void (*freeTexture)(int texture);
  void (*touchTexture)(int texture);
};
extern SpriteBitmapOps g_SpriteBitmapOps;
// Fills g_SpriteBitmapOps with the drawing layer's bitmaps and textures.
void Sprite_Install();

class CSprite;

enum SpriteKind { SPRITE_BITMAP = 0, SPRITE_VECTOR = 1, SPRITE_SKELETON = 2 };

// What a skeleton sprite needs of the skeleton animation module. That module
// stands on the sprites (it reads their records and poses their instances),
// so the sprites cannot call it; it fills this at install. Null members leave
// skeleton sprites empty: nothing is read, drawn or freed.
struct SpriteSkeletonHooks {
  // The skeleton data of an extended record; false when it is damaged.
  bool (*load)(CSprite *sprite, const uint8_t *data, uint32_t available);
  // A skeleton sprite read from a ".json" path; false leaves the sprite as it was.
  bool (*loadFile)(CSprite *sprite, const char *path);
  void (*draw)(CSprite *sprite, int frame, float x, float y, float xScale, float yScale, float angle, uint32_t colour,
               float alpha);
  void (*free)(CSprite *sprite);
};
extern SpriteSkeletonHooks g_SpriteSkeletonHooks;

// The instance whose own sprite is being drawn (draw_self, room drawing),
// for the skeleton renderer to pose; null otherwise.
void Sprite_SetDrawInstance(CInstance *instance);
CInstance *Sprite_GetDrawInstance();
// a - floor(a / b) * b for b above 0, else a, in single precision.
float PositiveFmod(float a, float b);

class CSprite {
public:
  CSprite();
  virtual ~CSprite();
  CSprite(const CSprite &) = delete;
  CSprite &operator=(const CSprite &) = delete;

  void Clear();
  // Reads a "SPRT" record; false (failure recorded) for a damaged one.
  bool LoadFromChunk(const uint8_t *record);
  // Reads the stream form (versions 542 and 800). False for any other
  // version or a damaged stream; the sprite is then left cleared.
  bool LoadFromStream(CMemoryStream *stream);
  // Reads mask i of the stream form into the masks already allotted.
  bool LoadMaskFromStream(CMemoryStream *stream, int i);
  void Assign(const CSprite *source);
  void InitTextures();
  void CreateLocalEntries();
  void FreeTextures();

  void ComputeRadius();
  void ComputeBoundingBox();
  void CreateMasks();
  void FreeMasks();
  void CreateMask(bool separate, int bboxMode, const SpriteRect &box, int shape, int tolerance);
  void BuildMask(const SpriteMask *orWith, SpriteMask *target, CBitmap32 *bitmap, int shape, int tolerance);

  bool CollisionPoint(int frame, const SpriteRect &bbox, int x, int y, float xs, float ys, float angle, int px,
                      int py) const;
  bool CollisionRectangle(int frame, const SpriteRect &bbox, int x, int y, float xs, float ys, float angle,
                          const SpriteRect &rect) const;

  bool CollisionEllipse(int frame, const SpriteRect &bbox, int x, int y, float xs, float ys, float angle,
                        const SpriteRect &rect) const;
  bool CollisionLine(int frame, const SpriteRect &bbox, int x, int y, float xs, float ys, float angle, int lx1,
                     int ly1, int lx2, int ly2) const;
  bool CollisionSprite(int frame1, const SpriteRect &bbox1, int x1, int y1, float xs1, float ys1, float angle1,
                       const CSprite *other, int frame2, const SpriteRect &bbox2, int x2, int y2, float xs2,
                       float ys2, float angle2) const;
  // For the frame builders: the frame count and size of frames they make.
  void SetFrames(int frameCount, int width, int height) {
    m_frameCount = frameCount;
    m_width = width;
    m_height = height;
  }
  void SetOrigin(int x, int y) {
    m_xOrigin = x;
    m_yOrigin = y;
  }

  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  int GetXOrigin() const { return m_xOrigin; }
  int GetYOrigin() const { return m_yOrigin; }
  int GetFrameCount() const { return m_frameCount; }
  int GetKind() const { return m_kind; }
  int GetRadius() const { return m_radius; }
  int GetBBoxMode() const { return m_bboxMode; }
  SpriteRect *GetBBox() { return &m_bbox; }
  const SpriteRect *GetBBox() const { return &m_bbox; }
  bool IsPrecise() const { return m_precise; }
  bool IsTransparent() const { return m_transparent; }
  bool IsSmooth() const { return m_smooth; }
  bool IsPreload() const { return m_preload; }
  bool MasksBuilt() const { return m_masksBuilt; }
  bool SeparateMasks() const { return m_separateMasks; }
  int GetMaskCount() const { return m_maskCount; }
  const SpriteMask *GetMask(int i) const { return (i >= 0 && i < m_maskCount) ? &m_masks[i] : nullptr; }
  TexturePageEntry *GetEntry(int frame) const;
  int GetBitmapCount() const { return m_bitmapCount; }
  // The frame's bitmap, none outside 0 to the bitmap count - 1 (no wrapping).
  CBitmap32 *GetFrameBitmap(int frame) const {
    return (frame >= 0 && frame < m_bitmapCount) ? m_bitmaps[frame] : nullptr;
  }
  bool OwnsEntries() const { return m_ownsEntries; }
  // The archive entry of the wrapped frame (as an address), or its texture id.
  intptr_t GetTexture(int frame) const;
  int WrapFrame(int frame) const;
  // The frame's box {left, top, right, bottom}: from its page entry, its
  // vector frame or its bitmap's opaque pixels; 0, 0, 0, 0 outside the frames.
  SpriteRect GetFrameBox(int frame) const;

  // Drawing (angles in degrees, script colours, alpha 0 to 1). The frame is
  // taken modulo the frame count; a sprite without frames draws nothing.
  void Draw(int frame, float x, float y, float xScale, float yScale, float angle, uint32_t colour, float alpha);
  void DrawSimple(int frame, float x, float y);
  void DrawPos(int frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
               uint32_t colour, float alpha);
  void DrawStretched(int frame, float x, float y, float w, float h, uint32_t colour, float alpha);
  void DrawPart(int frame, float left, float top, float width, float height, float x, float y, float xScale,
                float yScale, uint32_t colour, float alpha);
  void DrawGeneral(int frame, float left, float top, float width, float height, float x, float y, float xScale,
                   float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
  void DrawTiled(int frame, float x, float y, float xScale, float yScale, bool tileH, bool tileV, float left,
                 float top, float width, float height, uint32_t colour, float alpha);
  void DrawTiledVector(int frame, float x, float y, float xScale, float yScale, bool tileH, bool tileV, float left,
                       float top, float width, float height, uint32_t colour, float alpha);

  // Frames built at run time; each builder ends with textures, own page
  // entries, bounding box and masks made again.
  bool LoadFromFile(const char *path, int frames, bool precise, bool transparent, bool smooth, bool preload, int xo,
                    int yo, bool keepAlpha);
  bool LoadFromJPEG(const uint8_t *data, int size, int frames, bool precise, bool transparent, bool smooth, int xo,
                    int yo, bool keepAlpha);
  bool LoadFromGIF(const uint8_t *data, int size, int frames, bool precise, bool transparent, bool smooth, int xo,
                   int yo, bool keepAlpha);
  bool LoadFromPNG(const uint8_t *data, int size, int frames, bool precise, bool transparent, bool smooth, int xo,
                   int yo, bool keepAlpha);
  // Downloaded or read bytes: each decoder whose signature matches, in the
  // order JPEG, GIF, PNG, until one succeeds.
  bool LoadFromImageData(const uint8_t *data, int size, int frames, bool precise, bool transparent, bool smooth,
                         int xo, int yo, bool keepAlpha);
  bool LoadFromPixels(const uint32_t *pixels, int width, int height, int frames, bool precise, bool transparent,
                      bool smooth, int xo, int yo, bool keepAlpha);
  int LoadFrames(IBitmapLoader *loader, bool transparent, bool smooth);
  void LoadStrip(IBitmapLoader *loader, bool transparent, bool smooth, int frames, bool keepAlpha);
  void CreateFromBitmap(IBitmap *bitmap, bool precise, bool transparent, bool smooth, bool preload, int xo, int yo,
                        bool keepAlpha);
  // False, the sprite unchanged, when earlier frames live only on texture
  // pages that cannot be read back.
  bool AddFrameFromBitmap(IBitmap *bitmap, bool transparent, bool smooth, bool keepAlpha);
  void Merge(const CSprite *source);
  void SetAlphaFromSprite(const CSprite *source);
  // Reads every frame back from its texture page: all or nothing.
  bool LoadBitmapsFromTexturePages();
  // Drops the page entries shared with another sprite and makes textures and
  // entries of its own from the bitmaps.
  void TakeOwnTextures();

  void SetPrecise(bool precise) { m_precise = precise; }
  void SetBBoxMode(int mode) { m_bboxMode = mode; }
  void SetBBox(const SpriteRect &box) { m_bbox = box; }
  void SetNameAndIndex(const char *name, int index) {
    m_name = name;
    m_index = index;
  }
  const char *GetName() const { return m_name; }
  int GetIndex() const { return m_index; }
  void SetKind(int kind) { m_kind = kind; }
  void SetFrameCount(int n) { m_frameCount = n; }
  // Vector data (kind 1). The reader checks the data against the bytes it is
  // given; false frees whatever it read.
  bool LoadVectorData(const uint8_t *data, uint32_t size, int xOrigin, int yOrigin);
  bool LoadVectorFile(const char *path, int xOrigin, int yOrigin);
  void FreeVectorData();
  void LoadRunLengthMasks(const uint8_t *const *data, const int32_t *lengths, int count);
  static uint32_t GradientColourAt(const VectorFillStyle *gradient, int ratio);
  static void CreateGradientTexture(VectorFillStyle *gradient);
  // The decoded bitmap becomes the item's texture; false for bad data.
  static bool CreateBitmapFillTexture(VectorItem *item, int format, int width, int height, int length1, int length2,
                                      int length3, const uint8_t *data1, const uint8_t *data2, const uint8_t *data3,
                                      const uint8_t *tables, int tablesLength);
  void DrawVector(int frame, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale, float angle,
                  uint32_t colour, float alpha);
  int DrawVectorItem(const VectorCommand &command, const Matrix4x4 &world, const Matrix4x4 &gradient,
                     uint32_t drawColour, uint32_t fringeColour, bool antiAlias);
  const VectorFrameList *GetVectorFrames() const { return m_vectorFrames; }
  // The box of one vector frame; false (box untouched) past the frames.
  bool VectorFrameBox(int frame, SpriteRect *box) const;
  int GetVectorItemCount() const { return m_vectorItemCount; }
  const VectorItem *GetVectorItem(int i) const {
    return (i >= 0 && i < m_vectorItemCount) ? m_vectorItems[i] : nullptr;
  }
  void SetVectorFromRecord(bool v) { m_vectorFromRecord = v; }

  CSkeletonSprite *m_skeleton = nullptr;

private:
  void FinishFrames();
  void DropEntries();
  bool ReportDrawFailure(bool drawn) const;
  bool Culled(float x, float y, float reachX, float reachY) const;
  bool ReadStreamForm(CMemoryStream *stream);
  bool ReadStreamFrames(CMemoryStream *stream, int count, bool sizeFromFrames);
  bool SolidPixel(int mask, int mx, int my) const;
  bool RegionHit(int frame, const SpriteRect &bbox, int x, int y, float xs, float ys, float angle,
                 const SpriteRect &rect, const SpriteRect *ellipse) const;

  int32_t m_bboxMode;
  SpriteRect m_bbox;
  int32_t m_frameCount;
  int32_t m_width, m_height;
  int32_t m_xOrigin, m_yOrigin;
  int32_t m_radius = 0;
  bool m_precise, m_masksBuilt = false, m_transparent, m_smooth, m_preload;
  bool m_separateMasks = true;
  bool m_ownsEntries = false;
  int32_t m_ownedEntryCount = 0;
  int32_t m_maskCount = 0;
  SpriteMask *m_masks = nullptr;
  int32_t m_bitmapCount = 0;
  CBitmap32 **m_bitmaps = nullptr;
  int32_t m_textureCount = 0;
  int32_t *m_textures = nullptr;
  TexturePageEntry **m_entries = nullptr;
  const char *m_name = nullptr;
  int32_t m_index = 0;
  int32_t m_kind = SPRITE_BITMAP;
  bool m_vectorFromRecord = false;
  VectorItem **m_vectorItems = nullptr;
  int32_t m_vectorItemCount = 0;
  VectorFrameList *m_vectorFrames = nullptr;
  bool m_sharesEntryArray = false; // the entries array belongs to the sprite copied from
};
