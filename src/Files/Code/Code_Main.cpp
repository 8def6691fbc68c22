/*
 * Makes, compiles and releases units of QFL code, drawing on tables and an archive image that
 * setters install as file-wide pointers. A unit built from a code index looks itself up in those
 * tables in its constructor, so they have to be installed first. A unit built from text stays
 * uncompiled until Compile runs it through the hooked compiler phases. Units with an index of 0 or
 * more also join a linked list, which their destructor leaves. AddCode picks between the two forms
 * for a separate growing table, and parse trees are released through one shared gather array.
 */
#include "Files/Code/Code_Main.h"

#include "Platform/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Code/VM_Exec.h"
#include "Platform/MemoryManager.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

const char *const MODULE = "Files/Code/Code_Main";

const CompiledCodeEntry *s_compiledEntries = nullptr;
int s_compiledCount = 0;

const uint8_t *s_image = nullptr;
size_t s_imageSize = 0;
const uint32_t *s_codeOffsets = nullptr;
int s_codeCount = 0;
bool s_haveArchiveCode = false;

CCode *s_listHead = nullptr;
int s_listCount = 0;

CCode **s_table = nullptr;
int s_tableCapacity = 0;
int s_tableCount = 0;

// Scratch list of the child arrays found during one FreeParseNode call. It is shared by the whole
// file, so two tree releases must not overlap.
ParseNode **s_gather = nullptr;
int s_gatherCount = 0;
int s_gatherCapacity = 0;

uint32_t ReadU32(const uint8_t *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// A NUL-terminated string at an archive offset, or null when the offset is 0 or
// the string does not end inside the image.
const char *ArchiveText(uint32_t offset) {
  if (offset == 0 || s_image == nullptr || offset >= s_imageSize) return nullptr;
  const void *end = memchr(s_image + offset, 0, s_imageSize - offset);
  return end ? reinterpret_cast<const char *>(s_image + offset) : nullptr;
}

void RefuseIndex(int index, int count) {
  char text[256];
  snprintf(text, sizeof text, "Error on load\nCode index %d is outside the code table (%d entries)\n", index, count);
  ShowErrorMessage(text, true);
}

const char kEmpty[] = "";

} // namespace

CodeCompilerHooks g_CodeCompiler = {};
CodeDebuggerHooks g_CodeDebuggerHooks = {};

// Keeps the pointer without copying, so the table must outlive every lookup. A null table or a
// negative count is stored as 0 entries, which lets Code_GetCompiledEntry rely on its range test
// alone.
void Code_SetCompiledCodeTable(const CompiledCodeEntry *entries, int count) {
  s_compiledEntries = entries;
  s_compiledCount = entries ? (count > 0 ? count : 0) : 0;
}

const CompiledCodeEntry *Code_GetCompiledEntry(int index) {
  if (index < 0 || index >= s_compiledCount) return nullptr;
  return &s_compiledEntries[index];
}

void Code_SetArchiveImage(const uint8_t *image, size_t imageSize) {
  s_image = image;
  s_imageSize = image ? imageSize : 0;
}

void Code_SetArchiveCodeTable(const uint32_t *offsets, int count) {
  s_codeOffsets = offsets;
  s_codeCount = offsets ? (count > 0 ? count : 0) : 0;
  s_haveArchiveCode = offsets != nullptr;
}

// An installed archive table with no entries gives 0; the fallback to the compiled count depends
// on the flag, not on the archive count being 0.
int Code_CodeCount() { return (g_CompiledBuild || !s_haveArchiveCode) ? s_compiledCount : s_codeCount; }

VMBuffer::~VMBuffer() {
  // The code bytes may be a view into the archive image, so they are freed only when owned; the
  // fused form belongs to the buffer in either case.
  if (m_owned) MemoryManager_Free(m_data);
  m_data = nullptr;
  MemoryManager_Free(m_fused);
  m_fused = nullptr;
}

// --- parse trees -----------------------------------------------------------------

void ParseNode::Reset(ParseNode *node, int position) {
  // The children pointer must be null or valid on entry, so raw memory has to be zeroed first. The
  // id, the target and a childless node's value are left as they were.
  if (node->children != nullptr) FreeParseNode(node, false);
  node->kind = -1;
  node->childCount = 0;
  node->children = nullptr;
  node->position = position;
  node->flags = 0;
}

