// Joins the sprites to the drawing layer's 32-bit bitmaps and textures.
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"

#include "Files/Graphics/Graphics.h"
#include "Platform/MemoryManager.h"

namespace {

// A bitmap's words hold blue, green, red, alpha in memory; texture pixels
// are red, green, blue, alpha.
int BitmapTexture(CBitmap32 *bitmap) { return Texture_CreateFromBitmap(bitmap); }

bool BitmapOpaqueBounds(CBitmap32 *bitmap, SpriteRect *bounds) {
  if (bitmap == nullptr || !bitmap->IsValid()) return false;
  int *box = bitmap->GetOpaqueBounds();
  *bounds = SpriteRect{box[0], box[1], box[2], box[3]};
  MemoryManager_Free(box);
  return true;
}

} // namespace

void Sprite_Install() {
  Sprite_InstallChunk();
  g_SpriteBitmapOps.copy = [](CBitmap32 *bitmap) { return CBitmap32::CreateCopy(bitmap); };
  g_SpriteBitmapOps.destroy = [](CBitmap32 *bitmap) { delete bitmap; };
  g_SpriteBitmapOps.pixels = [](CBitmap32 *bitmap, int *w, int *h) -> const uint32_t * {
    *w = bitmap->GetWidth();
    *h = bitmap->GetHeight();
    return bitmap->IsValid() ? bitmap->GetPixels() : nullptr;
  };
  g_SpriteBitmapOps.opaqueBounds = BitmapOpaqueBounds;
  g_SpriteBitmapOps.createTexture = BitmapTexture;
  g_SpriteBitmapOps.freeTexture = [](int texture) { Texture_Free(texture); };
  // Preloading asks for the handle; pages upload on first use here.
  g_SpriteBitmapOps.touchTexture = [](int texture) { Texture_GetHandle(texture); };
}
