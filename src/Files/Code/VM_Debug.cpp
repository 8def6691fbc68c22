// What surrounds execution: the string table, line tables and "#line "
// directives, breakpoints and the single-step check, the listing, and the
// position and call stack that the run-time error report asks for.
#include "Platform/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM_Local.h"
#include "Files/Variable/Variable.h"
#include "Platform/MemoryManager.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char *const *g_DebugEvalStrings = nullptr;
int g_DebugEvalStringCount = 0;
// Mode -1 means no step is pending. VM_StepCheck goes back to it after each stop, so one request
// gives at most one stop.
VMStepRequest g_VMStep = {-1, -1, nullptr, 0, false};
bool g_DebuggerActive = false;

// --- the string table ----------------------------------------------------------------
uint32_t g_VMStringTableGeneration = 1;

namespace {
const char **s_strings = nullptr; // null entry: the empty string
int s_stringCount = 0;
int s_stringCapacity = 0;
// Entries below this index point into the archive image and are not ours to free. Those from it up
// are copies made by VM_StringTable_Add.
int s_archiveStrings = 0;

// Capacity doubles from 64, so a need of 200 gives 256. Only the array of pointers may move, never
// the texts, and s_stringCount is left to the caller.
void GrowStrings(int needed) {
  if (needed <= s_stringCapacity) return;
  int capacity = s_stringCapacity ? s_stringCapacity : 64;
  while (capacity < needed) capacity *= 2;
  s_strings = static_cast<const char **>(
      MemoryManager_Realloc(s_strings, sizeof(const char *) * capacity, VM_MODULE, __LINE__, MEMORY_ZERO_FILL));
  s_stringCapacity = capacity;
}
} // namespace

void VM_StringTable_Reset() {
  // Only the added copies are freed, and before the array that holds their pointers.
  for (int i = s_archiveStrings; i < s_stringCount; ++i) MemoryManager_Free(const_cast<char *>(s_strings[i]));
  MemoryManager_Free(s_strings);
  s_strings = nullptr;
  s_stringCount = s_stringCapacity = s_archiveStrings = 0;
  // AskScriptForCall compares this number with a buffer's m_verifiedStrings, so raising it has
  // bytecode checked against the old table verified again.
  ++g_VMStringTableGeneration;
  // Calls keep the look-up's answers on the understanding that the units
  // they lead to were verified against this table: they are asked again.
  VM_ScriptTableChanged();
}

// The texts are not copied: the image must stay in place until the next reset. False for a bad
// record does not undo the load. That entry becomes null, the others are kept, and every index
// still means the same string.
bool VM_StringTable_SetArchive(const uint8_t *image, size_t imageSize, const uint32_t *offsets, int count) {
  // This comes before the argument check, so a refused call leaves an empty table, not the former
  // one.
  VM_StringTable_Reset();
  if (count < 0 || (count > 0 && (image == nullptr || offsets == nullptr))) return false;
  GrowStrings(count);
  bool sound = true;
  for (int i = 0; i < count; ++i) {
    // Read through a byte pointer because the offsets may not be aligned.
    uint32_t offset = Load<uint32_t>(reinterpret_cast<const uint8_t *>(offsets + i));
    const char *text = nullptr;
    // Offset 0 is a valid empty string. Any other needs at least 5 bytes, the length and a NUL: in
    // an image of 20 bytes, offset 16 leaves 4 and is refused. The stored length is not used, only
    // the NUL is looked for.
    if (offset != 0) {
      // A record {u32 length, text, NUL}; the string must end inside the image.
      if (offset > imageSize || imageSize - offset < 5 ||
          memchr(image + offset + 4, 0, imageSize - offset - 4) == nullptr)
        sound = false;
      else
        text = reinterpret_cast<const char *>(image + offset + 4);
    }
    s_strings[i] = text;
  }
  // Equal counts mark every entry so far as the archive's, so a reset frees none of them.
  s_stringCount = s_archiveStrings = count;
  return sound;
}

// Gives the new string's index, good until the next reset. The generation stays as it is, since
// indices already given out keep their strings.
int VM_StringTable_Add(const char *text) {
  GrowStrings(s_stringCount + 1);
  s_strings[s_stringCount] = VM_DupText(text ? text : "");
  return s_stringCount++;
}

int VM_StringTable_Count() { return s_stringCount; }

// True with a null text is an entry that reads as empty, so callers must test the pointer too. On
// false, *text is left untouched.
bool VM_StringTable_Get(int index, const char **text) {
  if (index < 0 || index >= s_stringCount) return false;
  *text = s_strings[index];
  return true;
}

