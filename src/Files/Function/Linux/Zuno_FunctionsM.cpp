#include "Files/Function/Linux/Zuno_FunctionsM.h"

#include "Files/Function/Function_File.h"
#include "Files/IO/Linux/LoadSave.h"

#include <cstdlib>
#include <cstring>
#include <glob.h>
#include <iconv.h>
#include <string>
#include <vector>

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
      if (name[0] == '\0' || !confined(path) || !ToUtf8(converter, name, &converted)) continue;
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
