// Colour helpers, screen capture, the PNG writer and graphics start-up,
// frames and reset.
#include "Files/Graphics/Graphics_Support.h"
#include "Files/Graphics/Graphics_D3D.h"

#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include <png.h>

#include "Platform/Console.h"
#include "Files/Base/Profile.h"
#include "Files/Graphics/Graphics_DebugOverlay.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/IO/IO.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"
#include "Platform/TBitmap.h"

// Only the low eight bits of alpha survive the shift, so the value wraps instead of clamping: 256
// gives 0 and -1 gives 255.
Colour MakeColourWithAlpha(Colour colour, int alpha) {
  return (static_cast<uint32_t>(alpha) << 24) | (colour & 0xFFFFFFu);
}
Colour Colour_WithAlpha(Colour colour, int alpha) { return MakeColourWithAlpha(colour, alpha); }
Colour Colour_WithAlphaByte(Colour colour, int alpha) { return MakeColourWithAlpha(colour, alpha); }

Colour MakeColourWithAlphaF(Colour colour, float alpha) {
  // The fraction is cut off, so 0.5 gives 127. Results outside 0 to 255 are clamped by the two
  // tests below.
  const int a = static_cast<int>(255.0f * alpha);
  if (a > 255) return 0xFF000000u | (colour & 0xFFFFFFu);
  if (a < 0) return colour & 0xFFFFFFu;
  return (static_cast<uint32_t>(a) << 24) | (colour & 0xFFFFFFu);
}

int Colour_FloatToByte(float x) {
  // Clamped before the conversion, so the result stays within 0 to 255; 0.5 gives 127.
  x = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
  return static_cast<int>(x * 255.0f);
}

// Red sits in the lowest byte and blue in the third: blue 255 with alpha 255 packs to 0xFFFF0000.
// Alpha needs no mask because the shift drops its higher bits.
Colour Colour_Pack(int blue, int green, int red, int alpha) {
  return (static_cast<uint32_t>(blue & 0xFF) << 16) | (static_cast<uint32_t>(green & 0xFF) << 8) |
         static_cast<uint32_t>(red & 0xFF) | (static_cast<uint32_t>(alpha) << 24);
}

Colour Colour_Merge(Colour a, Colour b, float t) {
  Colour out = 0;
  // Covers the three colour bytes only, so the result has an alpha byte of 0 whatever a and b
  // carry.
  for (int shift = 0; shift < 24; shift += 8) {
    const float ca = static_cast<float>((a >> shift) & 0xFF), cb = static_cast<float>((b >> shift) & 0xFF);
    long v = std::lrint(ca * (1.0f - t) + cb * t);
    // A t outside 0 to 1 extrapolates past the end colours, so each channel is clamped before it
    // is packed: 100 and 200 at t = 2 give 300, stored as 255.
    v = v < 0 ? 0 : (v > 255 ? 255 : v);
    out |= static_cast<uint32_t>(v) << shift;
  }
  return out;
}

namespace {

// A w x h bitmap of the RGBA rows read back (rows of blockW pixels; a read
// cut shorter leaves the rest cleared). A bitmap holds its pixels in the
// byte order of a BMP file, blue first, as every reader of bitmaps takes them.
TBitmap *BitmapFromReadBack(uint32_t *block, int blockW, int blockH, int w, int h) {
  TBitmap *bitmap = TBitmap::Create();
  bitmap->SetWidth(w);
  bitmap->SetHeight(h);
  bitmap->SetPixelFormat(BITMAP_FORMAT_32);
  if (block == nullptr) return bitmap;
  int stride = 0;
  uint8_t *pixels = bitmap->LockRows(0, nullptr, &stride);
  const int rows = blockH < h ? blockH : h, cols = blockW < w ? blockW : w;
  for (int r = 0; r < rows; r++) {
    // Source rows are blockW pixels apart, not w. Stepping by w would skew the picture whenever
    // the read came back narrower than the bitmap.
    const auto *from = reinterpret_cast<const uint8_t *>(block + static_cast<size_t>(r) * blockW);
    uint8_t *to = pixels + static_cast<ptrdiff_t>(r) * stride;
    for (int c = 0; c < cols; c++) {
      // Red and blue change places between the RGBA read-back and the blue-first bitmap; green and
      // alpha keep their positions.
      to[4 * c + 0] = from[4 * c + 2];
      to[4 * c + 1] = from[4 * c + 1];
      to[4 * c + 2] = from[4 * c + 0];
      to[4 * c + 3] = from[4 * c + 3];
    }
  }
  bitmap->UnlockRows(0);
  // The block belongs to this function once passed in, so callers must not free or reuse it.
  MemoryManager_Free(block);
  return bitmap;
}

} // namespace