namespace {

void FreeParseNodeValues(ParseNode *node) {
  if (node->children != nullptr && node->children != FREED_SLOT_MARKER) {
    for (int i = 0; i < node->childCount; ++i) FreeParseNodeValues(&node->children[i]);
  }
  FreeValue(node->value);
}

bool GatherHolds(const ParseNode *block) {
  for (int i = 0; i < s_gatherCount; ++i)
    if (s_gather[i] == block) return true;
  return false;
}

void GatherAdd(ParseNode *block) {
  // Grows while one slot is still spare: with a capacity of 512, the step to 1024 comes when 511
  // blocks are held.
  if (s_gatherCount + 1 >= s_gatherCapacity) {
    int capacity = s_gatherCapacity + 512;
    s_gather = static_cast<ParseNode **>(
        MemoryManager_Realloc(s_gather, sizeof(ParseNode *) * capacity, MODULE, __LINE__, MEMORY_ZERO_FILL));
    s_gatherCapacity = capacity;
  }
  s_gather[s_gatherCount++] = block;
}

// Only collects, so the nodes inside the arrays stay readable during the walk. An array is added
// after those below it: if the root owns A and a node in A owns B, the list becomes B, A.
void CollectParseNodeArrays(ParseNode *node) {
  ParseNode *block = node->children;
  if (block == nullptr || node->childCount <= 0 || block == FREED_SLOT_MARKER) return;
  // Two nodes may share one array; stopping at the second meeting keeps it in the list once, so it
  // is freed once.
  if (GatherHolds(block)) return;
  for (int i = 0; i < node->childCount; ++i) CollectParseNodeArrays(&block[i]);
  GatherAdd(block);
  node->children = nullptr;
}

} // namespace

// Releases a tree in passes: values, then a list of the distinct child arrays, then the arrays
// themselves. Pass freeNode as true only for a node that is its own memory block; ~CCode passes
// false because its tree is a member of the unit.
void FreeParseNode(ParseNode *node, bool freeNode) {
  if (node == nullptr) return;
  if (node->children == nullptr) node->childCount = 0;
  // Values go first because this walk needs the child pointers, which CollectParseNodeArrays
  // clears.
  FreeParseNodeValues(node);
  MemoryManager_Free(s_gather);
  s_gather = static_cast<ParseNode **>(
      MemoryManager_Alloc(sizeof(ParseNode *) * 512, MODULE, __LINE__, MEMORY_ZERO_FILL));
  s_gatherCapacity = 512;
  s_gatherCount = 0;
  CollectParseNodeArrays(node);
  for (int i = 0; i < s_gatherCount; ++i) {
    ParseNode *block = s_gather[i];
    if (block != nullptr && block->children != FREED_SLOT_MARKER) MemoryManager_Free(block);
    s_gather[i] = nullptr;
  }
  node->childCount = 0;
  FreeValue(node->value);
  if (freeNode) MemoryManager_Free(node);
  MemoryManager_Free(s_gather);
  s_gather = nullptr;
  s_gatherCount = 0;
  s_gatherCapacity = 0;
}

void FreeParseNodes(ParseNode *trees, int count) {
  for (int i = 0; i < count; ++i) FreeParseNode(&trees[i], true);
}

// --- units -------------------------------------------------------------------------

CCode::CCode(const char *source, bool isExpression)
    : next(nullptr), kind(isExpression ? CODE_KIND_EXPRESSION : CODE_KIND_PROGRAM), compiled(0),
      text(source), tree{}, value{}, code(nullptr), lines(nullptr), errorText(nullptr), name(nullptr), index(-1),
      compiledEntry(nullptr), textUnit(true), m_ownsName(false) {
  // The source text is borrowed, not copied, so it must outlive the unit.
  errorText = text;
}

