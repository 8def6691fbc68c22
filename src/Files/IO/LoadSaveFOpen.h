// Stdio-like file handles over a whole file held in memory. Opening reads the
// file (bundle first, then the save area); closing a handle opened for
// writing writes the bytes back into the save area.
#pragma once

#include <cstdint>

struct FileHandle {
  uint8_t *bytes;   // the file's bytes; null while there are none
  int32_t size;     // how many; a write past the end grows them to its end
  int32_t capacity; // bytes held for them, at least size; those past size are zero
  int32_t position; // never negative; a read at the end moves it past
  bool text;
  char *writePath;
  bool writeBack;
  bool written;         // bytes were written through the handle
  bool growRefusedTold; // a write found no memory and said so; later ones fail quietly
};

FileHandle *FileHandle_Open(const char *name, const char *mode);
// A read-only handle over a copy of the bytes (no file behind it).
FileHandle *FileHandle_FromBytes(const void *bytes, int count);
// Where a writing handle's contents go at its close (a copy of path).
void FileHandle_SetWritePath(FileHandle *handle, const char *path);
// False when a write-back was due and failed; the handle is freed either way.
bool FileHandle_Close(FileHandle *handle);
// Frees the handle without writing anything back: the file stays as it is.
void FileHandle_Discard(FileHandle *handle);
bool FileHandle_Written(const FileHandle *handle);
int FileHandle_Tell(FileHandle *handle);
int FileHandle_Seek(FileHandle *handle, int offset, int origin);
bool FileHandle_Eof(FileHandle *handle);
bool FileHandle_Eoln(FileHandle *handle);
int FileHandle_GetChar(FileHandle *handle);
int FileHandle_ReadReal(FileHandle *handle, double *value);
int FileHandle_Read(void *dst, int size, int count, FileHandle *handle);
int FileHandle_Write(const void *src, int size, int count, FileHandle *handle);
int FileHandle_WriteText(FileHandle *handle, const char *text);