// --- line tables -------------------------------------------------------------------------
const VMLineEntry *VM_FindLineEntry(const VMBuffer *table, int codeOffset) {
  if (table == nullptr || table->GetData() == nullptr) return nullptr;
  int count = table->GetSize() / static_cast<int>(sizeof(VMLineEntry));
  const VMLineEntry *entries = reinterpret_cast<const VMLineEntry *>(table->GetData());
  const VMLineEntry *found = nullptr;
  // Takes the last entry at or before the offset, which needs the table in ascending order: with
  // entries at 0, 8 and 20, offset 12 finds the one at 8. An offset before the first entry gives
  // null.
  for (int i = 0; i < count && static_cast<int64_t>(entries[i].codeOffset) <= codeOffset; ++i) found = &entries[i];
  return found;
}

// Walks back from the entry's position, counting line feeds, until a line that starts with the
// directive or the start of the source. Gives a line number from 1, or -1 without an entry or
// source. A file name handed out is from malloc and the caller frees it.
int MapLineDirective(const VMLineEntry *entry, const char *source, char **fileName) {
  if (fileName) *fileName = nullptr;
  if (entry == nullptr || source == nullptr) return -1;
  int64_t length = static_cast<int64_t>(strlen(source));
  int64_t p = entry->sourcePosition;
  // With an empty source a position past the end becomes -1, which the next line refuses.
  if (p > length) p = length - 1;
  if (p < 0) return -1;
  static const char kDirective[] = "#line ";
  int count = 0;
  const char *q = source + p;
  while (q > source) {
    --q;
    while (q > source && (static_cast<unsigned char>(*q) & 0xC0) == 0x80) --q;
    if (*q != '\n') continue;
    if (strncmp(q + 1, kDirective, 6) == 0) {
      const char *name = q + 1 + 6;
      const char *end = name;
      while (*end != 0 && !isspace(static_cast<unsigned char>(*end))) ++end;
      if (fileName) {
        size_t n = static_cast<size_t>(end - name);
        *fileName = static_cast<char *>(malloc(n + 1));
        memcpy(*fileName, name, n);
        (*fileName)[n] = 0;
      }
      const char *number = end;
      while (*number != 0 && *number != '\n' && isspace(static_cast<unsigned char>(*number))) ++number;
      // The directive numbers the line after it. For "#line foo 10", a position on the next line
      // has passed one line feed, so 1 + 10 - 1 gives 10.
      return count + atoi(number) - 1;
    }
    ++count;
  }
  return count + 1;
}

// The result is in a static buffer that the next call overwrites, so copy it first, as
// FillPosition does. Lines are cut at 255 bytes.
const char *GetSourceLineText(const VMLineEntry *entry, const char *source) {
  static char s_line[256];
  if (entry == nullptr) return "<unknown source line>";
  if (source == nullptr) source = "";
  int64_t characters = 0;
  for (const char *c = source; *c; ++c)
    if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) ++characters;
  int64_t p = entry->sourcePosition;
  if (p > characters) p = characters - 1;
  const char *lineStart = source;
  const char *c = source;
  // Steps over whole UTF-8 characters. The start moves only once a line feed has been passed, so
  // in "ab\ncd" position 2, the line feed itself, still gives "ab" and position 3 gives "cd".
  for (int64_t k = 0; k < p && *c; ++k) {
    bool lineFeed = *c == '\n';
    ++c;
    while (*c && (static_cast<unsigned char>(*c) & 0xC0) == 0x80) ++c;
    if (lineFeed) lineStart = c;
  }
  size_t n = 0;
  while (n < sizeof s_line - 1 && lineStart[n] != 0 && lineStart[n] != '\r' && lineStart[n] != '\n') {
    s_line[n] = lineStart[n];
    ++n;
  }
  s_line[n] = 0;
  return s_line;
}

// --- breakpoints -------------------------------------------------------------------------------
namespace {
struct Breakpoint {
  uint32_t savedWord;
  uint8_t *address; // null: empty
};
Breakpoint s_breakpoints[VM_BREAKPOINT_SLOTS];
} // namespace
// True while trap words stand in the bytecode. VM_SavedWord searches the slots only then.
bool g_VMBreakpointsArmed = false;

// Writes nothing back to the code. While armed, call VM_RestoreBreakpoints first, or the traps
// stay and their saved words are lost.
void VM_ClearBreakpoints() {
  for (Breakpoint &slot : s_breakpoints) slot = Breakpoint{0, nullptr};
  g_VMBreakpointsArmed = false;
}

