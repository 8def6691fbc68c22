// The package records, the "EXTN" chunk reader and the lookups the function
// registry asks.
#include "Files/Extension/Extension_Main.h"

#include "Files/Base/Random.h"
#include "Files/Code/Code.h"
#include "Files/Variable/Variable.h"
#include "Files/Runner/Runner.h"
#include "Platform/MemoryManager.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

// Counts the slots of the table, the null ones included, so it bounds a loop but does not tell how
// many packages are in use.
int g_ExtensionCount = 0;
CExtensionPackage **g_Extensions = nullptr;

namespace {

// Packages taken out of the table: kept, never used again, freed with it.
std::vector<CExtensionPackage *> s_dropped;

const char *const kModule = "Files/Extension/Extension_Main";
const char kChunk[] = "EXTN";

// Frees the old text before it copies the new one, so `text` must not point into the field's own
// string. A null text just clears the field, which is how the destructors release their strings.
void SetText(char **field, const char *text) {
  if (*field != nullptr) MemoryManager_Free(*field);
  *field = text != nullptr ? DupString(text) : nullptr;
}
char *CopyText(const char *text) { return text != nullptr ? DupString(text) : nullptr; }

// The zero fill makes each slot null until an object is put there, so a table that is only partly
// filled can still go to DeleteArray. A count of 0 or less gives a null array.
template <typename T> T **NewArray(int count) {
  if (count <= 0) return nullptr;
  return static_cast<T **>(
      MemoryManager_Alloc(sizeof(T *) * static_cast<size_t>(count), kModule, __LINE__, MEMORY_ZERO_FILL));
}
// Deletes the objects and then the array that held them. `count` must be the one the array was
// made with, and 0 when the array is null; null slots are fine, since deleting null does nothing.
template <typename T> void DeleteArray(T **items, int count) {
  for (int i = 0; i < count; ++i) delete items[i];
  if (items != nullptr) MemoryManager_Free(items);
}

bool SameText(const char *field, const char *name) { return field != nullptr && std::strcmp(field, name) == 0; }

// Ids the registry can reach: function index 500000 + id must stay an int.
bool ReachableId(int id) { return id >= 0 && id <= INT_MAX - FUNCTION_INDEX_EXTENSION; }

// Walks every function of the kept packages in table, file and function order;
// each(function) returns false to stop.
template <typename F> void EachFunction(F each) {
  for (int p = 0; p < g_ExtensionCount; ++p) {
    const CExtensionPackage *package = g_Extensions[p];
    if (package == nullptr) continue;
    for (int f = 0; f < package->m_fileCount; ++f) {
      const CExtensionFile *file = package->m_files[f];
      // A false answer leaves all three loops at once through the return, so no later file or
      // package is visited.
      for (int k = 0; file != nullptr && k < file->m_functionCount; ++k)
        if (!each(file->m_functions[k])) return;
    }
  }
}

// ---- the chunk ----

bool Text(uint32_t offset, const char **text, const char *what) { return Archive_Text(kChunk, offset, text, what); }

// Reads one function record: name at 0, id at 4, call type at 8, result type at 12, external name
// at 16, argument count at 20, then four bytes for each argument type. The fields are set only
// after the checks have passed.
bool LoadFunction(CExtensionFunction *fn, uint32_t at) {
  const uint8_t *r = Archive_Record(kChunk, at, 24, "a function record");
  if (r == nullptr) return false;
  const char *name = nullptr, *external = nullptr;
  if (!Text(ArchiveU32(r), &name, "a function name") || !Text(ArchiveU32(r + 16), &external, "an external name"))
    return false;
  uint32_t count = ArchiveU32(r + 20);
  // Only the first 16 types are kept, while the declared count stays as it is: a count of 20 reads
  // 16 types, checks 24 + 64 = 88 bytes and still leaves m_argumentCount at 20.
  uint32_t kept = count < EXTENSION_MAX_ARGUMENT_TYPES ? count : EXTENSION_MAX_ARGUMENT_TYPES;
  if (!Archive_CheckRange(kChunk, at, 24 + 4 * static_cast<uint64_t>(kept), "a function's argument types"))
    return false;
  fn->SetName(name);
  fn->m_id = ArchiveI32(r + 4);
  fn->m_callType = ArchiveI32(r + 8);
  fn->m_resultType = ArchiveI32(r + 12);
  fn->SetExternalName(external);
  // Capped so that a huge count cannot turn negative: Extension_GetArgCount takes a negative count
  // as a reason to look further.
  fn->m_argumentCount = static_cast<int>(count > INT_MAX ? INT_MAX : count);
  for (uint32_t i = 0; i < kept; ++i) fn->SetArgumentType(static_cast<int>(i), ArchiveI32(r + 24 + 4 * i));
  return true;
}

// The finalisation name (at 4) comes before the initialisation name (at 8) in the record. The kind
// is at 12 and the function list at 16.
bool LoadFile(CExtensionFile *file, uint32_t at) {
  const uint8_t *r = Archive_Record(kChunk, at, 20, "a file record");
  if (r == nullptr) return false;
  const char *name = nullptr, *final = nullptr, *init = nullptr;
  if (!Text(ArchiveU32(r), &name, "a file name") || !Text(ArchiveU32(r + 4), &final, "a finalisation name") ||
      !Text(ArchiveU32(r + 8), &init, "an initialisation name"))
    return false;
  uint32_t count = 0;
  const uint8_t *entries = nullptr;
  if (!Archive_ListAt(kChunk, at + 16, &count, &entries, "a file's function list")) return false;
  file->SetName(name);
  file->SetFinalFunction(final);
  file->SetInitFunction(init);
  file->m_kind = ArchiveI32(r + 12);
  // Creates the function objects that the loop below fills, so it has to come before the loop.
  file->SetFunctionCount(static_cast<int>(count));
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t fn = ArchiveU32(entries + 4 * k);
    // A function without a record fails the whole load, unlike a file without one, which
    // LoadPackage lets pass.
    if (fn == 0) return Archive_Fail(kChunk, "function %u of a file has no record", k);
    if (!LoadFunction(file->m_functions[k], fn)) return false;
  }
  return true;
}

