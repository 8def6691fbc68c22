// The archive header ("GEN8", older "GEN7" and "GENL"): read once before the
// window exists and again by the chunk pass.
#include "Platform/Console.h"
#include "Files/Variable/Variable.h"
#include "Files/Runner/Runner_Launch.h"
#include "Files/Runner/Runner_Form.h"
#include "Platform/MemoryManager.h"

#include <cstring>

// Reads the archive header into the globals that describe the game. Header_Scan checks the header
// and takes the names, window size and flags, then registers the builtins; GEN8_Load checks it
// again, adds the room order check, sets g_DataVersion and passes the words to each subsystem that
// registered a header step. Both make their checks before changing any global, so a refused header
// leaves the earlier values in place. The names are separate copies, while g_HeaderChunk points
// into the chunk data itself.
int g_DataVersion = 0;
const uint8_t *g_HeaderChunk = nullptr;
char *g_ConfigName = nullptr;
char *g_ProjectName = nullptr;
char *g_DisplayName = nullptr;
int32_t g_GameId = 0;
uint8_t g_GameIdExtra[16] = {};
// These sizes stand until a header of data version 8 or later is read; older versions do not
// supply them.
int g_WindowWidth = 800, g_WindowHeight = 480;
uint32_t g_InfoFlags = 2;
int g_AppSurfaceWidth = -1, g_AppSurfaceHeight = -1;
uint32_t g_SteamAppId = 0;
int g_DebuggerPort = 6502;
bool g_ExternalCallsDisabled = false;
int g_ArchiveFormat = 0;
bool g_BuiltWithoutDebug = false;
int64_t g_HeaderValue26 = 0, g_HeaderValue28 = -1;
uint32_t g_HeaderWord18 = 0;
uint8_t g_HeaderKept19[16] = {};
int64_t g_HeaderWord23 = 0;
bool g_DisplayNameFromArchive = false;

namespace {

const char *const DEFAULT_DISPLAY_NAME = "Made with Quillfire: Vandle";
constexpr uint32_t INFO_NO_EXTERNAL_CALLS = 0x1000;

// Does no bounds check: word n must lie inside the chunk.
uint32_t Word(const uint8_t *data, int n) { return ArchiveU32(data + 4 * n); }

// Frees the old text before copying the new, so `text` must not point into the slot's own string.
// Null empties the slot.
void Replace(char **slot, const char *text) {
  if (*slot != nullptr) MemoryManager_Free(*slot);
  *slot = text != nullptr ? DupString(text) : nullptr;
}

// The last word each reader needs for data version V.
int LastWordRead(int V) {
  // The floor is 23 because GEN8_Load reads word 23 whatever the version.
  int last = 23;
  if (V >= 10) last = 25;
  if (V >= 12) last = 29;
  if (V >= 13) last = 30;
  if (V >= 14) last = 31;
  return last;
}

bool CheckSize(uint32_t size, int V) {
  // Words count from 0, hence the + 1: version 14 ends at word 31 and needs 32 words, 128 bytes.
  uint32_t need = 4u * static_cast<uint32_t>(LastWordRead(V) + 1);
  if (size < need) return Archive_Fail("GEN8", "the header holds %u bytes; data version %d needs %u", size, V, need);
  return true;
}

bool CheckRoomOrder(const uint8_t *data, uint32_t size, int V) {
  // The sums are 64-bit so that a huge count cannot wrap round and pass. For version 14 the count
  // lies at byte 128, and three rooms need 128 + 4 + 12 = 144 bytes.
  uint64_t at = 4ull * static_cast<uint32_t>(RoomOrderWord(V));
  if (at + 4 > size) return Archive_Fail("GEN8", "the room order count lies past the header's %u bytes", size);
  uint32_t count = ArchiveU32(data + at);
  if (at + 4 + 4ull * count > size)
    return Archive_Fail("GEN8", "a room order of %u rooms does not fit in the header's %u bytes", count, size);
  return true;
}

} // namespace

// Gives the word holding the room count; the rooms follow it. From version 10 the order moves back
// as fields are put before it: the display name takes word 25, so version 10 starts at 26, and the
// 64-bit value in words 26 and 27 moves version 11 to 28.
int RoomOrderWord(int V) {
  if (V >= 0 && V <= 7) return 9;
  switch (V) {
  case 10: return 26;
  case 11: return 28;
  case 12: return 30;
  case 13: return 31;
  case 14: return 32;
  default: return 25;
  }
}