// Only records the address and its word; the trap is written by VM_ArmBreakpoints. With no free
// slot the request is dropped.
void VM_AddBreakpoint(uint8_t *address) {
  if (address == nullptr) return;
  // A second slot for the same address could save the trap itself as the original word if taken
  // while armed.
  for (int i = 0; i < VM_BREAKPOINT_SLOTS - 1; ++i)
    if (s_breakpoints[i].address == address) return;
  for (int i = 0; i < VM_BREAKPOINT_SLOTS - 1; ++i) {
    if (s_breakpoints[i].address == nullptr) {
      s_breakpoints[i].address = address;
      s_breakpoints[i].savedWord = Load<uint32_t>(address);
      return;
    }
  }
}

// Like clearing, this does not put the word back, so the code must be restored while the slot
// still exists.
void VM_RemoveBreakpoint(uint8_t *address) {
  for (int i = 0; i < VM_BREAKPOINT_SLOTS - 1; ++i)
    if (s_breakpoints[i].address == address) s_breakpoints[i] = Breakpoint{0, nullptr};
}

// The original words were saved on adding, not here, so arming twice does not lose them.
void VM_ArmBreakpoints() {
  for (Breakpoint &slot : s_breakpoints)
    if (slot.address) Store<uint32_t>(slot.address, VM_TRAP_BREAKPOINT);
  g_VMBreakpointsArmed = true;
}

// The slots are kept, so the same breakpoints can be armed again.
void VM_RestoreBreakpoints() {
  for (Breakpoint &slot : s_breakpoints)
    if (slot.address) Store<uint32_t>(slot.address, slot.savedWord);
  g_VMBreakpointsArmed = false;
}

// Gives the instruction that a trap covers. A trap word at an address without a slot comes back
// unchanged.
uint32_t VM_SavedWord(const uint8_t *address, uint32_t word) {
  if (!g_VMBreakpointsArmed || word != VM_TRAP_BREAKPOINT) return word;
  for (const Breakpoint &slot : s_breakpoints)
    if (slot.address == address) return slot.savedWord;
  return word;
}

// Gives the word to execute: the one passed in, or the step trap when a stop is due. A stop needs
// a line or source other than the one recorded in g_VMStep.
uint32_t VM_StepCheck(VMExecContext *ctx, uint32_t word) {
  int line = MapLineDirective(VM_FindLineEntry(ctx->lines, ctx->pc), ctx->source, nullptr);
  if (ctx->source == nullptr) return word;
  bool otherSource = ctx->source != g_VMStep.source;
  if (!otherSource && line == g_VMStep.line) return word;
  // Mode 0 stops at any new line, mode 1 only at the same call depth or shallower, and mode 2 also
  // needs another source. From depth 2, mode 1 runs through a callee at depth 3 and stops at the
  // next new line back at depth 2.
  switch (g_VMStep.mode) {
  case 0: g_VMStep.breakRequested = true; break;
  case 1:
    if (ctx->callDepth <= g_VMStep.depth) g_VMStep.breakRequested = true;
    break;
  case 2:
    if (ctx->callDepth <= g_VMStep.depth && otherSource) g_VMStep.breakRequested = true;
    break;
  default: break;
  }
  if (!g_VMStep.breakRequested) return word;
  g_VMStep.breakRequested = false;
  g_VMStep.mode = -1;
  return VM_TRAP_STEP;
}

