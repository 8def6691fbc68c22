// What the files of the graphics family share: the argument conversions of
// the family and the built-ins each file defines for the registration table.
#pragma once

#include "Files/Base/Common.h"
#include "Files/Code/Code.h"
#include "Files/Variable/Variable.h"

#include <cstdint>

class CInstance;

#define BUILTIN(name)                                                               \
  void name([[maybe_unused]] ScriptValue &result, [[maybe_unused]] CInstance *self, \
            [[maybe_unused]] CInstance *other, [[maybe_unused]] int argc, [[maybe_unused]] ScriptValue *args)

namespace graphics_args {

// The number an argument holds. The family reads numbers without a kind
// check; a value that holds no number (a string, an array) reads as 0 rather
// than as its payload's bits.
inline double Num(ScriptValue *args, int n) { return NumberOrZero(args[n]); }
inline float Single(ScriptValue *args, int n) { return static_cast<float>(Num(args, n)); }
inline int32_t Rounded(ScriptValue *args, int n) { return RealRoundToInt(Num(args, n)); }
inline int32_t RoundedSingle(ScriptValue *args, int n) { return RealRoundSingleToInt(Num(args, n)); }
inline int32_t Truncated(ScriptValue *args, int n) { return RealToInt(Num(args, n)); }
inline int32_t Floored(ScriptValue *args, int n) { return RealFloorToInt(Num(args, n)); }
inline int32_t FlooredSingle(ScriptValue *args, int n) { return RealFloorSingleToInt(Num(args, n)); }
inline uint32_t Word32(ScriptValue *args, int n) { return RealToUInt32(Num(args, n)); }
// Flags of the primitives: at least 0.5 in single precision.
inline bool FlagSingle(ScriptValue *args, int n) { return Single(args, n) >= 0.5f; }
inline bool Above(ScriptValue *args, int n) { return Num(args, n) > 0.5; }
inline uint32_t ColourArg(ScriptValue *args, int n) { return static_cast<uint32_t>(RoundedSingle(args, n)); }

inline bool IsString(const ScriptValue &v) { return KindWordOf(v) == KIND_STRING; }

} // namespace graphics_args

// A new one-row array of the reals as the result.
void MakeRealArrayResult(ScriptValue &result, const double *values, int count);
// The area the tiled forms cover: the current room's size (0, 0 without a room).
void CurrentRoomArea(float *w, float *h);
// Cuts (x, y, w, h) to an area of areaW x areaH from the origin; false when
// nothing of it is left.
inline bool ClipToArea(int *x, int *y, int *w, int *h, int areaW, int areaH) {
  if (*x < 0) {
    *w += *x;
    *x = 0;
  }
  if (*y < 0) {
    *h += *y;
    *y = 0;
  }
  if (*x + *w > areaW) *w = areaW - *x;
  if (*y + *h > areaH) *h = areaH - *y;
  return *w >= 1 && *h >= 1;
}
// A file-name argument: a string as it is, any other value as the empty string.
inline const char *FileNameArg(ScriptValue *args, int n) {
  return graphics_args::IsString(args[n]) && args[n].str != nullptr ? args[n].str : "";
}

// Paths and the 2-D primitive builder.
BUILTIN(F_DrawPath);
BUILTIN(F_DrawPrimitiveBegin);
BUILTIN(F_DrawPrimitiveBeginTexture);
BUILTIN(F_DrawPrimitiveEnd);
BUILTIN(F_DrawVertex);
BUILTIN(F_DrawVertexColour);
BUILTIN(F_DrawVertexTexture);
BUILTIN(F_DrawVertexTextureColour);

// Textures and uvs.
BUILTIN(F_SpriteGetTexture);
BUILTIN(F_SpriteGetUVs);
BUILTIN(F_BackgroundGetTexture);
BUILTIN(F_BackgroundGetUVs);
BUILTIN(F_FontGetTexture);
BUILTIN(F_FontGetUVs);
BUILTIN(F_TextureExists);
BUILTIN(F_TextureGetWidth);
BUILTIN(F_TextureGetHeight);
BUILTIN(F_TextureSetInterpolation);
BUILTIN(F_TextureSetInterpolationExt);
BUILTIN(F_TextureSetBlending);
BUILTIN(F_TextureSetRepeat);
BUILTIN(F_TextureSetRepeatExt);
BUILTIN(F_TexturePreload);
BUILTIN(F_TextureSetPriority);

