#include "Files/Background/Background_Class.h"

#include "Files/Runner/Runner_Form.h"
#include "Files/Sprite/Sprite_Class.h"

CBackground::CBackground() { Reset(); }

CBackground::~CBackground() { Reset(); }

void CBackground::Reset() {
  if (m_bitmap != nullptr && g_SpriteBitmapOps.destroy) g_SpriteBitmapOps.destroy(m_bitmap);
  m_bitmap = nullptr;
  m_width = m_height = 0;
  m_transparent = m_smooth = m_preload = false;
  m_entry = nullptr;
  FreeTexture();
}

void CBackground::FreeTexture() {
  if (m_texture >= 0 && g_SpriteBitmapOps.freeTexture) g_SpriteBitmapOps.freeTexture(m_texture);
  m_texture = -1;
}

void CBackground::UploadTexture() {
  FreeTexture();
  m_texture = (m_bitmap != nullptr && g_SpriteBitmapOps.createTexture) ? g_SpriteBitmapOps.createTexture(m_bitmap) : -1;
  if (m_preload && m_texture >= 0 && g_SpriteBitmapOps.touchTexture) g_SpriteBitmapOps.touchTexture(m_texture);
}

bool CBackground::LoadFromChunk(const uint8_t *record) {
  Reset();
  uint32_t at = ArchiveOffsetOf(record);
  if (!Archive_CheckRange("BGND", at, 20, "a background record")) return false;
  if (!Archive_PageEntry("BGND", ArchiveU32(record + 16), &m_entry)) return false;
  if (m_entry != nullptr) {
    m_width = m_entry->untrimmedWidth;
    m_height = m_entry->untrimmedHeight;
  }
  m_transparent = ArchiveU32(record + 4) != 0;
  m_smooth = ArchiveU32(record + 8) != 0;
  m_preload = ArchiveU32(record + 12) != 0;
  return true;
}

void CBackground::Assign(const CBackground *source) {
  if (source == this) return;
  Reset();
  m_width = source->m_width;
  m_height = source->m_height;
  m_transparent = source->m_transparent;
  m_smooth = source->m_smooth;
  m_preload = source->m_preload;
  m_entry = source->m_entry;
  if (source->m_bitmap != nullptr && g_SpriteBitmapOps.copy) m_bitmap = g_SpriteBitmapOps.copy(source->m_bitmap);
  UploadTexture();
}

intptr_t CBackground::GetTexture() const {
  return m_entry != nullptr ? reinterpret_cast<intptr_t>(m_entry) : m_texture;
}
