#include "Files/IO/Linux/LoadSave.h"

#include "Platform/Console.h"
#include "Files/Base/IniFile.h"
#include "Files/IO/IO_Async.h"
#include "Files/Support/Support.h"
#include "Files/IO/Linux/IO_FileImage.h"
#include "Platform/MemoryManager.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

const char *(*g_GameProjectNameHook)() = nullptr;

namespace {

constexpr const char *kModule = "Files/IO/Linux/LoadSave";
constexpr const char *kBundlePrefix = "assets/";
// Names of the save primitive's new files. Mapping turns every backslash of a
// game's name into a slash, so no game file can ever have such a name.
constexpr char kNewFileMark[] = "\\quillfire-new-";
// Folder levels below the save folder searched for files left by a crash.
constexpr int kCleanupDepth = 32;
// Names a path may have while part of it does not exist yet.
constexpr int kMaxPathNames = 64;

char *g_savePrefix = nullptr;
// The game name the prefix was formed from.
char *g_savePrefixGame = nullptr;
std::atomic<unsigned> g_newFileSerial{0};

char *NewText(const char *text, size_t length) {
  char *block = static_cast<char *>(MemoryManager_Alloc(length + 1, kModule, __LINE__, MEMORY_ZERO_FILL));
  if (length > 0) std::memcpy(block, text, length);
  block[length] = '\0';
  return block;
}

bool g_WorkingInBundle = false;

const char *WorkingDirectory() { return g_WorkingInBundle ? kBundlePrefix : ""; }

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

bool IsNewFileName(const char *name) { return std::strncmp(name, kNewFileMark, sizeof kNewFileMark - 1) == 0; }

// A last name that can be a file of the game.
bool IsFileName(const char *name) {
  if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return !IsNewFileName(name);
}

// Splits a path at its last '/': the folder ("." when there is none, "/" for
// the root) into folder, the last name returned. Null when the folder does
// not fit.
const char *SplitLast(const char *path, char *folder, size_t capacity) {
  const char *slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::snprintf(folder, capacity, ".");
    return path;
  }
  size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
  if (n >= capacity) return nullptr;
  std::memcpy(folder, path, n);
  folder[n] = '\0';
  return slash + 1;
}

// dst = folder + "/" + name, without doubling the root's slash.
bool JoinName(char *dst, size_t capacity, const char *folder, const char *name) {
  const char *sep = folder[0] != '\0' && folder[std::strlen(folder) - 1] == '/' ? "" : "/";
  int n = std::snprintf(dst, capacity, "%s%s%s", folder, sep, name);
  return n > 0 && static_cast<size_t>(n) < capacity;
}

bool InSaveArea(const char *resolved) {
  const char *prefix = Platform_GetSavePrefix();
  char root[PATH_MAX];
  if (realpath(prefix[0] != '\0' ? prefix : ".", root) != nullptr && PathWithinFolder(resolved, root, false))
    return true;
  return Whitelist_Match(g_FileWhitelist, resolved);
}

bool InBundle(const char *resolved) {
  char root[PATH_MAX];
  return realpath(kBundlePrefix, root) != nullptr && PathWithinFolder(resolved, root, false);
}

// ---------------------------------------------------------------- opening beneath a root
//
// A resolved path is checked before it is opened, and another process may
// swap a folder on it for a link in between. So the open itself never leaves
// the root the path was checked in: the path is opened relative to a
// descriptor of that root, and no link may lead out of it.

// The root folder a real path lies in, opened, with the rest of the path
// after it ("." for the root itself); -1 when the path lies in neither root
// (a white-listed place, or a path the caller built itself).
int OpenRootOf(const char *path, const char **rest) {
  *rest = path;
  if (path == nullptr || path[0] != '/') return -1;
  const char *save = Platform_GetSavePrefix();
  const char *roots[2] = {save[0] != '\0' ? save : ".", kBundlePrefix};
  for (const char *prefix : roots) {
    char root[PATH_MAX];
    if (realpath(prefix, root) == nullptr || !PathWithinFolder(path, root, false)) continue;
    int fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t n = std::strlen(root);
    while (n > 0 && root[n - 1] == '/') --n;
    const char *after = path + n;
    while (*after == '/') ++after;
    *rest = *after != '\0' ? after : ".";
    return fd;
  }
  return -1;
}

// The kernels without openat2 say so once; the walk below is used from then on.
std::atomic<bool> g_noOpenat2{false};