// Needs both the record's bytes and its offset `at`, because the list reader works from an offset
// in the chunk.
bool LoadPackage(CExtensionPackage *package, uint32_t at, const uint8_t *r) {
  const char *folder = nullptr, *name = nullptr, *third = nullptr;
  if (!Text(ArchiveU32(r), &folder, "a folder name") || !Text(ArchiveU32(r + 4), &name, "a package name") ||
      !Text(ArchiveU32(r + 8), &third, "a package text"))
    return false;
  uint32_t count = 0;
  const uint8_t *entries = nullptr;
  if (!Archive_ListAt(kChunk, at + 12, &count, &entries, "a package's file list")) return false;
  package->SetFolderName(folder);
  package->SetName(name);
  package->SetThirdText(third);
  package->SetFileCount(static_cast<int>(count));
  for (uint32_t f = 0; f < count; ++f) {
    uint32_t file = ArchiveU32(entries + 4 * f);
    // A zero offset leaves the new file as it was constructed: no name, kind 0 and no functions.
    // The slot is still not null, which the loops over m_files rely on.
    if (file != 0 && !LoadFile(package->m_files[f], file)) return false;
  }
  return true;
}

} // namespace

// ---- records ----

CExtensionConstant::~CExtensionConstant() {
  SetText(&m_name, nullptr);
  SetText(&m_value, nullptr);
}

