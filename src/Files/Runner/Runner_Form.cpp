// The archive container, its two walks and the chunk-reader table.
#include "Files/Runner/Runner_Form.h"

#include "Files/IO/IO.h"
#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/Runner/Runner_Launch.h"
#include "Platform/MemoryManager.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

uint8_t *g_ArchiveImage = nullptr;
int32_t ObjectSpriteMark = 0;
uint32_t g_ArchiveSize = 0;
char *g_ArchivePath = nullptr;
IniFile *g_OptionsIni = nullptr;
ScriptValue *g_CompiledGlobals = nullptr;
int g_ArchiveMemorySize = 0;

uint8_t *g_DebugImage = nullptr;
const uint8_t *g_DebugSourceOffsets = nullptr;
const uint8_t *g_DebugLineTables = nullptr;
const uint8_t *g_DebugInstanceTexts = nullptr;
int g_DebugInstanceCount = 0;

CompiledGameLink *g_CompiledGameLink = nullptr;
CompiledGameHooks g_CompiledGameHooks = {};

RunnerHooks g_RunnerHooks = {};

namespace {

constexpr int LOAD_ERROR_SIZE = 1024;

// The image the helpers check against: the archive during its walks, the
// debug file while that is read.
const uint8_t *s_base = nullptr;

// The audio engine the last options asked for.
bool s_newAudio = false;
uint32_t s_length = 0;
char s_loadError[LOAD_ERROR_SIZE] = "";
// Sticky: once set, the checking helpers refuse further work until Runner_ClearLoadError, so a
// reader may ignore a single result and the failure still stops the load.
bool s_failed = false;

// The first letter lands in the lowest byte: "CODE" (43 4F 44 45 in hex) gives 0x45444F43. Four
// characters are read, so a shorter tag must not be passed.
uint32_t TagValue(const char *tag) {
  return static_cast<uint32_t>(static_cast<uint8_t>(tag[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(tag[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(tag[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(tag[3])) << 24;
}

// The reverse of TagValue, for messages. Bytes outside printable ASCII become '?', so a damaged
// tag cannot put control characters or an early end into the log.
void TagText(uint32_t tag, char out[5]) {
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
    out[i] = (c >= 32 && c < 127) ? c : '?';
  }
  out[4] = 0;
}

// Does nothing on purpose. What matters is that the tag has a row in the table, since
// LoadGameChunks counts a tag without one as unknown and then returns false.
bool NoReader(const uint8_t *, uint32_t, uint8_t *) { return true; }

// The one table of chunk tags. The rows stand in the order in which the
// loader clears their subsystems before a load and frees them after the run.
// The loader reads the header, code, strings, references and textures
// itself; the readers and steps of the subsystems above it are null here and
// come with Runner_RegisterChunk, from the subsystem's install.
ChunkReaderEntry s_readers[] = {
    {"GEN8", {GEN8_Load}, false}, {"GEN7", {GEN8_Load}, false},
    {"GENL", {GEN8_Load}, false}, {"EXTN", {}, false},
    {"SOND", {}, true},           {"AGRP", {nullptr, NoReader}, true}, // passed over by the legacy engine
    {"SPRT", {}, false},          {"BGND", {}, false},
    {"PATH", {}, false},          {"SCPT", {}, false},
    {"SHDR", {}, false},          {"FONT", {}, false},
    {"TMLN", {}, false},          {"OBJT", {}, false},
    {"ROOM", {}, false},          {"OPTN", {}, false},
    {"TPAG", {TPAG_Load}, false}, {"CODE", {NoReader}, false}, // used in place; noted by the header scan
    {"FUNC", {FUNC_Load}, false}, {"TXTR", {TXTR_Load}, false},
    {"AUDO", {}, true},           {"STRG", {NoReader}, false}, // read by the header scan
    {"VARI", {NoReader}, false},                               // read by the header scan
    {"DAFL", {NoReader}, false},  {"HELP", {NoReader}, false},
    {"STAT", {NoReader}, false},
};

ChunkReaderEntry *FindEntry(uint32_t tag) {
  for (ChunkReaderEntry &e : s_readers)
    if (TagValue(e.tag) == tag) return &e;
  return nullptr;
}

void SetCheckedImage(const uint8_t *base, uint32_t length) {
  s_base = base;
  s_length = length;
}

// Walks the chunks of a container whose length word matched. `each` gets
// (tag, data, size) and returns false to stop. A chunk header or body that
// runs past the end fails the walk.
template <typename F> bool WalkChunks(const char *what, uint8_t *image, uint32_t length, F each) {
  // Starts behind the container's own tag and length word. The sums are made in 64 bits because a
  // huge size would wrap in 32: at offset 16, a size of 0xFFFFFFF0 would end at 8 and look as if
  // it fitted.
  uint64_t offset = 8;
  while (offset < length) {
    if (offset + 8 > length)
      return Archive_Fail(what, "a chunk header at %u runs past the end of the file (%u bytes)",
                          static_cast<uint32_t>(offset), length);
    uint32_t tag = ArchiveU32(image + offset);
    uint32_t size = ArchiveU32(image + offset + 4);
    char name[5];
    TagText(tag, name);
    if (offset + 8 + size > length)
      return Archive_Fail(name, "the chunk at %u holds %u bytes, past the end of the file (%u bytes)",
                          static_cast<uint32_t>(offset), size, length);
    if (!each(tag, image + offset + 8, size)) return false;
    // No padding is skipped between chunks: one at 8 with 20 bytes of data is followed by the next
    // header at 36.
    offset += 8 + static_cast<uint64_t>(size);
  }
  return true;
}

bool ContainerMatches(const uint8_t *image, uint32_t length) {
  // The length word counts what follows the first eight bytes, so a file of 108 bytes must say
  // 100. The size test stands before the read and the subtraction, which need those eight bytes.
  return image != nullptr && length >= 8 && ArchiveU32(image + 4) == length - 8;
}

} // namespace

void Runner_EndGame() {
  // For a launched game this returns to the caller, which must be ready to carry on; otherwise the
  // process is ended with code 1.
  if (g_IsLaunchedGame) {
    if (g_RunnerHooks.gameEnd) g_RunnerHooks.gameEnd();
    return;
  }
  if (g_RunnerHooks.exitProcess)
    g_RunnerHooks.exitProcess(1);
  else
    std::exit(1);
}

// ---- Checked access ----

uint8_t *ArchivePtr(uint32_t offset) {
  // Offset 0 stands for "nothing there". Only the first byte is known to lie inside the image, so
  // a wider read needs Archive_CheckRange as well.
  if (offset == 0 || s_base == nullptr || offset >= s_length) return nullptr;
  return const_cast<uint8_t *>(s_base) + offset;
}

uint8_t *Archive_Base() { return const_cast<uint8_t *>(s_base); }
uint32_t Archive_Length() { return s_length; }

void Runner_ShowFatal(const char *text) { ShowErrorMessage(text, true); }

// The pointer must lie in the image that is being checked at the moment; against another one the
// difference means nothing.
uint32_t ArchiveOffsetOf(const void *p) { return static_cast<uint32_t>(static_cast<const uint8_t *>(p) - s_base); }

bool Archive_Fail(const char *chunk, const char *format, ...) {
  // The first failure wins, since later ones are often its consequences. The result is false in
  // each case, so a caller can return this call directly.
  if (s_failed) return false;
  s_failed = true;
  // Shorter than the whole message so that the text in front fits too: 28 characters, a
  // four-letter tag and two more make 34 of the 64 bytes held back.
  char detail[LOAD_ERROR_SIZE - 64];
  va_list args;
  va_start(args, format);
  std::vsnprintf(detail, sizeof detail, format, args);
  va_end(args);
  std::snprintf(s_loadError, sizeof s_loadError, "Damaged game archive, chunk %s: %s", chunk, detail);
  DebugConsole.Output("%s\n", s_loadError);
  return false;
}

bool Archive_Failed() { return s_failed; }
const char *Runner_LoadError() { return s_loadError; }
void Runner_ClearLoadError() {
  s_failed = false;
  s_loadError[0] = 0;
}

bool Archive_CheckRange(const char *chunk, uint32_t offset, uint64_t size, const char *what) {
  if (s_failed) return false;
  // A range may end exactly at the end of the image: in 100 bytes, offset 96 with size 4 passes
  // and 97 fails. Offset 0 is refused here, while Archive_Text accepts it as an absent text.
  if (offset == 0 || static_cast<uint64_t>(offset) + size > s_length)
    return Archive_Fail(chunk, "%s at offset %u (%llu bytes) lies outside the archive (%u bytes)", what, offset,
                        static_cast<unsigned long long>(size), s_length);
  return true;
}

const uint8_t *Archive_Record(const char *chunk, uint32_t offset, uint64_t size, const char *what) {
  return Archive_CheckRange(chunk, offset, size, what) ? s_base + offset : nullptr;
}

bool Archive_Text(const char *chunk, uint32_t offset, const char **text, const char *what) {
  *text = nullptr;
  if (s_failed) return false;
  // Success with a null text: callers that need a name must test the pointer as well as the
  // result.
  if (offset == 0) return true;
  if (offset >= s_length)
    return Archive_Fail(chunk, "%s: text offset %u is past the end of the archive", what, offset);
  // The search for the closing zero stays inside the image, so a text that passes can be used as
  // an ordinary C string.
  const void *end = std::memchr(s_base + offset, 0, s_length - offset);
  if (end == nullptr) return Archive_Fail(chunk, "%s: the text at %u has no end inside the archive", what, offset);
  *text = reinterpret_cast<const char *>(s_base + offset);
  return true;
}

bool Archive_OffsetList(const char *chunk, const uint8_t *data, uint32_t size, uint32_t *count) {
  *count = 0;
  if (s_failed) return false;
  if (size < 4) return Archive_Fail(chunk, "the chunk is too short for its count (%u bytes)", size);
  uint32_t n = ArchiveU32(data);
  // Five entries need 24 bytes, the count included. The product is made in 64 bits, as a count of
  // 0x40000000 would wrap to 0 in 32. The offsets in the list are not looked at; each reader
  // checks its own.
  if (static_cast<uint64_t>(n) * 4 + 4 > size)
    return Archive_Fail(chunk, "a count of %u entries does not fit in the chunk's %u bytes", n, size);
  *count = n;
  return true;
}

bool Archive_ListAt(const char *chunk, uint32_t offset, uint32_t *count, const uint8_t **entries, const char *what) {
  *count = 0;
  *entries = nullptr;
  // Checked in two steps: the count must be readable before the size of the whole list can be
  // worked out from it.
  const uint8_t *p = Archive_Record(chunk, offset, 4, what);
  if (!p) return false;
  uint32_t n = ArchiveU32(p);
  if (!Archive_CheckRange(chunk, offset, 4 + static_cast<uint64_t>(n) * 4, what)) return false;
  *count = n;
  *entries = p + 4;
  return true;
}

// ---- The audio engine ----

bool Runner_NewAudio() { return s_newAudio; }
void Runner_SetNewAudio(bool newAudio) { s_newAudio = newAudio; }

// ---- Chunk-reader table ----

bool Runner_RegisterChunk(const char *tag, const ChunkHandlers &handlers) {
  ChunkReaderEntry *e = FindEntry(TagValue(tag));
  if (e == nullptr) return false;
  // Replaces the whole set of handlers, so the caller must pass all it wants kept. A legacy reader
  // is dropped below for rows that do not depend on the audio engine.
  e->handlers = handlers;
  if (!e->byAudioEngine) e->handlers.legacyReader = nullptr;
  return true;
}

bool Runner_SetChunkReader(const char *tag, ChunkReader reader, ChunkReader legacyReader) {
  ChunkReaderEntry *e = FindEntry(TagValue(tag));
  if (e == nullptr) return false;
  // Unlike Runner_RegisterChunk, this changes the readers alone and leaves the row's other
  // handlers, such as clear, in place.
  e->handlers.reader = reader;
  if (e->byAudioEngine) e->handlers.legacyReader = legacyReader;
  return true;
}

const ChunkReaderEntry *Runner_ChunkTable(int *count) {
  *count = static_cast<int>(sizeof s_readers / sizeof s_readers[0]);
  return s_readers;
}

const ChunkReaderEntry *Runner_FindChunkReader(const char *tag) { return FindEntry(TagValue(tag)); }

// ---- Image ----

void Runner_SetArchiveImage(uint8_t *image, uint32_t length) {
  // The old image is released first, so the new one must not be the image already set. The checked
  // image is null afterwards, until ScanGameHeader or LoadGameChunks sets it.
  Runner_FreeArchive();
  g_ArchiveImage = image;
  g_ArchiveSize = length;
  g_ArchiveMemorySize = static_cast<int>(length) + 128;
}

void Runner_FreeArchive() {
  // An archive embedded in the compiled game belongs to that link and is not freed. Other images
  // are freed if they are mapped or came from MemoryManager; a buffer of any other origin is just
  // let go.
  const bool embedded = g_CompiledGameLink != nullptr && g_ArchiveImage == g_CompiledGameLink->embeddedArchive;
  if (g_ArchiveImage != nullptr && !embedded &&
      (FileImage_IsMapped(g_ArchiveImage) || MemoryManager_IsAllocated(g_ArchiveImage)))
    FreeFileImage(g_ArchiveImage);
  g_ArchiveImage = nullptr;
  g_ArchiveSize = 0;
  SetCheckedImage(nullptr, 0);
}

// ---- The header scan ----

void ScanGameHeader(uint8_t *image, uint32_t length) {
  Runner_ClearLoadError();
  // The tables point into the image of the previous load, so they go before the new image is
  // scanned.
  Code_FreeTables();
  g_ArchiveHasBytecode = false;
  // Code_FreeTables leaves this count alone, so it is set here: to the compiled game's number or
  // to 0. Code_Load replaces it when the archive has a code chunk.
  g_CodeEntryCount = g_CompiledGameLink != nullptr ? g_CompiledGameLink->codeEntryCount : 0;
  SetCheckedImage(image, length);
  if (image == nullptr || length < 8) {
    Archive_Fail("FORM", "the archive is %u bytes, too short for its container", length);
    return;
  }
  if (!ContainerMatches(image, length)) {
    // The walk reads nothing here; the load then refuses the archive.
    Archive_Fail("FORM", "the length word %u does not match the file's %u bytes", ArchiveU32(image + 4), length);
    return;
  }
  // The chunks are taken in file order, and VARI_Load needs the code range that Code_Load notes. A
  // variable with references therefore fails the scan if its chunk stands before the code.
  WalkChunks("FORM", image, length, [&](uint32_t tag, const uint8_t *data, uint32_t size) {
    if (size == 0) return true;
    char name[5];
    TagText(tag, name);
    if (tag == TagValue("GEN8") || tag == TagValue("GEN7") || tag == TagValue("GENL")) {
      Header_Scan(data, size, image);
    } else if (tag == TagValue("CODE")) {
      DebugConsole.Output("Code_Load()\n");
      Code_Load(data, size, image);
    } else if (tag == TagValue("STRG")) {
      DebugConsole.Output("ID_STRG\n");
      STRG_Load(data, size, image);
    } else if (tag == TagValue("VARI")) {
      DebugConsole.Output("VARI_Load()\n");
      // This replaces the chain distances in the bytecode with variable ids, so it may run once
      // per image: a second pass would take ids for distances. That is why the chunk pass has
      // NoReader for this tag.
      VARI_Load(data, size, image);
    }
    // The readers' own results are not used; a failure is recorded through Archive_Fail and ends
    // the walk here. LoadGameChunks later sees the same flag.
    return !Archive_Failed();
  });
}

// ---- The chunk pass ----

bool LoadGameChunks(uint8_t *image, uint32_t length) {
  DebugConsole.Output("initialise everything!\n");
  // TXTR_Load rewrites the entries this points to, so a list from an earlier load must not remain.
  // TPAG_Load sets it again during the walk.
  g_TexturePageEntries = nullptr;
  for (const ChunkReaderEntry &e : s_readers)
    if (e.handlers.clear != nullptr) e.handlers.clear();

  // Allocated once and kept for later loads, with 16 zeroed bytes for each slot: 10 slots take 160
  // bytes.
  if (g_CompiledGlobals == nullptr && g_CompiledGameLink != nullptr && g_CompiledGameLink->globalSlots > 0) {
    g_CompiledGlobals = static_cast<ScriptValue *>(
        MemoryManager_Alloc(static_cast<size_t>(g_CompiledGameLink->globalSlots) * 16, "Files/Runner/Runner_Form",
                            __LINE__, MEMORY_ZERO_FILL));
  }

  // A failure of the header scan stops the load before anything is read.
  if (Archive_Failed()) return false;
  SetCheckedImage(image, length);
  if (!ContainerMatches(image, length))
    return Archive_Fail("FORM", "the length word does not match the file's %u bytes", length);

  bool result = true;
  WalkChunks("FORM", image, length, [&](uint32_t tag, const uint8_t *data, uint32_t size) {
    char name[5];
    TagText(tag, name);
    DebugConsole.Output("Process Chunk: %s   %d\n", name, static_cast<int>(size));
    if (size == 0) return true;
    ChunkReaderEntry *e = FindEntry(tag);
    if (e == nullptr) {
      DebugConsole.Output("unknown Chunk %s:%d\n", name, static_cast<int>(tag));
      // An unknown tag does not stop the walk: the remaining chunks are still read, but the load
      // returns false in the end. No load error is recorded for it.
      result = false;
      return true;
    }
    ChunkReader reader = e->handlers.reader;
    // The engine choice is read anew for each chunk, so Runner_SetNewAudio has to be called before
    // the walk reaches the first row that depends on it.
    if (e->byAudioEngine && !s_newAudio) reader = e->handlers.legacyReader;
    // A row without a reader is passed over silently, which is what happens to a subsystem that
    // has registered none.
    if (reader != nullptr) reader(data, size, image);
    return !Archive_Failed();
  });
  if (Archive_Failed()) return false;

  if (g_CompiledGameLink != nullptr) {
    // Both reference tables end at an entry whose name is null. Variables get an id by name; a
    // function that is not found gets -1.
    for (CompiledVarRef *v = g_CompiledGameLink->varRefs; v != nullptr && v->name != nullptr; ++v)
      v->id = g_RunnerHooks.variableIdFromName ? g_RunnerHooks.variableIdFromName(v->name)
                                               : VariableIdFromName(v->name);
    for (CompiledFuncRef *f = g_CompiledGameLink->funcRefs; f != nullptr && f->name != nullptr; ++f) {
      int index = -1;
      if (!FindFunctionIndex(f->name, &index)) index = -1;
      f->index = index;
    }
    // A reference that did not bind would call nothing later: the game does not start.
    if (g_CompiledGameHooks.functionRefsCheck != nullptr && !g_CompiledGameHooks.functionRefsCheck()) {
      // Set directly, because Archive_Fail would call the archive damaged, and here the archive is
      // not the cause.
      s_failed = true;
      std::snprintf(s_loadError, sizeof s_loadError,
                    "The compiled game calls built-in functions that this runtime does not have");
      DebugConsole.Output("%s\n", s_loadError);
      return false;
    }
  }
  return result;
}

bool LoadGameData() {
  DebugConsole.Output("LoadGameData()\n");
  return LoadGameChunks(g_ArchiveImage, g_ArchiveSize);
}

// ---- The debug file ----

namespace {

// Kept apart from s_length, which belongs to the game archive again once LoadDebugInfo has
// returned.
uint32_t s_debugLength = 0;
uint32_t s_debugSourceCount = 0, s_debugLineCount = 0;

} // namespace

// The debug file is read by the code units long after it was loaded: every
// entry is checked against the file when it is asked for.
const char *Runner_DebugSource(int index) {
  if (g_DebugSourceOffsets == nullptr || index < 0 || static_cast<uint32_t>(index) >= s_debugSourceCount)
    return nullptr;
  // Two steps lead to the text: the list gives the offset of a four-byte record, and that record
  // gives the offset of the text.
  uint32_t entry = ArchiveU32(g_DebugSourceOffsets + 4 * index);
  if (entry == 0 || static_cast<uint64_t>(entry) + 4 > s_debugLength) return nullptr;
  uint32_t text = ArchiveU32(g_DebugImage + entry);
  if (text == 0 || text >= s_debugLength || std::memchr(g_DebugImage + text, 0, s_debugLength - text) == nullptr)
    return nullptr;
  return reinterpret_cast<const char *>(g_DebugImage + text);
}

const uint32_t *Runner_DebugLines(int index) {
  if (g_DebugLineTables == nullptr || index < 0 || static_cast<uint32_t>(index) >= s_debugLineCount) return nullptr;
  uint32_t at = ArchiveU32(g_DebugLineTables + 4 * index);
  // The result is handed out as a pointer to 32-bit words, so an offset that is not a multiple of
  // four is refused.
  if (at == 0 || at % 4 != 0 || static_cast<uint64_t>(at) + 4 > s_debugLength) return nullptr;
  uint32_t n = ArchiveU32(g_DebugImage + at);
  // The count and its n words must fit: a table of 3 at offset 40 needs a file of at least 56
  // bytes. The returned pointer stands on the count, not on the first word after it.
  if (static_cast<uint64_t>(at) + 4 + 4ull * n > s_debugLength) return nullptr;
  return reinterpret_cast<const uint32_t *>(g_DebugImage + at);
}

const char *Runner_DebugInstanceName(int k) {
  if (g_DebugInstanceTexts == nullptr || k < 0 || k >= g_DebugInstanceCount) return nullptr;
  // One step shorter than Runner_DebugSource: these list entries are the text offsets themselves.
  uint32_t text = ArchiveU32(g_DebugInstanceTexts + 4 * k);
  if (text == 0 || text >= s_debugLength || std::memchr(g_DebugImage + text, 0, s_debugLength - text) == nullptr)
    return nullptr;
  return reinterpret_cast<const char *>(g_DebugImage + text);
}

bool LoadDebugInfo(uint8_t *image, uint32_t length) {
  // The image is kept, not copied, so it must stay in memory for as long as the lookups above are
  // used.
  g_DebugImage = image;
  g_DebugSourceOffsets = g_DebugLineTables = g_DebugInstanceTexts = nullptr;
  g_DebugInstanceCount = 0;
  s_debugLength = length;
  s_debugSourceCount = s_debugLineCount = 0;
  // Installed before the file is checked. That does no harm, as the lookups answer null while
  // their tables are null.
  g_CodeDebuggerHooks.source = Runner_DebugSource;
  g_CodeDebuggerHooks.lines = Runner_DebugLines;
  if (!ContainerMatches(image, length)) return true;
  // The debug file is optional: a damaged one is dropped, the game loads on.
  const uint8_t *savedBase = s_base;
  uint32_t savedLength = s_length;
  bool savedFailed = s_failed;
  SetCheckedImage(image, length);
  // Lowered for the walk because the helpers refuse everything while it is set. The old value
  // comes back afterwards, so damage in the debug file does not stop the game's load.
  s_failed = false;
  bool ok = WalkChunks("zndebug", image, length, [&](uint32_t tag, const uint8_t *data, uint32_t size) {
    char name[5];
    TagText(tag, name);
    DebugConsole.Output("Process Chunk: %s   %d\n", name, static_cast<int>(size));
    if (size == 0) return true;
    uint32_t count = 0;
    if (tag == TagValue("SCPT") || tag == TagValue("DBGI") || tag == TagValue("INST")) {
      if (!Archive_OffsetList(name, data, size, &count)) return false;
      if (tag == TagValue("SCPT")) {
        g_DebugSourceOffsets = data + 4;
        s_debugSourceCount = count;
      }
      if (tag == TagValue("DBGI")) {
        g_DebugLineTables = data + 4;
        s_debugLineCount = count;
      }
      if (tag == TagValue("INST")) {
        g_DebugInstanceTexts = data + 4;
        g_DebugInstanceCount = static_cast<int>(count);
      }
    }
    return true;
  });
  if (!ok) {
    // One bad chunk drops all the tables, including those already found, so the lookups never work
    // from half a file.
    g_DebugSourceOffsets = g_DebugLineTables = g_DebugInstanceTexts = nullptr;
    g_DebugInstanceCount = 0;
  }
  SetCheckedImage(savedBase, savedLength);
  s_failed = savedFailed;
  if (!savedFailed) s_loadError[0] = 0;
  return true;
}
