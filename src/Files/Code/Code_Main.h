// Code units: one unit of QFL code made either from source text (compiled by
// the compiler phases into a parse tree and bytecode) or from a code index of
// the game, bound to a native function of the compiled game or to a bytecode
// entry of the archive. Also the table of room and instance creation codes.
#pragma once

#include "Files/Variable/Variable.h"

#include <cstddef>
#include <cstdint>

class CInstance;
class CCode;

// --- the compiled game's code table ------------------------------------------
using CompiledEventFn = void (*)(CInstance *self, CInstance *other);
// A compiled script: (self, other, result, argument count, the addresses of
// the 16 argument values) -> the result.
using CompiledScriptFn = ScriptValue &(*)(CInstance *self, CInstance *other, ScriptValue &result, int argc,
                                          ScriptValue **args);
struct CompiledCodeEntry {
  const char *name;
  void *function; // a CompiledEventFn for events, a CompiledScriptFn for scripts
};
// The link record's code table; the loader installs it before any unit is
// made from a code index. Entries outside it are refused.
void Code_SetCompiledCodeTable(const CompiledCodeEntry *entries, int count);
// Entry `index` of the installed table, or null outside it.
const CompiledCodeEntry *Code_GetCompiledEntry(int index);

// --- the archive's code entries ("CODE") and debug file ------------------------
// The archive image that code offsets count from (text units read their text
// there), and the code entry list as it lies in it: entry i is at
// image + offsets[i]: u32 name offset, u32 length in bytes, then the bytes.
void Code_SetArchiveImage(const uint8_t *image, size_t imageSize);
void Code_SetArchiveCodeTable(const uint32_t *offsets, int count);
// The code count: the compiled game's code table in the compiled build (it
// serves every code index), else the archive's "CODE" entries.
int Code_CodeCount();

// --- what debugging needs from above -------------------------------------------
// The debug file's text and line table of a code entry (null when it has
// none; a line table is a u32 count followed by count u32 words), filled by
// the loader when it read a debug file. The wait of a run stopped at a
// breakpoint while the remote debugger holds the game, and the error dialog
// shown to the debugger (begin true before the dialog shows: publish the
// text, start the service thread while a debugger is connected; false after
// it), filled by the debugger. A null member is the run without them.
struct CodeDebuggerHooks {
  const char *(*source)(int index);
  const uint32_t *(*lines)(int index);
  void (*waitWhilePaused)();
  void (*errorDialog)(const char *text, bool begin);
};
extern CodeDebuggerHooks g_CodeDebuggerHooks;

// --- buffers -----------------------------------------------------------------
class VMBuffer {
public:
  VMBuffer() = default;
  // A view over bytes it does not own (the archive's code, a line table).
  VMBuffer(const uint8_t *data, int size) : m_size(size), m_data(const_cast<uint8_t *>(data)) {}
  virtual ~VMBuffer();
  VMBuffer(const VMBuffer &) = delete;
  VMBuffer &operator=(const VMBuffer &) = delete;

  uint8_t *GetData() const { return m_data; }
  int GetSize() const { return m_size; }

  int32_t m_size = 0;
  uint8_t *m_data = nullptr;
  // Whether the destructor frees m_data (a block of the memory manager).
  bool m_owned = false;
  // The machine's verification of the code, cached so it runs once per buffer
  // (see VM_VerifyCode): 0 not yet, 1 sound, -1 refused.
  int8_t m_verified = 0;
  // Set when a run that ends by reaching the end leaves a whole value on top.
  bool m_endsWithValue = false;
  uint32_t m_verifiedStrings = 0; // string table generation it was checked against
  int32_t m_maxStackBytes = 0;    // deepest use of the value stack
  // The machine's fused form of the verified code (one block of the memory
  // manager, freed with the buffer); null until first built.
  void *m_fused = nullptr;
};

// --- parse tree ---------------------------------------------------------------
// One node; a node's children are one array of nodes that it owns (folding may
// share a block between nodes, which the release copes with).
struct ParseNode {
  int32_t kind;
  int32_t id;
  int32_t target;
  ScriptValue value;
  int32_t childCount;
  ParseNode *children;
  int32_t position;
  // PARSE_NODE_* bits the post-pass sets from the node's final form (0 on a
  // node it never saw): the interpreter takes a marked shape as given.
  int32_t flags;