CExtensionFunction::~CExtensionFunction() {
  SetText(&m_name, nullptr);
  SetText(&m_externalName, nullptr);
  SetText(&m_codeText, nullptr);
}
void CExtensionFunction::SetName(const char *text) { SetText(&m_name, text); }
void CExtensionFunction::SetExternalName(const char *text) { SetText(&m_externalName, text); }
void CExtensionFunction::SetCodeText(const char *text) { SetText(&m_codeText, text); }
char *CExtensionFunction::GetName() const { return CopyText(m_name); }
int CExtensionFunction::GetArgumentType(int index) const {
  return index >= 0 && index < EXTENSION_MAX_ARGUMENT_TYPES ? m_argumentTypes[index] : EXTENSION_TYPE_REAL;
}
// An index outside 0 to 15 is ignored.
void CExtensionFunction::SetArgumentType(int index, int type) {
  if (index >= 0 && index < EXTENSION_MAX_ARGUMENT_TYPES) m_argumentTypes[index] = type;
}

CExtensionFile::~CExtensionFile() {
  SetText(&m_name, nullptr);
  SetText(&m_initFunction, nullptr);
  SetText(&m_finalFunction, nullptr);
  DeleteArray(m_functions, m_functionCount);
  DeleteArray(m_constants, m_constantCount);
}
void CExtensionFile::SetName(const char *text) { SetText(&m_name, text); }
void CExtensionFile::SetInitFunction(const char *text) { SetText(&m_initFunction, text); }
void CExtensionFile::SetFinalFunction(const char *text) { SetText(&m_finalFunction, text); }
// Replaces the old functions, so pointers obtained from Function() or a lookup before this call no
// longer hold. A negative count is taken as 0.
void CExtensionFile::SetFunctionCount(int count) {
  DeleteArray(m_functions, m_functionCount);
  m_functions = NewArray<CExtensionFunction>(count);
  m_functionCount = count > 0 ? count : 0;
  for (int i = 0; i < m_functionCount; ++i) m_functions[i] = new CExtensionFunction();
}
CExtensionFunction *CExtensionFile::Function(int index) const {
  return index >= 0 && index < m_functionCount ? m_functions[index] : nullptr;
}

// Takes one random draw for each package built, even while loading, where LoadPackage then puts
// the chunk's folder name in place of the drawn one.
CExtensionPackage::CExtensionPackage() {
  char folder[32];
  std::snprintf(folder, sizeof folder, "temp%u", Random_Below(999));
  SetFolderName(folder);
}
CExtensionPackage::~CExtensionPackage() {
  SetText(&m_name, nullptr);
  SetText(&m_folderName, nullptr);
  SetText(&m_thirdText, nullptr);
  DeleteArray(m_files, m_fileCount);
}
void CExtensionPackage::SetName(const char *text) { SetText(&m_name, text); }
void CExtensionPackage::SetFolderName(const char *text) { SetText(&m_folderName, text); }
void CExtensionPackage::SetThirdText(const char *text) { SetText(&m_thirdText, text); }
void CExtensionPackage::SetFileCount(int count) {
  DeleteArray(m_files, m_fileCount);
  m_files = NewArray<CExtensionFile>(count);
  m_fileCount = count > 0 ? count : 0;
  // Fills each slot, so the two Find methods can follow m_files[f] without a null test.
  for (int i = 0; i < m_fileCount; ++i) m_files[i] = new CExtensionFile();
}
CExtensionFile *CExtensionPackage::File(int index) const {
  return index >= 0 && index < m_fileCount ? m_files[index] : nullptr;
}
char *CExtensionPackage::GetName() const { return CopyText(m_name); }
char *CExtensionPackage::GetFolderName() const { return CopyText(m_folderName); }

// The match is exact, upper and lower case included. The function returned still belongs to the
// package.
CExtensionFunction *CExtensionPackage::FindFunctionByName(const char *name) const {
  if (name == nullptr) return nullptr;
  for (int f = 0; f < m_fileCount; ++f)
    for (int k = 0; k < m_files[f]->m_functionCount; ++k)
      if (SameText(m_files[f]->m_functions[k]->m_name, name)) return m_files[f]->m_functions[k];
  return nullptr;
}

