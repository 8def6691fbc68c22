/*
 * Puts a short text through each of the runtime's file writers and takes it back with the matching
 * reader, all behind one pair of function pointers per row of a table. A test calls
 * GameFiles_Begin, picks rows from GameFileKinds, calls their write and read, and closes with
 * GameFiles_End. Some writers return no result, so their report is drawn from console text caught
 * during the call. The asynchronous pair takes its report from a global status set by the event
 * handler that GameFiles_Begin installs, so those rows work only between the two calls.
 */
#include "support/GameFiles.h"

#include "Platform/Console.h"
#include "Files/Base/IniFile.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/IO/IO_Async.h"
#include "Files/Run/Run_Async.h"
#include "Files/IO/IO_Main.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Files/IO/LoadSaveFOpen.h"
#include "Files/Object/Object_EventPasses.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Save.h"
#include "Files/Run/Run_Score.h"
#include "Files/Support/Support_DS_Json.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Platform/MemoryManager.h"
#include "support/TestSupport.h"
#include "support/BuiltinCall.h"

#include <zip.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>

namespace qftest {

namespace {

// ---------------------------------------------------------------- console and built-ins

std::string g_console;

// Collects what the console says while it lives, without touching stdout.
class ConsoleTap {
public:
  // The flag and hook in force are saved before the body replaces them, and the destructor puts
  // them back. The hook is a plain function pointer, so the lambda can capture nothing and the
  // text goes to a global. A second tap made while one lives would empty the first one's text.
  ConsoleTap() : m_wanted(DebugOutputWanted), m_hook(g_DebugAppendOutputHook) {
    g_console.clear();
    DebugOutputWanted = true;
    g_DebugAppendOutputHook = [](const char *text) { g_console += text; };
  }
  ~ConsoleTap() {
    DebugOutputWanted = m_wanted;
    g_DebugAppendOutputHook = m_hook;
  }
  bool Said(const char *text) const { return g_console.find(text) != std::string::npos; }

private:
  bool m_wanted;
  void (*m_hook)(const char *);
};

// As CallBuiltin, but a name not registered answers -1 and error flags are left as they are.
ScriptValue RunBuiltin(const char *name, std::vector<ScriptValue> args) {
  ScriptValue result = MakeReal(-1);
  BuiltinFunction fn = FindBuiltin(name);
  if (fn == nullptr) return result;
  fn(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
  // The caller hands over freshly made arguments and does not free them after the call; the
  // returned value is the caller's to free.
  for (ScriptValue &a : args) FreeValue(a);
  return result;
}

int g_asyncStatus = -1;

void KeepAsyncStatus(int) {
  // Reset first, so an event with no map, no "status" key or a status that is not a real leaves -1
  // instead of the previous request's answer.
  g_asyncStatus = -1;
  CDS_Map *map = DS_GetMap(AsyncLoadMap);
  if (map == nullptr) return;
  ScriptValue key = MakeString("status");
  DS_MapEntry *e = map->Find(&key);
  FreeValue(key);
  if (e != nullptr && KindOf(e->value) == static_cast<int>(KIND_REAL))
    g_asyncStatus = static_cast<int>(e->value.real);
}

// Runs one asynchronous save or load request to its end; its status.
int RunAsync(const char *builtin, int handle, const char *name, int size) {
  // A request that brings no event is thus reported as -1. Async_Tick must come before the return,
  // since the status is set by KeepAsyncStatus.
  g_asyncStatus = -1;
  ScriptValue r = RunBuiltin(builtin, {MakeReal(handle), MakeString(name), MakeReal(0), MakeReal(size)});
  FreeValue(r);
  Async_Tick();
  return g_asyncStatus;
}

// Takes the length from the count and not from a terminator, so zero bytes inside the text
// survive. The count must not exceed the buffer's data.
std::string BufferText(IBuffer *b, int count) {
  return std::string(reinterpret_cast<const char *>(b->Data()), static_cast<size_t>(count));
}

// ---------------------------------------------------------------- writers and readers

bool WriteIni(const char *name, const std::string &value) {
  IniFile ini;
  LoadSave_OpenIni(&ini, name, false);
  ini.WriteString("data", "value", value.c_str());
  // The serialised text is not needed here, only freed. The report comes from the dirty flag: if
  // it is still set after Serialise, the write counts as failed.
  MemoryManager_Free(ini.Serialise());
  return !ini.IsDirty();
}

bool ReadIni(const char *name, std::string *value) {
  IniFile ini;
  if (!LoadSave_OpenIni(&ini, name, false)) return false;
  *value = ini.ReadString("data", "value", "");
  // An ini that opens but lacks the key still returns true, with an empty value.
  return true;
}

bool WriteBuffer(const char *name, const std::string &value) {
  int h = CreateBuffer(static_cast<int>(value.size()), buffer_fixed, 1);
  IBuffer *b = GetBuffer(h);
  std::memcpy(b->Data(), value.data(), value.size());
  bool ok = b->Save(name, 0, static_cast<int>(value.size()));
  DeleteBuffer(h);
  return ok;
}

bool ReadBuffer(const char *name, std::string *value) {
  Buffer_Standard b;
  if (!b.Load(name, 0, -1, 0)) return false;
  *value = BufferText(&b, b.Size());
  return true;
}

bool WriteHandle(const char *name, const std::string &value) {
  FileHandle *f = FileHandle_Open(name, "wb");
  if (f == nullptr) return false;
  FileHandle_Write(value.data(), 1, static_cast<int>(value.size()), f);
  // The close's own result is the report, so it must be the last step on the handle.
  return FileHandle_Close(f);
}

bool ReadHandle(const char *name, std::string *value) {
  FileHandle *f = FileHandle_Open(name, "rb");
  if (f == nullptr) return false;
  // Seeking to the end makes Tell give the length. For a file of 5 bytes the string starts as 5
  // zero bytes, which the read then overwrites from the start.
  FileHandle_Seek(f, 0, 2);
  std::string bytes(static_cast<size_t>(FileHandle_Tell(f)), '\0');
  FileHandle_Seek(f, 0, 0);
  FileHandle_Read(bytes.data(), 1, static_cast<int>(bytes.size()), f);
  FileHandle_Close(f);
  *value = bytes;
  return true;
}

bool WriteSecureMap(const char *name, const std::string &value) {
  int h = DS_MapCreate();
  DS_MapAddKeyValue(DS_GetMap(h), "value", 0, value.c_str());
  DS_MapSecureSave(h, name);
  DS_MapDestroy(h);
  // The save's outcome is not known here, which is why this kind's row has `reports` false.
  return true;
}

bool ReadSecureMap(const char *name, std::string *value) {
  int h = DS_MapSecureLoad(name);
  CDS_Map *map = DS_GetMap(h);
  if (map == nullptr) return false;
  ScriptValue key = MakeString("value");
  DS_MapEntry *e = map->Find(&key);
  FreeValue(key);
  bool found = e != nullptr && KindOf(e->value) == static_cast<int>(KIND_STRING);
  // The entry belongs to the map, so its text is copied out before the map is destroyed.
  if (found) *value = e->value.str;
  DS_MapDestroy(h);
  return found;
}

bool WriteAsync(const char *name, const std::string &value) {
  int h = CreateBuffer(static_cast<int>(value.size()), buffer_fixed, 1);
  std::memcpy(GetBuffer(h)->Data(), value.data(), value.size());
  int status = RunAsync("buffer_save_async", h, name, static_cast<int>(value.size()));
  // The request names the buffer by its handle, so the buffer is deleted only after RunAsync has
  // finished with it.
  DeleteBuffer(h);
  return status == 1;
}

bool ReadAsync(const char *name, std::string *value) {
  int h = CreateBuffer(1, buffer_grow, 1);
  bool ok = RunAsync("buffer_load_async", h, name, -1) == 1;
  if (ok) *value = BufferText(GetBuffer(h), GetBuffer(h)->Size());
  DeleteBuffer(h);
  return ok;
}

bool WriteGameSave(const char *name, const std::string &value) {
  // The value travels in the run state's score caption, which owns its string: the old one is
  // freed and a copy put in its place.
  FreeString(RunState.captionScore);
  RunState.captionScore = DupString(value.c_str());
  ConsoleTap tap;
  Run_SaveGame(name);
  return !tap.Said("Game save failed");
}

bool ReadGameSave(const char *name, std::string *value) {
  // Emptied first, so that text found afterwards comes from the save and not from an earlier
  // WriteGameSave.
  FreeString(RunState.captionScore);
  RunState.captionScore = nullptr;
  ConsoleTap tap;
  // Loading takes two steps, and the queued load is processed only if Run_LoadGame accepted the
  // name.
  if (!Run_LoadGame(name) || !Run_ProcessQueuedLoad()) return false;
  *value = RunState.captionScore != nullptr ? RunState.captionScore : "";
  return true;
}

bool WriteHighscores(const char *, const std::string &value) {
  Highscore_Clear();
  Highscore_Add(value.c_str(), 1);
  return Highscore_Save();
}

bool ReadHighscores(const char *, std::string *value) {
  // With the table cleared, a name at place 1 can only come from the file.
  Highscore_Clear();
  HighscoreChanged = false;
  if (!Highscore_Load()) return false;
  *value = Highscore_Name(1) != nullptr ? Highscore_Name(1) : "";
  return true;
}

// Archives of one entry, made once for each name and value.
std::map<std::pair<std::string, std::string>, std::string> g_archives;
std::unique_ptr<TempDir> g_archiveDir;

// The file number is the count of archives so far: a0.zip, then a1.zip. Entries are never removed,
// so no number repeats, and the returned reference stays valid because a std::map does not move
// its elements.
const std::string &ArchiveWith(const std::string &entry, const std::string &value) {
  auto found = g_archives.find({entry, value});
  if (found != g_archives.end()) return found->second;
  if (!g_archiveDir) g_archiveDir = std::make_unique<TempDir>();
  std::string path = g_archiveDir->File("a" + std::to_string(g_archives.size()) + ".zip");
  int error = 0;
  zip_t *z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (z != nullptr) {
    // The final 0 leaves the bytes owned by the caller. libzip reads them when the archive is
    // closed, so `value` must live until zip_close returns.
    zip_source_t *s = zip_source_buffer(z, value.data(), value.size(), 0);
    zip_file_add(z, entry.c_str(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    zip_close(z);
  }
  return g_archives[{entry, value}] = path;
}

// The archive is read from the bundle, as a game's own archive is, for the
// time of the call, and extracted into the save folder, so the entry's name
// is the name the game's file gets there.
bool WriteZipEntry(const char *name, const std::string &value) {
  const std::string &archive = ArchiveWith(name, value);
  const std::filesystem::path bundle = Platform_GetBundlePrefix();
  const std::filesystem::path source = bundle / "unzip-source.zip";
  std::error_code ec;
  // Remembers whether the directory was made here, so that one already present is left alone at
  // the end.
  const bool madeBundle = std::filesystem::create_directories(bundle, ec);
  std::filesystem::copy_file(archive, source, std::filesystem::copy_options::overwrite_existing, ec);
  ConsoleTap tap;
  Command_ZipUnzip(source.c_str(), Platform_GetSavePrefix());
  // The copy goes before the directory, because remove deletes a directory only when it is empty.
  std::filesystem::remove(source, ec);
  if (madeBundle) std::filesystem::remove(bundle, ec);
  return !tap.Said("UNZIP: Failed");
}

bool ReadWholeFile(const char *name, std::string *value) {
  int length = 0;
  uint8_t *bytes = LoadSaveAreaFile(name, &length);
  if (bytes == nullptr) return false;
  value->assign(reinterpret_cast<const char *>(bytes), static_cast<size_t>(length));
  MemoryManager_Free(bytes);
  return true;
}

void (*g_oldAsyncHandler)(int) = nullptr;

} // namespace

const std::vector<GameFileKind> &GameFileKinds() {
  static const std::vector<GameFileKind> kinds = {
      {"ini", "", nullptr, 0, true, true, true, WriteIni, ReadIni},
      {"buffer", "", nullptr, 0, true, true, true, WriteBuffer, ReadBuffer},
      {"file_handle", "", nullptr, 0, true, true, true, WriteHandle, ReadHandle},
      {"secure_map", "", nullptr, 0, false, false, true, WriteSecureMap, ReadSecureMap},
      {"async_save", "default/", nullptr, 0, true, true, false, WriteAsync, ReadAsync},
      {"game_save", "", nullptr, 0, true, true, true, WriteGameSave, ReadGameSave},
      {"highscores", "", "hiscore.dat", HIGHSCORE_MAX_NAME - 1, true, false, false, WriteHighscores, ReadHighscores},
      {"zip_entry", "", nullptr, 0, true, false, false, WriteZipEntry, ReadWholeFile, true},
  };
  return kinds;
}

// For "a.txt" the ini kind gives "a.txt", async_save gives "default/a.txt", and highscores gives
// "hiscore.dat" whatever the name.
std::string StoredName(const GameFileKind &kind, const std::string &name) {
  return kind.fixedName != nullptr ? kind.fixedName : kind.folder + name;
}

void GameFiles_Begin() {
  MemoryManager_Init();
  IO_ResetAll();
  Run_InitGlobals();
  Run_ClearQueuedLoad();
  Highscore_Init();
  HighscoreChanged = false;
  int index = -1;
  // The built-ins may still be registered from an earlier test, so they are added only when
  // missing.
  if (!FindFunctionIndex("buffer_save_async", &index)) InitBufferFunctions();
  // Each begin needs its end: a second begin would save KeepAsyncStatus itself as the old handler.
  g_oldAsyncHandler = g_AsyncEventHandler;
  g_AsyncEventHandler = KeepAsyncStatus;
}

// Needs the buffer built-ins registered, as GameFiles_Begin does; without them RunBuiltin answers
// -1 and no prefix is added.
void AddWhiteListPrefix(const char *text) {
  ScriptValue r = RunBuiltin("buffer_async_group_option", {MakeString("temprloc"), MakeString(text)});
  FreeValue(r);
}

void GameFiles_End() {
  // Ticks while KeepAsyncStatus is still installed, so events delivered here do not reach the
  // handler put back next.
  Async_Tick();
  g_AsyncEventHandler = g_oldAsyncHandler;
  Highscore_Free();
  Run_ClearQueuedLoad();
  Run_ResetGlobals();
}

} // namespace qftest