// Sprites and backgrounds.
BUILTIN(F_DrawSelf);
BUILTIN(F_DrawSprite);
BUILTIN(F_DrawSpriteExt);
BUILTIN(F_DrawSpritePos);
BUILTIN(F_DrawSpritePart);
BUILTIN(F_DrawSpritePartExt);
BUILTIN(F_DrawSpriteGeneral);
BUILTIN(F_DrawSpriteStretched);
BUILTIN(F_DrawSpriteStretchedExt);
BUILTIN(F_DrawSpriteTiled);
BUILTIN(F_DrawSpriteTiledExt);
BUILTIN(F_DrawBackground);
BUILTIN(F_DrawBackgroundExt);
BUILTIN(F_DrawBackgroundPart);
BUILTIN(F_DrawBackgroundPartExt);
BUILTIN(F_DrawBackgroundGeneral);
BUILTIN(F_DrawBackgroundStretched);
BUILTIN(F_DrawBackgroundStretchedExt);
BUILTIN(F_DrawBackgroundTiled);
BUILTIN(F_DrawBackgroundTiledExt);

// Tiles.
BUILTIN(F_TileGetX);
BUILTIN(F_TileGetY);
BUILTIN(F_TileGetLeft);
BUILTIN(F_TileGetTop);
BUILTIN(F_TileGetWidth);
BUILTIN(F_TileGetHeight);
BUILTIN(F_TileGetDepth);
BUILTIN(F_TileGetVisible);
BUILTIN(F_TileGetXScale);
BUILTIN(F_TileGetYScale);
BUILTIN(F_TileGetBlend);
BUILTIN(F_TileGetAlpha);
BUILTIN(F_TileGetBackground);
BUILTIN(F_TileSetPosition);
BUILTIN(F_TileSetVisible);
BUILTIN(F_TileSetBackground);
BUILTIN(F_TileSetRegion);
BUILTIN(F_TileSetDepth);
BUILTIN(F_TileSetScale);
BUILTIN(F_TileSetBlend);
BUILTIN(F_TileSetAlpha);
BUILTIN(F_TileAdd);
BUILTIN(F_TileDelete);
BUILTIN(F_TileExists);
BUILTIN(F_TileGetCount);
BUILTIN(F_TileGetId);
BUILTIN(F_TileGetIds);
BUILTIN(F_TileGetIdsAtDepth);
BUILTIN(F_TileLayerHide);
BUILTIN(F_TileLayerShow);
BUILTIN(F_TileLayerDelete);
BUILTIN(F_TileLayerShift);
BUILTIN(F_TileLayerFind);
BUILTIN(F_TileLayerDeleteAt);
BUILTIN(F_TileLayerDepth);