// Opens a relative path below a folder descriptor one name at a time, no
// link followed, no name climbing out.
int OpenByWalk(int root, const char *rest, int flags, mode_t mode) {
  char copy[PATH_MAX];
  if (std::snprintf(copy, sizeof copy, "%s", rest) >= static_cast<int>(sizeof copy)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int dir = root;
  char *save = nullptr;
  char *name = strtok_r(copy, "/", &save);
  if (name == nullptr) name = copy; // "" never reaches here; keeps the loop simple
  for (;;) {
    char *next = strtok_r(nullptr, "/", &save);
    if (std::strcmp(name, "..") == 0) {
      if (dir != root) close(dir);
      errno = EXDEV;
      return -1;
    }
    if (next == nullptr) {
      int fd = openat(dir, name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
      int error = errno;
      if (dir != root) close(dir);
      errno = error;
      return fd;
    }
    if (std::strcmp(name, ".") != 0) {
      int sub = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      int error = errno;
      if (dir != root) close(dir);
      if (sub < 0) {
        errno = error;
        return -1;
      }
      dir = sub;
    }
    name = next;
  }
}

int OpenBeneath(int root, const char *rest, int flags, mode_t mode) {
  if (!g_noOpenat2.load(std::memory_order_relaxed)) {
    open_how how = {};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // EAGAIN: the kernel saw a rename race while resolving; asking again is safe.
    for (int attempt = 0; attempt < 16; ++attempt) {
      long fd = syscall(SYS_openat2, root, rest, &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      if (errno == ENOSYS) break;
      if (errno != EAGAIN && errno != EINTR) return -1;
    }
    if (errno != ENOSYS) return -1;
    g_noOpenat2.store(true, std::memory_order_relaxed);
  }
  return OpenByWalk(root, rest, flags, mode);
}

// The folder a path's last name lies in, opened as above, and that name.
int OpenParentConfined(const char *path, const char **leaf) {
  char folder[PATH_MAX];
  *leaf = path != nullptr ? SplitLast(path, folder, sizeof folder) : nullptr;
  if (*leaf == nullptr || !IsFileName(*leaf)) return -1;
  return OpenConfined(folder, O_RDONLY | O_DIRECTORY, 0);
}

// dst = base + the first `count` names, each after a '/'.
bool JoinNames(char *dst, size_t capacity, const char *base, char *const *names, int count) {
  if (std::snprintf(dst, capacity, "%s", base) >= static_cast<int>(capacity)) return false;
  char step[PATH_MAX];
  for (int i = 0; i < count; ++i) {
    if (!JoinName(step, sizeof step, dst, names[i])) return false;
    std::memcpy(dst, step, std::strlen(step) + 1);
  }
  return true;
}

// RealPlace, also giving the length of the part that exists.
bool RealPlaceOf(const char *path, char *out, size_t capacity, size_t *existing) {
  char real[PATH_MAX];
  if (realpath(path, real) != nullptr) {
    *existing = std::strlen(real);
    return std::snprintf(out, capacity, "%s", real) < static_cast<int>(capacity);
  }
  if (errno != ENOENT) return false;
  char copy[PATH_MAX];
  if (std::snprintf(copy, sizeof copy, "%s", path) >= static_cast<int>(sizeof copy)) return false;
  char *names[kMaxPathNames];
  int count = 0;
  char *rest = nullptr;
  for (char *p = strtok_r(copy, "/", &rest); p != nullptr; p = strtok_r(nullptr, "/", &rest)) {
    if (std::strcmp(p, ".") == 0) continue;
    if (count == kMaxPathNames) return false;
    names[count++] = p;
  }
  const char *base = path[0] == '/' ? "/" : ".";
  char probe[PATH_MAX];
  int found = count - 1;
  for (; found >= 0; --found) {
    if (!JoinNames(probe, sizeof probe, base, names, found)) return false;
    if (realpath(probe, real) != nullptr) break;
    if (errno != ENOENT) return false;
  }
  if (found < 0) return false;
  // Below a folder that is not there, ".." names nothing.
  for (int i = found; i < count; ++i)
    if (std::strcmp(names[i], "..") == 0) return false;
  *existing = std::strlen(real);
  return JoinNames(out, capacity, real, names + found, count - found);
}

bool MakeFolderConfined(const char *path) {
  const char *leaf = nullptr;
  int dir = OpenParentConfined(path, &leaf);
  if (dir < 0) return false;
  struct stat st;
  bool made = mkdirat(dir, leaf, 0775) == 0 ||
              (errno == EEXIST && fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode));
  close(dir);
  return made;
}

// The real path of a write's folder, made when missing. The place the
// missing folders would make is checked before any of them is made, and the
// whole is resolved again after.
bool ResolveFolderForWrite(const char *folder, const char *leaf, bool (*allowed)(const char *), char *real) {
  char planned[PATH_MAX], file[PATH_MAX];
  size_t existing = 0;
  if (!RealPlaceOf(folder, planned, sizeof planned, &existing)) return false;
  size_t length = std::strlen(planned);
  if (existing == length) {
    std::memcpy(real, planned, length + 1);
    return true;
  }
  if (!JoinName(file, sizeof file, planned, leaf) || !allowed(file)) return false;
  for (size_t i = existing + 1; i <= length; ++i) {
    if (planned[i] != '/' && planned[i] != '\0') continue;
    char c = planned[i];
    planned[i] = '\0';
    bool made = MakeFolderConfined(planned);
    planned[i] = c;
    if (!made) return false;
  }
  return realpath(folder, real) != nullptr;
}

// The confinement rule itself; see ResolveSaveAreaPath.
bool ResolveWithin(char *dst, int capacity, const char *mapped, bool (*allowed)(const char *), PathUse use) {
  if (capacity < 1) return false;
  dst[0] = '\0';
  if (mapped == nullptr || mapped[0] == '\0') return false;
  char folder[PATH_MAX], real[PATH_MAX], full[PATH_MAX];
  const char *leaf = SplitLast(mapped, folder, sizeof folder);
  if (leaf == nullptr || !IsFileName(leaf)) return false;
  if (use == PathUse::Write) {
    if (!ResolveFolderForWrite(folder, leaf, allowed, real)) return false;
  } else if (realpath(folder, real) == nullptr) {
    return false;
  }
  if (!JoinName(full, sizeof full, real, leaf)) return false;
  const bool modifies = use != PathUse::Read;
  struct stat st;
  if (lstat(full, &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      if (modifies) return false;
      char target[PATH_MAX];
      if (realpath(full, target) == nullptr) return false;
      const char *slash = std::strrchr(target, '/');
      if (!IsFileName(slash != nullptr ? slash + 1 : target)) return false;
      std::memcpy(full, target, std::strlen(target) + 1);
    } else if (modifies && !S_ISREG(st.st_mode)) {
      return false;
    }
  }
  if (!allowed(full) || std::strlen(full) + 1 > static_cast<size_t>(capacity)) return false;
  std::memcpy(dst, full, std::strlen(full) + 1);
  return true;
}

// The folder rule: the real path of a folder in the root, made first when
// asked (each missing part only once the place is known to lie in the root).
bool ResolveFolderWithin(char *dst, int capacity, const char *mapped, bool (*allowed)(const char *), bool create) {
  if (capacity < 1) return false;
  dst[0] = '\0';
  if (mapped == nullptr || mapped[0] == '\0') return false;
  char folder[PATH_MAX], real[PATH_MAX];
  if (std::snprintf(folder, sizeof folder, "%s", mapped) >= static_cast<int>(sizeof folder)) return false;
  size_t n = std::strlen(folder);
  while (n > 1 && folder[n - 1] == '/') folder[--n] = '\0';
  if (create) {
    if (!ResolveFolderForWrite(folder, ".", allowed, real)) return false;
  } else if (realpath(folder, real) == nullptr) {
    return false;
  }
  if (!DirectoryExists(real) || !allowed(real) || std::strlen(real) + 1 > static_cast<size_t>(capacity)) return false;
  std::memcpy(dst, real, std::strlen(real) + 1);
  return true;
}

bool MatchConfined(const char *mapped, bool (*allowed)(const char *)) {
  char resolved[PATH_MAX];
  return ResolveWithin(resolved, sizeof resolved, mapped, allowed, PathUse::Read);
}

// A large block is backed by large pages where the system gives them: a
// game archive of tens of MB then takes a few hundred page faults, not tens
// of thousands. Only a hint; nothing depends on it.
void AskForLargePages(void *block, size_t size) {
  constexpr uintptr_t kLarge = 2u << 20;
  if (size < 2 * kLarge) return;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kLarge - 1);
  if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
}

uint8_t *ReadOpenFile(FILE *f, int *length) {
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
  // Not zero-filled first: the read writes every byte (what it leaves, a
  // short read's tail, is cleared below), and filling would touch each fresh
  // page twice.
  const size_t blockSize = total > 0 ? total : 1; // an empty file gives one zero byte
  uint8_t *block = static_cast<uint8_t *>(MemoryManager_Alloc(blockSize, kModule, __LINE__, 0));
  AskForLargePages(block, total);
  size_t got = 0;
  while (got < total) {
    size_t n = std::fread(block + got, 1, total - got, f);
    if (n < total - got) std::fputs("read underflow detected", stdout);
    if (n == 0) break;
    got += n;
  }
  if (got < blockSize) std::memset(block + got, 0, blockSize - got);
  std::fclose(f);
  // A short read gives the bytes that arrived, counted as such, never a padded tail.
  if (length != nullptr) *length = static_cast<int>(got);
  return block;
}

// A mapped image where the file allows one, else the bytes read as above.
uint8_t *MapOpenFile(FILE *f, int *length) {
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= 0x7FFFFFFE) {
    uint8_t *image = FileImage_Map(fileno(f), static_cast<uint32_t>(st.st_size));
    if (image != nullptr) {
      std::fclose(f);
      if (length != nullptr) *length = static_cast<int>(st.st_size);
      return image;
    }
  }
  return ReadOpenFile(f, length);
}

