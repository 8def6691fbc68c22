#include "Files/Function/Linux/Zuno_FunctionsM.h"

#include "Platform/Console.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function_File.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/IO/IO.h"
#include "Platform/Linux/TFormM.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <glob.h>
#include <iconv.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

const char *g_UrlOpenerPath = "/usr/bin/xdg-open";

namespace {

// The character set of file names: what follows the first '.' of LANG (a
// modifier after '@' left off), UTF-8 when LANG names none.
std::string NameCharacterSet() {
  const char *lang = std::getenv("LANG");
  const char *dot = lang != nullptr ? std::strchr(lang, '.') : nullptr;
  if (dot == nullptr || dot[1] == '\0') return "UTF-8";
  std::string set = dot + 1;
  size_t at = set.find('@');
  if (at != std::string::npos) set.resize(at);
  return set.empty() ? "UTF-8" : set;
}

// The name in UTF-8; false when the converter cannot take it. Without a
// converter the name is taken as it is.
bool ToUtf8(iconv_t converter, const char *name, std::string *out) {
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    *out = name;
    return true;
  }
  size_t inLeft = std::strlen(name) + 1;
  std::vector<char> buffer(3 * inLeft);
  char *in = const_cast<char *>(name);
  char *to = buffer.data();
  size_t outLeft = buffer.size();
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter, &in, &inLeft, &to, &outLeft) == static_cast<size_t>(-1)) return false;
  *out = buffer.data();
  return true;
}

// A match reached through ".." names a place outside the folder the pattern
// gave (its parent, or the folder itself by another way).
bool ClimbsOut(const char *path) {
  for (const char *p = path; (p = std::strstr(p, "..")) != nullptr; p += 2) {
    bool starts = p == path || p[-1] == '/';
    bool ends = p[2] == '\0' || p[2] == '/';
    if (starts && ends) return true;
  }
  return false;
}

void AddMatches(FileFindList *list, iconv_t converter, const char *pattern, bool (*confined)(const char *)) {
  if (pattern == nullptr || pattern[0] == '\0') return;
  glob_t found;
  std::memset(&found, 0, sizeof found);
  if (glob(pattern, 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) {
      const char *path = found.gl_pathv[i];
      const char *slash = std::strrchr(path, '/');
      const char *name = slash != nullptr ? slash + 1 : path;
      std::string converted;
      if (name[0] == '\0' || ClimbsOut(path) || !confined(path) || !ToUtf8(converter, name, &converted)) continue;
      list->Add(converted.c_str());
    }
  }
  globfree(&found);
}

} // namespace

void Platform_FindFiles(FileFindList *list, const char *first, const char *second, int) {
  if (list == nullptr) return;
  iconv_t converter = iconv_open("UTF-8", NameCharacterSet().c_str());
  AddMatches(list, converter, first, SaveAreaMatchConfined);
  AddMatches(list, converter, second, BundleMatchConfined);
  if (converter != reinterpret_cast<iconv_t>(-1)) iconv_close(converter);
}

// ---------------------------------------------------------------- processes

