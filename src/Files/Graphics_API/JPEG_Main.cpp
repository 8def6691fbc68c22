// JPEG, GIF and PNG decoding over memory. The libraries do the decoding;
// this is the memory sources, the pixel conversion and the held PNG.
#include "Files/Graphics_API/JPEG_Main.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include "Platform/Console.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Platform/MemoryManager.h"
#include "Platform/TBitmap.h"

static const char kModule[] = "Files/Graphics_API/JPEG_Main.cpp";

// ---------------------------------------------------------------- JPEG

namespace {
struct JpegError {
  jpeg_error_mgr base;
  jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info) {
  // A corrupt image fails the decode; the process goes on.
  char message[JMSG_LENGTH_MAX];
  info->err->format_message(info, message);
  DebugConsole.Output("JPEG decode failed: %s\n", message);
  longjmp(reinterpret_cast<JpegError *>(info->err)->jump, 1);
}

void JpegInitSource(j_decompress_ptr) {}
void JpegTermSource(j_decompress_ptr) {}
boolean JpegFill(j_decompress_ptr info) {
  // Past the end: an end-of-image marker, so the decoder stops cleanly.
  static const JOCTET eoi[2] = {0xFF, JPEG_EOI};
  info->src->next_input_byte = eoi;
  info->src->bytes_in_buffer = 2;
  return TRUE;
}
void JpegSkip(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr *src = info->src;
  const size_t n = static_cast<size_t>(count);
  if (n >= src->bytes_in_buffer) {
    src->next_input_byte += src->bytes_in_buffer;
    src->bytes_in_buffer = 0;
  } else {
    src->next_input_byte += n;
    src->bytes_in_buffer -= n;
  }
}
} // namespace