bool OpensResolved(const char *path) {
  FILE *f = OpenResolvedForRead(path);
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

bool WriteAll(int fd, const uint8_t *bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// A new file whose writer has ended (or is this process, which writes one
// file at a time and so has none open while the save area is opened).
bool WriterIsGone(const char *name) {
  char *end = nullptr;
  long pid = std::strtol(name + sizeof kNewFileMark - 1, &end, 10);
  if (pid <= 0 || pid > INT_MAX || pid == getpid()) return true;
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes the new files that killed writers left in a folder and below it;
// links are never followed.
void RemoveLeftNewFiles(int fd, int depth) {
  DIR *dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  while (dirent *e = readdir(dir)) {
    const char *name = e->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (IsNewFileName(name)) {
      if (WriterIsGone(name)) unlinkat(dirfd(dir), name, 0);
    } else if (depth < kCleanupDepth && (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN)) {
      int sub = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) RemoveLeftNewFiles(sub, depth + 1);
    }
  }
  closedir(dir);
}

} // namespace

// ---------------------------------------------------------------- prefixes

const char *Platform_GetSavePrefix() {
  const char *game = g_GameProjectNameHook ? g_GameProjectNameHook() : nullptr;
  const bool named = game != nullptr && game[0] != '\0';
  // The prefix belongs to the game it was formed for: a game the process
  // runs next (zng_player_run, the way back) forms its own once its name is
  // known. Until then, and while no game is named, the last one stays.
  if (g_savePrefix != nullptr) {
    if (!named || std::strcmp(game, g_savePrefixGame) == 0) return g_savePrefix;
    Platform_ResetSavePrefix();
  }
  const char *home = std::getenv("HOME");
  if (home == nullptr || !named) return "";
  char *folder = SafeFolderName(game);
  int length = std::snprintf(nullptr, 0, "%s/.config/%s//", home, folder);
  char *prefix = static_cast<char *>(
      MemoryManager_Alloc(static_cast<size_t>(length) + 1, kModule, __LINE__, MEMORY_ZERO_FILL));
  std::snprintf(prefix, static_cast<size_t>(length) + 1, "%s/.config/%s//", home, folder);
  MemoryManager_Free(folder);
  CreateDirectories(prefix);
  int fd = open(prefix, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) RemoveLeftNewFiles(fd, 0);
  g_savePrefix = prefix;
  g_savePrefixGame = NewText(game, std::strlen(game));
  DebugConsole.Output("SavePrePend %s \n", g_savePrefix);
  return g_savePrefix;
}

void Platform_ResetSavePrefix() {
  if (g_savePrefix != nullptr) MemoryManager_Free(g_savePrefix);
  g_savePrefix = nullptr;
  if (g_savePrefixGame != nullptr) MemoryManager_Free(g_savePrefixGame);
  g_savePrefixGame = nullptr;
}

const char *Platform_GetBundlePrefix() { return kBundlePrefix; }

void Platform_SetWorkingInBundle(bool on) { g_WorkingInBundle = on; }
bool Platform_WorkingInBundle() { return g_WorkingInBundle; }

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
  if (Whitelist_Match(g_FileWhitelist, name)) return JoinPath(dst, capacity, "", name, false);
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
  return f != nullptr ? ReadOpenFile(f, length) : nullptr;
}

