// CBackground: one background image, on an archive texture page or in a
// bitmap of its own with its own texture.
#pragma once

#include "Files/Runner/Runner.h"

#include <cstdint>

class CBitmap32;
class IBitmap;

class CBackground {
public:
  CBackground();
  ~CBackground();
  CBackground(const CBackground &) = delete;
  CBackground &operator=(const CBackground &) = delete;

  void Reset();
  void FreeTexture();
  void UploadTexture();
  // Reads a "BGND" record; false (failure recorded) for a damaged one.
  bool LoadFromChunk(const uint8_t *record);
  void Assign(const CBackground *source);
  // Run-time images (keep alpha: the 32-bit path, the image's alpha kept).
  bool LoadFromFile(const char *path, bool transparent, bool smooth, bool preload, bool keepAlpha);
  // Each decoder whose signature matches, JPEG, GIF, PNG, until one
  // succeeds; what names the data in the failure line.
  bool LoadFromData(const char *what, const uint8_t *data, int length, bool transparent, bool smooth, bool preload,
                    bool keepAlpha);
  // RGBA pixels in memory order.
  bool CreateFromPixels(const uint32_t *pixels, int width, int height, bool transparent, bool smooth, bool preload,
                        bool keepAlpha);
  void CreateFromBitmap(IBitmap *image, bool transparent, bool smooth, bool preload, bool keepAlpha);
  void CreateColour(int width, int height, uint32_t colour, bool preload);
  void CreateGradient(int width, int height, uint32_t colour1, uint32_t colour2, int kind, bool preload);
  void SetAlphaFromBackground(const CBackground *other);
  // Gives an archive background a bitmap and texture of its own.
  bool BitmapFromTexturePage();

  // Drawing (angles in degrees, script colours, alpha 0 to 1).
  void Draw(float x, float y);
  void DrawExt(float x, float y, float xScale, float yScale, float angle, uint32_t colour, float alpha);
  void DrawStretched(float x, float y, float w, float h, uint32_t colour, float alpha);
  void DrawPart(float left, float top, float width, float height, float x, float y, float xScale, float yScale,
                uint32_t colour, float alpha);
  void DrawGeneral(float left, float top, float width, float height, float x, float y, float xScale, float yScale,
                   float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
  void DrawTiled(float x, float y, float xScale, float yScale, bool tileH, bool tileV, float left, float top,
                 float width, float height, uint32_t colour, float alpha);
  // The archive entry when there is one (as an address), else the texture id.
  intptr_t GetTexture() const;
  TexturePageEntry *GetEntry() const { return m_entry; }
  CBitmap32 *GetBitmap() const { return m_bitmap; }
  int GetTextureId() const { return m_texture; }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  bool GetTransparent() const { return m_transparent; }
  bool GetSmooth() const { return m_smooth; }
  bool GetPreload() const { return m_preload; }

private:
  int32_t m_width = 0, m_height = 0;
  bool m_transparent = false, m_smooth = false, m_preload = false;
  int32_t m_texture = -1;
  CBitmap32 *m_bitmap = nullptr;
  TexturePageEntry *m_entry = nullptr;
};