IBitmap *D3D_GrabScreen(int x, int y, int w, int h) {
  const int visW = g_View.visible[2] - g_View.visible[0], visH = g_View.visible[3] - g_View.visible[1];
  x = x < 0 ? 0 : x;
  y = y < 0 ? 0 : y;
  // Cuts the right and bottom edges: with 640 visible, x = 600 and w = 100 leave 40. An origin
  // past the edge makes the size negative, which the test below turns into null.
  if (x + w > visW) w = visW - x;
  if (y + h > visH) h = visH - y;
  if (w <= 0 || h <= 0) return nullptr;
  // The read may be cut shorter still; its rows are gw pixels wide.
  int gw = w, gh = h;
  uint32_t *block = Graphics::GrabScreenRect(visW, visH, x, y, &gw, &gh);
  return BitmapFromReadBack(block, gw, gh, w, h);
}

IBitmap *D3D_GrabWholeScreen() { return D3D_GrabScreen(0, 0, DrawingAreaSize.width, DrawingAreaSize.height); }

IBitmap *Surface_GrabBitmap(int id, int x, int y, int w, int h) {
  if (!Surface_Exists(id)) return nullptr;
  const int sw = Surface_GetWidth(id), sh = Surface_GetHeight(id);
  if (x < 0) {
    // Adding the negative x shortens the width by the part outside the surface: x = -10 with w =
    // 50 becomes x = 0 with w = 40.
    w += x;
    x = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
  }
  if (x + w > sw) w = sw - x;
  if (y + h > sh) h = sh - y;
  if (w <= 0 || h <= 0) return nullptr;
  return BitmapFromReadBack(Surface_ReadPixels(id, x, y, w, h), w, h, w, h);
}

Colour D3D_GetPixel(int x, int y) {
  int w = 1, h = 1;
  uint32_t *p = Graphics::GrabScreenRect(DrawingAreaSize.width, DrawingAreaSize.height, x, y, &w, &h);
  // A failed read returns 0, which a caller cannot tell from a pixel whose word is 0.
  if (p == nullptr) return 0;
  const Colour c = p[0];
  MemoryManager_Free(p);
  return c;
}

void Pixel_SetOpaque(uint32_t *pixels, int width, int height) {
  if (pixels == nullptr || width <= 0 || height <= 0) return;
  // Multiplied as size_t so that a large picture does not overflow int.
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < count; i++) pixels[i] |= 0xFF000000u;
}

static void PngWriteData(png_structp png, png_bytep data, png_size_t length) {
  auto *h = static_cast<FileHandle *>(png_get_io_ptr(png));
  // A short write raises png_error, which does not return: it jumps to the setjmp in WritePNGFile,
  // where the cleanup is done.
  if (FileHandle_Write(data, 1, static_cast<int>(length), h) != static_cast<int>(length))
    png_error(png, "write failed");
}
// Has to exist although it does nothing: given a null flush function, libpng falls back to one
// that treats the io pointer as a stdio FILE.
static void PngFlush(png_structp) {}
static void PngWarn(png_structp, png_const_charp) {}
// A picture that failed part-way is never written over the previous file.
static void DropPartialFile(FileHandle *file) {
  // Must be cleared before the close, because closing is what writes the data back.
  file->writeBack = false;
  FileHandle_Close(file);
}