bool ResolveSaveAreaPath(char *dst, int capacity, const char *name, PathUse use) {
  char mapped[LOADSAVE_PATH_CAPACITY];
  if (!SaveAreaPath(mapped, sizeof mapped, name)) return Refuse(dst, capacity);
  return ResolveWithin(dst, capacity, mapped, InSaveArea, use);
}

bool ResolveBundlePath(char *dst, int capacity, const char *name) {
  char mapped[LOADSAVE_PATH_CAPACITY];
  if (!BundlePath(mapped, sizeof mapped, name)) return Refuse(dst, capacity);
  return ResolveWithin(dst, capacity, mapped, InBundle, PathUse::Read);
}

bool ResolveSaveAreaFolder(char *dst, int capacity, const char *name, bool create) {
  char mapped[LOADSAVE_PATH_CAPACITY];
  if (!SaveAreaPath(mapped, sizeof mapped, name)) return Refuse(dst, capacity);
  return ResolveFolderWithin(dst, capacity, mapped, InSaveArea, create);
}

bool ResolveBundleFolder(char *dst, int capacity, const char *name) {
  char mapped[LOADSAVE_PATH_CAPACITY];
  if (!BundlePath(mapped, sizeof mapped, name)) return Refuse(dst, capacity);
  return ResolveFolderWithin(dst, capacity, mapped, InBundle, false);
}

