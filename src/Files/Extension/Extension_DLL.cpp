/*
 * Binds functions of shared libraries in the game's folder to ids and calls them with script
 * values. DLL_Define opens the library, looks up the symbol and appends a record to s_bound, whose
 * index is the id. DLL_Call checks the arguments against that record and reaches the matching C
 * signature through CallShape. DLL_Free closes a library but leaves its records, so the ids remain
 * and calls to them give 0. The map functions at the end are handed to libraries that register
 * callbacks.
 */
#include "Files/Extension/Extension_DLL.h"

#include "Platform/Console.h"
#include "Files/Variable/Variable.h"
#include "Files/IO/IO.h"
#include "Files/Run/Run.h"
#include "Files/Support/Support.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Records are only appended: binding ids stay valid for the whole process,
// across a second game too. Libraries are not closed at exit.
std::vector<std::unique_ptr<BoundFunction>> s_bound;

const char kBundleFolder[] = "assets/";

void LoadError(const char *path, const char *why) {
  DebugConsole.Output("error trying to load %s - %s\n", path, why);
}

// The real path of the bundle's file of that plain name; false, after the
// console line, when it is not a file of the game's folder.
bool ResolvePlain(const std::string &plain, std::string *path) {
  char mapped[DLL_PATH_CAPACITY];
  char resolved[LOADSAVE_PATH_CAPACITY];
  if (!BundlePath(mapped, sizeof mapped, plain.c_str())) {
    LoadError(plain.c_str(), "the name does not fit");
    return false;
  }
  if (!ResolveBundlePath(resolved, sizeof resolved, plain.c_str()) || !PathExists(resolved)) {
    LoadError(mapped, "no such file in the game's folder");
    return false;
  }
  *path = resolved;
  return true;
}

// A library is opened once per path.
void *OpenPlain(const std::string &plain, std::string *path) {
  if (!ResolvePlain(plain, path)) return nullptr;
  // The newest record of the path decides: a live handle is shared, while a null one means
  // DLL_Free closed the library and it must be opened again. Records of one path therefore never
  // hold two different live handles.
  for (auto it = s_bound.rbegin(); it != s_bound.rend(); ++it) {
    if ((*it)->path != *path) continue;
    if ((*it)->library != nullptr) return (*it)->library;
    break;
  }
  void *library = dlopen(path->c_str(), RTLD_LAZY);
  if (library == nullptr) {
    const char *why = dlerror();
    LoadError(path->c_str(), why != nullptr ? why : "it does not open");
  }
  return library;
}

// The signature is built from the declared kinds alone and has to equal the library function's
// own, since a loaded symbol carries no type to check against.
template <typename R, typename... A> R Invoke(DLLFunction fn, A... a) {
  return reinterpret_cast<R (*)(A...)>(fn)(a...);
}

// One call per shape of up to four arguments: each argument in turn is a
// double or a string, so every mix of kinds has its own instantiation.
template <typename R, typename... A>
R CallTyped(const BoundFunction &b, const double *reals, const char *const *texts, A... a) {
  // The number of arguments already unpacked is also the index of the next one. For a string and a
  // real, the first call adds texts[0], the second adds reals[1], and the third invokes R(const
  // char *, double). The compile-time test ends the recursion at four arguments.
  constexpr int i = static_cast<int>(sizeof...(A));
  if constexpr (i < 4) {
    if (i < b.argumentCount) {
      if (b.argumentTypes[i] == DLL_TYPE_REAL) return CallTyped<R>(b, reals, texts, a..., reals[i]);
      return CallTyped<R>(b, reals, texts, a..., texts[i]);
    }
  }
  return Invoke<R, A...>(b.function, a...);
}

template <typename R, size_t... I> R InvokeReals(DLLFunction fn, const double *reals, std::index_sequence<I...>) {
  return Invoke<R>(fn, ((void)I, reals[I])...);
}

