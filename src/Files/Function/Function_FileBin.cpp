// Binary files: 31 numbered slots over whole-file handles. A file opened for
// writing reaches the disk when it is closed (or rewritten after writes),
// always in the save area: a file only the bundle has is read from there and
// written to its save-area path, so the bundle stays as shipped.
#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/Function/Function_File.h"
#include "Files/Function/Function_FileLocal.h"
#include "Files/IO/IO.h"
#include "Platform/MemoryManager.h"

#include <cstring>

namespace {

constexpr const char *kModule = "Files/Function/Function_FileBin";
constexpr int kBinSlots = 32;
constexpr int kPathCapacity = 1024;

constexpr int MODE_READ = 0;
constexpr int MODE_WRITE = 1;
constexpr int MODE_READ_WRITE = 2;

struct BinFileSlot {
  char *path;     // the path the file was opened under
  char *savePath; // where its contents are written
  int mode;
  FileHandle *handle;
};

BinFileSlot g_binSlots[kBinSlots];
bool g_binInUse[kBinSlots];

char *CopyPath(const char *path) {
  size_t n = std::strlen(path);
  char *copy = static_cast<char *>(MemoryManager_Alloc(n + 1, kModule, __LINE__, MEMORY_ZERO_FILL));
  std::memcpy(copy, path, n + 1);
  return copy;
}

void FreePaths(BinFileSlot &slot) {
  MemoryManager_Free(slot.path);
  MemoryManager_Free(slot.savePath);
  slot.path = nullptr;
  slot.savePath = nullptr;
}

// The slot of an open file id, or null.
BinFileSlot *OpenSlot(int argc, ScriptValue *args) {
  int id = file_args::Round(argc, args, 0);
  if (id < 1 || id >= kBinSlots || !g_binInUse[id]) return nullptr;
  return &g_binSlots[id];
}

void CloseAllBinaryFiles() {
  for (int i = 0; i < kBinSlots; ++i) {
    BinFileSlot &slot = g_binSlots[i];
    if (slot.handle != nullptr) FileHandle_Close(slot.handle);
    slot.handle = nullptr;
    FreePaths(slot);
    slot.mode = 0;
    g_binInUse[i] = false;
  }
}

} // namespace

void FileBin_Init() { CloseAllBinaryFiles(); }

