// Surfaces for game code: each built-in reads its arguments, checks the
// surface id and calls one surface operation of the renderer.
#include "Files/Code/Code.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Function/Function_GraphicsLocal.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Run/Run.h"
#include "Platform/MemoryManager.h"

#include <algorithm>

using namespace graphics_args;

namespace {

const char kNoSurface[] = "Trying to use non-existing surface.";
const char kBadSize[] = "Invalid surface dimensions";
// The largest side surface_resize accepts; creation is bounded by the renderer.
constexpr double kMaxResizeSide = 8192.0;
constexpr uint32_t WHITE = 0xFFFFFF;

// The surface of a rounded id argument; false, after the error, when none.
bool SurfaceArg(ScriptValue *args, int n, int32_t *id) {
  *id = Rounded(args, n);
  if (Surface_Exists(*id)) return true;
  ShowRuntimeError(kNoSurface, false);
  return false;
}

// The largest side the renderer can make: its texture limit, within the
// largest side a texture record can describe.
int MaxSurfaceSide() { return std::min(Graphics::GetMaxTextureSize(), GLTEXTURE_MAX_SIDE); }

// Writes (x, y, w, h) of a surface as a PNG; the rectangle is cut to the
// surface first, and nothing is written when nothing of it is left.
void SaveSurfaceRect(int32_t id, const char *name, int x, int y, int w, int h) {
  if (name[0] == '\0') {
    ShowRuntimeError("Trying to save surface to empty image file name.", false);
    return;
  }
  const int sw = Surface_GetWidth(id), sh = Surface_GetHeight(id);
  if (!ClipToArea(&x, &y, &w, &h, sw, sh)) return;
  uint32_t *pixels = Surface_ReadPixels(id, x, y, w, h);
  if (pixels == nullptr) return;
  WritePNGFile(name, reinterpret_cast<const uint8_t *>(pixels), w, h);
  MemoryManager_Free(pixels);
}

// The pixel word at (x, y) of a surface; false when it cannot be read.
bool SurfacePixel(ScriptValue *args, uint32_t *word) {
  int32_t id;
  if (!SurfaceArg(args, 0, &id)) return false;
  uint32_t *p = Surface_ReadPixels(id, RoundedSingle(args, 1), RoundedSingle(args, 2), 1, 1);
  if (p == nullptr) return false;
  *word = p[0];
  MemoryManager_Free(p);
  return true;
}

} // namespace

#define F(n) Single(args, n)
#define C(n) static_cast<uint32_t>(Rounded(args, n))

BUILTIN(F_SurfaceCreate) {
  if (!(Num(args, 0) > 0.0) || !(Num(args, 1) > 0.0)) {
    ShowRuntimeError(kBadSize, false);
    return;
  }
  const int w = Rounded(args, 0), h = Rounded(args, 1);
  // A side the renderer cannot hold is refused here, before GL is asked.
  const int limit = MaxSurfaceSide();
  int32_t id = -1;
  if (w >= 1 && h >= 1 && w <= limit && h <= limit) {
    id = Surface_Create(w, h, -1);
    if (id >= 0 && Texture_GetGLTexture(Surface_GetTexture(id)) == nullptr) {
      Surface_Free(id, true);
      id = -1;
    }
  }
  SetReal(result, id);
}

BUILTIN(F_SurfaceCreateExt) {
  ShowRuntimeError("surface_create_ext() not supported", false);
  SetReal(result, -1.0);
}

BUILTIN(F_SurfaceResize) {
  if (argc != 3) {
    ShowRuntimeError("Invalid argument count", false);
    return;
  }
  for (int i = 0; i < 3; ++i) {
    if (KindOf(args[i]) != KIND_REAL) {
      ShowRuntimeError("Invalid arguments", false);
      return;
    }
  }
  const double w = args[1].real, h = args[2].real;
  if (!(w > 0.0) || !(h > 0.0) || w > kMaxResizeSide || h > kMaxResizeSide) {
    ShowRuntimeError(kBadSize, false);
    return;
  }
  const int32_t id = RealToInt(args[0].real);
  const int tw = RealToInt(w), th = RealToInt(h);
  if (id == ApplicationSurfaceId) {
    // The renderer changes its own target between frames.
    ApplicationSurface.pendingResize = true;
    ApplicationSurface.pendingWidth = tw;
    ApplicationSurface.pendingHeight = th;
    SetReal(result, 1.0);
    return;
  }
  if (!Surface_Exists(id)) {
    ShowRuntimeError("Surface does not exist", false);
    return;
  }
  // A size the renderer cannot hold is refused before the surface is let go.
  if (tw < 1 || th < 1 || tw > MaxSurfaceSide() || th > MaxSurfaceSide()) return;
  if (Surface_Resize(id, tw, th) && Texture_GetGLTexture(Surface_GetTexture(id)) != nullptr) {
    SetReal(result, 1.0);
    return;
  }
  // A surface that could not be made again is gone.
  Surface_Free(id, true);
}

