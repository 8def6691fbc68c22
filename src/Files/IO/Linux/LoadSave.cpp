#include "Files/IO/Linux/LoadSave.h"

#include "Files/Base/Console.h"
#include "Platform/MemoryManager.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

const char *(*g_GameProjectNameHook)() = nullptr;
const char *(*g_WorkingDirectoryHook)() = nullptr;
bool (*g_FileWhitelistMatchHook)(const char *path) = nullptr;
void (*g_FileWhitelistAddHook)(const char *text, bool prefix) = nullptr;

namespace {

constexpr const char *kModule = "Files/IO/Linux/LoadSave";
constexpr const char *kBundlePrefix = "assets/";

char *g_savePrefix = nullptr;
int64_t g_timeBase = 0;
int64_t g_startTime = 0;

char *NewText(const char *text, size_t length) {
  char *block = static_cast<char *>(MemoryManager_Alloc(length + 1, kModule, __LINE__, MEMORY_ZERO_FILL));
  if (length > 0) std::memcpy(block, text, length);
  block[length] = '\0';
  return block;
}

const char *WorkingDirectory() {
  const char *w = g_WorkingDirectoryHook ? g_WorkingDirectoryHook() : nullptr;
  return w ? w : "";
}

bool BeginsWith(const char *text, const char *prefix) {
  size_t n = std::strlen(prefix);
  return n > 0 && std::strncmp(text, prefix, n) == 0;
}

// True when a relative path, read with both separators, never climbs above
// its starting folder.
bool StaysInside(const char *relative) {
  int depth = 0;
  const char *p = relative;
  while (*p != '\0') {
    while (*p == '/' || *p == '\\') ++p;
    if (*p == '\0') break;
    const char *start = p;
    while (*p != '\0' && *p != '/' && *p != '\\') ++p;
    size_t n = static_cast<size_t>(p - start);
    if (n == 2 && start[0] == '.' && start[1] == '.') {
      if (--depth < 0) return false;
    } else if (!(n == 1 && start[0] == '.')) {
      ++depth;
    }
  }
  return true;
}

// dst = head + tail with backslashes made slashes; false (dst empty) when it does not fit.
bool JoinPath(char *dst, int capacity, const char *head, const char *tail, bool lower) {
  size_t h = std::strlen(head), t = std::strlen(tail);
  if (capacity < 1 || h + t + 1 > static_cast<size_t>(capacity)) {
    if (capacity > 0) dst[0] = '\0';
    return false;
  }
  std::memmove(dst, head, h);
  dst[h] = '\0';
  if (lower)
    AppendLowerCase(dst, tail);
  else
    std::memcpy(dst + h, tail, t + 1);
  for (char *c = dst; *c != '\0'; ++c)
    if (*c == '\\') *c = '/';
  return true;
}

bool Refuse(char *dst, int capacity) {
  if (capacity > 0) dst[0] = '\0';
  return false;
}

// The game's name as one folder name: no separators, never "." or "..".
char *SafeFolderName(const char *name) {
  size_t n = std::strlen(name);
  char *safe = NewText(name, n);
  bool onlyDots = true;
  for (size_t i = 0; i < n; ++i) {
    if (safe[i] == '/' || safe[i] == '\\') safe[i] = '_';
    if (safe[i] != '.') onlyDots = false;
  }
  if (onlyDots)
    for (size_t i = 0; i < n; ++i) safe[i] = '_';
  return safe;
}

double MonotonicMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec)) / 1000.0;
}

} // namespace

// ---------------------------------------------------------------- prefixes

const char *Platform_GetSavePrefix() {
  if (g_savePrefix != nullptr) return g_savePrefix;
  const char *home = std::getenv("HOME");
  const char *game = g_GameProjectNameHook ? g_GameProjectNameHook() : nullptr;
  if (home == nullptr || game == nullptr || game[0] == '\0') return "";
  char *folder = SafeFolderName(game);
  int length = std::snprintf(nullptr, 0, "%s/.config/%s//", home, folder);
  char *prefix = static_cast<char *>(
      MemoryManager_Alloc(static_cast<size_t>(length) + 1, kModule, __LINE__, MEMORY_ZERO_FILL));
  std::snprintf(prefix, static_cast<size_t>(length) + 1, "%s/.config/%s//", home, folder);
  MemoryManager_Free(folder);
  CreateDirectories(prefix);
  g_savePrefix = prefix;
  DebugConsole.Output("SavePrePend %s \n", g_savePrefix);
  return g_savePrefix;
}

