// CBackground: one background image, on an archive texture page or in a
// bitmap of its own with its own texture.
#pragma once

#include "Files/Runner/Runner_TexturePage.h"

#include <cstdint>

class CBitmap32;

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
  // The archive entry when there is one (as an address), else the texture id.
  intptr_t GetTexture() const;
  TexturePageEntry *GetEntry() const { return m_entry; }
  CBitmap32 *GetBitmap() const { return m_bitmap; }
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
