// Text files: 31 numbered files over whole-file handles (slots 1 to 31), and
// the single legacy file of the file_* built-ins (slot 0). Both live in the
// two stores like every other file of the game: reads where the name is
// found (the save area first), writes in the save area, never relative to
// the working folder. A written file reaches the disk at its close.
#include "Platform/Console.h"
#include "Files/Buffer/Buffer.h"
#include "Files/Code/Code.h"
#include "Files/Function/Function_File.h"
#include "Files/Function/Function_FileLocal.h"
#include "Files/IO/IO.h"
#include "Platform/MemoryManager.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char *kModule = "Files/Function/Function_FileText";
constexpr int kTextSlots = 32;
constexpr int kPathCapacity = 1024;
// The longest line the legacy readers take at once.
constexpr int kLegacyLine = 1024;

// Must stay 0: g_textState is a zero-initialised global, so the slots start out closed without
// FileText_Init having run.
constexpr int TEXTFILE_CLOSED = 0;
constexpr int TEXTFILE_READ = 1;
constexpr int TEXTFILE_WRITE = 2;

constexpr const char *kNotForReading = "File is not opened for reading.";
constexpr const char *kNotForWriting = "File not opened for writing.";
constexpr const char *kLegacyNotForReading = "File not opened for reading.";
// Stored as the path of a slot opened from a string, which has no file behind it.
constexpr const char *kFromStringPath = "FileFromString";

// A slot owns both members: path is a copy made by SetPath and freed through MemoryManager_Free,
// handle is closed by whoever empties the slot. For slot 0 the handle is set only while the legacy
// file is being written.
struct TextFileSlot {
  char *path;
  FileHandle *handle;
};

TextFileSlot g_textSlots[kTextSlots];
// Runs parallel to g_textSlots under the same index. The state decides whether a slot is free and
// which calls it accepts, so it has to change together with path and handle.
int g_textState[kTextSlots];
// Slot 0: the legacy file reads through a stream and writes into a handle.
FILE *g_legacyStream = nullptr;

// Replaces the slot's path with its own copy. The old path is freed before the new one is read, so
// the argument must not point into slot.path.
void SetPath(TextFileSlot &slot, const char *path) {
  MemoryManager_Free(slot.path);
  // The copy takes n + 1 bytes to bring the terminator along: "a.txt" has n = 5 and needs 6.
  size_t n = std::strlen(path);
  slot.path = static_cast<char *>(MemoryManager_Alloc(n + 1, kModule, __LINE__, MEMORY_ZERO_FILL));
  std::memcpy(slot.path, path, n + 1);
}

// The lowest free numbered slot, its old path freed; 0 after the report when all are taken.
int TakeSlot() {
  // The search starts at 1 because slot 0 belongs to the legacy file, and because 0 is the answer
  // for "none free". The slot found is not marked as taken here: it stays closed until Opened sets
  // its state, so an open that fails in between has nothing to give back.
  for (int id = 1; id < kTextSlots; ++id) {
    if (g_textState[id] != TEXTFILE_CLOSED) continue;
    MemoryManager_Free(g_textSlots[id].path);
    g_textSlots[id].path = nullptr;
    return id;
  }
  ShowRuntimeError("Cannot open another file (maximum exceeded).", false);
  return 0;
}

// Completes a successful open: path, handle and state are filled in together, and the slot number
// replaces the -1 that the open built-ins put in the result beforehand.
void Opened(ScriptValue &result, int id, const char *path, FileHandle *handle, int state) {
  SetPath(g_textSlots[id], path);
  g_textSlots[id].handle = handle;
  g_textState[id] = state;
  SetReal(result, id);
}

void FailedToOpen(const char *what) { DebugConsole.Output("ERROR!!! :: Failed to open file: %s\n", what); }

// The name of the open built-ins that test it: exactly a string.
bool NameIsText(int argc, const ScriptValue *args) {
  // The kind is compared exactly, with no conversion, so a number is refused even though it could
  // be printed as a name.
  if (argc > 0 && KindWordOf(args[0]) == KIND_STRING) return true;
  DebugConsole.Output("ERROR!!! :: wrong type for filename\n");
  return false;
}