namespace file_fn {

FILE_BUILTIN(F_FileBinOpen) {
  SetReal(result, -1);
  int id = 1;
  while (id < kBinSlots && g_binInUse[id]) ++id;
  if (id == kBinSlots) {
    ShowRuntimeError("Cannot open another file (maximum exceeded).", false);
    return;
  }
  BinFileSlot &slot = g_binSlots[id];
  if (slot.handle != nullptr) FileHandle_Close(slot.handle);
  slot.handle = nullptr;
  FreePaths(slot);

  const char *name = file_args::Name(argc, args, 0);
  char path[kPathCapacity], savePath[kPathCapacity];
  file_args::OpenPath(path, sizeof path, name);
  SaveAreaPath(savePath, sizeof savePath, name);
  const int mode = file_args::Round(argc, args, 1);
  const char *letters = mode == MODE_READ ? "rb" : mode == MODE_WRITE ? "wb" : "rw";
  // A write mode starts from the bytes the file has (mode 1 from none) and
  // keeps them for the save area, where it must be able to write them.
  const bool writable = mode == MODE_READ || file_args::MakeFolderFor(savePath);
  FileHandle *handle = writable ? FileHandle_Open(mode == MODE_WRITE ? savePath : path, letters) : nullptr;
  if (handle == nullptr) {
    DebugConsole.Output("Error opening binary file %s\n", name != nullptr ? name : "");
    return;
  }
  if (mode != MODE_READ) FileHandle_SetWritePath(handle, savePath);
  slot.path = CopyPath(mode == MODE_WRITE ? savePath : path);
  slot.savePath = CopyPath(savePath);
  slot.mode = mode;
  slot.handle = handle;
  g_binInUse[id] = true;
  SetReal(result, id);
}

FILE_BUILTIN(F_FileBinRewrite) {
  BinFileSlot *slot = OpenSlot(argc, args);
  if (slot == nullptr) {
    ShowRuntimeError("Trying to rewrite unopened file.", false);
    return;
  }
  // The old contents go back only when something was written since the
  // open: a handle that wrote nothing would only empty the file on disk,
  // ahead of the bytes that reach it at the close.
  if (FileHandle_Written(slot->handle))
    FileHandle_Close(slot->handle);
  else
    FileHandle_Discard(slot->handle);
  slot->handle = FileHandle_Open(slot->savePath, "wb+");
  if (slot->handle != nullptr) FileHandle_Seek(slot->handle, 0, 0);
  MemoryManager_Free(slot->path);
  slot->path = CopyPath(slot->savePath);
  slot->mode = MODE_WRITE;
}

FILE_BUILTIN(F_FileBinClose) {
  int id = file_args::Round(argc, args, 0);
  BinFileSlot *slot = OpenSlot(argc, args);
  if (slot == nullptr) {
    ShowRuntimeError("Trying to close unopened file.", false);
    return;
  }
  if (slot->handle != nullptr) FileHandle_Close(slot->handle);
  slot->handle = nullptr;
  FreePaths(*slot);
  g_binInUse[id] = false;
}

FILE_BUILTIN(F_FileBinPosition) {
  BinFileSlot *slot = OpenSlot(argc, args);
  if (slot == nullptr || slot->handle == nullptr) {
    ShowRuntimeError("File is not opened.", false);
    return;
  }
  SetReal(result, FileHandle_Tell(slot->handle));
}

FILE_BUILTIN(F_FileBinSize) {
  BinFileSlot *slot = OpenSlot(argc, args);
  if (slot == nullptr || slot->handle == nullptr) {
    ShowRuntimeError("File is not opened.", false);
    return;
  }
  int at = FileHandle_Tell(slot->handle);
  int size = FileHandle_Seek(slot->handle, 0, 2);
  FileHandle_Seek(slot->handle, at, 0);
  SetReal(result, size);
}

FILE_BUILTIN(F_FileBinSeek) {
  BinFileSlot *slot = OpenSlot(argc, args);
  if (slot == nullptr || slot->handle == nullptr) {
    ShowRuntimeError("File is not opened.", false);
    return;
  }
  FileHandle_Seek(slot->handle, file_args::Round(argc, args, 1), 0);
}

FILE_BUILTIN(F_FileBinReadByte) {
  BinFileSlot *slot = OpenSlot(argc, args);
  if (slot == nullptr) {
    ShowRuntimeError("File is not opened.", false);
    return;
  }
  uint8_t byte = 0;
  bool readable = slot->handle != nullptr && slot->path != nullptr &&
                  (slot->mode == MODE_READ || slot->mode == MODE_READ_WRITE);
  if (!readable || FileHandle_Read(&byte, 1, 1, slot->handle) != 1) {
    ShowRuntimeError("Error reading byte.", false);
    SetReal(result, 0);
    return;
  }
  SetReal(result, byte);
}

FILE_BUILTIN(F_FileBinWriteByte) {
  BinFileSlot *slot = OpenSlot(argc, args);
  if (slot == nullptr) {
    ShowRuntimeError("File is not opened.", false);
    return;
  }
  if (slot->handle == nullptr || (slot->mode != MODE_WRITE && slot->mode != MODE_READ_WRITE)) return;
  uint8_t byte = static_cast<uint8_t>(file_args::Round(argc, args, 1) & 0xFF);
  FileHandle_Write(&byte, 1, 1, slot->handle);
}

} // namespace file_fn

void FileBin_CloseAll() {
  CloseAllBinaryFiles();
  // Requests still pending now would never be delivered.
  Async_Shutdown();
  FileText_CloseLegacy();
  char *text = Ini_CloseCurrent();
  MemoryManager_Free(text);
}
