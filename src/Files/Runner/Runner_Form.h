// The game archive: finding and reading it, the header scan before the window
// exists, and the chunk pass that hands every chunk to the reader that owns it.
//
// The archive is outside input. Every chunk reader checks what it reads with
// the Archive_* helpers below before using it; a failed check records one
// message naming the chunk and the load stops (LoadGameData answers false).
#pragma once

#include "Files/Runner/Runner_Link.h"
#include "Files/Runner/Runner_TexturePage.h"

#include <cstdint>
#include <cstring>

class IniFile;
struct ScriptValue;

// A chunk reader: (chunk data, chunk size, archive image).
using ChunkReader = bool (*)(const uint8_t *data, uint32_t size, uint8_t *image);

// ---- Loader state ----
extern uint8_t *g_ArchiveImage;
extern uint32_t g_ArchiveSize;
extern char *g_ArchivePath;
extern IniFile *g_OptionsIni;
extern ScriptValue *g_CompiledGlobals;
extern int g_ArchiveMemorySize; // shown by the debug overlay
// The top bit of any object record's sprite word, gathered while the objects
// load; the debug overlay marks the game with it.
extern int32_t ObjectSpriteMark;

// Debug file tables (none without a debug file).
extern uint8_t *g_DebugImage;
extern const uint8_t *g_DebugSourceOffsets; // per code entry: offset of a u32 text offset
extern const uint8_t *g_DebugLineTables;    // per code entry: offset of {n, n words}
extern const uint8_t *g_DebugInstanceTexts; // per instance creation code: text offset
extern int g_DebugInstanceCount;

// ---- Entry points ----
void RunnerLoadGame(const char *gameFileName);
void ScanGameHeader(uint8_t *image, uint32_t length);
bool LoadGameData();
bool LoadGameChunks(uint8_t *image, uint32_t length);
bool LoadDebugInfo(uint8_t *image, uint32_t length);
// Entry `index` of the debug file's source texts and line tables ({n, n
// words}); none when the file has none or the entry is damaged.
const char *Runner_DebugSource(int index);
const uint32_t *Runner_DebugLines(int index);
// Name k of the debug file's instance creation codes, or null.
const char *Runner_DebugInstanceName(int k);
void Options_ReadIni(IniFile *ini);

// Makes `image` (a memory-manager block, a mapped file image, or null) the archive; the loader
// owns it from then on. Used by RunnerLoadGame and by tools that load an
// image they already have.
void Runner_SetArchiveImage(uint8_t *image, uint32_t length);
void Runner_FreeArchive();
// The game ends: the game-end request for a launched game, else exit code 1.
void Runner_EndGame();

// The text of the load failure, "" when the load has not failed.
const char *Runner_LoadError();
void Runner_ClearLoadError();

// The audio engine the game's options ask for: the new one, else the legacy
// one. The options chunk sets it; the audio tags' readers and the sound
// engine follow it. A load without options keeps the last one.
bool Runner_NewAudio();
void Runner_SetNewAudio(bool newAudio);

// ---- The chunk registry ----
// One entry per known tag. A subsystem hands the loader its chunk from its
// install: the reader, and the steps the loader runs for that subsystem
// around the read. A null reader passes the chunk over (its subsystem is not
// built into this runtime yet, or the tag needs no reader). Tags with two
// readers choose by the audio engine the game asks for (Runner_NewAudio).
struct ChunkHandlers {
  ChunkReader reader = nullptr;       // the reader (with the new audio engine, for the audio tags)
  ChunkReader legacyReader = nullptr; // the legacy audio engine's reader
  void (*clear)() = nullptr;          // before the chunk pass: the last game's records go
  bool (*prepare)() = nullptr;        // after the load, in the loader's order of preparation; false stops the start
  void (*release)() = nullptr;        // when the game data is freed
  // What the subsystem takes from the game's header (GEN8), once the header
  // is checked: its words, their size and the archive's data version.
  void (*header)(const uint8_t *data, uint32_t size, int dataVersion) = nullptr;
};
struct ChunkReaderEntry {
  char tag[5];
  ChunkHandlers handlers;
  bool byAudioEngine;
};
// Hands a tag its reader and steps; false when the tag is not in the table.
bool Runner_RegisterChunk(const char *tag, const ChunkHandlers &handlers);
// Sets the reader of a tag only, keeping its steps; false when the tag is not in the table.
bool Runner_SetChunkReader(const char *tag, ChunkReader reader, ChunkReader legacyReader = nullptr);
const ChunkReaderEntry *Runner_FindChunkReader(const char *tag);
// The whole table, in its order; *count gets the number of rows.
const ChunkReaderEntry *Runner_ChunkTable(int *count);