// Index -1 passes the range check but binds nothing and stays off the list. The unit counts as
// compiled from the start, so Compile refuses it.
CCode::CCode(int codeIndex, bool isExpression)
    : next(nullptr), kind(isExpression ? CODE_KIND_EXPRESSION : CODE_KIND_PROGRAM), compiled(1),
      text(kEmpty), tree{}, value{}, code(nullptr), lines(nullptr), errorText(nullptr), name(nullptr),
      index(codeIndex), compiledEntry(nullptr), textUnit(false), m_ownsName(false) {
  int count = Code_CodeCount();
  if (codeIndex < -1 || codeIndex >= count) RefuseIndex(codeIndex, count);
  if (g_CompiledBuild) {
    compiledEntry = Code_GetCompiledEntry(codeIndex);
    if (compiledEntry) name = const_cast<char *>(compiledEntry->name);
  } else if (codeIndex >= 0 && codeIndex < count && s_codeOffsets != nullptr) {
    // The list lies in the archive at any byte: read without an alignment assumption.
    const uint8_t *list = reinterpret_cast<const uint8_t *>(s_codeOffsets);
    uint32_t offset = ReadU32(list + 4 * static_cast<size_t>(codeIndex));
    // The order of these tests keeps the unsigned subtractions from wrapping. In an image of 100
    // bytes, an entry at offset 90 leaves 10: 8 for the header and at most 2 for code.
    if (s_image == nullptr || offset > s_imageSize || s_imageSize - offset < 8 ||
        ReadU32(s_image + offset + 4) > s_imageSize - offset - 8) {
      char message[256];
      snprintf(message, sizeof message, "Error on load\nCode entry %d lies outside the archive\n", codeIndex);
      ShowErrorMessage(message, true);
    } else {
      name = const_cast<char *>(ArchiveText(ReadU32(s_image + offset)));
      // The buffer is a view and the name points into the image too, so the image must stay in
      // place as long as the unit.
      code = new VMBuffer(s_image + offset + 8, static_cast<int>(ReadU32(s_image + offset + 4)));
      text = g_CodeDebuggerHooks.source ? g_CodeDebuggerHooks.source(codeIndex) : nullptr;
      const uint32_t *table = g_CodeDebuggerHooks.lines ? g_CodeDebuggerHooks.lines(codeIndex) : nullptr;
      // The view starts after the count word: a count of 3 gives a buffer of 12 bytes.
      if (table != nullptr) lines = new VMBuffer(reinterpret_cast<const uint8_t *>(table + 1), int(table[0] * 4));
    }
  }
  errorText = text;
  // Newest first, so the list runs in reverse order of creation.
  if (codeIndex >= 0) {
    next = s_listHead;
    s_listHead = this;
    ++s_listCount;
  }
}

CCode::~CCode() {
  if (index >= 0 && !textUnit) {
    // Walking the links rather than the units lets the head be removed like any other entry.
    for (CCode **link = &s_listHead; *link != nullptr; link = &(*link)->next) {
      if (*link == this) {
        *link = next;
        --s_listCount;
        break;
      }
    }
  }
  // A compiled constant has the same payload in value and in the tree, so only the tree is
  // released here; freeing both would free it twice.
  if (compiled)
    FreeParseNode(&tree, false);
  else
    FreeValue(value);
  delete code;
  delete lines;
  if (m_ownsName) MemoryManager_Free(name);
}

bool Code_CompilerPresent() {
  const CodeCompilerHooks &compiler = g_CodeCompiler;
  return compiler.tokenise != nullptr && compiler.resolve != nullptr && compiler.program != nullptr &&
         compiler.expression != nullptr && compiler.process != nullptr;
}