  static void Reset(ParseNode *node, int position);
};
constexpr int PARSE_NODE_CONSTANT = 5;
// The subtree is only real constants, variables without an index or target
// expression, and operators: it may be worth computing as a plain real. The
// bits above PARSE_NODE_REAL_SHIFT then say which of those the node is.
constexpr int32_t PARSE_NODE_REAL_SHAPED = 1;
constexpr int PARSE_NODE_REAL_SHIFT = 8;
constexpr int32_t PARSE_NODE_REAL_SHAPE_MASK = 0xFF;
// Above the shape: the tree interpreter's routine for the node; below it,
// the marks.
constexpr int PARSE_NODE_REAL_FORM_SHIFT = 16;
constexpr int32_t PARSE_NODE_FORM_MASK = (1 << PARSE_NODE_REAL_FORM_SHIFT) - 1;
// On an assignment: its variable is a simple local and its right side is
// real-shaped.
constexpr int32_t PARSE_NODE_LOCAL_REAL_ASSIGN = 2;
// On an assignment: its variable is a real-shaped element of a local array
// and its right side is real-shaped.
constexpr int32_t PARSE_NODE_ELEMENT_REAL_ASSIGN = 4;
enum ParseNodeReal : int32_t {
  PARSE_REAL_CONSTANT = 1,
  PARSE_REAL_LOCAL = 2,    // a local variable
  PARSE_REAL_VARIABLE = 3, // a variable of self or the globals
  PARSE_REAL_UNARY = 4,
  PARSE_REAL_BINARY = 5,
  PARSE_REAL_ELEMENT = 6, // an element of a local array, its indices real-shaped
};

void FreeParseNode(ParseNode *node, bool freeNode);
void FreeParseNodes(ParseNode *trees, int count);

// --- the compiler's callback table ------------------------------------------------
// The phases and the generator are installed here by the compiler; while they
// are missing, compiling a text unit reports that no compiler is present.
// Each phase reports its own error through ReportCompileError.
struct CodeCompilerHooks {
  bool (*tokenise)(CCode *unit);
  bool (*resolve)(CCode *unit);
  bool (*program)(CCode *unit);
  bool (*expression)(CCode *unit);
  bool (*process)(CCode *unit);
  // Emits the unit's bytecode (kind 1 program, 2 expression) and hands over
  // the code and line-table buffers.
  void (*generate)(CCode *unit, VMBuffer **code, VMBuffer **lines);
  void (*freeTokens)(CCode *unit);
};
extern CodeCompilerHooks g_CodeCompiler;
// Whether the phases are there to compile a text unit.
bool Code_CompilerPresent();

// --- units -------------------------------------------------------------------------
class CCode {
public:
  CCode(const char *text, bool isExpression);
  CCode(int index, bool isExpression);
  virtual ~CCode();
  CCode(const CCode &) = delete;
  CCode &operator=(const CCode &) = delete;

  static bool Compile(CCode *unit, const char *name);

  int GetKind() const { return kind; }
  const char *GetText() const { return text; }
  ParseNode *GetTree() { return &tree; }
  VMBuffer *GetVMBuffer() const { return code; }
  VMBuffer *GetLineTable() const { return lines; }
  const char *GetSourceText() const { return errorText; }
  const char *GetName() const { return name; }
  int GetIndex() const { return index; }

  CCode *next;
  int32_t kind;
  int32_t compiled;
  const char *text;
  ParseNode tree;
  ScriptValue value;
  VMBuffer *code;
  VMBuffer *lines;
  const char *errorText;
  char *name;
  int32_t index;
  const CompiledCodeEntry *compiledEntry;
  bool textUnit;

private:
  bool m_ownsName;
};

// A compile error charged to a byte position of the unit's text.
void ReportCompileError(CCode *unit, int position, const char *message);

// The list of units made from a code index.
CCode *Code_ListHead();
int Code_ListCount();

// --- the code table of room and instance creation codes --------------------------
int AddCode(int data, bool isExpression);
CCode *GetCode(int index);
int Code_TableCount();
// Deletes every unit of the table and the table itself.
void Code_FreeTable();

// The 16 argument values of the bytecode machine, released at shutdown.
void ReleaseArgumentSlots();