bool Header_Scan(const uint8_t *data, uint32_t size, uint8_t *) {
  DebugConsole.Output("Get Header Information\n");
  if (size < 4) return Archive_Fail("GEN8", "the header holds %u bytes", size);
  // The data version is the second lowest byte of word 0: 0x0E01 gives version 14, with bit 0 set
  // for g_BuiltWithoutDebug.
  int V = (Word(data, 0) >> 8) & 0xFF;
  if (!CheckSize(size, V)) return false;
  const char *config = nullptr, *project = nullptr, *display = nullptr;
  if (!Archive_Text("GEN8", Word(data, 2), &config, "configuration name") ||
      !Archive_Text("GEN8", Word(data, 10), &project, "project name"))
    return false;
  if (V >= 10 && !Archive_Text("GEN8", Word(data, 25), &display, "display name")) return false;
  g_HeaderChunk = data;
  g_BuiltWithoutDebug = (Word(data, 0) & 1) != 0;
  g_DisplayNameFromArchive = false;
  Replace(&g_ConfigName, config);
  // A missing project name becomes an empty string, whereas the configuration name may stay null.
  Replace(&g_ProjectName, project != nullptr ? project : "");
  g_GameId = static_cast<int32_t>(Word(data, 5));
  if (V >= 8 && (Word(data, 17) & INFO_NO_EXTERNAL_CALLS)) g_ExternalCallsDisabled = true;
  // A launched game gets this flag whatever its own header says.
  if (g_IsLaunchedGame) g_ExternalCallsDisabled = true;
  if (V >= 10 && display != nullptr) {
    Replace(&g_DisplayName, display);
    g_DisplayNameFromArchive = true;
  }
  // The default fills only an empty slot and leaves g_DisplayNameFromArchive false, so it does not
  // become the window caption.
  if (g_DisplayName == nullptr) Replace(&g_DisplayName, DEFAULT_DISPLAY_NAME);
  // The low word comes first: words 1 and 2 make 0x200000001. The widening before the shift keeps
  // the high half.
  if (V >= 11) g_HeaderValue26 = static_cast<int64_t>(Word(data, 26) | static_cast<uint64_t>(Word(data, 27)) << 32);
  g_HeaderValue28 = V >= 12 ? static_cast<int64_t>(Word(data, 28) | static_cast<uint64_t>(Word(data, 29)) << 32) : -1;
  if (V >= 13) g_SteamAppId = Word(data, 30);
  if (V >= 14) g_DebuggerPort = static_cast<int>(Word(data, 31));
  if (V >= 8) {
    g_WindowWidth = static_cast<int>(Word(data, 15));
    g_WindowHeight = static_cast<int>(Word(data, 16));
    g_InfoFlags = Word(data, 17);
    g_AppSurfaceWidth = g_WindowWidth;
    g_AppSurfaceHeight = g_WindowHeight;
  }
  g_ArchiveFormat = 800;
  DebugConsole.Output("InitQFLFunctions\n");
  // Comes last, so the hook runs only for an accepted header and finds the fields above already
  // set.
  if (g_RunnerHooks.registerBuiltins) g_RunnerHooks.registerBuiltins();
  return true;
}

bool GEN8_Load(const uint8_t *data, uint32_t size, uint8_t *) {
  if (size < 4) return Archive_Fail("GEN8", "the header holds %u bytes", size);
  int V = (Word(data, 0) >> 8) & 0xFF;
  if (!CheckSize(size, V) || !CheckRoomOrder(data, size, V)) return false;
  g_HeaderChunk = data;
  g_DataVersion = V;
  g_GameId = static_cast<int32_t>(Word(data, 5));
  // Byte 24 is word 6, so the sixteen bytes are words 6 to 9.
  std::memcpy(g_GameIdExtra, data + 24, 16);
  if (V >= 8) {
    g_WindowWidth = static_cast<int>(Word(data, 15));
    g_WindowHeight = static_cast<int>(Word(data, 16));
    g_InfoFlags = Word(data, 17);
  }
  // Byte 76 is word 19; the copy ends just before word 23.
  std::memcpy(g_HeaderKept19, data + 76, 16);
  g_HeaderWord18 = Word(data, 18);
  // The cast to 32 bits signed comes first so that the value is sign-extended: 0xFFFFFFFF becomes
  // -1, not 4294967295.
  g_HeaderWord23 = static_cast<int32_t>(Word(data, 23));
  int count = 0;
  const ChunkReaderEntry *table = Runner_ChunkTable(&count);
  // The steps run in table order, after the room order check and with g_DataVersion set, so a
  // subsystem can read the room order without checking its fit again.
  for (int i = 0; i < count; ++i)
    if (table[i].handlers.header != nullptr) table[i].handlers.header(data, size, V);
  return true;
}

void Header_Free() {
  Replace(&g_ConfigName, nullptr);
  Replace(&g_ProjectName, nullptr);
  Replace(&g_DisplayName, nullptr);
  g_DisplayNameFromArchive = false;
  // Only dropped, not freed, since it points into the archive's data.
  g_HeaderChunk = nullptr;
}

// The result still belongs to the global it came from, so it must not be freed or kept past the
// next load.
const char *Runner_WindowCaptionName() {
  if (g_DisplayNameFromArchive && g_DisplayName != nullptr) return g_DisplayName;
  return g_OptionsDisplayName;
}
