// Extension packages: named groups of files (native libraries of the game's
// folder, QFL scripts, files of other platforms) whose functions game code
// calls by name like built-ins, through function index 500000 + id. The
// archive's "EXTN" chunk describes them; preparation binds them; the game's
// start and end run their initialisation and finalisation functions.
#pragma once

#include <cstdint>

class CCode;
class CInstance;
struct ScriptValue;

constexpr int EXTENSION_MAX_ARGUMENT_TYPES = 16;
constexpr int EXTENSION_TYPE_TEXT = 1;
constexpr int EXTENSION_TYPE_REAL = 2;
constexpr int EXTENSION_FILE_NATIVE = 1;
constexpr int EXTENSION_FILE_SCRIPTS = 2;
constexpr int EXTENSION_FILE_OTHER_PLATFORM = 4;
// How a function id runs (the kind table).
constexpr int EXTENSION_KIND_NATIVE = 0;
constexpr int EXTENSION_KIND_SCRIPT = 1;
constexpr int EXTENSION_KIND_OTHER_PLATFORM = 2;

// String fields hold owned copies or null; setters copy, getters hand out a new
// copy (MemoryManager) that the caller frees, or null.
class CExtensionConstant {
public:
  CExtensionConstant() = default;
  virtual ~CExtensionConstant();
  CExtensionConstant(const CExtensionConstant &) = delete;
  CExtensionConstant &operator=(const CExtensionConstant &) = delete;
  char *m_name = nullptr;
  char *m_value = nullptr;
};

class CExtensionFunction {
public:
  CExtensionFunction() = default;
  virtual ~CExtensionFunction();
  CExtensionFunction(const CExtensionFunction &) = delete;
  CExtensionFunction &operator=(const CExtensionFunction &) = delete;

  void SetName(const char *text);
  void SetExternalName(const char *text);
  void SetCodeText(const char *text);
  char *GetName() const;
  // Outside 0 to 15: real.
  int GetArgumentType(int index) const;
  void SetArgumentType(int index, int type);

  char *m_name = nullptr;
  char *m_externalName = nullptr;
  int m_callType = 0;
  int m_id = 0;
  int m_argumentCount = -1;
  int m_argumentTypes[EXTENSION_MAX_ARGUMENT_TYPES] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  int m_resultType = EXTENSION_TYPE_REAL;
  char *m_codeText = nullptr;
};

class CExtensionFile {
public:
  CExtensionFile() = default;
  virtual ~CExtensionFile();
  CExtensionFile(const CExtensionFile &) = delete;
  CExtensionFile &operator=(const CExtensionFile &) = delete;

  void SetName(const char *text);
  void SetInitFunction(const char *text);
  void SetFinalFunction(const char *text);
  void SetFunctionCount(int count); // that many new functions
  CExtensionFunction *Function(int index) const;

  char *m_name = nullptr;
  int m_kind = 0;
  char *m_initFunction = nullptr;
  char *m_finalFunction = nullptr;
  int m_functionCount = 0;
  CExtensionFunction **m_functions = nullptr;
  int m_constantCount = 0;
  CExtensionConstant **m_constants = nullptr;
};

class CExtensionPackage {
public:
  // Draws its stand-in folder name from the script random generator.
  CExtensionPackage();
  virtual ~CExtensionPackage();
  CExtensionPackage(const CExtensionPackage &) = delete;
  CExtensionPackage &operator=(const CExtensionPackage &) = delete;

  void SetName(const char *text);
  void SetFolderName(const char *text);
  void SetThirdText(const char *text);
  void SetFileCount(int count); // that many new files
  CExtensionFile *File(int index) const;
  char *GetName() const;
  char *GetFolderName() const;
  // First in file, then function order; null when none matches.
  CExtensionFunction *FindFunctionByName(const char *name) const;
  CExtensionFunction *FindFunctionById(int id) const;

  char *m_name = nullptr;
  char *m_folderName = nullptr;
  char *m_thirdText = nullptr;
  int m_fileCount = 0;
  CExtensionFile **m_files = nullptr;
};

// The package table in chunk order; a slot is null when the chunk gave no
// record for it or preparation dropped its package.
extern int g_ExtensionCount;
extern CExtensionPackage **g_Extensions;

// The "EXTN" chunk reader. A damaged chunk fails the load.
bool Extension_Load(const uint8_t *data, uint32_t size, uint8_t *image);
// Lookups over the kept packages, in table order.
int Extension_FindFunction(const char *name); // the id, or -1
int Extension_GetArgCount(int id);            // -100 when no function has the id
char *Extension_GetFunctionName(int id);      // a new copy, or null

// Preparation: drops the packages of folder "ZunoGames", defines the files'
// constants and binds every function. False after a compile error (shown).
bool Extension_Prepare();
bool Extension_RunInit();
bool Extension_RunFinal();
// The three roads of a call: bytecode, compiled code, tree interpreter.
bool Extension_CallById(int id, int count, ScriptValue *args, ScriptValue *result);
void Extension_CallFromCodeEntry(int id, int count, ScriptValue *args, ScriptValue *result);
bool Extension_Call(int id, CInstance *self, CInstance *other, int count, ScriptValue *args, ScriptValue *result);
// Functions of another platform's files: nothing runs here.
void Extension_CallFromCode(int id, int count, ScriptValue *args, ScriptValue *result);
// The per-id tables; the id must lie in 0 to the largest id.
int Extension_GetKind(int id);
int Extension_GetBinding(int id);
CCode *Extension_GetCode(int id);
int Extension_LargestId();

// Frees the package table and the per-id tables (tests and a second game),
// or the package table alone.
void Extension_Clear();
void Extension_ClearPackages();
// Empties a slot of the table; its package is kept until the table is freed.
void Extension_DropPackage(int slot);

// Settles the lock on external calls ("-steam", the archive's flag, a game
// started by another one) before the built-ins are registered: the external
// built-ins and the constants dll_cdecl and dll_stdcall then stay out.
void ExternalCalls_Settle();

// Joins the chunk reader, the preparation and game start and end, the
// registry's lookups, the three call roads and the external built-ins.
void Extension_Install();