BUILTIN(F_SurfaceExists) { SetReal(result, Surface_Exists(Rounded(args, 0)) ? 1.0 : 0.0); }
BUILTIN(F_SurfaceFree) { Surface_Free(Rounded(args, 0), false); }
BUILTIN(F_SurfaceGetWidth) { SetReal(result, Surface_GetWidth(Rounded(args, 0))); }
BUILTIN(F_SurfaceGetHeight) { SetReal(result, Surface_GetHeight(Rounded(args, 0))); }
BUILTIN(F_SurfaceGetTexture) {
  SetPtr(result, reinterpret_cast<void *>(static_cast<intptr_t>(Surface_GetTexture(Rounded(args, 0)))));
}
BUILTIN(F_SurfaceSetTarget) { SetReal(result, Surface_SetTarget(0, Truncated(args, 0)) ? 1.0 : 0.0); }
BUILTIN(F_SurfaceSetTargetExt) {
  SetReal(result, Surface_SetTarget(Truncated(args, 0), Truncated(args, 1)) ? 1.0 : 0.0);
}
BUILTIN(F_SurfaceResetTarget) { SetReal(result, Surface_ResetTarget() ? 1.0 : 0.0); }

BUILTIN(F_DrawSurface) {
  int32_t id;
  if (SurfaceArg(args, 0, &id)) Surface_Draw(id, F(1), F(2));
}
BUILTIN(F_DrawSurfaceExt) {
  int32_t id;
  if (SurfaceArg(args, 0, &id)) Surface_DrawExt(id, F(1), F(2), F(3), F(4), F(5), C(6), F(7));
}
// The part forms leave the missing surface to the operation, which reports it.
BUILTIN(F_DrawSurfacePart) {
  Surface_DrawPart(Truncated(args, 0), F(1), F(2), F(3), F(4), F(5), F(6), 1.0f, 1.0f, WHITE, Draw_GetAlpha());
}
BUILTIN(F_DrawSurfacePartExt) {
  Surface_DrawPart(Truncated(args, 0), F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8), C(9), F(10));
}
BUILTIN(F_DrawSurfaceGeneral) {
  int32_t id;
  if (SurfaceArg(args, 0, &id))
    Surface_DrawGeneral(id, F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8), F(9), C(10), C(11), C(12), C(13), F(14));
}
BUILTIN(F_DrawSurfaceStretched) {
  int32_t id;
  if (SurfaceArg(args, 0, &id)) Surface_DrawStretched(id, F(1), F(2), F(3), F(4), WHITE, Draw_GetAlpha());
}
BUILTIN(F_DrawSurfaceStretchedExt) {
  int32_t id;
  if (SurfaceArg(args, 0, &id)) Surface_DrawStretched(id, F(1), F(2), F(3), F(4), C(5), F(6));
}
BUILTIN(F_DrawSurfaceTiled) {
  int32_t id;
  if (!SurfaceArg(args, 0, &id)) return;
  float w, h;
  CurrentRoomArea(&w, &h);
  Surface_DrawTiled(id, F(1), F(2), 1.0f, 1.0f, true, true, 0.0f, 0.0f, w, h, WHITE, Draw_GetAlpha());
}
BUILTIN(F_DrawSurfaceTiledExt) {
  int32_t id;
  if (!SurfaceArg(args, 0, &id)) return;
  float w, h;
  CurrentRoomArea(&w, &h);
  Surface_DrawTiled(id, F(1), F(2), F(3), F(4), true, true, 0.0f, 0.0f, w, h, C(5), F(6));
}

BUILTIN(F_SurfaceSave) {
  int32_t id;
  if (!SurfaceArg(args, 0, &id)) return;
  SaveSurfaceRect(id, FileNameArg(args, 1), 0, 0, Surface_GetWidth(id), Surface_GetHeight(id));
}
BUILTIN(F_SurfaceSavePart) {
  int32_t id;
  if (!SurfaceArg(args, 0, &id)) return;
  SaveSurfaceRect(id, FileNameArg(args, 1), RoundedSingle(args, 2), RoundedSingle(args, 3), RoundedSingle(args, 4),
                  RoundedSingle(args, 5));
}

BUILTIN(F_SurfaceGetPixel) {
  uint32_t word = 0;
  if (SurfacePixel(args, &word)) SetReal(result, static_cast<double>(word & 0xFFFFFFu));
}
BUILTIN(F_SurfaceGetPixelExt) {
  uint32_t word = 0;
  if (SurfacePixel(args, &word)) SetReal(result, static_cast<double>(word));
}

namespace {

void CopyRect(int32_t dest, int x, int y, int32_t src, int xs, int ys, int ws, int hs) {
  Graphics::CopyTextureRect(Texture_GetGLTexture(Surface_GetTexture(dest)), x, y,
                            Texture_GetGLTexture(Surface_GetTexture(src)), xs, ys, ws, hs);
}

bool TwoSurfaces(ScriptValue *args, int destArg, int srcArg, int32_t *dest, int32_t *src) {
  *dest = Rounded(args, destArg);
  *src = Rounded(args, srcArg);
  if (Surface_Exists(*dest) && Surface_Exists(*src)) return true;
  ShowRuntimeError(kNoSurface, false);
  return false;
}

} // namespace

BUILTIN(F_SurfaceCopy) {
  int32_t dest, src;
  if (TwoSurfaces(args, 0, 3, &dest, &src))
    CopyRect(dest, Rounded(args, 1), Rounded(args, 2), src, 0, 0, Surface_GetWidth(src), Surface_GetHeight(src));
}
BUILTIN(F_SurfaceCopyPart) {
  int32_t dest, src;
  if (TwoSurfaces(args, 0, 3, &dest, &src))
    CopyRect(dest, Rounded(args, 1), Rounded(args, 2), src, Rounded(args, 4), Rounded(args, 5), Rounded(args, 6),
             Rounded(args, 7));
}

#undef F
#undef C
