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
// Reads the PNG header of a texture's file data into its size and format.
bool getTextureInfo(GLTexture *texture);