namespace {

// Found once in the parent: the child may only make async-signal-safe calls.
int DescriptorLimit() {
  long max = sysconf(_SC_OPEN_MAX);
  return max < 0 || max > 65536 ? 65536 : static_cast<int>(max);
}

[[noreturn]] void ExecWithoutInheritedFiles(const char *program, char *const *argv, int limit) {
  for (int fd = 3; fd < limit; ++fd) close(fd);
  execvp(program, argv);
  _exit(127);
}

void Reap(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

// The command's output is read to its end, but no more than this.
constexpr size_t kMaxCommandOutput = 64 * 1024;

bool g_OSVersionKnown = false;
double g_OSVersion = -1.0;

// The release number of the last line "lsb_release -r" printed; -1 when it
// cannot be started or prints no line.
double ReadOSVersion() {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1.0;
  char program[] = "lsb_release";
  char option[] = "-r";
  char *const argv[] = {program, option, nullptr};
  int limit = DescriptorLimit();
  pid_t child = fork();
  if (child < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return -1.0;
  }
  if (child == 0) {
    if (dup2(pipeEnds[1], 1) < 0) _exit(127);
    ExecWithoutInheritedFiles(program, argv, limit);
  }
  close(pipeEnds[1]);
  FILE *out = fdopen(pipeEnds[0], "r");
  if (out == nullptr) {
    close(pipeEnds[0]);
    Reap(child);
    return -1.0;
  }
  char line[256];
  bool any = false;
  size_t read = 0;
  while (read < kMaxCommandOutput && std::fgets(line, sizeof line, out) != nullptr) {
    any = true;
    read += std::strlen(line);
  }
  std::fclose(out);
  Reap(child);
  if (!any) return -1.0;
  const char *cursor = line;
  while (*cursor != '\0' && static_cast<signed char>(*cursor) > '9') ++cursor;
  return std::atof(cursor);
}

} // namespace

int Platform_OpenURL(const char *url) {
  if (url == nullptr || url[0] == '\0' || url[0] == '-') return 0;
  char *text = const_cast<char *>(url);
  char *const argv[] = {text, text, nullptr};
  const char *opener = g_UrlOpenerPath;
  int limit = DescriptorLimit();
  // The child starts the opener in a grandchild and ends at once, so the
  // opener is never a child of the game and nothing is left to reap later.
  pid_t child = fork();
  if (child < 0) return 0;
  if (child == 0) {
    pid_t grandchild = fork();
    if (grandchild == 0) ExecWithoutInheritedFiles(opener, argv, limit);
    _exit(0);
  }
  Reap(child);
  return 0;
}

double GetOSVersion() {
  if (!g_OSVersionKnown) {
    g_OSVersion = ReadOSVersion();
    g_OSVersionKnown = true;
  }
  return g_OSVersion;
}

void Platform_ForgetOSVersion() { g_OSVersionKnown = false; }

int Platform_GetOSInfo() {
  int handle = DS_MapCreateFromPairs(0);
  CDS_Map *map = DS_GetMap(handle);
  static const struct {
    const char *key;
    Graphics::DriverString which;
  } kStrings[] = {{"gl_vendor_string", Graphics::DriverString::Vendor},
                  {"gl_renderer_string", Graphics::DriverString::Renderer},
                  {"gl_version_string", Graphics::DriverString::Version}};
  for (const auto &entry : kStrings) {
    char buffer[2048];
    std::snprintf(buffer, sizeof buffer, "%.*s", 2047, Graphics::GetDriverString(entry.which));
    if (map != nullptr) DS_MapAddKeyValue(map, entry.key, 0.0, buffer);
  }
  return handle;
}

double Window_ClientWidth() { return XWindow_GetWidth(); }
double Window_ClientHeight() { return XWindow_GetHeight(); }

const char *Platform_UserName() { return "player"; }
bool Platform_AchievementsAvailable() { return false; }
int Platform_PostCachedScore(int, const char *name, int) {
  DebugConsole.Output("Post High Score %s\n", name != nullptr ? name : "");
  return 0;
}
int Platform_PostCachedAchievement(int, const char *name, int) {
  DebugConsole.Output("Post Achievement %s\n", name != nullptr ? name : "");
  return 0;
}
int Platform_DeviceKind() { return -1; }

// ---------------------------------------------------------------- misc names

#define PLATFORM_BUILTIN(name)                                                      \
  void name([[maybe_unused]] ScriptValue &result, [[maybe_unused]] CInstance *self, \
            [[maybe_unused]] CInstance *other, [[maybe_unused]] int argc, [[maybe_unused]] ScriptValue *args)

PLATFORM_BUILTIN(F_WindowHandle) {
  SetPtr(result, reinterpret_cast<void *>(GameWindow));
  DebugConsole.Output("Window is %lu\n", GameWindow);
}
PLATFORM_BUILTIN(F_WindowDevice) { SetReal(result, 0.0); }
PLATFORM_BUILTIN(F_SetProgramPriority) { SetReal(result, 0.0); }
PLATFORM_BUILTIN(F_SetApplicationTitle) { SetReal(result, 0.0); }
PLATFORM_BUILTIN(F_ClipboardHasText) { SetReal(result, 0.0); }
PLATFORM_BUILTIN(F_ClipboardSetText) { SetReal(result, 0.0); }
PLATFORM_BUILTIN(F_ClipboardGetText) { SetReal(result, 0.0); }