bool WritePNGFile(const char *fileName, const uint8_t *pixels, int width, int height) {
  if (fileName == nullptr || pixels == nullptr || width <= 0 || height <= 0) return false;
  // Every picture the game names lands in the save area; a name that would
  // leave it is refused before anything is encoded.
  char path[LOADSAVE_PATH_CAPACITY];
  // Used purely as a check. The resolved path is not used further; the open below takes the
  // original name.
  if (!ResolveSaveAreaPath(path, sizeof path, fileName, PathUse::Write)) {
    DebugConsole.Output("[write_png_file] File %s could not be opened for writing\n", fileName);
    return false;
  }
  // The write-back on close makes the folders, inside the save area only.
  FileHandle *file = FileHandle_Open(fileName, "wb");
  if (file == nullptr) return false;
  // The linked library's own version: a fixed old version string is refused.
  png_structp png = png_create_write_struct(png_get_libpng_ver(nullptr), nullptr, nullptr, PngWarn);
  if (png == nullptr) {
    DebugConsole.Output("[write_png_file] png_create_write_struct failed\n");
    DropPartialFile(file);
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    DebugConsole.Output("[write_png_file] png_create_info_struct failed\n");
    png_destroy_write_struct(&png, nullptr);
    DropPartialFile(file);
    return false;
  }
  // Both change between setjmp and a possible longjmp. Without volatile on the variables
  // themselves, their values would be indeterminate in the error branch.
  png_bytep *volatile rows = nullptr;
  volatile int stage = 0;
  // Indexed by stage, so the order must follow the stage numbers 0 to 3 set below.
  static const char *const kMessages[] = {
      "[write_png_file] Error during init_io\n", "[write_png_file] Error during writing header\n",
      "[write_png_file] Error during writing bytes", "[write_png_file] Error during end of write"};
  // Returns 0 when first called and execution goes on below. A libpng error in any later step
  // comes back here with a nonzero value, and the file is dropped.
  if (setjmp(png_jmpbuf(png))) {
    DebugConsole.Output("%s", kMessages[stage]);
    png_destroy_write_struct(&png, &info);
    MemoryManager_Free(rows);
    DropPartialFile(file);
    return false;
  }
  png_set_write_fn(png, file, PngWriteData, PngFlush);
  stage = 1;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  stage = 2;
  rows = static_cast<png_bytep *>(MemoryManager_Alloc(sizeof(png_bytep) * height, __FILE__, __LINE__, 0));
  // The row pointers refer to the caller's pixels without copying them, at 4 bytes a pixel: with a
  // width of 100, row 2 starts at byte 800.
  for (int i = 0; i < height; i++) rows[i] = const_cast<png_bytep>(pixels + static_cast<size_t>(i) * width * 4);
  png_write_image(png, rows);
  stage = 3;
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  MemoryManager_Free(rows);
  // The write-back happens in the close, so its result decides whether the picture was saved.
  return FileHandle_Close(file);
}

// ---------------------------------------------------------------- start-up and frames

IntSize DrawingAreaSize = {0, 0};
static int32_t s_WhiteTextureId = -1;
static GLTexture *s_WhiteTexture = nullptr;
static int64_t s_LastPresentTime = 0;

int64_t D3D_LastPresentTime() { return s_LastPresentTime; }
int32_t D3D_WhiteTextureId() { return s_WhiteTextureId; }
GLTexture *D3D_WhiteTexture() { return s_WhiteTexture; }

// A display dimension of 0 or less counts as unknown and leaves the size alone.
static void ClampToDisplay(int *w, int *h) {
  if (DisplaySize.width > 0 && *w > DisplaySize.width) *w = DisplaySize.width;
  if (DisplaySize.height > 0 && *h > DisplaySize.height) *h = DisplaySize.height;
}

static void KeepWindowClientSize(int width, int height) { WindowClientSize = {width, height}; }

// The window icon: "icon.png" of the bundle as top-down RGBA rows.
static bool LoadWindowIcon(uint32_t **rgba, int *width, int *height) {
  int length = 0;
  uint8_t *file = LoadBundleFile("icon.png", &length);
  if (file == nullptr) return false;
  int w = 0, h = 0;
  PNG_FreeDecoded();
  uint8_t *px = PNG_DecodeToRGBA(file, static_cast<size_t>(length), &w, &h);
  bool ok = false;
  if (px != nullptr && w > 0 && h > 0) {
    const size_t bytes = static_cast<size_t>(w) * h * 4;
    *rgba = static_cast<uint32_t *>(MemoryManager_Alloc(bytes, __FILE__, __LINE__, 0));
    // The decoder's buffer is released by PNG_FreeDecoded below, so the pixels are copied into a
    // block that outlives it.
    std::memcpy(*rgba, px, bytes);
    *width = w;
    *height = h;
    ok = true;
  }
  PNG_FreeDecoded();
  MemoryManager_Free(file);
  return ok;
}

// Fills only hooks that are still empty, so a second call changes nothing and a hook installed
// earlier is kept. GR_D3D_Init calls it again for that reason.
void Graphics_InstallWindowHooks() {
  if (g_WindowEventHooks.clientSized == nullptr) g_WindowEventHooks.clientSized = KeepWindowClientSize;
  if (g_GameLoopHooks.loadIcon == nullptr) g_GameLoopHooks.loadIcon = LoadWindowIcon;
  if (g_WindowEventHooks.mapped == nullptr) g_WindowEventHooks.mapped = [] { Display_QuerySize(); };
}