bool CCode::Compile(CCode *unit, const char *unitName) {
  if (unitName == nullptr) {
    if (unit->m_ownsName) MemoryManager_Free(unit->name);
    unit->name = nullptr;
    unit->m_ownsName = false;
  } else {
    int length = static_cast<int>(strlen(unitName));
    // An owned name block is reused when it is large enough. A borrowed name is replaced and never
    // written to, since it may point into the archive or the compiled table.
    if (!unit->m_ownsName || unit->name == nullptr || MemoryManager_GetSize(unit->name) < length + 1) {
      if (unit->m_ownsName) MemoryManager_Free(unit->name);
      unit->name = static_cast<char *>(MemoryManager_Alloc(length + 1, MODULE, __LINE__, 0));
      unit->m_ownsName = true;
    }
    for (int i = 0; i <= length; ++i) {
      unsigned char c = static_cast<unsigned char>(unitName[i]);
      // Whitespace becomes an underscore, so "my script" is stored as "my_script". The loop runs
      // through the terminator, and the unsigned char keeps isspace within its valid range.
      unit->name[i] = (c != 0 && isspace(c)) ? '_' : static_cast<char>(c);
    }
  }
  if (unit->compiled) {
    ReportCompileError(unit, 0, "Internal Error: Recompiling compiled code.");
    return false;
  }
  const CodeCompilerHooks &compiler = g_CodeCompiler;
  if (!Code_CompilerPresent()) {
    ReportCompileError(unit, 0, "Internal Error: this runtime has no compiler for source text.");
    return false;
  }
  // Each phase runs only if the one before it succeeded, and the unit's kind selects the program
  // or the expression phase.
  bool ok = compiler.tokenise(unit) && compiler.resolve(unit) &&
            (unit->kind == CODE_KIND_PROGRAM ? compiler.program(unit) : compiler.expression(unit)) &&
            compiler.process(unit);
  if (ok) {
    if (unit->kind == CODE_KIND_EXPRESSION && unit->tree.kind == PARSE_NODE_CONSTANT) {
      unit->kind = CODE_KIND_CONSTANT;
      unit->value = unit->tree.value; // the tree keeps ownership of the payload
    }
    unit->compiled = 1;
    if (g_UseVM) {
      unit->errorText = unit->text;
      VMBuffer *codeBuffer = nullptr;
      VMBuffer *lineBuffer = nullptr;
      if (unit->kind != CODE_KIND_CONSTANT && compiler.generate != nullptr)
        compiler.generate(unit, &codeBuffer, &lineBuffer);
      // An empty buffer is dropped, so a null code pointer also stands for a unit that generated
      // nothing.
      if (codeBuffer != nullptr && codeBuffer->GetSize() == 0) {
        delete codeBuffer;
        codeBuffer = nullptr;
      }
      delete unit->code;
      delete unit->lines;
      unit->code = codeBuffer;
      unit->lines = lineBuffer;
    }
  }
  // Runs after a failed phase as well as after success, so tokens do not outlive this call.
  if (compiler.freeTokens != nullptr) compiler.freeTokens(unit);
  return ok;
}

void ReportCompileError(CCode *unit, int position, const char *message) {
  ReportCompileErrorText(unit ? unit->text : nullptr, unit ? unit->kind : CODE_KIND_PROGRAM, position, message);
}

CCode *Code_ListHead() { return s_listHead; }
int Code_ListCount() { return s_listCount; }

// --- code table ----------------------------------------------------------------------

int AddCode(int data, bool isExpression) {
  if (s_tableCount == s_tableCapacity) {
    // Grows by about half: 2 becomes 3, then 5. From 0 the formula gives 0, so the first
    // allocation takes the code count instead.
    int capacity = (s_tableCapacity * 3 + 1) / 2;
    if (capacity <= s_tableCapacity) capacity = s_tableCapacity + Code_CodeCount();
    if (capacity <= s_tableCapacity) return 0;
    s_table = static_cast<CCode **>(MemoryManager_Realloc(s_table, sizeof(CCode *) * capacity,
                                                          "Platform/MemoryManager", __LINE__, MEMORY_ZERO_FILL));
    s_tableCapacity = capacity;
  }
  CCode *unit;
  // The meaning of data depends on the build: a code index here, an archive offset of source text
  // below. A data of -1 stores a null unit but still uses up a table index, so later indices keep
  // their place.
  if (g_CompiledBuild || g_ArchiveHasBytecode)
    unit = (data == -1) ? nullptr : new CCode(data, isExpression);
  else
    unit = new CCode(ArchiveText(static_cast<uint32_t>(data)), isExpression);
  s_table[s_tableCount] = unit;
  return s_tableCount++;
}

CCode *GetCode(int index) { return (index < 0 || index >= s_tableCount) ? nullptr : s_table[index]; }

int Code_TableCount() { return s_tableCount; }

void Code_FreeTable() {
  // Deleting a unit made from an index also unlinks it from the unit list.
  for (int i = 0; i < s_tableCount; ++i) delete s_table[i];
  MemoryManager_Free(s_table);
  s_table = nullptr;
  s_tableCount = 0;
  s_tableCapacity = 0;
}

void ReleaseArgumentSlots() {
  for (ScriptValue &value : g_ArgumentValues) FreeValue(value);
}
