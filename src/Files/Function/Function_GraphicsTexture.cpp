// Textures and uvs of sprite frames, backgrounds and fonts, the texture-id
// queries and the sampling switches.
#include "Files/Background/Background_Main.h"
#include "Files/Code/Code.h"
#include "Files/Font/Font_Main.h"
#include "Files/Function/Function_GraphicsLocal.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Object/Object.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cmath>

using namespace graphics_args;

// Answers script queries about the textures behind sprites, backgrounds and fonts, and passes
// texture-id queries and sampling switches on to the texture layer. A getter looks its resource
// up, and raises an error and stops when there is none. For uvs, the resource's page entry goes
// through ImageUVs, which fills eight doubles, and MakeRealArrayResult copies them into a one-row
// script array; sprites return all eight, backgrounds and fonts the first four. Textures leave as
// pointer values, and TextureIdArg reads an integer or pointer back.
void MakeRealArrayResult(ScriptValue &result, const double *values, int count) {
  // The old value is released before its fields are overwritten, as its reference would be lost
  // afterwards.
  FreeValue(result);
  ScriptArray *array = CreateArray(&result);
  result.kind = KIND_ARRAY;
  result.arr = array;
  // Zero fill leaves the row with null items and length 0, so a count of 0 can return early with a
  // valid empty array.
  array->rows = static_cast<ArrayRow *>(MemoryManager_Alloc(sizeof(ArrayRow), __FILE__, __LINE__, MEMORY_ZERO_FILL));
  array->rowCount = 1;
  if (count <= 0) return;
  array->rows[0].items = static_cast<ScriptValue *>(
      MemoryManager_Alloc(sizeof(ScriptValue) * static_cast<size_t>(count), __FILE__, __LINE__, MEMORY_ZERO_FILL));
  array->rows[0].length = count;
  for (int i = 0; i < count; ++i) array->rows[0].items[i] = MakeReal(values[i]);
}

namespace {

const char kNoSprite[] = "Trying to get texture from non-existing sprite.";
const char kNoBackground[] = "Trying to get texture from non-existing background.";
const char kNoFont[] = "trying to get texture from non-existing font";

void SetTextureValue(ScriptValue &result, intptr_t texture) { SetPtr(result, reinterpret_cast<void *>(texture)); }

// A negative subimage is the calling instance's own image.
int InstanceImage(const CInstance *self) {
  // Floor, not truncation: image index 2.9 gives frame 2, and -0.5 gives -1. Without an instance
  // the frame is 0.
  return self != nullptr ? static_cast<int>(std::floor(self->GetImageIndex())) : 0;
}

// The archive entry of a frame, null for frames made at run time.
const TexturePageEntry *ArchiveEntry(const CSprite *sprite, int frame) {
  // A sprite that owns its entries answers null here, which ImageUVs turns into whole-page uvs.
  return sprite->OwnsEntries() ? nullptr : sprite->GetEntry(frame);
}

// Left, top, right and bottom uvs, then the offsets and the share of the
// untrimmed frame the region takes. An image without an entry (or whose
// page is gone) is a whole page: 0, 0, 1, 1, 0, 0, 1, 1.
void ImageUVs(const TexturePageEntry *e, double out[8]) {
  const double whole[8] = {0, 0, 1, 1, 0, 0, 1, 1};
  std::copy(whole, whole + 8, out);
  const TexturePage *page = e != nullptr ? Texture_GetPage(e->texture) : nullptr;
  if (page == nullptr) return;
  const float tw = page->texelWidth, th = page->texelHeight;
  // The texel size scales pixels to uvs: with texelWidth 1/256, x 64 and cropWidth 32 give a left
  // of 0.25 and a right of 0.375.
  out[0] = static_cast<float>(e->x) * tw;
  out[1] = static_cast<float>(e->y) * th;
  out[2] = static_cast<float>(e->x + e->cropWidth) * tw;
  out[3] = static_cast<float>(e->y + e->cropHeight) * th;
  out[4] = e->xOffset;
  out[5] = e->yOffset;
  // The cast keeps the division fractional, so 48 of 64 gives 0.75; an untrimmed side of 0 gives a
  // share of 0 instead of dividing by zero.
  out[6] = e->untrimmedWidth != 0 ? static_cast<double>(e->width) / e->untrimmedWidth : 0.0;
  out[7] = e->untrimmedHeight != 0 ? static_cast<double>(e->height) / e->untrimmedHeight : 0.0;
}

// Texture ids: the argument as an integer or pointer, then in single
// precision, floored.
int32_t TextureIdArg(ScriptValue *args) {
  // Single precision holds whole numbers exactly only up to 16777216, so 16777217 arrives as
  // 16777216.
  return static_cast<int32_t>(std::floor(static_cast<float>(ArgAsIntOrPointer(args, 0))));
}

} // namespace

