// Sprite frames and backgrounds drawn by game code: each built-in reads its
// arguments, checks the resource and its kind, and calls one drawing
// operation of the sprite or background.
#include "Files/Background/Background_Main.h"
#include "Files/Code/Code.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Function/Function_GraphicsLocal.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Object/Object.h"
#include "Files/Room/Room.h"
#include "Files/Sprite/Sprite_Main.h"

#include <cmath>
#include <cstdio>

using namespace graphics_args;

namespace {

// Draws sprites and backgrounds for scripts, and an instance's own sprite for Draw_Self. Most
// sprite built-ins get their resource and frame from SpriteArgs, and some then refuse other kinds
// through BitmapKind; backgrounds come from BackgroundArg and have no frame, so their remaining
// arguments sit one place lower. Where the extended forms read scale, colour and alpha from
// arguments, the plain part, stretched and tiled forms pass fixed values and the current drawing
// alpha.
const char kNoSprite[] = "Trying to draw non-existing sprite.";
// Only the three colour bytes are set; alpha travels as a separate argument in the calls that use
// this.
constexpr uint32_t WHITE = 0xFFFFFF;

// The sprite of argument 0 (truncated) and the frame of argument 1 (single
// precision, floored; a negative one is the calling instance's image);
// null, after the error, when the sprite does not exist.
CSprite *SpriteArgs(const CInstance *self, ScriptValue *args, int *frame) {
  *frame = FlooredSingle(args, 1);
  // The test follows the flooring, so -0.5 has become -1 and also selects the instance's image. An
  // image index of 2.9 gives frame 2, and without an instance the frame is 0.
  if (*frame < 0) *frame = self != nullptr ? static_cast<int>(std::floor(self->GetImageIndex())) : 0;
  CSprite *sprite = Sprite_Data(Truncated(args, 0));
  if (sprite == nullptr) ShowRuntimeError(kNoSprite, false);
  return sprite;
}

// The kinds a built-in refuses: its name in "<name>: not supported for ...".
bool BitmapKind(const CSprite *sprite, const char *name) {
  // The sprite is dereferenced at once, so callers must rule out null first.
  if (sprite->GetKind() == SPRITE_BITMAP) return true;
  char message[128];
  std::snprintf(message, sizeof message, "%s: not supported for %s", name,
                sprite->GetKind() == SPRITE_VECTOR ? "vector sprites" : "skeleton based sprites");
  ShowRuntimeError(message, false);
  return false;
}

// The index is rounded here but truncated for sprites: 2.7 means background 3 but sprite 2.
CBackground *BackgroundArg(ScriptValue *args) {
  CBackground *b = Background_Data(Rounded(args, 0));
  if (b == nullptr) ShowRuntimeError("Trying to draw non-existing background.", false);
  return b;
}

// Both macros expand to a use of args, so they work only inside a built-in. The namespace does not
// limit them; they stay defined to the end of the file.
#define F(n) Single(args, n)
#define C(n) ColourArg(args, n)

} // namespace

void CurrentRoomArea(float *w, float *h) {
  // Both outputs are written with or without a room, which is why the tiled built-ins can leave w
  // and h unset before calling.
  CRoom *room = Room_Current();
  *w = room != nullptr ? static_cast<float>(room->GetWidth()) : 0.0f;
  *h = room != nullptr ? static_cast<float>(room->GetHeight()) : 0.0f;
}

void Draw_Self(CInstance *instance) {
  CSprite *sprite = instance != nullptr ? Sprite_Data(instance->GetSpriteIndex()) : nullptr;
  if (sprite == nullptr) {
    ShowRuntimeError(kNoSprite, false);
    return;
  }
  // The instance is registered only for the duration of the draw. A return added before the reset
  // below would leave it registered for later draws.
  Sprite_SetDrawInstance(instance);
  sprite->Draw(static_cast<int>(std::floor(instance->GetImageIndex())), instance->GetX(), instance->GetY(),
               instance->GetImageXScale(), instance->GetImageYScale(), instance->GetImageAngle(),
               instance->GetImageBlend(), instance->GetImageAlpha());
  Sprite_SetDrawInstance(nullptr);
}

void Draw_SpriteExt(CInstance *instance, int sprite, int subimage, float x, float y, float xscale, float yscale,
                    float angle, int colour, float alpha) {
  CSprite *s = Sprite_Data(sprite);
  // A missing sprite is skipped silently here, while the script built-in F_DrawSpriteExt reports
  // it.
  if (s == nullptr) return;
  // The image index is truncated, not floored as in SpriteArgs; the two differ only below zero,
  // where -0.5 gives 0 here and -1 there.
  if (subimage < 0) subimage = instance != nullptr ? static_cast<int>(instance->GetImageIndex()) : 0;
  s->Draw(subimage, x, y, xscale, yscale, angle, static_cast<uint32_t>(colour), alpha);
}

BUILTIN(F_DrawSelf) { Draw_Self(self); }

BUILTIN(F_DrawSprite) {
  int frame = 0;
  if (CSprite *s = SpriteArgs(self, args, &frame)) s->DrawSimple(frame, F(2), F(3));
}

BUILTIN(F_DrawSpriteExt) {
  int frame = 0;
  if (CSprite *s = SpriteArgs(self, args, &frame)) s->Draw(frame, F(2), F(3), F(4), F(5), F(6), C(7), F(8));
}