void Platform_ResetSavePrefix() {
  if (g_savePrefix != nullptr) MemoryManager_Free(g_savePrefix);
  g_savePrefix = nullptr;
}

const char *Platform_GetBundlePrefix() { return kBundlePrefix; }

// ---------------------------------------------------------------- mapping

bool SaveAreaPath(char *dst, int capacity, const char *name) {
  if (capacity < 1) return false;
  dst[0] = '\0';
  if (name == nullptr) return true;
  const char *work = WorkingDirectory();
  const char *save = Platform_GetSavePrefix();
  if (BeginsWith(name, work)) {
    const char *rest = name + std::strlen(work);
    if (!StaysInside(rest)) return Refuse(dst, capacity);
    return JoinPath(dst, capacity, save, rest, false);
  }
  if (BeginsWith(name, save)) {
    if (!StaysInside(name + std::strlen(save))) return Refuse(dst, capacity);
    return JoinPath(dst, capacity, "", name, false);
  }
  if (g_FileWhitelistMatchHook != nullptr && g_FileWhitelistMatchHook(name))
    return JoinPath(dst, capacity, "", name, false);
  if (!StaysInside(name)) return Refuse(dst, capacity);
  return JoinPath(dst, capacity, save, name, false);
}

bool BundlePath(char *dst, int capacity, const char *name) {
  if (capacity < 1) return false;
  dst[0] = '\0';
  if (name == nullptr) return true;
  const char *work = WorkingDirectory();
  const char *rest = BeginsWith(name, work) ? name + std::strlen(work) : name;
  if (!StaysInside(rest)) return Refuse(dst, capacity);
  return JoinPath(dst, capacity, kBundlePrefix, rest, true);
}

void AppendLowerCase(char *dst, const char *text) {
  char *end = dst + std::strlen(dst);
  for (const char *c = text; *c != '\0'; ++c)
    *end++ = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  *end = '\0';
}

// ---------------------------------------------------------------- whole files

uint8_t *LoadFileBytes(const char *path, int *length) {
  if (path == nullptr || path[0] == '\0') return nullptr;
  FILE *f = std::fopen(path, "rb");
  if (f == nullptr) return nullptr;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  std::setvbuf(f, nullptr, _IOFBF, 32768);
  std::fseek(f, 0, SEEK_END);
  long end = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  if (end < 0 || end > 0x7FFFFFFEL) {
    std::fclose(f);
    return nullptr;
  }
  size_t total = static_cast<size_t>(end);
  uint8_t *block = static_cast<uint8_t *>(
      MemoryManager_Alloc(total > 0 ? total : 1, kModule, __LINE__, MEMORY_ZERO_FILL));
  size_t got = 0;
  while (got < total) {
    size_t n = std::fread(block + got, 1, total - got, f);
    if (n < total - got) std::fputs("read underflow detected", stdout);
    if (n == 0) break;
    got += n;
  }
  std::fclose(f);
  // A short read gives the bytes that arrived, counted as such, never a padded tail.
  if (length != nullptr) *length = static_cast<int>(got);
  return block;
}

uint8_t *LoadSaveAreaFile(const char *name, int *length) {
  char path[LOADSAVE_PATH_CAPACITY];
  if (!SaveAreaPath(path, sizeof path, name)) return nullptr;
  return LoadFileBytes(path, length);
}

uint8_t *LoadBundleFile(const char *name, int *length) {
  char path[LOADSAVE_PATH_CAPACITY];
  if (!BundlePath(path, sizeof path, name)) return nullptr;
  return LoadFileBytes(path, length);
}

bool SaveFile(const char *name, const void *bytes, int count) {
  char path[LOADSAVE_PATH_CAPACITY];
  if (!SaveAreaPath(path, sizeof path, name) || path[0] == '\0') return false;
  CreateDirectoryForFile(path);
  FILE *f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  size_t total = count > 0 && bytes != nullptr ? static_cast<size_t>(count) : 0;
  size_t done = 0;
  while (done < total) {
    size_t n = std::fwrite(static_cast<const uint8_t *>(bytes) + done, 1, total - done, f);
    if (n == 0) break;
    done += n;
  }
  bool closed = std::fclose(f) == 0;
  return closed && done == total;
}

