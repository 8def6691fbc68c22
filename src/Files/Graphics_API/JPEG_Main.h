// Decoding of JPEG, GIF and PNG images held in memory into 32-bit pixels
// (memory order R, G, B, A). A corrupt image is a failed decode.
#pragma once

#include <cstddef>
#include <cstdint>

struct GLTexture;

// New MemoryManager blocks of width x height x 4 bytes owned by the caller; null on failure.
uint8_t *JPEG_DecodeToRGBA(const void *data, size_t size, int *width, int *height);
uint8_t *GIF_DecodeToRGBA(const void *data, size_t size, int *width, int *height);
// The pixels of the one held PNG (released by PNG_FreeDecoded before the next
// decode); null with width and height -1 on failure.
uint8_t *PNG_DecodeToRGBA(const void *data, size_t size, int *width, int *height);
void PNG_FreeDecoded();
// The three kinds of image data the runtime tells apart by their first
// bytes: FF D8 FF, "GIF8" and 89 "PNG".
enum ImageKind { IMAGE_JPEG, IMAGE_GIF, IMAGE_PNG };
bool Image_HasSignature(const void *data, size_t size, ImageKind kind);
// Any of the three decoders into a new MemoryManager block of width x height
// RGBA pixels owned by the caller (the held PNG is copied out and released);
// null when the data does not decode.
uint8_t *Image_DecodeToRGBA(ImageKind kind, const void *data, size_t size, int *width, int *height);
// Swaps the first and third byte of every pixel: RGBA memory order to the
// BGRA order of the platform bitmaps, and back.
void Image_SwapRedBlue(uint8_t *pixels, size_t count);
// A bitmap loader holding one image of RGBA pixels in memory order (the
// caller keeps the pixels; the loader holds a platform-order copy).
class BitmapLoader;
BitmapLoader *Image_LoaderFromRGBA(const uint32_t *pixels, int width, int height);

// Images from files and downloads are refused above this many pixels a side
// before anything is allocated for them.
constexpr int IMAGE_MAX_SIDE = 16384;

// Reads the PNG header of a texture's file data into its size and format.
bool getTextureInfo(GLTexture *texture);