// Turns argument 0 into the handle of a file open for reading. A number outside 1 to 31, a closed
// slot and a file open for writing all get the same report and nullptr, upon which the callers
// return without touching their result.
FileHandle *Readable(int argc, ScriptValue *args) {
  int id = file_args::Round(argc, args, 0);
  if (id < 1 || id >= kTextSlots || g_textState[id] != TEXTFILE_READ) {
    ShowRuntimeError(kNotForReading, false);
    return nullptr;
  }
  return g_textSlots[id].handle;
}

// The counterpart of Readable for writing. A slot has one mode at a time: a file opened by
// F_FileTextOpenAppend counts as written, so the read built-ins refuse it although its open mode
// is "a+".
FileHandle *Writable(int argc, ScriptValue *args) {
  int id = file_args::Round(argc, args, 0);
  if (id < 1 || id >= kTextSlots || g_textState[id] != TEXTFILE_WRITE) {
    ShowRuntimeError(kNotForWriting, false);
    return nullptr;
  }
  return g_textSlots[id].handle;
}

// The bytes from the position up to a line end; with keepLineEnd the line
// end is taken too (up to and including a LF), else it stays unread.
std::string ReadLine(FileHandle *handle, bool keepLineEnd) {
  std::string line;
  while (!FileHandle_Eof(handle)) {
    int c = FileHandle_GetChar(handle);
    if (!keepLineEnd && (c == '\r' || c == '\n')) {
      // Steps back one byte from the current position, so the line end is still there for the next
      // call. With "ab\r\ncd" the first call gives "ab" and another gives an empty string, until a
      // call with keepLineEnd takes "\r\n" and moves on to "cd".
      FileHandle_Seek(handle, -1, 1);
      break;
    }
    line.push_back(static_cast<char>(c));
    // The LF is tested after it has been stored, so it is part of the returned line. A lone CR
    // does not end the line in this mode.
    if (keepLineEnd && c == '\n') break;
  }
  return line;
}

// ---------------------------------------------------------------- the legacy file

void CloseLegacy() {
  // Slot 0 holds a stream when reading and a handle when writing. Both are tested and then
  // cleared, which lets this run on a slot that is already closed or was never opened.
  if (g_legacyStream != nullptr) std::fclose(g_legacyStream);
  g_legacyStream = nullptr;
  if (g_textSlots[0].handle != nullptr) FileHandle_Close(g_textSlots[0].handle);
  g_textSlots[0].handle = nullptr;
  MemoryManager_Free(g_textSlots[0].path);
  g_textSlots[0].path = nullptr;
  g_textState[0] = TEXTFILE_CLOSED;
}

// Opens the legacy file in the save area for writing: emptied, or with its
// contents kept and the writes going to their end.
void OpenLegacyForWriting(int argc, ScriptValue *args, bool append, const char *emptyMessage) {
  // The previous legacy file is closed before the name is looked at, so it is gone even when the
  // new open fails. The state is then closed, and later writes are reported by LegacyWriter.
  CloseLegacy();
  const char *name = file_args::Name(argc, args, 0);
  if (name == nullptr || name[0] == '\0') {
    ShowRuntimeError(emptyMessage, false);
    return;
  }
  char path[kPathCapacity];
  SaveAreaPath(path, sizeof path, name);
  // The folders come first, as opening a file for writing does not create them. If they cannot be
  // made, no open is tried.
  FileHandle *handle = file_args::MakeFolderFor(path) ? FileHandle_Open(path, append ? "ab" : "wb") : nullptr;
  if (handle == nullptr) return;
  g_textSlots[0].handle = handle;
  SetPath(g_textSlots[0], path);
  g_textState[0] = TEXTFILE_WRITE;
}

// Gives the stream, or reports and gives nullptr when slot 0 is closed or open for writing.
FILE *LegacyReader() {
  if (g_textState[0] != TEXTFILE_READ || g_legacyStream == nullptr) {
    ShowRuntimeError(kLegacyNotForReading, false);
    return nullptr;
  }
  return g_legacyStream;
}