bool PathExists(const char *path) {
  if (path == nullptr || path[0] == '\0') return false;
  FILE *f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

bool SaveFileExists(const char *name) {
  char path[LOADSAVE_PATH_CAPACITY];
  return SaveAreaPath(path, sizeof path, name) && PathExists(path);
}

bool BundleFileExists(const char *name) {
  char path[LOADSAVE_PATH_CAPACITY];
  return BundlePath(path, sizeof path, name) && PathExists(path);
}

bool FileExists(const char *name) { return SaveFileExists(name) || BundleFileExists(name); }

bool LocalFilePath(char *dst, int capacity, const char *name) {
  if (SaveFileExists(name)) return SaveAreaPath(dst, capacity, name);
  if (BundleFileExists(name)) return BundlePath(dst, capacity, name);
  return false;
}

bool IsWebAddress(const char *name) {
  return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0;
}

// ---------------------------------------------------------------- path strings

char *ExtractPath(const char *path) {
  if (path == nullptr) return NewText("", 0);
  const char *sep = std::strrchr(path, '\\');
  if (sep == nullptr) sep = std::strrchr(path, '/');
  if (sep == nullptr || sep == path) return NewText("", 0);
  return NewText(path, static_cast<size_t>(sep - path));
}

char *ExtractName(const char *path) {
  if (path == nullptr) return NewText("", 0);
  const char *sep = std::strrchr(path, '\\');
  if (sep == nullptr) sep = std::strrchr(path, '/');
  const char *name = sep ? sep + 1 : path;
  return NewText(name, std::strlen(name));
}

char *ExtractExtension(const char *path) {
  const char *dot = path ? std::strrchr(path, '.') : nullptr;
  if (dot == nullptr) return NewText("", 0);
  return NewText(dot, std::strlen(dot));
}

char *ExtractDrive(const char *path) { return path ? NewText(path, std::strlen(path)) : NewText("", 0); }

char *StripTrailingSeparator(char *path) {
  if (path == nullptr) return path;
  size_t n = std::strlen(path);
  if (n > 1 && (path[n - 1] == '/' || path[n - 1] == '\\')) path[n - 1] = '\0';
  return path;
}

bool DirectoryExists(const char *path) {
  struct stat st;
  return path != nullptr && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectories(char *path) {
  if (path == nullptr || path[0] == '\0') return false;
  StripTrailingSeparator(path);
  if (std::strlen(path) < 3 || DirectoryExists(path)) return true;
  char *parent = ExtractPath(path);
  if (std::strcmp(parent, path) == 0) {
    MemoryManager_Free(parent);
    return true;
  }
  bool ok = CreateDirectories(parent);
  MemoryManager_Free(parent);
  return ok && (mkdir(path, 0775) == 0 || DirectoryExists(path));
}

void CreateDirectoryForFile(const char *path) {
  if (path == nullptr) return;
  const char *sep = std::strrchr(path, '\\');
  if (sep == nullptr) sep = std::strrchr(path, '/');
  if (sep == nullptr) return;
  char *folder = NewText(path, static_cast<size_t>(sep - path));
  CreateDirectories(folder);
  MemoryManager_Free(folder);
}

// ---------------------------------------------------------------- process

char *GetEnvironmentString(const char *name) {
  const char *value = name ? std::getenv(name) : nullptr;
  return value ? NewText(value, std::strlen(value)) : nullptr;
}

char *GetTempDirectory() { return nullptr; }
int ExecuteShell(const char *, const char *) { return 0; }
int ExecuteProgram(const char *, const char *, bool) { return 0; }
const char *RemoveDirectory(const char *path) { return path; }
char *EmptyString() { return NewText("", 0); }
void Support_Init() {}
void Support_Shutdown() {}
IniFile *LoadSave_GameLoaded(IniFile *options) { return options; }

// ---------------------------------------------------------------- clock

void Timing_Init() {
  g_timeBase = 0;
  g_timeBase = Timing_Time();
  g_startTime = g_timeBase;
}

int64_t Timing_Time() { return static_cast<int64_t>(MonotonicMicros()) - g_timeBase; }

int64_t Timing_StartTime() { return g_startTime; }

void Timing_Sleep(int64_t microseconds) {
  int64_t remaining = microseconds;
  int64_t last = Timing_Time();
  while (remaining > 1000) {
    usleep(1000);
    int64_t now = Timing_Time();
    remaining -= now - last;
    last = now;
  }
  while (remaining > 0) {
    int64_t now = Timing_Time();
    remaining -= now - last;
    last = now;
  }
}