BUILTIN(F_SpriteGetTexture) {
  int subimage = RoundedSingle(args, 1);
  // The sign is tested after rounding, so -0.4 becomes 0 and does not select the instance's image.
  if (subimage < 0) subimage = InstanceImage(self);
  CSprite *sprite = Sprite_Data(Rounded(args, 0));
  if (sprite == nullptr) {
    ShowRuntimeError(kNoSprite, false);
    return;
  }
  if (sprite->GetKind() != SPRITE_BITMAP) {
    // The result is set to -1 before the error, so an unsupported sprite kind still leaves a
    // value.
    SetTextureValue(result, -1);
    ShowRuntimeError(sprite->GetKind() == SPRITE_VECTOR
                         ? "sprite_get_texture: not supported for vector sprites"
                         : "sprite_get_texture: not supported for skeleton based sprites",
                     false);
    return;
  }
  SetTextureValue(result, sprite->GetTexture(subimage));
}

BUILTIN(F_SpriteGetUVs) {
  // Floored where sprite_get_texture rounds: 1.7 means frame 1 here and frame 2 there, and -0.4
  // becomes -1 and selects the instance's image.
  int subimage = FlooredSingle(args, 1);
  if (subimage < 0) subimage = InstanceImage(self);
  CSprite *sprite = Sprite_Data(Floored(args, 0));
  if (sprite == nullptr) {
    ShowRuntimeError(kNoSprite, false);
    return;
  }
  if (sprite->GetKind() != SPRITE_BITMAP) {
    ShowRuntimeError("sprite_get_uvs: not supported for vector sprites", false);
    return;
  }
  double uv[8];
  // A sprite without frames skips the entry lookup and gets the whole-page values.
  ImageUVs(sprite->GetFrameCount() > 0 ? ArchiveEntry(sprite, subimage) : nullptr, uv);
  MakeRealArrayResult(result, uv, 8);
}

BUILTIN(F_BackgroundGetTexture) {
  CBackground *b = Background_Data(Floored(args, 0));
  if (b == nullptr) {
    ShowRuntimeError(kNoBackground, false);
    return;
  }
  SetTextureValue(result, b->GetTexture());
}

BUILTIN(F_BackgroundGetUVs) {
  CBackground *b = Background_Data(Floored(args, 0));
  if (b == nullptr) {
    ShowRuntimeError(kNoBackground, false);
    return;
  }
  // ImageUVs writes eight values, so the buffer needs all eight though only the first four are
  // returned.
  double uv[8];
  ImageUVs(b->GetEntry(), uv);
  MakeRealArrayResult(result, uv, 4);
}

BUILTIN(F_FontGetTexture) {
  CFontQF *font = Font_Get(Floored(args, 0));
  if (font == nullptr) {
    ShowRuntimeError(kNoFont, false);
    return;
  }
  SetTextureValue(result, font->GetTexture());
}

BUILTIN(F_FontGetUVs) {
  CFontQF *font = Font_Get(Floored(args, 0));
  if (font == nullptr) {
    ShowRuntimeError(kNoFont, false);
    return;
  }
  double uv[8];
  ImageUVs(font->GetPageEntry(), uv);
  MakeRealArrayResult(result, uv, 4);
}

BUILTIN(F_TextureExists) { SetReal(result, Texture_Exists(TextureIdArg(args)) ? 1.0 : 0.0); }
BUILTIN(F_TextureGetWidth) { SetReal(result, static_cast<float>(Texture_GetWidthUV(TextureIdArg(args)))); }
BUILTIN(F_TextureGetHeight) { SetReal(result, static_cast<float>(Texture_GetHeightUV(TextureIdArg(args)))); }

BUILTIN(F_TextureSetInterpolation) { Texture_SetInterpolation(FlagSingle(args, 0) ? 1 : 0); }
BUILTIN(F_TextureSetInterpolationExt) {
  const int stage = FlooredSingle(args, 0);
  // A stage outside 0 to SAMPLER_STAGES - 1 is ignored without an error.
  if (stage >= 0 && stage < SAMPLER_STAGES) Texture_SetInterpolationStage(stage, FlagSingle(args, 1) ? 1 : 0);
}
// The switch turns on at 0.5: 0.5 counts as on and 0.49 as off.
BUILTIN(F_TextureSetBlending) { Texture_SetBlending(Num(args, 0) >= 0.5 ? 1 : 0); }
BUILTIN(F_TextureSetRepeat) { Texture_SetRepeat(Num(args, 0) >= 0.5 ? 1 : 0); }
BUILTIN(F_TextureSetRepeatExt) {
  const int stage = FlooredSingle(args, 0);
  if (stage >= 0 && stage < SAMPLER_STAGES) Texture_SetRepeatStage(stage, Num(args, 1) >= 0.5 ? 1 : 0);
}
// Pages upload on first use and have no priority on this platform; the
// argument is still checked.
BUILTIN(F_TexturePreload) { Texture_SetPriority(TextureIdArg(args), 0); }
BUILTIN(F_TextureSetPriority) { Texture_SetPriority(TextureIdArg(args), RoundedSingle(args, 1)); }
