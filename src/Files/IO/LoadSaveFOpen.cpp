/*
 * Keeps a whole file in memory behind a handle, so that reads, seeks and writes work on a byte
 * block and touch no disk in between. Opening copies the bundle's or else the save area's file
 * into the block. Reads and writes then share one position, and a write past the end grows the
 * block. A handle with a write path goes to the save area in one piece when it is closed, so
 * changes are lost unless the close is reached. Every handle must end in FileHandle_Close or
 * FileHandle_Discard, which free it.
 */
#include "Files/IO/LoadSaveFOpen.h"

#include "Platform/Console.h"
#include "Files/Base/Growth.h"
#include "Files/Code/Code.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Platform/MemoryManager.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *kModule = "Files/IO/LoadSaveFOpen";
// The longest number text FileHandle_ReadReal looks at.
constexpr int kNumberWindow = 4096;
// The widest file a handle holds, as wide as the widest byte buffer.
constexpr int64_t kMaxFileSize = INT32_MAX - 2 * 1024;

// Asks for at least one byte, so that null can only mean that the memory was refused.
uint8_t *AllocateBytes(int64_t count) {
  return static_cast<uint8_t *>(MemoryManager_Alloc(static_cast<size_t>(count > 0 ? count : 1), kModule, __LINE__,
                                                    MEMORY_ZERO_FILL | MEMORY_MAY_FAIL));
}

// A handle over a copy of count bytes (none: empty); null when the memory
// cannot be had.
FileHandle *NewHandle(const void *bytes, int count) {
  uint8_t *copy = nullptr;
  if (count > 0) {
    copy = AllocateBytes(count);
    if (copy == nullptr) return nullptr;
    if (bytes != nullptr) std::memcpy(copy, bytes, static_cast<size_t>(count));
  }
  FileHandle *h = static_cast<FileHandle *>(
      MemoryManager_Alloc(sizeof(FileHandle), kModule, __LINE__, MEMORY_ZERO_FILL));
  h->bytes = copy;
  h->size = count > 0 ? count : 0;
  h->capacity = h->size;
  return h;
}

// Makes the handle hold `end` bytes, the new ones zero. The room grows as a
// grow buffer's does, so that a file written a byte at a time is not copied
// again for every byte. False, with the run-time error the first time, when
// that cannot be had.
bool GrowTo(FileHandle *h, int64_t end) {
  // Sizes are 64-bit here because a position near INT32_MAX plus a write's length would overflow
  // an int. Within the capacity only the size moves: it never shrinks, so the bytes past it are
  // still the zeros of the allocation.
  if (end > h->capacity) {
    int64_t room = GrownCapacity(h->capacity, end, kMaxFileSize);
    uint8_t *grown = room > 0 ? AllocateBytes(room) : nullptr;
    // Short of memory for the grown room: the exact size may still be had.
    if (grown == nullptr && room > end) {
      room = end;
      grown = AllocateBytes(room);
    }
    // The error is shown once per handle, otherwise a game writing byte by byte would raise it at
    // every call. The old block and size stay as they were.
    if (grown == nullptr) {
      if (h->growRefusedTold) return false;
      h->growRefusedTold = true;
      char message[128];
      std::snprintf(message, sizeof message, BUFFER_CANNOT_ALLOCATE_MESSAGE,
                    static_cast<int>(end > INT32_MAX ? INT32_MAX : end));
      ShowRuntimeError(message, false);
      return false;
    }
    if (h->size > 0) std::memcpy(grown, h->bytes, static_cast<size_t>(h->size));
    MemoryManager_Free(h->bytes);
    h->bytes = grown;
    h->capacity = static_cast<int32_t>(room);
  }
  h->size = static_cast<int32_t>(end);
  return true;
}

} // namespace

