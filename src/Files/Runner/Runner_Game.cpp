// Finding and reading the game archive, with "options.ini" and the debug
// file that lie beside it.
#include "Platform/Console.h"
#include "Files/Base/IniFile.h"
#include "Files/IO/IO.h"
#include "Files/Code/Code.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Runner/Runner_Launch.h"
#include "Platform/Linux/ExePath.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Finds the game's archive, reads the options and debug files beside it, and hands the archive
// image to the loader. RunnerLoadGame settles g_ArchivePath first, because ReadOptionsFile and
// ReadDebugFile derive their own paths from it; only then is the archive mapped and passed to
// Runner_SetArchiveImage. An archive linked into the program wins over a file name. A game that
// cannot be found ends through Runner_EndGame, and nothing here parses the archive's chunks.
char *CurrentGamePath = nullptr;
bool g_OptionsDebug = false;
bool g_OrientLandscape = true, g_OrientLandscapeFlipped = true, g_OrientPortrait = true,
     g_OrientPortraitFlipped = true;
char *g_OptionsDisplayName = nullptr;

namespace {

const char *const MODULE = "Files/Runner/Runner_Form";
// The four letters FORM read as a little-endian word (46 4F 52 4D gives 0x4D524F46), and the same
// letters in reverse byte order.
constexpr uint32_t TAG_FORM_LE = 0x4D524F46u, TAG_FORM_BE = 0x464F524Du;

// Copies text into a zero-filled block with `extra` spare characters, so a caller can write a
// longer ending in place. The caller frees it with MemoryManager_Free.
char *CopyWithRoom(const char *text, size_t extra) {
  size_t n = std::strlen(text);
  char *c = static_cast<char *>(MemoryManager_Alloc(n + extra + 1, MODULE, __LINE__, MEMORY_ZERO_FILL));
  std::memcpy(c, text, n + 1);
  return c;
}

// `present` tells a missing key from one that is set to 0, since both return false. The value goes
// through atoi, so "1" is true while "0" and a word such as "yes" are false.
bool IniFlag(IniFile *ini, const char *key, bool *present) {
  const char *text = ini->ReadString("Linux", key, nullptr);
  *present = text != nullptr;
  return text != nullptr && std::atoi(text) != 0;
}

void ReadOptionsFile(const char *path) {
  // The caption of an earlier game's options file does not carry over.
  MemoryManager_Free(g_OptionsDisplayName);
  g_OptionsDisplayName = nullptr;
  // Twelve spare characters are just the length of "/options.ini", so it fits even when the slash
  // is the last character of the path.
  char *ini = CopyWithRoom(path, 12);
  char *slash = std::strrchr(ini, '/');
  if (slash == nullptr) slash = std::strrchr(ini, '\\');
  // A path without a directory part gives no place to look, so the options are left unread.
  if (slash == nullptr) {
    MemoryManager_Free(ini);
    return;
  }
  std::strcpy(slash, "/options.ini");
  DebugConsole.Output("Checking if INIFile %s Exists\n", ini);
  if (FileExists(ini)) {
    delete g_OptionsIni;
    g_OptionsIni = new IniFile();
    // The sound options and Options_ReadIni run only once the file has opened; the IniFile object
    // stays in g_OptionsIni afterwards.
    if (LoadSave_OpenIni(g_OptionsIni, ini, true)) {
      IO_LoadVirtualButtonsFromIni(g_OptionsIni);
      if (g_RunnerHooks.soundReadIniOptions) g_RunnerHooks.soundReadIniOptions(g_OptionsIni);
      Options_ReadIni(g_OptionsIni);
    }
  } else {
    DebugConsole.Output("!!!!No INI File %s\n", ini);
  }
  MemoryManager_Free(ini);
}

// Swaps the archive's extension for ".zndebug", so "/games/a.bin" looks for "/games/a.zndebug".
// The debug file is optional: a missing one is passed over silently, and the answer of
// LoadDebugInfo does not affect the load.
void ReadDebugFile(const char *path) {
  char *debug = CopyWithRoom(path, 12);
  char *dot = std::strrchr(debug, '.');
  if (dot != nullptr) {
    std::strcpy(dot, ".zndebug");
    if (BundleFileExists(debug)) {
      int length = 0;
      uint8_t *image = LoadBundleFile(debug, &length);
      if (image != nullptr) {
        if (g_DebugImage != nullptr) MemoryManager_Free(g_DebugImage);
        LoadDebugInfo(image, static_cast<uint32_t>(length));
      }
    }
  }
  MemoryManager_Free(debug);
}

} // namespace