CExtensionFunction *CExtensionPackage::FindFunctionById(int id) const {
  for (int f = 0; f < m_fileCount; ++f)
    for (int k = 0; k < m_files[f]->m_functionCount; ++k)
      if (m_files[f]->m_functions[k]->m_id == id) return m_files[f]->m_functions[k];
  return nullptr;
}

// ---- the table ----

bool Extension_Load(const uint8_t *data, uint32_t size, uint8_t *) {
  Extension_Clear();
  uint32_t count = 0;
  if (!Archive_OffsetList(kChunk, data, size, &count)) return false;
  g_Extensions = NewArray<CExtensionPackage>(static_cast<int>(count));
  // Set before any record is read, so that Extension_Clear after a failure reaches the packages
  // built so far; the slots not reached yet are null.
  g_ExtensionCount = static_cast<int>(count);
  bool loaded = Archive_EachRecord(kChunk, data, size, 16, "a package record",
                                   [](uint32_t i, uint32_t at, const uint8_t *record) {
                                     // The package enters the table before it is filled, so one
                                     // that fails halfway is freed with the table.
                                     g_Extensions[i] = new CExtensionPackage();
                                     return LoadPackage(g_Extensions[i], at, record);
                                   });
  // A damaged chunk leaves no half-read packages behind.
  if (!loaded) Extension_Clear();
  return loaded;
}

// A name whose id is out of reach does not end the search: if the first package has it with id -5
// and the second with id 7, the answer is 7. Within one package only the first function of that
// name is considered.
int Extension_FindFunction(const char *name) {
  if (name == nullptr) return -1;
  int found = -1;
  for (int p = 0; p < g_ExtensionCount; ++p) {
    if (g_Extensions[p] == nullptr) continue;
    const CExtensionFunction *fn = g_Extensions[p]->FindFunctionByName(name);
    if (fn == nullptr) continue;
    found = ReachableId(fn->m_id) ? fn->m_id : -1;
    if (found >= 0) return found;
  }
  return found;
}

int Extension_GetArgCount(int id) {
  bool seen = false;
  int last = -100;
  // Goes on while the count is negative. Two functions that share the id with counts -1 and 3 give
  // 3; if only the -1 exists, the answer is -1, which differs from the -100 of an unknown id.
  EachFunction([&](const CExtensionFunction *fn) {
    if (fn->m_id != id) return true;
    seen = true;
    last = fn->m_argumentCount;
    return last < 0;
  });
  return seen ? last : -100;
}

char *Extension_GetFunctionName(int id) {
  const CExtensionFunction *named = nullptr;
  bool seen = false;
  // Stops at the first function of the id that has a name. If none has one, the last function seen
  // answers, with an empty copy or null.
  EachFunction([&](const CExtensionFunction *fn) {
    if (fn->m_id != id) return true;
    seen = true;
    named = fn;
    return fn->m_name == nullptr || fn->m_name[0] == '\0';
  });
  return seen && named != nullptr ? named->GetName() : nullptr;
}

// The slot is emptied rather than closed up, so the other packages keep their index while
// Extension_Prepare walks the table. Pointers into the dropped package stay good until
// Extension_ClearPackages.
void Extension_DropPackage(int slot) {
  if (slot < 0 || slot >= g_ExtensionCount || g_Extensions[slot] == nullptr) return;
  s_dropped.push_back(g_Extensions[slot]);
  g_Extensions[slot] = nullptr;
}

void Extension_ClearPackages() {
  for (CExtensionPackage *package : s_dropped) delete package;
  s_dropped.clear();
  // The count is still needed here, so it is zeroed only afterwards. A second call then finds a
  // null table with no slots and does nothing.
  DeleteArray(g_Extensions, g_ExtensionCount);
  g_Extensions = nullptr;
  g_ExtensionCount = 0;
}