// The frame is plainly truncated here: -1 is the last frame.
BUILTIN(F_DrawSpritePos) {
  // SpriteArgs is not used because it would replace a negative frame with the instance's image.
  CSprite *s = Sprite_Data(Truncated(args, 0));
  if (s == nullptr) {
    ShowRuntimeError(kNoSprite, false);
    return;
  }
  if (!BitmapKind(s, "draw_sprite_pos")) return;
  s->DrawPos(Truncated(args, 1), F(2), F(3), F(4), F(5), F(6), F(7), F(8), F(9), 0xFFFFFFFFu, F(10));
}

BUILTIN(F_DrawSpritePart) {
  int frame = 0;
  CSprite *s = SpriteArgs(self, args, &frame);
  // The null test has to come first. The part is then drawn at scale 1 in white.
  if (s != nullptr && BitmapKind(s, "draw_sprite_part"))
    s->DrawPart(frame, F(2), F(3), F(4), F(5), F(6), F(7), 1.0f, 1.0f, WHITE, Draw_GetAlpha());
}

BUILTIN(F_DrawSpritePartExt) {
  int frame = 0;
  CSprite *s = SpriteArgs(self, args, &frame);
  if (s != nullptr && BitmapKind(s, "draw_sprite_part_ext"))
    s->DrawPart(frame, F(2), F(3), F(4), F(5), F(6), F(7), F(8), F(9), C(10), F(11));
}

BUILTIN(F_DrawSpriteGeneral) {
  int frame = 0;
  CSprite *s = SpriteArgs(self, args, &frame);
  // Arguments 11 to 14 are four separate colours, followed by one alpha for the whole call.
  if (s != nullptr && BitmapKind(s, "draw_sprite_general"))
    s->DrawGeneral(frame, F(2), F(3), F(4), F(5), F(6), F(7), F(8), F(9), F(10), C(11), C(12), C(13), C(14), F(15));
}

BUILTIN(F_DrawSpriteStretched) {
  int frame = 0;
  // No BitmapKind check here or in the tiled forms, so sprites of every kind reach the drawing
  // call.
  if (CSprite *s = SpriteArgs(self, args, &frame))
    s->DrawStretched(frame, F(2), F(3), F(4), F(5), WHITE, Draw_GetAlpha());
}

BUILTIN(F_DrawSpriteStretchedExt) {
  int frame = 0;
  if (CSprite *s = SpriteArgs(self, args, &frame)) s->DrawStretched(frame, F(2), F(3), F(4), F(5), C(6), F(7));
}

BUILTIN(F_DrawSpriteTiled) {
  int frame = 0;
  CSprite *s = SpriteArgs(self, args, &frame);
  if (s == nullptr) return;
  float w, h;
  CurrentRoomArea(&w, &h);
  // The area runs from the origin to the room's size, so without a current room it is 0 by 0.
  s->DrawTiled(frame, F(2), F(3), 1.0f, 1.0f, true, true, 0.0f, 0.0f, w, h, WHITE, Draw_GetAlpha());
}

BUILTIN(F_DrawSpriteTiledExt) {
  int frame = 0;
  CSprite *s = SpriteArgs(self, args, &frame);
  if (s == nullptr) return;
  float w, h;
  CurrentRoomArea(&w, &h);
  s->DrawTiled(frame, F(2), F(3), F(4), F(5), true, true, 0.0f, 0.0f, w, h, C(6), F(7));
}

BUILTIN(F_DrawBackground) {
  if (CBackground *b = BackgroundArg(args)) b->Draw(F(1), F(2));
}

BUILTIN(F_DrawBackgroundExt) {
  // The extended form takes its colour and alpha from arguments 6 and 7.
  if (CBackground *b = BackgroundArg(args)) b->DrawExt(F(1), F(2), F(3), F(4), F(5), C(6), F(7));
}

BUILTIN(F_DrawBackgroundPart) {
  if (CBackground *b = BackgroundArg(args))
    b->DrawPart(F(1), F(2), F(3), F(4), F(5), F(6), 1.0f, 1.0f, WHITE, Draw_GetAlpha());
}

BUILTIN(F_DrawBackgroundPartExt) {
  if (CBackground *b = BackgroundArg(args)) b->DrawPart(F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8), C(9), F(10));
}

BUILTIN(F_DrawBackgroundGeneral) {
  if (CBackground *b = BackgroundArg(args))
    b->DrawGeneral(F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8), F(9), C(10), C(11), C(12), C(13), F(14));
}

BUILTIN(F_DrawBackgroundStretched) {
  if (CBackground *b = BackgroundArg(args)) b->DrawStretched(F(1), F(2), F(3), F(4), WHITE, Draw_GetAlpha());
}

BUILTIN(F_DrawBackgroundStretchedExt) {
  if (CBackground *b = BackgroundArg(args)) b->DrawStretched(F(1), F(2), F(3), F(4), C(5), F(6));
}

BUILTIN(F_DrawBackgroundTiled) {
  CBackground *b = BackgroundArg(args);
  if (b == nullptr) return;
  float w, h;
  CurrentRoomArea(&w, &h);
  // Same fixed scale, area and colour as F_DrawSpriteTiled, with no frame to pass.
  b->DrawTiled(F(1), F(2), 1.0f, 1.0f, true, true, 0.0f, 0.0f, w, h, WHITE, Draw_GetAlpha());
}

BUILTIN(F_DrawBackgroundTiledExt) {
  CBackground *b = BackgroundArg(args);
  if (b == nullptr) return;
  float w, h;
  CurrentRoomArea(&w, &h);
  // Arguments 3 and 4 replace the fixed scale of 1, and 5 and 6 the white and the current alpha.
  b->DrawTiled(F(1), F(2), F(3), F(4), true, true, 0.0f, 0.0f, w, h, C(5), F(6));
}