// "r" needs an existing file and gives null without one, while "r+" and "a" then start empty. "w"
// and "w+" load nothing, so the old contents are replaced at the close.
FileHandle *FileHandle_Open(const char *name, const char *mode) {
  if (name == nullptr || mode == nullptr) return nullptr;
  bool text = std::strchr(mode, 't') != nullptr;
  bool append = std::strchr(mode, 'a') != nullptr;
  bool reading = std::strchr(mode, 'r') != nullptr || append;
  bool writing = std::strchr(mode, 'w') != nullptr || std::strchr(mode, '+') != nullptr || append;

  FileHandle *handle = nullptr;
  if (reading) {
    int length = 0;
    uint8_t *bytes = LoadBundleFile(name, &length);
    if (bytes == nullptr) bytes = LoadSaveAreaFile(name, &length);
    if (bytes != nullptr) {
      handle = NewHandle(bytes, length);
      MemoryManager_Free(bytes);
      if (handle == nullptr) return nullptr;
      // A text file starts after its UTF-8 byte order mark; a file of just those three bytes is at
      // its end at once. Appending moves the position to the end afterwards.
      if (text && length > 2 && handle->bytes[0] == 0xEF && handle->bytes[1] == 0xBB && handle->bytes[2] == 0xBF)
        handle->position = 3;
    }
  }
  if (writing) {
    if (handle == nullptr)
      handle = NewHandle(nullptr, 0);
    else if (append)
      handle->position = handle->size;
    FileHandle_SetWritePath(handle, name);
  }
  if (handle != nullptr) handle->text = text;
  return handle;
}

// The handle has no write path, so closing it saves nothing unless FileHandle_SetWritePath is
// called first.
FileHandle *FileHandle_FromBytes(const void *bytes, int count) {
  if (count < 0) count = 0;
  if (count > kMaxFileSize) return nullptr;
  return NewHandle(bytes, count);
}

void FileHandle_SetWritePath(FileHandle *handle, const char *path) {
  if (handle == nullptr || path == nullptr) return;
  if (handle->writePath != nullptr) MemoryManager_Free(handle->writePath);
  size_t n = std::strlen(path);
  handle->writePath = static_cast<char *>(MemoryManager_Alloc(n + 1, kModule, __LINE__, MEMORY_ZERO_FILL));
  std::memcpy(handle->writePath, path, n + 1);
  handle->writeBack = true;
}

bool FileHandle_Close(FileHandle *handle) {
  if (handle == nullptr) return false;
  bool ok = true;
  // Saves whether or not anything was written: opening with "w" and closing at once leaves an
  // empty file. The handle is freed even when the save fails, so the result is the caller's one
  // sign of it.
  if (handle->writeBack && handle->writePath != nullptr) {
    ok = SaveFile(handle->writePath, handle->bytes, handle->size);
    if (!ok) DebugConsole.Output("File write failed: %s\n", handle->writePath);
  }
  if (handle->writePath) MemoryManager_Free(handle->writePath);
  MemoryManager_Free(handle->bytes);
  MemoryManager_Free(handle);
  return ok;
}

void FileHandle_Discard(FileHandle *handle) {
  if (handle == nullptr) return;
  // With the flag cleared, the close frees everything but skips the save.
  handle->writeBack = false;
  FileHandle_Close(handle);
}

bool FileHandle_Written(const FileHandle *handle) { return handle != nullptr && handle->written; }

int FileHandle_Tell(FileHandle *handle) { return handle->position; }

// Origin 2 counts backward from the end and stays within the file: with size 10, offset 3 gives 7
// and offset -3 gives 10. The other origins may land past the end, where reads find nothing and a
// write fills the gap with zeros. An unknown origin leaves the position alone.
int FileHandle_Seek(FileHandle *handle, int offset, int origin) {
  int64_t p = handle->position;
  switch (origin) {
  case 0: p = offset; break;
  case 1: p += offset; break;
  case 2: p = handle->size - (offset < 0 ? 0 : (offset > handle->size ? handle->size : offset)); break;
  default: break;
  }
  if (p < 0) p = 0;
  handle->position = p > INT32_MAX ? INT32_MAX : static_cast<int32_t>(p);
  return handle->position;
}