// ---- What the loader asks of the layers above it (null: nothing to do) ----
struct RunnerHooks {
  void (*registerBuiltins)();                                         // InitQFLFunctions
  void (*gameEnd)();                                                  // the game-end request of a launched game
  void (*exitProcess)(int code);                                      // null: exit()
  int (*createTexture)(const uint8_t *data, uint32_t size, int flag); // texture id
  void (*windowSetColour)(uint32_t colour);
  void (*soundReadIniOptions)(IniFile *ini);
  void (*installPhysicsAssertHandler)();
  void (*setDebugOverlay)(int setting); // "Debug" in options.ini: 2
  void (*recordCurrentGamePath)(const char *path);
  int (*variableIdFromName)(const char *name); // null: the variable registry
};
extern RunnerHooks g_RunnerHooks;
// Joins the header, options and loader to the callback tables of the file layer, the
// error report, the variables and the constants.
void Runner_Install();

// ---- Preparation and game-data cleanup ----
// Runs the preparation steps of the loaded game in their fixed order.
bool PrepareResources();
void FreeGameData();

// ---- "options.ini" (section "Linux") ----
extern bool g_OptionsDebug;
extern bool g_OrientLandscape, g_OrientLandscapeFlipped, g_OrientPortrait, g_OrientPortraitFlipped;
extern char *g_OptionsDisplayName;

