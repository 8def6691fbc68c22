// Whole-file images mapped from the page cache instead of copied: a game
// archive of a hundred MB then costs its page tables, not a copy into fresh
// memory. A mapped file can change under the process, so a mapping is made
// only under a read lease: when another process opens the file for writing
// or truncates it, the kernel tells us first, and the image is turned into a
// private copy at the same address before the writer goes on. Where no lease
// can be had (another owner, a network file system, a writer already open),
// nothing is mapped and the caller reads the file as before. A page that
// still cannot be read (the lease forced open after its grace time, a media
// error) reads as zeros instead of stopping the process.
#pragma once

#include <cstdint>

// The image of an open regular file of `length` bytes (1 .. 0x7FFFFFFE),
// readable and privately writable; null when it cannot be mapped safely.
// The descriptor stays the caller's.
uint8_t *FileImage_Map(int fd, uint32_t length);
// True for an image made by FileImage_Map and not yet unmapped.
bool FileImage_IsMapped(const void *image);
// Frees a mapped image; false (nothing done) for any other block.
bool FileImage_Unmap(void *image);
// True once a page of a mapped image could not be read and read as zeros.
bool FileImage_LostPages();