bool SaveAreaMatchConfined(const char *mapped) { return MatchConfined(mapped, InSaveArea); }
bool BundleMatchConfined(const char *mapped) { return MatchConfined(mapped, InBundle); }

int OpenConfined(const char *path, int flags, mode_t mode) {
  if (path == nullptr || path[0] == '\0') {
    errno = ENOENT;
    return -1;
  }
  const char *rest = nullptr;
  int root = OpenRootOf(path, &rest);
  if (root < 0) return open(path, flags | O_CLOEXEC, mode);
  int fd = OpenBeneath(root, rest, flags, mode);
  int error = errno;
  close(root);
  errno = error;
  return fd;
}

void Platform_OpenByWalkOnly(bool on) { g_noOpenat2.store(on); }

bool RemoveConfined(const char *path) {
  const char *leaf = nullptr;
  int dir = OpenParentConfined(path, &leaf);
  if (dir < 0) return false;
  bool removed = unlinkat(dir, leaf, 0) == 0;
  close(dir);
  return removed;
}

bool RenameConfined(const char *from, const char *to) {
  const char *fromLeaf = nullptr, *toLeaf = nullptr;
  int fromDir = OpenParentConfined(from, &fromLeaf);
  if (fromDir < 0) return false;
  int toDir = OpenParentConfined(to, &toLeaf);
  bool renamed = toDir >= 0 && renameat(fromDir, fromLeaf, toDir, toLeaf) == 0;
  if (toDir >= 0) close(toDir);
  close(fromDir);
  return renamed;
}

FILE *OpenResolvedForRead(const char *path) {
  if (path == nullptr || path[0] == '\0') return nullptr;
  int fd = OpenConfined(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, "rb");
  if (f == nullptr) close(fd);
  return f;
}

bool RealPlace(char *dst, int capacity, const char *path) {
  size_t existing = 0;
  if (capacity < 1) return false;
  if (path != nullptr && path[0] != '\0' && RealPlaceOf(path, dst, static_cast<size_t>(capacity), &existing))
    return true;
  return Refuse(dst, capacity);
}

bool PathWithinFolder(const char *path, const char *folder, bool ignoreCase) {
  if (path == nullptr || folder == nullptr) return false;
  size_t n = std::strlen(folder);
  while (n > 0 && folder[n - 1] == '/') --n;
  if (n == 0) return false;
  int differ = ignoreCase ? strncasecmp(path, folder, n) : std::strncmp(path, folder, n);
  return differ == 0 && (path[n] == '\0' || path[n] == '/');
}

bool PrefixNamesNoFolder(const char *prefix) {
  if (prefix == nullptr) return true;
  int depth = 0;
  for (const char *p = prefix; *p != '\0';) {
    while (*p == '/' || *p == '\\') ++p;
    const char *start = p;
    while (*p != '\0' && *p != '/' && *p != '\\') ++p;
    size_t n = static_cast<size_t>(p - start);
    if (n == 2 && start[0] == '.' && start[1] == '.') {
      if (depth > 0) --depth;
    } else if (n > 0 && !(n == 1 && start[0] == '.')) {
      ++depth;
    }
  }
  return depth == 0;
}