// Display, window and screen.
BUILTIN(F_DisplayGetWidth);
BUILTIN(F_DisplayGetHeight);
BUILTIN(F_DisplayGetColourDepth);
BUILTIN(F_DisplayGetFrequency);
BUILTIN(F_DisplayGetOrientation);
BUILTIN(F_DisplaySetSize);
BUILTIN(F_DisplaySetColourDepth);
BUILTIN(F_DisplaySetFrequency);
BUILTIN(F_DisplaySetAll);
BUILTIN(F_DisplayTestAll);
BUILTIN(F_DisplayReset);
BUILTIN(F_DisplayMouseGetX);
BUILTIN(F_DisplayMouseGetY);
BUILTIN(F_DisplayMouseSet);
BUILTIN(F_WindowNothing);
BUILTIN(F_WindowGetVisible);
BUILTIN(F_WindowSetFullscreen);
BUILTIN(F_WindowGetFullscreen);
BUILTIN(F_WindowSetCaption);
BUILTIN(F_WindowGetCaption);
BUILTIN(F_WindowSetCursor);
BUILTIN(F_WindowGetCursor);
BUILTIN(F_WindowSetColour);
BUILTIN(F_WindowGetColour);
BUILTIN(F_WindowSetMinWidth);
BUILTIN(F_WindowSetMaxWidth);
BUILTIN(F_WindowSetMinHeight);
BUILTIN(F_WindowSetMaxHeight);
BUILTIN(F_WindowSetPosition);
BUILTIN(F_WindowSetSize);
BUILTIN(F_WindowSetRectangle);
BUILTIN(F_WindowCenter);
BUILTIN(F_WindowGetX);
BUILTIN(F_WindowGetY);
BUILTIN(F_WindowGetWidth);
BUILTIN(F_WindowGetHeight);
BUILTIN(F_WindowGetVisibleRects);
BUILTIN(F_WindowMouseGetX);
BUILTIN(F_WindowMouseGetY);
BUILTIN(F_WindowMouseSet);
BUILTIN(F_WindowViewMouseGetX);
BUILTIN(F_WindowViewMouseGetY);
BUILTIN(F_WindowViewsMouseGetX);
BUILTIN(F_WindowViewsMouseGetY);
BUILTIN(F_ScreenSave);
BUILTIN(F_ScreenSavePart);
BUILTIN(F_DrawGetPixel);
BUILTIN(F_DrawGetPixelExt);

// Surfaces.
BUILTIN(F_SurfaceCreate);
BUILTIN(F_SurfaceCreateExt);
BUILTIN(F_SurfaceResize);
BUILTIN(F_SurfaceExists);
BUILTIN(F_SurfaceFree);
BUILTIN(F_SurfaceGetWidth);
BUILTIN(F_SurfaceGetHeight);
BUILTIN(F_SurfaceGetTexture);
BUILTIN(F_SurfaceSetTarget);
BUILTIN(F_SurfaceSetTargetExt);
BUILTIN(F_SurfaceResetTarget);
BUILTIN(F_DrawSurface);
BUILTIN(F_DrawSurfaceExt);
BUILTIN(F_DrawSurfacePart);
BUILTIN(F_DrawSurfacePartExt);
BUILTIN(F_DrawSurfaceGeneral);
BUILTIN(F_DrawSurfaceStretched);
BUILTIN(F_DrawSurfaceStretchedExt);
BUILTIN(F_DrawSurfaceTiled);
BUILTIN(F_DrawSurfaceTiledExt);
BUILTIN(F_SurfaceSave);
BUILTIN(F_SurfaceSavePart);
BUILTIN(F_SurfaceGetPixel);
BUILTIN(F_SurfaceGetPixelExt);
BUILTIN(F_SurfaceCopy);
BUILTIN(F_SurfaceCopyPart);

// Skeletons.
BUILTIN(F_SkeletonAnimationSet);
BUILTIN(F_SkeletonAnimationSetExt);
BUILTIN(F_SkeletonAnimationGet);
BUILTIN(F_SkeletonAnimationGetExt);
BUILTIN(F_SkeletonAnimationMix);
BUILTIN(F_SkeletonAnimationClear);
BUILTIN(F_SkeletonAnimationGetDuration);
BUILTIN(F_SkeletonSkinSet);
BUILTIN(F_SkeletonSkinGet);
BUILTIN(F_SkeletonAttachmentSet);
BUILTIN(F_SkeletonAttachmentGet);
BUILTIN(F_SkeletonAttachmentCreate);
BUILTIN(F_SkeletonCollisionDrawSet);
BUILTIN(F_SkeletonBoneDataGet);
BUILTIN(F_SkeletonBoneDataSet);
BUILTIN(F_SkeletonBoneStateGet);
BUILTIN(F_SkeletonBoneStateSet);
BUILTIN(F_DrawSkeleton);
BUILTIN(F_DrawSkeletonTime);
BUILTIN(F_DrawSkeletonCollision);
BUILTIN(F_SkeletonAnimationList);
BUILTIN(F_SkeletonSkinList);
BUILTIN(F_SkeletonSlotData);