// The number of arguments must be fixed at compile time, hence one case for each count; 16 takes
// the default.
template <typename R> R CallReals(const BoundFunction &b, const double *reals) {
  switch (b.argumentCount) {
  case 5: return InvokeReals<R>(b.function, reals, std::make_index_sequence<5>());
  case 6: return InvokeReals<R>(b.function, reals, std::make_index_sequence<6>());
  case 7: return InvokeReals<R>(b.function, reals, std::make_index_sequence<7>());
  case 8: return InvokeReals<R>(b.function, reals, std::make_index_sequence<8>());
  case 9: return InvokeReals<R>(b.function, reals, std::make_index_sequence<9>());
  case 10: return InvokeReals<R>(b.function, reals, std::make_index_sequence<10>());
  case 11: return InvokeReals<R>(b.function, reals, std::make_index_sequence<11>());
  case 12: return InvokeReals<R>(b.function, reals, std::make_index_sequence<12>());
  case 13: return InvokeReals<R>(b.function, reals, std::make_index_sequence<13>());
  case 14: return InvokeReals<R>(b.function, reals, std::make_index_sequence<14>());
  case 15: return InvokeReals<R>(b.function, reals, std::make_index_sequence<15>());
  default: return InvokeReals<R>(b.function, reals, std::make_index_sequence<16>());
  }
}

// Above four arguments DLL_Define lets only reals through, so the texts are not needed there.
template <typename R> R CallShape(const BoundFunction &b, const double *reals, const char *const *texts) {
  return b.argumentCount <= 4 ? CallTyped<R>(b, reals, texts) : CallReals<R>(b, reals);
}

// Arguments must match the declaration: a real takes any number, a string only
// a string (an empty one passed as ""). Nothing is converted.
bool GatherArguments(const BoundFunction &b, const ScriptValue *args, double *reals, const char **texts) {
  // The texts point into the script values themselves, which have to stay alive until the library
  // returns.
  for (int i = 0; i < b.argumentCount; ++i) {
    int kind = KindOf(args[i]);
    if (b.argumentTypes[i] == DLL_TYPE_TEXT) {
      if (kind != static_cast<int>(KIND_STRING)) return false;
      texts[i] = args[i].str != nullptr ? args[i].str : "";
    } else {
      if (kind != static_cast<int>(KIND_REAL) && kind != static_cast<int>(KIND_INT32) &&
          kind != static_cast<int>(KIND_INT64))
        return false;
      reals[i] = NumberOrZero(args[i]);
    }
  }
  return true;
}

using PostFn = void (*)(int, int);
using CreateFn = int (*)(int, ...);
using AddRealFn = bool (*)(int, const char *, double);
using AddTextFn = bool (*)(int, const char *, const char *);
using RegisterFn = void (*)(PostFn, CreateFn, AddRealFn, AddTextFn);

} // namespace

bool DLL_PlainName(const char *name, std::string *out) {
  if (name == nullptr) return false;
  // One leading folder prefix is dropped, so assets/foo.so becomes foo.so. After that a slash, a
  // backslash or two dots in a row refuse the name, even in a..b.
  if (std::strncmp(name, kBundleFolder, sizeof kBundleFolder - 1) == 0) name += sizeof kBundleFolder - 1;
  if (name[0] == '\0' || std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr ||
      std::strstr(name, "..") != nullptr || std::strlen(name) >= DLL_PATH_CAPACITY)
    return false;
  *out = name;
  return true;
}