namespace {

FILE *OpenSaveAreaFile(const char *name) {
  char path[LOADSAVE_PATH_CAPACITY];
  return ResolveSaveAreaPath(path, sizeof path, name, PathUse::Read) ? OpenResolvedForRead(path) : nullptr;
}

FILE *OpenBundleFile(const char *name) {
  char path[LOADSAVE_PATH_CAPACITY];
  return ResolveBundlePath(path, sizeof path, name) ? OpenResolvedForRead(path) : nullptr;
}

} // namespace

uint8_t *LoadSaveAreaFile(const char *name, int *length) {
  FILE *f = OpenSaveAreaFile(name);
  return f != nullptr ? ReadOpenFile(f, length) : nullptr;
}

uint8_t *LoadBundleFile(const char *name, int *length) {
  FILE *f = OpenBundleFile(name);
  return f != nullptr ? ReadOpenFile(f, length) : nullptr;
}

uint8_t *LoadLocalFile(const char *name, int *length) {
  return SaveFileExists(name) ? LoadSaveAreaFile(name, length) : LoadBundleFile(name, length);
}

uint8_t *MapSaveAreaFile(const char *name, int *length) {
  FILE *f = OpenSaveAreaFile(name);
  return f != nullptr ? MapOpenFile(f, length) : nullptr;
}

uint8_t *MapBundleFile(const char *name, int *length) {
  FILE *f = OpenBundleFile(name);
  return f != nullptr ? MapOpenFile(f, length) : nullptr;
}

uint8_t *MapResolvedFile(const char *path, int *length) {
  FILE *f = OpenResolvedForRead(path);
  return f != nullptr ? MapOpenFile(f, length) : nullptr;
}

void FreeFileImage(uint8_t *image) {
  if (image != nullptr && !FileImage_Unmap(image)) MemoryManager_Free(image);
}

bool ReplaceFile(const char *path, const void *bytes, int count) {
  if (path == nullptr) return false;
  const char *leaf = nullptr;
  int dir = OpenParentConfined(path, &leaf);
  if (dir < 0) return false;
  struct stat old;
  bool hadOld = fstatat(dir, leaf, &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (hadOld && !S_ISREG(old.st_mode)) {
    close(dir);
    return false;
  }
  char temp[64];
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    std::snprintf(temp, sizeof temp, "%s%d-%u", kNewFileMark, static_cast<int>(getpid()), ++g_newFileSerial);
    fd = openat(dir, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    close(dir);
    return false;
  }
  if (hadOld) (void)fchmod(fd, old.st_mode & 07777); // the file keeps its permissions
  size_t total = count > 0 && bytes != nullptr ? static_cast<size_t>(count) : 0;
  bool ok = WriteAll(fd, static_cast<const uint8_t *>(bytes), total) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && renameat(dir, temp, dir, leaf) == 0;
  if (!ok)
    unlinkat(dir, temp, 0);
  else if (fsync(dir) != 0 && errno == EIO) // a file system that cannot sync folders says EINVAL
    ok = false;
  close(dir);
  return ok;
}

bool SaveFile(const char *name, const void *bytes, int count) {
  char path[LOADSAVE_PATH_CAPACITY];
  return ResolveSaveAreaPath(path, sizeof path, name, PathUse::Write) && ReplaceFile(path, bytes, count);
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
  return ResolveSaveAreaPath(path, sizeof path, name, PathUse::Read) && OpensResolved(path);
}

bool BundleFileExists(const char *name) {
  char path[LOADSAVE_PATH_CAPACITY];
  return ResolveBundlePath(path, sizeof path, name) && OpensResolved(path);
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

void Stream_LoadFromFile(CMemoryStream *stream, const char *name, int skip) {
  int length = 0;
  uint8_t *bytes = LoadLocalFile(name, &length);
  stream->AssignBytes(bytes, length, skip);
  MemoryManager_Free(bytes);
}

bool Stream_SaveToFile(CMemoryStream *stream, const char *path) {
  if (stream->GetData() == nullptr || path == nullptr) return false;
  return ReplaceFile(path, stream->GetData(), stream->WrittenCount());
}

bool LoadSave_OpenIni(IniFile *ini, const char *name, bool loadNow) {
  int length = 0;
  uint8_t *bytes = name != nullptr ? LoadLocalFile(name, &length) : nullptr;
  bool opened = ini->Open(name, bytes, length, loadNow, SaveFile);
  MemoryManager_Free(bytes);
  return opened;
}