// Gives the handle when slot 0 is open for writing, else reports and gives nullptr. The message is
// the one the numbered files use.
FileHandle *LegacyWriter() {
  if (g_textState[0] != TEXTFILE_WRITE || g_textSlots[0].handle == nullptr) {
    ShowRuntimeError(kNotForWriting, false);
    return nullptr;
  }
  return g_textSlots[0].handle;
}

// Up to kLegacyLine bytes of a line; with keepLineEnd the LF is kept, else
// the first CR or LF is consumed and dropped.
std::string ReadLegacyLine(FILE *f, bool keepLineEnd) {
  std::string line;
  // The limit counts the bytes kept. The rest of a longer line stays in the stream for the next
  // call: 1500 bytes come back as 1024 and then 476.
  while (static_cast<int>(line.size()) < kLegacyLine) {
    int c = std::fgetc(f);
    if (c == EOF) break;
    // One byte of the line end is consumed here, unlike in ReadLine. After "ab\r\n" gives "ab",
    // the LF is still unread, and a second call of this kind stops on it at once with an empty
    // string.
    if (!keepLineEnd && (c == '\r' || c == '\n')) break;
    line.push_back(static_cast<char>(c));
    if (keepLineEnd && c == '\n') break;
  }
  return line;
}

} // namespace

// Brings all slots back to closed, closing the files still open. It also works on slots never
// used, whose handle and path are null.
void FileText_Init() {
  CloseLegacy();
  for (int i = 1; i < kTextSlots; ++i) {
    if (g_textSlots[i].handle != nullptr) FileHandle_Close(g_textSlots[i].handle);
    MemoryManager_Free(g_textSlots[i].path);
    g_textSlots[i] = TextFileSlot{};
    g_textState[i] = TEXTFILE_CLOSED;
  }
}

void FileText_CloseLegacy() { CloseLegacy(); }