void Options_ReadIni(IniFile *ini) {
  if (ini == nullptr) return;
  const char *display = ini->ReadString("Linux", "DisplayName", nullptr);
  if (display != nullptr) {
    if (g_OptionsDisplayName != nullptr) MemoryManager_Free(g_OptionsDisplayName);
    g_OptionsDisplayName = CopyWithRoom(display, 0);
    DebugConsole.Output("INI DisplayName=%s\n", display);
  }
  bool present = false;
  // An orientation is allowed unless the file turns it off: a missing key gives true, and
  // "OrientPortrait=0" gives false. `present` is rewritten by each call, so it must be read right
  // after the IniFlag it belongs to.
  auto orient = [&](const char *key) {
    bool v = IniFlag(ini, key, &present);
    return present ? v : true;
  };
  g_OrientLandscape = orient("OrientLandscape");
  g_OrientLandscapeFlipped = orient("OrientLandscapeFlipped");
  g_OrientPortrait = orient("OrientPortrait");
  g_OrientPortraitFlipped = orient("OrientPortraitFlipped");
  bool debug = IniFlag(ini, "Debug", &present);
  // Without a "Debug" key the current setting stays. The overlay and the physics assert handler
  // are touched only when the key turns debugging on.
  if (present) {
    g_OptionsDebug = debug;
    if (debug) {
      if (g_RunnerHooks.setDebugOverlay) g_RunnerHooks.setDebugOverlay(2);
      if (g_RunnerHooks.installPhysicsAssertHandler) g_RunnerHooks.installPhysicsAssertHandler();
    }
  }
  bool trace = IniFlag(ini, "Trace", &present);
  if (present) g_VMTrace = trace;
}