bool GR_D3D_Init(void *window, int width, int height, int flags) {
  Graphics_InstallWindowHooks();
  // The display size has to be known before ClampToDisplay, which otherwise leaves the request
  // uncut.
  if (DisplaySize.width <= 0) {
    int dw = 0, dh = 0;
    XWindow_GetDisplaySize(&dw, &dh);
    DisplaySize = {dw, dh};
  }
  ClampToDisplay(&width, &height);
  DrawingAreaSize = {width, height};
  const bool result = Graphics::Init(window, width, height, flags);
  Matrix4x4 id;
  Matrix_Identity(&id);
  Graphics::SetMatrix(MATRIX_WORLD, &id);
  Texture_ClearTable();
  // Clearing the texture table makes the old id and pointer stale. Forgetting them here makes the
  // test further down create the white texture anew.
  s_WhiteTextureId = -1;
  s_WhiteTexture = nullptr;
  RenderStateManager::Init();
  D3D_ApplyStateDefaults();
  Graphics::ClearToBlack();
  // The first viewport and view area follow the window's client size, not the DrawingAreaSize set
  // above.
  const int W = WindowClientSize.width, H = WindowClientSize.height;
  D3D_SetViewport(0, 0, W, H);
  D3D_SetViewArea(0, 0, static_cast<float>(W), static_cast<float>(H), 0);
  DebugOverlay_Init();
  if (s_WhiteTextureId < 0 || !Texture_Exists(s_WhiteTextureId)) {
    static const uint32_t white = 0xFFFFFFFFu;
    s_WhiteTextureId = Texture_CreateFromData(1, 1, &white, 4);
  }
  s_WhiteTexture = Texture_GetGLTexture(s_WhiteTextureId);
  return result;
}

bool D3D_Reset() {
  Surface_FreeAll();
  // A window size asked for meanwhile becomes the back buffer's and the
  // mapping's, and the screen target is made at that size.
  int width = -1, height = -1;
  // -1 in either field means no size is pending, and ResetDisplay then receives -1 for both. The
  // fields are set back to -1 once taken, so a request is applied a single time.
  if (PendingWindowWidth != -1 && PendingWindowHeight != -1) {
    BackbufferSize = {PendingWindowWidth, PendingWindowHeight};
    MouseMapSize = WindowedSize = BackbufferSize;
    width = PendingWindowWidth;
    height = PendingWindowHeight;
    PendingWindowWidth = PendingWindowHeight = -1;
  }
  Graphics::ResetDisplay(width, height);
  Graphics::ClearToBlack();
  D3D_ApplyStateDefaults();
  return true;
}

void D3D_SetBackbufferSize(int width, int height) {
  // Clamped before the comparison, so asking again for a size larger than the display is
  // recognised as no change.
  ClampToDisplay(&width, &height);
  if (width == DrawingAreaSize.width && height == DrawingAreaSize.height) return;
  DrawingAreaSize = {width, height};
  D3D_SetViewport(0, 0, width, height);
  D3D_SetViewArea(0, 0, static_cast<float>(width), static_cast<float>(height), 0);
}

void D3D_GetBackbufferSize(int *width, int *height) {
  if (width != nullptr) *width = DrawingAreaSize.width;
  if (height != nullptr) *height = DrawingAreaSize.height;
}

bool Start_Frame() {
  if (!Graphics::IsReady()) return false;
  {
    ProfilerScope scope(PROFILE_START_FRAME);
    Graphics::BeginFrame();
  }
  return true;
}

bool End_Frame(bool present) {
  if (!Graphics::IsReady()) return false;
  // The scope lasts until the return, so the profile entry covers the present as well as the end
  // of the frame.
  ProfilerScope scope(PROFILE_END_FRAME);
  Graphics::EndFrame();
  const auto before = std::chrono::steady_clock::now();
  if (present) Graphics::Present();
  // Microseconds spent in the present call alone; close to 0 when present is false.
  s_LastPresentTime =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before).count();
  DebugLastSwapTime = s_LastPresentTime;
  return true;
}

void D3D_PerFrame() {}

void D3D_Shutdown() {
  // The id and pointer are reset after the free so that the getters report -1 and null from then
  // on.
  Texture_Free(s_WhiteTextureId);
  s_WhiteTextureId = -1;
  s_WhiteTexture = nullptr;
  Surface_FreeAll();
  D3D_ReleaseGPUCopies();
}