namespace file_fn {

// ---------------------------------------------------------------- numbered files

FILE_BUILTIN(F_FileTextOpenFromString) {
  // The failure answer is set first, so each early return below leaves -1 and only Opened
  // overwrites it.
  SetReal(result, -1);
  int id = TakeSlot();
  // The slot is tested before the argument: with all 31 slots taken, the kind of the argument is
  // not looked at.
  if (id == 0 || !NameIsText(argc, args)) return;
  // A string value with a null pointer is read as empty text. The length comes from strlen, so the
  // text ends at its first zero byte.
  const char *text = args[0].str != nullptr ? args[0].str : "";
  FileHandle *handle = FileHandle_FromBytes(text, static_cast<int>(std::strlen(text)));
  if (handle == nullptr) return;
  Opened(result, id, kFromStringPath, handle, TEXTFILE_READ);
}

FILE_BUILTIN(F_FileTextOpenRead) {
  SetReal(result, -1);
  int id = TakeSlot();
  if (id == 0 || !NameIsText(argc, args)) return;
  const char *name = args[0].str;
  char path[kPathCapacity];
  if (name == nullptr || !LocalFilePath(path, sizeof path, name)) {
    // The file was not resolved, so the report shows the name as the script gave it; the report
    // further down shows the resolved path.
    FailedToOpen(name != nullptr ? name : "");
    return;
  }
  FileHandle *handle = FileHandle_Open(path, "rt");
  if (handle == nullptr) {
    FailedToOpen(path);
    return;
  }
  Opened(result, id, path, handle, TEXTFILE_READ);
}

FILE_BUILTIN(F_FileTextOpenWrite) {
  SetReal(result, -1);
  int id = TakeSlot();
  if (id == 0) return;
  char path[kPathCapacity];
  SaveAreaPath(path, sizeof path, file_args::Name(argc, args, 0));
  // The mode empties a file that already exists. When MakeFolderFor fails the handle is null as
  // well, so both failures end in the same report.
  FileHandle *handle = file_args::MakeFolderFor(path) ? FileHandle_Open(path, "w") : nullptr;
  if (handle == nullptr) {
    FailedToOpen(path);
    return;
  }
  Opened(result, id, path, handle, TEXTFILE_WRITE);
}

FILE_BUILTIN(F_FileTextOpenAppend) {
  SetReal(result, -1);
  int id = TakeSlot();
  if (id == 0) return;
  const char *name = file_args::Name(argc, args, 0);
  char path[kPathCapacity];
  SaveAreaPath(path, sizeof path, name);
  // A file only the bundle has is copied into the save area first, so the
  // append starts from its contents; SaveFile makes the folders.
  if (name != nullptr && !SaveFileExists(name) && BundleFileExists(name)) {
    int length = 0;
    uint8_t *bytes = LoadBundleFile(name, &length);
    bool copied = bytes != nullptr && SaveFile(path, bytes, length);
    // Freed before the result is tested, so the failing path releases the bytes too.
    MemoryManager_Free(bytes);
    if (!copied) {
      FailedToOpen(path);
      return;
    }
  }
  // Opened only after the copy is in place. For a file of 10 bytes found only in the bundle, those
  // 10 bytes are saved first and the script's text follows them.
  FileHandle *handle = file_args::MakeFolderFor(path) ? FileHandle_Open(path, "a+") : nullptr;
  if (handle == nullptr) {
    FailedToOpen(path);
    return;
  }
  Opened(result, id, path, handle, TEXTFILE_WRITE);
}

FILE_BUILTIN(F_FileTextClose) {
  int id = file_args::Round(argc, args, 0);
  if (id < 1 || id >= kTextSlots) {
    ShowRuntimeError("Trying to close text file that has not been opened.", false);
    return;
  }
  // Closing a valid number that is already closed does nothing and reports nothing. A closed
  // number is handed out again by TakeSlot: with 1, 2 and 3 open, closing 2 makes the next open
  // answer 2.
  if (g_textState[id] != TEXTFILE_CLOSED) {
    MemoryManager_Free(g_textSlots[id].path);
    g_textSlots[id].path = nullptr;
    if (g_textSlots[id].handle != nullptr) FileHandle_Close(g_textSlots[id].handle);
    g_textSlots[id].handle = nullptr;
  }
  g_textState[id] = TEXTFILE_CLOSED;
}

FILE_BUILTIN(F_FileTextReadString) {
  FileHandle *handle = Readable(argc, args);
  if (handle == nullptr) return;
  // Leaves the line end unread, so a script needs F_FileTextReadln to get to the next line.
  file_args::SetText(result, ReadLine(handle, false).c_str());
}

FILE_BUILTIN(F_FileTextReadReal) {
  FileHandle *handle = Readable(argc, args);
  if (handle == nullptr) return;
  // Starts at 0, which is the answer if FileHandle_ReadReal stores nothing.
  double value = 0;
  FileHandle_ReadReal(handle, &value);
  SetReal(result, value);
}

FILE_BUILTIN(F_FileTextReadln) {
  FileHandle *handle = Readable(argc, args);
  if (handle == nullptr) return;
  file_args::SetText(result, ReadLine(handle, true).c_str());
}

FILE_BUILTIN(F_FileTextEof) {
  FileHandle *handle = Readable(argc, args);
  if (handle == nullptr) return;
  SetReal(result, FileHandle_Eof(handle) ? 1 : 0);
}

FILE_BUILTIN(F_FileTextEoln) {
  FileHandle *handle = Readable(argc, args);
  if (handle == nullptr) return;
  SetReal(result, FileHandle_Eoln(handle) ? 1 : 0);
}

FILE_BUILTIN(F_FileTextWriteString) {
  FileHandle *handle = Writable(argc, args);
  if (handle == nullptr) return;
  // Argument 0 is the file number, so the text is argument 1. The legacy F_FileWriteString takes
  // no number and has its text at 0.
  FileHandle_WriteText(handle, file_args::Name(argc, args, 1));
}

FILE_BUILTIN(F_FileTextWriteReal) {
  FileHandle *handle = Writable(argc, args);
  if (handle == nullptr) return;
  char text[64];
  // The trailing space keeps numbers written in a row apart. %g keeps six significant digits: 0.5
  // is written as "0.5 " and 1234567 as "1.23457e+06 ".
  std::snprintf(text, sizeof text, "%g ", file_args::Num(argc, args, 1));
  FileHandle_WriteText(handle, text);
}

FILE_BUILTIN(F_FileTextWriteln) {
  FileHandle *handle = Writable(argc, args);
  if (handle == nullptr) return;
  FileHandle_WriteText(handle, "\r\n");
}

// ---------------------------------------------------------------- the legacy file

FILE_BUILTIN(F_FileOpenRead) {
  CloseLegacy();
  const char *name = file_args::Name(argc, args, 0);
  if (name == nullptr) return;
  char path[LOADSAVE_PATH_CAPACITY];
  // The save area is asked first, so a file saved there hides one of the same name in the bundle.
  bool found = SaveFileExists(name) ? ResolveSaveAreaPath(path, sizeof path, name, PathUse::Read)
                                    : ResolveBundlePath(path, sizeof path, name);
  if (!found) return;
  g_legacyStream = OpenResolvedForRead(path);
  if (g_legacyStream == nullptr) return;
  SetPath(g_textSlots[0], path);
  // Set last, once the stream is open. The returns above leave slot 0 closed, since CloseLegacy
  // ran at the start.
  g_textState[0] = TEXTFILE_READ;
}

FILE_BUILTIN(F_FileOpenWrite) { OpenLegacyForWriting(argc, args, false, "Error opening file for writing."); }

FILE_BUILTIN(F_FileOpenAppend) { OpenLegacyForWriting(argc, args, true, "Error opening file for appending."); }

FILE_BUILTIN(F_FileClose) {
  if (g_textState[0] != TEXTFILE_CLOSED) CloseLegacy();
}

FILE_BUILTIN(F_FileEof) {
  if (g_textState[0] != TEXTFILE_READ || g_legacyStream == nullptr) {
    ShowRuntimeError(kNotForReading, false);
    return;
  }
  // feof turns true only after a read has run into the end. Having read just the last byte of the
  // file is not enough.
  SetReal(result, std::feof(g_legacyStream) ? 1 : 0);
}

FILE_BUILTIN(F_FileReadString) {
  FILE *f = LegacyReader();
  if (f == nullptr) return;
  file_args::SetText(result, ReadLegacyLine(f, false).c_str());
}

FILE_BUILTIN(F_FileReadReal) {
  FILE *f = LegacyReader();
  if (f == nullptr) return;
  double value = 0;
  // %lf skips leading white space, line ends included, so the number may stand on a later line.
  // Text that is not a number gives 0.
  if (std::fscanf(f, "%lf", &value) != 1) value = 0;
  SetReal(result, value);
}

FILE_BUILTIN(F_FileReadln) {
  FILE *f = LegacyReader();
  if (f == nullptr) return;
  file_args::SetText(result, ReadLegacyLine(f, true).c_str());
}

FILE_BUILTIN(F_FileWriteString) {
  FileHandle *handle = LegacyWriter();
  if (handle == nullptr) return;
  const char *text = file_args::Name(argc, args, 0);
  if (text != nullptr) FileHandle_Write(text, 1, static_cast<int>(std::strlen(text)), handle);
}

FILE_BUILTIN(F_FileWriteReal) {
  FileHandle *handle = LegacyWriter();
  if (handle == nullptr) return;
  char text[512];
  // At least ten characters wide with four decimals, padded on the left: 3.14159 becomes four
  // spaces and "3.1416". snprintf returns the length it wanted, so the count written is capped at
  // what the buffer holds without its terminator.
  int n = std::snprintf(text, sizeof text, "%10.4f", file_args::Num(argc, args, 0));
  if (n > 0)
    FileHandle_Write(text, 1, n < static_cast<int>(sizeof text) ? n : static_cast<int>(sizeof text) - 1, handle);
}

FILE_BUILTIN(F_FileWriteln) {
  FileHandle *handle = LegacyWriter();
  if (handle == nullptr) return;
  // A bare LF, where the numbered files write CR and LF.
  FileHandle_Write("\n", 1, 1, handle);
}

} // namespace file_fn