// Chooses among four outcomes: the embedded archive, a bundle file, a recorded path or save area
// file, and, for an empty name with nothing embedded, the end of the game. The archive in use
// before is replaced only at Runner_SetArchiveImage, after the new image has been obtained.
void RunnerLoadGame(const char *gameFileName) {
  const char *name = gameFileName != nullptr ? gameFileName : "";
  DebugConsole.Output("RunnerLoadGame: %s\n", name);
  // The link block is allocated once and kept for later loads. Its zero fill matters when no
  // linkInit hook is set: embeddedArchive is then null and the load goes by file name.
  if (g_CompiledGameLink == nullptr)
    g_CompiledGameLink = static_cast<CompiledGameLink *>(
        MemoryManager_Alloc(sizeof(CompiledGameLink), "Platform/MemoryManager", __LINE__, MEMORY_ZERO_FILL));
  if (g_CompiledGameHooks.linkInit) g_CompiledGameHooks.linkInit(g_CompiledGameLink);
  Code_SetCompiledCodeTable(g_CompiledGameLink->codeTable, g_CompiledGameLink->codeEntryCount);

  bool embedded = g_CompiledGameLink->embeddedArchive != nullptr;
  bool fromBundle = false, recorded = false;
  // The name passed in must not be this buffer, because it is freed here and the name is still
  // read below.
  if (g_ArchivePath != nullptr) MemoryManager_Free(g_ArchivePath);
  g_ArchivePath = nullptr;
  if (embedded) {
    // The executable's path stands in for the archive's, so the options and debug files are looked
    // for beside the program.
    g_ArchivePath = CopyWithRoom(Platform_GetExePath(), 0);
  } else if (*name != 0) {
    Platform_SetWorkingInBundle(true);
    // The prefixes can be long; the buffer takes the name and the longest.
    int capacity = static_cast<int>(std::strlen(name) + 1 + std::strlen(Platform_GetSavePrefix()) + 1024);
    g_ArchivePath = static_cast<char *>(MemoryManager_Alloc(capacity, MODULE, __LINE__, MEMORY_ZERO_FILL));
    fromBundle = BundleFileExists(name);
    // The way back to a game that ran another one: the path recorded when it
    // was first loaded names that file, wherever the save area lies now.
    recorded = !fromBundle && CurrentGamePath != nullptr && std::strcmp(name, CurrentGamePath) == 0 &&
               !SaveFileExists(name);
    // The bundle comes first, then the recorded path, then the save area. snprintf returns the
    // length it wanted to write, so a result below capacity means the recorded path was not cut
    // short.
    bool mapped = fromBundle ? BundlePath(g_ArchivePath, capacity, name)
                  : recorded ? std::snprintf(g_ArchivePath, static_cast<size_t>(capacity), "%s", name) < capacity
                             : SaveAreaPath(g_ArchivePath, capacity, name);
    if (!mapped || g_ArchivePath[0] == 0) {
      DebugConsole.Output("FAILED to load File %s\n", name);
      char text[1024];
      std::snprintf(text, sizeof text, "Unable to find game!!: %s", name);
      ShowMessage(text);
      Runner_EndGame();
      return;
    }
    DebugConsole.Output("RunnerLoadGame() - %s\n", g_ArchivePath);
  } else {
    Runner_EndGame();
    return;
  }
  // The embedded route skipped the earlier call, so this one makes the setting hold for both
  // routes before the neighbouring files are read.
  Platform_SetWorkingInBundle(true);

  ReadOptionsFile(g_ArchivePath);
  ReadDebugFile(g_ArchivePath);

  DebugConsole.Output("Reading File %s\n", g_ArchivePath);
  uint8_t *image = nullptr;
  int length = 0;
  if (embedded) {
    // The embedded archive is used where it lies, without a copy; the cast is needed because the
    // loader's image pointer is writable.
    image = const_cast<uint8_t *>(g_CompiledGameLink->embeddedArchive);
    length = static_cast<int>(g_CompiledGameLink->embeddedLength);
  } else {
    // Must follow the same choice as the path above, or g_ArchivePath would name another file than
    // the one mapped. These calls take the original name, not the path already worked out.
    image = fromBundle ? MapBundleFile(name, &length)
            : recorded ? MapResolvedFile(name, &length)
                       : MapSaveAreaFile(name, &length);
    if (image == nullptr)
      DebugConsole.Output("FAILED to load File %s\n", g_ArchivePath);
    else
      DebugConsole.Output("Loaded File %s(%d)\n", g_ArchivePath, length);
  }
  if (image == nullptr) {
    char text[1024];
    std::snprintf(text, sizeof text, "Unable to find game!!: %s", g_ArchivePath);
    ShowMessage(text);
    Runner_EndGame();
    return;
  }
  Runner_SetArchiveImage(image, static_cast<uint32_t>(length));
  // The tag is only logged, and a different one does not stop the load here. The length test keeps
  // the four-byte read inside the image.
  if (length >= 4) {
    uint32_t tag = ArchiveU32(image);
    if (tag == TAG_FORM_LE || tag == TAG_FORM_BE) DebugConsole.Output("IFF wad found\n");
  }
  // Reached only when an image was obtained, so a failed load does not replace the recorded path.
  if (g_RunnerHooks.recordCurrentGamePath) g_RunnerHooks.recordCurrentGamePath(g_ArchivePath);
}