uint8_t *JPEG_DecodeToRGBA(const void *data, size_t size, int *width, int *height) {
  if (data == nullptr || size == 0) return nullptr;
  jpeg_decompress_struct info;
  JpegError err;
  jpeg_source_mgr src;
  uint8_t *volatile pixels = nullptr;
  uint8_t *volatile row = nullptr;
  info.err = jpeg_std_error(&err.base);
  err.base.error_exit = JpegErrorExit;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    MemoryManager_Free(row);
    MemoryManager_Free(pixels);
    return nullptr;
  }
  jpeg_create_decompress(&info);
  src.next_input_byte = static_cast<const JOCTET *>(data);
  src.bytes_in_buffer = size;
  src.init_source = JpegInitSource;
  src.fill_input_buffer = JpegFill;
  src.skip_input_data = JpegSkip;
  src.resync_to_restart = jpeg_resync_to_restart;
  src.term_source = JpegTermSource;
  info.src = &src;
  int r;
  do {
    r = jpeg_read_header(&info, FALSE);
  } while (r == JPEG_HEADER_TABLES_ONLY);
  if (r == JPEG_SUSPENDED || info.image_width == 0 || info.image_height == 0 ||
      info.image_width > static_cast<JDIMENSION>(IMAGE_MAX_SIDE) ||
      info.image_height > static_cast<JDIMENSION>(IMAGE_MAX_SIDE)) {
    if (r != JPEG_SUSPENDED)
      DebugConsole.Output("JPEG decode failed: an image of %u x %u\n", info.image_width, info.image_height);
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  jpeg_start_decompress(&info);
  const int w = static_cast<int>(info.output_width), h = static_cast<int>(info.output_height);
  const int comps = info.output_components;
  row = static_cast<uint8_t *>(MemoryManager_Alloc(static_cast<size_t>(w) * comps, kModule, 111, 0));
  pixels = static_cast<uint8_t *>(
      MemoryManager_Alloc(static_cast<size_t>(w) * h * 4, kModule, 114, MEMORY_ZERO_FILL));
  while (info.output_scanline < info.output_height) {
    const int y = static_cast<int>(info.output_scanline);
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&info, rows, 1);
    uint8_t *out = pixels + static_cast<size_t>(y) * w * 4;
    for (int x = 0; x < w; x++) {
      const uint8_t *in = row + static_cast<size_t>(x) * comps;
      uint8_t *o = out + static_cast<size_t>(x) * 4;
      if (comps == 1) {
        o[0] = o[1] = o[2] = in[0];
        o[3] = 255;
      } else if (comps == 3) {
        o[0] = in[0], o[1] = in[1], o[2] = in[2], o[3] = 255;
      } else if (comps == 4) {
        std::memcpy(o, in, 4);
      }
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  MemoryManager_Free(row);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return pixels;
}

// ---------------------------------------------------------------- GIF

namespace {
struct MemoryReader {
  const uint8_t *data;
  size_t size, pos;
};

int GifRead(GifFileType *gif, GifByteType *out, int count) {
  auto *m = static_cast<MemoryReader *>(gif->UserData);
  if (count <= 0) return 0;
  size_t n = static_cast<size_t>(count);
  if (n > m->size - m->pos) n = m->size - m->pos;
  std::memcpy(out, m->data + m->pos, n);
  m->pos += n;
  return static_cast<int>(n);
}
} // namespace

// The first image of the file, read record by record so that its size is
// known (and refused when too large) before its raster is allocated.
uint8_t *GIF_DecodeToRGBA(const void *data, size_t size, int *width, int *height) {
  if (data == nullptr || size == 0) return nullptr;
  MemoryReader m = {static_cast<const uint8_t *>(data), size, 0};
  int error = 0;
  GifFileType *gif = DGifOpen(&m, GifRead, &error);
  if (gif == nullptr) return nullptr;
  const int w = gif->SWidth, h = gif->SHeight;
  uint8_t *pixels = nullptr;
  GifByteType *raster = nullptr;
  int transparent = -1;
  bool ok = false;
  bool reading = w > 0 && h > 0 && w <= IMAGE_MAX_SIDE && h <= IMAGE_MAX_SIDE;
  while (reading) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) != GIF_OK) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType *block = nullptr;
      if (DGifGetExtension(gif, &code, &block) != GIF_OK) break;
      // block[0] is the length; a graphic control block names the transparent index.
      while (block != nullptr) {
        if (code == GRAPHICS_EXT_FUNC_CODE && block[0] == 4) transparent = (block[1] & 1) ? block[4] : -1;
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
          reading = false;
          break;
        }
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) break;
    const GifImageDesc &d = gif->Image;
    const ColorMapObject *map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
    if (map == nullptr || d.Width <= 0 || d.Height <= 0 || d.Width > IMAGE_MAX_SIDE || d.Height > IMAGE_MAX_SIDE)
      break;
    raster = static_cast<GifByteType *>(
        MemoryManager_Alloc(static_cast<size_t>(d.Width) * d.Height, kModule, __LINE__, MEMORY_ZERO_FILL));
    bool rows = true;
    if (d.Interlace) {
      static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4 && rows; pass++)
        for (int y = start[pass]; y < d.Height && rows; y += step[pass])
          rows = DGifGetLine(gif, raster + static_cast<size_t>(y) * d.Width, d.Width) == GIF_OK;
    } else {
      for (int y = 0; y < d.Height && rows; y++)
        rows = DGifGetLine(gif, raster + static_cast<size_t>(y) * d.Width, d.Width) == GIF_OK;
    }
    if (!rows) break;
    pixels = static_cast<uint8_t *>(
        MemoryManager_Alloc(static_cast<size_t>(w) * h * 4, kModule, __LINE__, MEMORY_ZERO_FILL));
    // The raster may be smaller than the screen: read only what it holds.
    for (int y = 0; y < d.Height; y++)
      for (int x = 0; x < d.Width; x++) {
        const int px = d.Left + x, py = d.Top + y;
        if (px < 0 || py < 0 || px >= w || py >= h) continue;
        const int index = raster[static_cast<size_t>(y) * d.Width + x];
        uint8_t *o = pixels + (static_cast<size_t>(py) * w + px) * 4;
        if (index < map->ColorCount) {
          o[0] = map->Colors[index].Red;
          o[1] = map->Colors[index].Green;
          o[2] = map->Colors[index].Blue;
        }
        o[3] = index == transparent ? 0 : 255;
      }
    ok = true;
    break;
  }
  MemoryManager_Free(raster);
  DGifCloseFile(gif, &error);
  if (!ok) return nullptr;
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return pixels;
}

// ---------------------------------------------------------------- PNG

struct DecodedPNG {
  bool failed;
  const uint8_t *data;
  size_t size, pos;
  int width, height;
  png_structp png;
  png_infop info, endInfo;
  uint8_t *pixels;
  png_bytep *rows;
};