// Returns the new id, or -1 on failure. Each success appends a record, so declaring the same
// function twice gives two ids.
int DLL_Define(const char *name, const char *symbol, int callType, int count, const int *types, int resultType) {
  if (count < 0 || count > DLL_MAX_ARGUMENTS) return -1;
  if (count > 4)
    for (int i = 0; i < count; ++i)
      if (types[i] != DLL_TYPE_REAL) return -1;
  std::string plain;
  if (!DLL_PlainName(name, &plain)) {
    LoadError(name != nullptr ? name : "", "only a plain file name of the game's folder is taken");
    return -1;
  }
  std::string path;
  void *library = OpenPlain(plain, &path);
  size_t dot = plain.rfind('.');
  if (library == nullptr && dot != std::string::npos) {
    // The declared name may be another platform's: foo.dll leads to foo.so, libfoo.so,
    // foo_linux.so and libfoo_linux.so in turn, and the first that opens is used. A name without a
    // dot gets no such second try.
    std::string stem = plain.substr(0, dot);
    for (const char *pattern : {"%s.so", "lib%s.so", "%s_linux.so", "lib%s_linux.so"}) {
      char candidate[DLL_PATH_CAPACITY];
      int n = std::snprintf(candidate, sizeof candidate, pattern, stem.c_str());
      if (n < 0 || n >= static_cast<int>(sizeof candidate)) continue;
      library = OpenPlain(candidate, &path);
      if (library != nullptr) break;
    }
  }
  if (library == nullptr) return -1;
  dlerror();
  void *address = dlsym(library, symbol != nullptr ? symbol : "");
  if (address == nullptr || symbol == nullptr || symbol[0] == '\0') return -1;

  auto record = std::make_unique<BoundFunction>();
  record->path = path;
  record->library = library;
  record->symbol = symbol;
  // The bits are copied because standard C++ does not promise a cast from an object pointer to a
  // function pointer.
  std::memcpy(&record->function, &address, sizeof record->function);
  record->callType = callType;
  record->argumentCount = count;
  for (int &t : record->argumentTypes) t = DLL_TYPE_REAL;
  for (int i = 0; i < count; ++i)
    record->argumentTypes[i] = types[i] == DLL_TYPE_TEXT ? DLL_TYPE_TEXT : DLL_TYPE_REAL;
  record->resultType = resultType == DLL_TYPE_TEXT ? DLL_TYPE_TEXT : DLL_TYPE_REAL;
  // Read before the move below, which leaves record empty.
  DLLFunction function = record->function;
  s_bound.push_back(std::move(record));
  int id = static_cast<int>(s_bound.size()) - 1;

  // A symbol with this text in its name is called at once, while it is being declared, and
  // receives the functions for creating a map, filling it and posting it as an event.
  if (std::strstr(symbol, "RegisterCallbacks") != nullptr) {
    CreateFn create = DS_MapCreateFromPairs;
    reinterpret_cast<RegisterFn>(function)(DLL_PostMapEvent, create, DLL_MapAddReal, DLL_MapAddText);
  }
  return id;
}

void DLL_Free(const char *name) {
  std::string plain, path;
  if (!DLL_PlainName(name, &plain)) return;
  char resolved[LOADSAVE_PATH_CAPACITY];
  if (!ResolveBundlePath(resolved, sizeof resolved, plain.c_str())) return;
  path = resolved;
  bool closed = false;
  // The handle is shared, so it is closed once, but each record is cleared so that DLL_Call does
  // not use a closed library.
  for (auto &b : s_bound) {
    if (b->library == nullptr || b->path != path) continue;
    if (!closed) dlclose(b->library);
    closed = true;
    b->library = nullptr;
  }
}

void DLL_Call(int id, int count, const ScriptValue *args, ScriptValue *result) {
  // The result is set to 0 before the checks, so a bad id, a wrong count, a freed library or a
  // mismatched kind leaves a number, even where the function was declared to return text.
  FreeValue(*result);
  *result = MakeReal(0.0);
  if (id < 0 || id >= static_cast<int>(s_bound.size())) return;
  const BoundFunction &b = *s_bound[static_cast<size_t>(id)];
  if (count != b.argumentCount || b.library == nullptr) return;
  double reals[DLL_MAX_ARGUMENTS + 1] = {};
  const char *texts[DLL_MAX_ARGUMENTS + 1] = {};
  if (!GatherArguments(b, args, reals, texts)) return;
  if (g_CommandLine.noExtensions) return;
  if (b.resultType == DLL_TYPE_REAL) {
    *result = MakeReal(CallShape<double>(b, reals, texts));
    return;
  }
  // The library keeps its string: the value gets a copy of its own.
  const char *text = CallShape<const char *>(b, reals, texts);
  SetStringOwned(*result, text != nullptr ? DupString(text) : nullptr);
}

int DLL_BoundCount() { return static_cast<int>(s_bound.size()); }

// The pointer stays valid while the list grows, because the list holds records by pointer; an
// unknown id gives null.
const BoundFunction *DLL_Bound(int id) {
  return id >= 0 && id < static_cast<int>(s_bound.size()) ? s_bound[static_cast<size_t>(id)].get() : nullptr;
}

// Library code supplies the map id, so one without a map is dropped.
void DLL_PostMapEvent(int map, int subtype) {
  if (DS_GetMap(map) == nullptr) return;
  Async_PostMapEvent(map, subtype);
}

bool DLL_MapAddReal(int map, const char *key, double value) {
  return DS_GetMap(map) != nullptr && key != nullptr && DS_MapAddStringReal(map, key, value);
}

bool DLL_MapAddText(int map, const char *key, const char *text) {
  return DS_GetMap(map) != nullptr && key != nullptr && text != nullptr && DS_MapAddStringString(map, key, text);
}