// --- listing -------------------------------------------------------------------------------------
namespace {
// A negative length means no known end. The result is the next instruction's offset by its full
// size, even when the listing was cut short, which ends the loop in VM_ListCode.
int ListInstruction(const uint8_t *code, int offset, int length, tagIConsole *console) {
  uint32_t word = Load<uint32_t>(code + offset);
  int size = VM_InstructionSize(word);
  if (length >= 0 && length - offset < size) size = length - offset;
  char line[512];
  int n = snprintf(line, sizeof line, "%08x : ", offset);
  for (int i = 0; i < size; ++i) n += snprintf(line + n, sizeof line - n, "%02x", code[offset + i]);
  while (n < 36) line[n++] = ' ';
  uint8_t opcode = VM_Opcode(word);
  n += snprintf(line + n, sizeof line - n, "%s", VM_OpcodeName(opcode));
  bool branch = (opcode & VMOP_BRANCH) != 0;
  if (!branch) {
    n += snprintf(line + n, sizeof line - n, "%s", VM_TypeSuffix(VM_Type1(word)));
    if ((opcode & VMOP_SINGLE) == 0) n += snprintf(line + n, sizeof line - n, "%s", VM_TypeSuffix(VM_Type2(word)));
  }
  while (n < 46) line[n++] = ' ';
  line[n] = 0;
  const uint8_t *operand = code + offset + 4;
  // An instruction cut off by the end of the code shows its bytes but no operand, which would be
  // read past the end.
  if (VM_HasExtra(word) && size >= VM_InstructionSize(word)) {
    switch (VM_Type1(word)) {
    case VMT_D: n += snprintf(line + n, sizeof line - n, "%f", Load<double>(operand)); break;
    case VMT_F: n += snprintf(line + n, sizeof line - n, "%f", static_cast<double>(Load<float>(operand))); break;
    case VMT_I: {
      int32_t value = Load<int32_t>(operand);
      if (VM_Slot(word) == VMSLOT_CALL && value >= 0 && value < FUNCTION_INDEX_SCRIPT && value < g_BuiltinCount)
        n += snprintf(line + n, sizeof line - n, "%s", g_Builtins[value].name);
      else
        n += snprintf(line + n, sizeof line - n, "%d", value);
      break;
    }
    case VMT_L:
      n += snprintf(line + n, sizeof line - n, "%lld", static_cast<long long>(Load<int64_t>(operand)));
      break;
    case VMT_B: n += snprintf(line + n, sizeof line - n, "%s", Load<int32_t>(operand) == 1 ? "true" : "false"); break;
    case VMT_V: {
      const char *name = VariableNameFromId(static_cast<int>(Load<uint32_t>(operand) & VMREF_ID_MASK));
      n += snprintf(line + n, sizeof line - n, "$%s$", name ? name : "");
      break;
    }
    case VMT_S: {
      const char *text = nullptr;
      // A bad index leaves the text null, and it is listed as an empty string.
      VM_StringTable_Get(Load<int32_t>(operand), &text);
      n += snprintf(line + n, sizeof line - n, "\"%s\"", text ? text : "");
      break;
    }
    case VMT_E: n += snprintf(line + n, sizeof line - n, "%d", VM_Operand16(word)); break;
    default: break;
    }
  } else if (branch) {
    // Branch offsets count 4-byte words from the branch itself: -2 at 0x10 leads to 0x08.
    n += snprintf(line + n, sizeof line - n, "0x%08x", static_cast<unsigned>(offset + VM_BranchOffset(word) * 4));
  }
  console->Output("%s\n", line);
  return offset + VM_InstructionSize(word);
}
} // namespace

int VM_ListInstruction(const uint8_t *code, int offset, tagIConsole *console) {
  return ListInstruction(code, offset, -1, console);
}

void VM_ListCode(const VMBuffer *code, tagIConsole *console) {
  // Trailing bytes short of a whole word are dropped, so each instruction word can be read in
  // full.
  int length = code->GetSize() & ~3;
  for (int offset = 0; offset < length;) offset = ListInstruction(code->GetData(), offset, length, console);
}

// --- the error report's view of the running machine ---------------------------------------------------
namespace {
void FillPosition(ErrorCodePosition *position, const char *codeName, VMBuffer *lines, const char *source, int pc) {
  position->codeName = codeName;
  position->hasLineTable = lines != nullptr;
  position->line = 0;
  position->fileName[0] = 0;
  position->sourceLine[0] = 0;
  if (lines == nullptr) return;
  const VMLineEntry *entry = VM_FindLineEntry(lines, pc);
  char *file = nullptr;
  position->line = MapLineDirective(entry, source, &file);
  if (file) {
    snprintf(position->fileName, sizeof position->fileName, "%s", file);
    free(file);
  }
  snprintf(position->sourceLine, sizeof position->sourceLine, "%s", GetSourceLineText(entry, source));
}

bool ErrorContext(ErrorCodePosition *position, int *callDepth) {
  VMExecContext *ctx = g_pCurrentExec;
  if (ctx == nullptr) return false;
  FillPosition(position, ctx->codeName, ctx->lines, ctx->source, ctx->currentPc);
  *callDepth = ctx->callDepth;
  return true;
}

// Frame 0 is the innermost caller. Each older frame lies frameDistance below stackTop, and the
// check against callDepth keeps the walk within frames that exist.
bool ErrorFrame(int frame, ErrorCodePosition *position) {
  VMExecContext *ctx = g_pCurrentExec;
  if (ctx == nullptr || frame < 0 || frame >= ctx->callDepth) return false;
  const VMCallFrame *f = reinterpret_cast<const VMCallFrame *>(ctx->framePos);
  for (int i = 0; i < frame; ++i) f = reinterpret_cast<const VMCallFrame *>(ctx->stackTop - f->frameDistance);
  if (f->code == nullptr) return false;
  FillPosition(position, f->codeName, f->lines, f->source, f->pc);
  return true;
}

} // namespace

void VM_InstallErrorHooks() {
  g_ErrorReportHooks.position = ErrorContext;
  g_ErrorReportHooks.frame = ErrorFrame;
}