static DecodedPNG *CurrentDecodedPNG = nullptr;

static void PngRead(png_structp png, png_bytep out, png_size_t count) {
  auto *r = static_cast<DecodedPNG *>(png_get_io_ptr(png));
  if (count > r->size - r->pos) png_error(png, "read past the end of the data");
  std::memcpy(out, r->data + r->pos, count);
  r->pos += count;
}

static void PngWarning(png_structp, png_const_charp) {}

// Creates the read structures over the record's data, after the signature.
static bool PngBegin(DecodedPNG *r) {
  if (r->size < 8 || png_sig_cmp(r->data, 0, 8) != 0) {
    DebugConsole.Output("Not a PNG\n");
    return false;
  }
  r->png = png_create_read_struct(png_get_libpng_ver(nullptr), nullptr, nullptr, PngWarning);
  if (r->png == nullptr) return false;
  r->info = png_create_info_struct(r->png);
  r->endInfo = r->info != nullptr ? png_create_info_struct(r->png) : nullptr;
  if (r->info == nullptr || r->endInfo == nullptr) {
    png_destroy_read_struct(&r->png, r->info != nullptr ? &r->info : nullptr, nullptr);
    r->png = nullptr;
    r->info = nullptr;
    return false;
  }
  r->pos = 8;
  png_set_read_fn(r->png, r, PngRead);
  png_set_sig_bytes(r->png, 8);
  return true;
}

static bool ReadPNG(DecodedPNG *r) {
  if (!PngBegin(r)) {
    r->failed = true;
    DebugConsole.Output("ReadPNG :: a PNG error occured\n");
    return false;
  }
  if (setjmp(png_jmpbuf(r->png))) {
    png_destroy_read_struct(&r->png, &r->info, &r->endInfo);
    MemoryManager_Free(r->pixels);
    MemoryManager_Free(r->rows);
    r->pixels = nullptr;
    r->rows = nullptr;
    r->failed = true;
    DebugConsole.Output("ReadPNG :: a PNG error occured\n");
    return false;
  }
  png_read_info(r->png, r->info);
  if (png_get_image_width(r->png, r->info) > static_cast<png_uint_32>(IMAGE_MAX_SIDE) ||
      png_get_image_height(r->png, r->info) > static_cast<png_uint_32>(IMAGE_MAX_SIDE))
    png_error(r->png, "image too large");
  const int depth = png_get_bit_depth(r->png, r->info);
  const int type = png_get_color_type(r->png, r->info);
  const bool trns = png_get_valid(r->png, r->info, PNG_INFO_tRNS) != 0;
  // Every caller reads 8 bits a channel, 4 channels a pixel.
  if (depth == 16) png_set_strip_16(r->png);
  if (depth < 8) png_set_packing(r->png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(r->png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r->png);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r->png);
  if (trns)
    png_set_tRNS_to_alpha(r->png);
  else if (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_PALETTE)
    png_set_filler(r->png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(r->png, r->info);
  r->width = static_cast<int>(png_get_image_width(r->png, r->info));
  r->height = static_cast<int>(png_get_image_height(r->png, r->info));
  const size_t rowBytes = png_get_rowbytes(r->png, r->info);
  if (r->width <= 0 || r->height <= 0 || rowBytes != static_cast<size_t>(r->width) * 4)
    png_error(r->png, "unsupported pixel layout");
  r->pixels = static_cast<uint8_t *>(MemoryManager_Alloc(rowBytes * r->height, kModule, __LINE__, 0));
  r->rows = static_cast<png_bytep *>(MemoryManager_Alloc(sizeof(png_bytep) * r->height, kModule, __LINE__, 0));
  for (int y = 0; y < r->height; y++) r->rows[y] = r->pixels + rowBytes * y;
  png_read_image(r->png, r->rows);
  return true;
}

uint8_t *PNG_DecodeToRGBA(const void *data, size_t size, int *width, int *height) {
  if (CurrentDecodedPNG == nullptr) {
    auto *r = MemAllocArray<DecodedPNG>(1, kModule, __LINE__);
    r->data = static_cast<const uint8_t *>(data);
    r->size = data != nullptr ? size : 0;
    if (!ReadPNG(r)) {
      MemoryManager_Free(r);
      if (width != nullptr) *width = -1;
      if (height != nullptr) *height = -1;
      return nullptr;
    }
    CurrentDecodedPNG = r;
  }
  if (width != nullptr) *width = CurrentDecodedPNG->width;
  if (height != nullptr) *height = CurrentDecodedPNG->height;
  return CurrentDecodedPNG->pixels;
}

void PNG_FreeDecoded() {
  DecodedPNG *r = CurrentDecodedPNG;
  if (r == nullptr) return;
  png_destroy_read_struct(&r->png, &r->info, &r->endInfo);
  MemoryManager_Free(r->pixels);
  MemoryManager_Free(r->rows);
  MemoryManager_Free(r);
  CurrentDecodedPNG = nullptr;
}

bool getTextureInfo(GLTexture *t) {
  if (t == nullptr || t->fileData == nullptr || t->fileDataSize <= 0) return false;
  DecodedPNG r = {};
  r.data = static_cast<const uint8_t *>(t->fileData);
  r.size = static_cast<size_t>(t->fileDataSize);
  if (!PngBegin(&r)) {
    DebugConsole.Output("getTextureInfo :: a PNG error occured\n");
    return false;
  }
  if (setjmp(png_jmpbuf(r.png))) {
    png_destroy_read_struct(&r.png, &r.info, &r.endInfo);
    DebugConsole.Output("getTextureInfo :: a PNG error occured\n");
    return false;
  }
  png_read_info(r.png, r.info);
  const int w = static_cast<int>(png_get_image_width(r.png, r.info));
  const int h = static_cast<int>(png_get_image_height(r.png, r.info));
  png_destroy_read_struct(&r.png, &r.info, &r.endInfo);
  GLTexture::SetWidth(t, w);
  GLTexture::SetHeight(t, h);
  t->format = 6;
  return true;
}

// ---------------------------------------------------------------- any of the three

bool Image_HasSignature(const void *data, size_t size, ImageKind kind) {
  static const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF}, gif[] = {0x47, 0x49, 0x46, 0x38},
                       png[] = {0x89, 0x50, 0x4E, 0x47};
  const uint8_t *sig = kind == IMAGE_JPEG ? jpeg : (kind == IMAGE_GIF ? gif : png);
  const size_t n = kind == IMAGE_JPEG ? sizeof jpeg : 4;
  return data != nullptr && size >= n && std::memcmp(data, sig, n) == 0;
}

