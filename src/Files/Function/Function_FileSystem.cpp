// The file system built-ins, the file search and zip extraction. Every name
// the game gives is mapped into the save area or the bundle and resolved
// there first; a name that would lead outside (a climbing name, a planted
// link) is a file that does not exist.
#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/Function/Function_File.h"
#include "Files/Function/Function_FileLocal.h"
#include "Files/Function/Linux/Zuno_FunctionsM.h"
#include "Files/IO/IO.h"
#include "Files/Run/Run.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// Carries out the file, folder, search, name and unzip built-ins. Operations that change the save
// area resolve the name to a confined path and act only if that succeeds, mostly as one chain of
// conditions that stops at the first failure. A search keeps its state in this one list: find
// first fills it, find next steps through it, find close empties it, and a new search drops the
// previous one. The name built-ins work on text, except that a bare name may be looked up in the
// stores to find its folder.
FileFindList g_FileFindList = {};

namespace {

constexpr int kPathCapacity = 1024;

// A string of the memory manager, adopted by the result.
void SetOwnedText(ScriptValue &result, char *text) {
  // Empty text is freed here and the result gets null instead; other text becomes the property of
  // the result.
  if (text != nullptr && text[0] == '\0') {
    MemoryManager_Free(text);
    text = nullptr;
  }
  SetStringOwned(result, text);
}

bool EndsWithSeparator(const char *text) {
  size_t n = std::strlen(text);
  // The length test comes first, so empty text is never read at index -1. Both kinds of slash
  // count.
  return n > 0 && (text[n - 1] == '/' || text[n - 1] == '\\');
}

// The folder part of a name, or for a bare name of a file the stores have,
// the folder part of its path there.
char *FolderPart(const char *name) {
  // The caller must free the returned string, which is empty when no folder is found.
  char *folder = ExtractPath(name);
  if (folder[0] != '\0') return folder;
  char path[kPathCapacity];
  if (LocalFilePath(path, sizeof path, name)) {
    // The empty string from the first attempt is released before its pointer is replaced.
    MemoryManager_Free(folder);
    folder = ExtractPath(path);
  }
  return folder;
}

// True means that the name was missing: the result is an empty string, the error has been shown
// and the caller must return.
bool NoName(ScriptValue &result, const char *name, const char *builtin) {
  if (name != nullptr) return false;
  char message[64];
  std::snprintf(message, sizeof message, "null string passed to %s", builtin);
  SetString(result, nullptr);
  ShowRuntimeError(message, true);
  return true;
}

} // namespace

// ---------------------------------------------------------------- shared helpers

namespace file_args {

void OpenPath(char *dst, int capacity, const char *name) {
  // When neither store has the file, the save-area path replaces whatever the lookup left in dst.
  if (!LocalFilePath(dst, capacity, name)) SaveAreaPath(dst, capacity, name);
}

bool MakeFolderFor(const char *name) {
  char resolved[LOADSAVE_PATH_CAPACITY];
  // The resolved path is not needed. Resolving for PathUse::Write is what makes the folders, and
  // its outcome is the answer.
  return name != nullptr && name[0] != '\0' && ResolveSaveAreaPath(resolved, sizeof resolved, name, PathUse::Write);
}

void SetText(ScriptValue &result, const char *text) {
  SetString(result, text != nullptr && text[0] != '\0' ? text : nullptr);
}

} // namespace file_args

// ---------------------------------------------------------------- the search list

void FileFindList::Reset() {
  // Forgets the names without freeing them, so it suits only a list that owns none. Use Clear on a
  // filled list.
  position = 0;
  count = 0;
  names = nullptr;
  active = false;
}

void FileFindList::Clear() {
  // Uses the C library's free because Add allocates with strdup and malloc. The active flag is
  // left to the caller.
  for (int i = 0; i < count; ++i) std::free(names[i]);
  std::free(names);
  names = nullptr;
  position = 0;
  count = 0;
}