// ---- Checked access to the archive image being read ----
// All offsets are absolute from the first byte of the image.
inline uint32_t ArchiveU32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline int32_t ArchiveI32(const uint8_t *p) { return static_cast<int32_t>(ArchiveU32(p)); }
inline float ArchiveF32(const uint8_t *p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

// The address of image + offset, or none for 0 (and for an offset outside
// the image being read).
uint8_t *ArchivePtr(uint32_t offset);
uint32_t ArchiveOffsetOf(const void *p);
uint8_t *Archive_Base();
uint32_t Archive_Length();
// A load error that the player must see: shown as a fatal error message.
void Runner_ShowFatal(const char *text);

// Records the failure (the first one only) and returns false.
bool Archive_Fail(const char *chunk, const char *format, ...) __attribute__((format(printf, 2, 3)));
bool Archive_Failed();
// offset .. offset+size inside the image (offset 0 is refused).
bool Archive_CheckRange(const char *chunk, uint32_t offset, uint64_t size, const char *what);
// A record of at least `size` bytes at `offset`; none (with the failure
// recorded) when it does not fit.
const uint8_t *Archive_Record(const char *chunk, uint32_t offset, uint64_t size, const char *what);
// A NUL-terminated string at the offset; 0 gives none and true.
bool Archive_Text(const char *chunk, uint32_t offset, const char **text, const char *what);
// The "u32 count, count u32 offsets" list at the head of a chunk.
bool Archive_OffsetList(const char *chunk, const uint8_t *data, uint32_t size, uint32_t *count);
// Walks the "u32 count, count u32 offsets" list at the head of a chunk: for
// every entry that is not 0, each(index, offset, record) gets its record of
// at least `recordSize` bytes. False at the first failure (recorded).
template <typename F>
bool Archive_EachRecord(const char *chunk, const uint8_t *data, uint32_t size, uint64_t recordSize, const char *what,
                        F each) {
  uint32_t count = 0;
  if (!Archive_OffsetList(chunk, data, size, &count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = ArchiveU32(data + 4 + 4 * i);
    if (at == 0) continue;
    const uint8_t *record = Archive_Record(chunk, at, recordSize, what);
    if (record == nullptr || !each(i, at, record)) return false;
  }
  return true;
}
// A list {u32 count, count u32 offsets} at an archive offset.
bool Archive_ListAt(const char *chunk, uint32_t offset, uint32_t *count, const uint8_t **entries, const char *what);

// ---- Header (GEN8) ----
extern int g_DataVersion;
extern const uint8_t *g_HeaderChunk;
extern char *g_ConfigName;
extern char *g_ProjectName;
extern char *g_DisplayName;
extern int32_t g_GameId;
extern uint8_t g_GameIdExtra[16];
extern int g_WindowWidth, g_WindowHeight;
extern uint32_t g_InfoFlags;
extern int g_AppSurfaceWidth, g_AppSurfaceHeight;
extern uint32_t g_SteamAppId;
extern int g_DebuggerPort;
extern bool g_ExternalCallsDisabled;
extern int g_ArchiveFormat;
extern bool g_BuiltWithoutDebug;
extern int64_t g_HeaderValue26, g_HeaderValue28;
extern uint32_t g_HeaderWord18;
extern uint8_t g_HeaderKept19[16];
extern int64_t g_HeaderWord23;
extern bool g_DisplayNameFromArchive; // the display name is the archive's, not the default
// The name the game window is captioned with: the archive's display name,
// else the options file's "DisplayName"; none without either.
const char *Runner_WindowCaptionName();
// The header words that give the last instance and tile ids the rooms count
// from, and the first word of the room order.
enum { HEADER_LAST_INSTANCE_WORD = 3, HEADER_LAST_TILE_WORD = 4 };
int RoomOrderWord(int dataVersion);
bool GEN8_Load(const uint8_t *data, uint32_t size, uint8_t *image);
bool Header_Scan(const uint8_t *data, uint32_t size, uint8_t *image);
void Header_Free();

// ---- Code, strings, references and textures ----
extern int g_CodeEntryCount;
extern const uint8_t *g_CodeEntryOffsets; // the u32 offset list of the "CODE" chunk
extern uint32_t g_CodeChunkStart, g_CodeChunkEnd;
extern const uint8_t *g_StringOffsets;
extern int g_StringCount;
extern uint8_t *g_TexturePageEntries; // the "TPAG" chunk's data
extern int *g_TextureIds;
extern int g_TextureCount;
bool Code_Load(const uint8_t *data, uint32_t size, uint8_t *image);
bool STRG_Load(const uint8_t *data, uint32_t size, uint8_t *image);
bool VARI_Load(const uint8_t *data, uint32_t size, uint8_t *image);
bool FUNC_Load(const uint8_t *data, uint32_t size, uint8_t *image);
bool TPAG_Load(const uint8_t *data, uint32_t size, uint8_t *image);
bool TXTR_Load(const uint8_t *data, uint32_t size, uint8_t *image);
// Code entry n: name, bytecode and its length; false outside the table.
bool Code_GetEntry(int index, const char **name, const uint8_t **bytecode, uint32_t *length);
const char *String_Get(int index); // none outside the table
// A texture page entry record at an archive offset, checked: none for 0.
bool Archive_PageEntry(const char *chunk, uint32_t offset, TexturePageEntry **entry);
// True when the address is that of an entry of the loaded "TPAG" list.
bool Archive_IsPageEntry(const void *address);
void Code_FreeTables();
// A code index read from a record: -1 (none) or an entry of the code table.
bool Runner_CheckCodeIndex(const char *chunk, int32_t index, const char *what);
// True when events and scripts run from code indices (the compiled build or
// an archive with bytecode).
bool Runner_CodeIndexMode();