uint8_t *Image_DecodeToRGBA(ImageKind kind, const void *data, size_t size, int *width, int *height) {
  int w = 0, h = 0;
  uint8_t *pixels = nullptr;
  if (kind == IMAGE_JPEG) {
    pixels = JPEG_DecodeToRGBA(data, size, &w, &h);
  } else if (kind == IMAGE_GIF) {
    pixels = GIF_DecodeToRGBA(data, size, &w, &h);
  } else {
    // Whatever PNG another caller left held is not ours to return.
    PNG_FreeDecoded();
    const uint8_t *held = PNG_DecodeToRGBA(data, size, &w, &h);
    if (held != nullptr) {
      const size_t bytes = static_cast<size_t>(w) * h * 4;
      pixels = static_cast<uint8_t *>(MemoryManager_Alloc(bytes, kModule, __LINE__, 0));
      std::memcpy(pixels, held, bytes);
    }
    PNG_FreeDecoded();
  }
  if (pixels == nullptr) return nullptr;
  *width = w;
  *height = h;
  return pixels;
}

void Image_SwapRedBlue(uint8_t *pixels, size_t count) {
  for (size_t i = 0; i < count; i++) {
    uint8_t *p = pixels + i * 4;
    const uint8_t r = p[0];
    p[0] = p[2];
    p[2] = r;
  }
}

BitmapLoader *Image_LoaderFromRGBA(const uint32_t *pixels, int width, int height) {
  const size_t count = static_cast<size_t>(width > 0 ? width : 0) * static_cast<size_t>(height > 0 ? height : 0);
  auto *platform = static_cast<uint8_t *>(
      MemoryManager_Alloc(count * 4 + 4, "Files/Graphics_API/JPEG_Main", __LINE__, 0));
  if (count > 0) std::memcpy(platform, pixels, count * 4);
  Image_SwapRedBlue(platform, count);
  BitmapLoader *loader = BitmapLoader::Create(reinterpret_cast<const uint32_t *>(platform), width, height);
  MemoryManager_Free(platform);
  return loader;
}