void FileFindList::Add(const char *name) {
  if (name == nullptr || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return;
  // A name already listed, for instance one found in both the save area and the bundle, is kept
  // once, at its first place.
  for (int i = 0; i < count; ++i)
    if (std::strcmp(names[i], name) == 0) return;
  char *copy = strdup(name);
  char **grown = static_cast<char **>(std::malloc(sizeof(char *) * static_cast<size_t>(count + 1)));
  // Both allocations are checked before the list is touched, so a failure drops only the new name
  // and leaves the list intact. Freeing null is harmless.
  if (copy == nullptr || grown == nullptr) {
    std::free(copy);
    std::free(grown);
    return;
  }
  // An empty list has a null array, which must not be handed to memcpy.
  if (count > 0) std::memcpy(grown, names, sizeof(char *) * static_cast<size_t>(count));
  std::free(names);
  grown[count++] = copy;
  names = grown;
}

namespace file_fn {

// ---------------------------------------------------------------- files and folders

FILE_BUILTIN(F_FileExists) {
  const char *name = file_args::Name(argc, args, 0);
  SetReal(result, name != nullptr && FileExists(name) ? 1 : 0);
}

FILE_BUILTIN(F_FileDelete) {
  const char *name = file_args::Name(argc, args, 0);
  char path[LOADSAVE_PATH_CAPACITY];
  // The order matters: path is filled by the resolve step, and RemoveConfined reads it only if
  // that step succeeded.
  bool removed = name != nullptr && SaveFileExists(name) &&
                 ResolveSaveAreaPath(path, sizeof path, name, PathUse::Change) && RemoveConfined(path);
  SetReal(result, removed ? 1 : 0);
}

FILE_BUILTIN(F_FileRename) {
  const char *from = file_args::Name(argc, args, 0);
  const char *to = file_args::Name(argc, args, 1);
  char source[LOADSAVE_PATH_CAPACITY], target[LOADSAVE_PATH_CAPACITY];
  // Nothing is renamed unless the source exists in the save area and both names resolve, each into
  // its own buffer.
  bool renamed = from != nullptr && to != nullptr && SaveFileExists(from) &&
                 ResolveSaveAreaPath(source, sizeof source, from, PathUse::Change) &&
                 ResolveSaveAreaPath(target, sizeof target, to, PathUse::Change) && RenameConfined(source, target);
  SetReal(result, renamed ? 1 : 0);
}

FILE_BUILTIN(F_FileCopy) {
  // Stays -1 on each failure below; 0 is set only after the copy has been written.
  SetReal(result, -1);
  const char *from = file_args::Name(argc, args, 0);
  const char *to = file_args::Name(argc, args, 1);
  char target[kPathCapacity];
  SaveAreaPath(target, sizeof target, to);
  // The folder comes first; a destination that cannot be written is told after the source.
  (void)file_args::MakeFolderFor(target);
  int length = 0;
  uint8_t *bytes = nullptr;
  // The save area's file hides a bundle file of the same name, so a changed copy is preferred to
  // the shipped one.
  if (from != nullptr) bytes = SaveFileExists(from) ? LoadSaveAreaFile(from, &length) : LoadBundleFile(from, &length);
  if (bytes == nullptr) {
    DebugConsole.Output("Unable to open source file %s\n", from != nullptr ? from : "");
    return;
  }
  bool written = to != nullptr && SaveFile(target, bytes, length);
  // Freed before the outcome is tested, so the failure return does not leak the bytes.
  MemoryManager_Free(bytes);
  if (!written) {
    DebugConsole.Output("Unable to open destination file %s\n", to != nullptr ? to : "");
    return;
  }
  SetReal(result, 0);
}

FILE_BUILTIN(F_DirectoryExists) {
  const char *name = file_args::Name(argc, args, 0);
  char path[LOADSAVE_PATH_CAPACITY];
  // The save area is asked first, then the bundle. The false asks only for a lookup, where
  // directory_create passes true to have the folder made.
  bool found = name != nullptr && (ResolveSaveAreaFolder(path, sizeof path, name, false) ||
                                   ResolveBundleFolder(path, sizeof path, name));
  SetReal(result, found ? 1 : 0);
}

FILE_BUILTIN(F_DirectoryCreate) {
  const char *name = file_args::Name(argc, args, 0);
  char path[LOADSAVE_PATH_CAPACITY];
  SetReal(result, name != nullptr && ResolveSaveAreaFolder(path, sizeof path, name, true) ? 1 : 0);
}

// Folders are never removed on this platform.
FILE_BUILTIN(F_DirectoryDestroy) {
  char path[kPathCapacity];
  SaveAreaPath(path, sizeof path, file_args::Name(argc, args, 0));
  RemoveDirectory(path);
}

FILE_BUILTIN(F_FileAttributes) {}

// ---------------------------------------------------------------- the search

FILE_BUILTIN(F_FileFindFirst) {
  FileFindList &list = g_FileFindList;
  // Switched off before the new search, so a search without matches leaves the list inactive and
  // find next returns an empty string.
  list.active = false;
  SetString(result, nullptr);
  // Releases the names of an earlier search that was never closed.
  list.Clear();
  const char *pattern = file_args::Name(argc, args, 0);
  char savePattern[kPathCapacity], bundlePattern[kPathCapacity];
  SaveAreaPath(savePattern, sizeof savePattern, pattern);
  BundlePath(bundlePattern, sizeof bundlePattern, pattern);
  Platform_FindFiles(&list, savePattern, bundlePattern, file_args::Round(argc, args, 1));
  if (list.count == 0) return;
  list.active = true;
  list.position = 0;
  file_args::SetText(result, list.names[0]);
}

FILE_BUILTIN(F_FileFindNext) {
  FileFindList &list = g_FileFindList;
  SetString(result, nullptr);
  if (!list.active) return;
  ++list.position;
  // With two names, find first returns index 0 and the next call index 1. The call after that
  // reaches position 2, equal to the count, and returns an empty string.
  if (list.position < list.count) file_args::SetText(result, list.names[list.position]);
}

FILE_BUILTIN(F_FileFindClose) {
  // An inactive list holds no names, as find first activates it whenever it found some.
  if (g_FileFindList.active) g_FileFindList.Clear();
  g_FileFindList.active = false;
}

// ---------------------------------------------------------------- names

FILE_BUILTIN(F_FilenameName) {
  const char *name = file_args::Name(argc, args, 0);
  SetOwnedText(result, name != nullptr ? ExtractName(name) : nullptr);
}

FILE_BUILTIN(F_FilenamePath) {
  const char *name = file_args::Name(argc, args, 0);
  if (NoName(result, name, "filename_path")) return;
  std::string folder;
  char *part = FolderPart(name);
  folder = part;
  MemoryManager_Free(part);
  // Adds the slash only when the folder part lacks one, and leaves an empty folder empty.
  if (!folder.empty() && !EndsWithSeparator(folder.c_str())) folder += '/';
  file_args::SetText(result, folder.c_str());
}

FILE_BUILTIN(F_FilenameDir) {
  const char *name = file_args::Name(argc, args, 0);
  if (NoName(result, name, "filename_dir")) return;
  std::string folder;
  char *part = FolderPart(name);
  folder = part;
  MemoryManager_Free(part);
  // The size test keeps a lone "/" whole, while "saves/" becomes "saves".
  if (folder.size() >= 2 && EndsWithSeparator(folder.c_str())) folder.pop_back();
  file_args::SetText(result, folder.c_str());
}

FILE_BUILTIN(F_FilenameDrive) {
  const char *name = file_args::Name(argc, args, 0);
  SetOwnedText(result, name != nullptr ? ExtractDrive(name) : nullptr);
}

FILE_BUILTIN(F_FilenameExt) {
  const char *name = file_args::Name(argc, args, 0);
  SetOwnedText(result, name != nullptr ? ExtractExtension(name) : nullptr);
}

FILE_BUILTIN(F_FilenameChangeExt) {
  const char *name = file_args::Name(argc, args, 0);
  const char *ext = file_args::Name(argc, args, 1);
  SetString(result, nullptr);
  if (name == nullptr || ext == nullptr) return;
  std::string changed = name;
  const char *dot = std::strrchr(name, '.');
  // The name is cut before its last dot, so ext must bring its own: "save.dat" with ".bak" gives
  // "save.bak". A name without a dot gets one if ext lacks it, so "save" with "bak" gives
  // "save.bak" too. An empty ext just removes the old one.
  if (dot != nullptr)
    changed.resize(static_cast<size_t>(dot - name));
  else if (ext[0] != '\0' && ext[0] != '.')
    changed += '.';
  changed += ext;
  file_args::SetText(result, changed.c_str());
}

// ---------------------------------------------------------------- zip

FILE_BUILTIN(F_ZipUnzip) {
  if (argc != 2) {
    ShowErrorMessage("Wrong number of arguments to function or script.", false);
    return;
  }
  if (KindOf(args[0]) == KIND_REAL || KindOf(args[1]) == KIND_REAL) {
    ShowErrorMessage("Wrong type of arguments to zip_unzip()", false);
    return;
  }
  char archive[kPathCapacity], folder[kPathCapacity];
  // The archive may come from either store, but the target folder is mapped into the save area
  // only.
  file_args::OpenPath(archive, sizeof archive, file_args::Name(argc, args, 0));
  SaveAreaPath(folder, sizeof folder, file_args::Name(argc, args, 1));
  SetReal(result, Command_ZipUnzip(archive, folder));
}

} // namespace file_fn