bool FileHandle_Eof(FileHandle *handle) { return handle->position >= handle->size; }

bool FileHandle_Eoln(FileHandle *handle) {
  if (FileHandle_Eof(handle)) return true;
  uint8_t c = handle->bytes[handle->position];
  return c == 13 || c == 10;
}

int FileHandle_GetChar(FileHandle *handle) {
  if (FileHandle_Eof(handle)) {
    // The position moves on even at the end, so stepping back one after a failed read returns to
    // the end and not to the last byte: with size 5 it goes 5, 6, 5.
    if (handle->position < INT32_MAX) ++handle->position;
    return -1;
  }
  return handle->bytes[handle->position++];
}

// Returns the characters of the number alone, without the white space before it: "  12.5x" gives 4
// and leaves the position at 6. With no number the result is 0, yet the white space stays skipped.
int FileHandle_ReadReal(FileHandle *handle, double *value) {
  FileHandle *b = handle;
  if (value) *value = 0.0;
  while (!FileHandle_Eof(handle) && std::isspace(b->bytes[b->position])) ++b->position;
  if (FileHandle_Eof(handle)) return 0;
  // strtod must stop at the file's end: it reads a bounded, terminated copy.
  int room = b->size - b->position;
  if (room > kNumberWindow) room = kNumberWindow;
  char window[kNumberWindow + 1];
  std::memcpy(window, b->bytes + b->position, static_cast<size_t>(room));
  window[room] = '\0';
  char *end = nullptr;
  double v = std::strtod(window, &end);
  int consumed = static_cast<int>(end - window);
  if (consumed <= 0) return 0;
  if (value) *value = v;
  b->position += consumed;
  return consumed;
}

// Counts bytes, not items: size 4 and count 3 with 10 bytes left copies and returns 10. The end
// check comes first because a position past the end would make the remainder negative.
int FileHandle_Read(void *dst, int size, int count, FileHandle *handle) {
  const int64_t wanted = static_cast<int64_t>(size) * count;
  if (dst == nullptr || wanted <= 0 || FileHandle_Eof(handle)) return 0;
  const int left = handle->size - handle->position;
  const int n = wanted > left ? left : static_cast<int>(wanted);
  std::memcpy(dst, handle->bytes + handle->position, static_cast<size_t>(n));
  handle->position += n;
  return n;
}

int FileHandle_Write(const void *src, int size, int count, FileHandle *handle) {
  const int64_t wanted = static_cast<int64_t>(size) * count;
  if (src == nullptr || wanted <= 0 || wanted > kMaxFileSize) return 0;
  const int n = static_cast<int>(wanted);
  const int64_t end = static_cast<int64_t>(handle->position) + n;
  // All or nothing: when the room is refused, neither the position nor the contents change.
  if (end > handle->size && !GrowTo(handle, end)) return 0;
  std::memmove(handle->bytes + handle->position, src, static_cast<size_t>(n));
  handle->position += n;
  handle->written = true;
  return n;
}

// Gives each bare line feed a carriage return, whatever mode the handle was opened in, and leaves
// existing pairs alone. The result counts the added bytes: "a\nb" returns 4.
int FileHandle_WriteText(FileHandle *handle, const char *text) {
  if (text == nullptr) return 0;
  int n = static_cast<int>(std::strlen(text));
  if (n < 1) return 0;
  int bare = 0;
  for (int i = 0; i < n; ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++bare;
  if (bare == 0) return FileHandle_Write(text, 1, n, handle);
  char *copy = static_cast<char *>(MemoryManager_Alloc(static_cast<size_t>(n + bare), kModule, __LINE__, 0));
  int k = 0;
  for (int i = 0; i < n; ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) copy[k++] = '\r';
    copy[k++] = text[i];
  }
  int written = FileHandle_Write(copy, 1, k, handle);
  MemoryManager_Free(copy);
  return written;
}
