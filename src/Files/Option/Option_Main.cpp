/*
 * Reads the game's options chunk into g_Options and serves parts of it to the script engine
 * through hooks. The chunk comes in two layouts, told apart by the sign of its first word, and
 * both end up in the same fields, with the new layout's flag bits mapped back to the old word
 * numbers. Defaults are set before a load, so an option the new layout doesn't carry keeps its
 * default. The name and value pairs behind the fixed words become the game constants, copied into
 * memory owned here.
 */
#include "Files/Option/Option_Main.h"

#include "Files/Code/Code.h"
#include "Files/Variable/Variable.h"
#include "Files/Runner/Runner.h"
#include "Platform/MemoryManager.h"

#include <cstdlib>
#include <cstring>

GameOptions g_Options = [] {
  GameOptions o{};
  o.showCursor = true;
  o.windowColour = 0xFFFFFF;
  o.yesNo[28] = true; // 255 before any chunk: not zero
  return o;
}();
bool g_InAWindow = false;

namespace {

constexpr int OLD_WORDS = 36;
constexpr int NEW_WORDS = 16;
const char *const MODULE = "Files/Option/Option_Main";

// Old words that hold yes/no options, and those whose default is true.
bool IsYesNo(int w) {
  return w == 1 || w == 3 || w == 6 || w == 7 || w == 13 || (w >= 15 && w <= 20) || w == 22 || w == 23 || w == 27 ||
         w == 28 || w == 29 || w == 31 || w == 34;
}
bool DefaultTrue(int w) { return (w >= 15 && w <= 20) || w == 23 || w == 29; }

// Both arrays share one count, so it is updated after both have been resized. Shrinking frees the
// strings past the new end, and growing nulls the new slots because StoreText reads a slot before
// filling it: going from 3 to 5 nulls slots 3 and 4. A count of 0 frees the arrays themselves.
void ResizeConstants(int count) {
  int old = g_Options.constantCount;
  if (count == old && g_Options.constantNames != nullptr) return;
  auto resize = [&](char **&array) {
    for (int i = count; i < old; ++i)
      if (array != nullptr && array[i] != nullptr) MemoryManager_Free(array[i]);
    if (count == 0) {
      if (array != nullptr) MemoryManager_Free(array);
      array = nullptr;
      return;
    }
    array = static_cast<char **>(MemoryManager_Realloc(array, sizeof(char *) * count, MODULE, __LINE__, 0));
    for (int i = old; i < count; ++i) array[i] = nullptr;
  };
  resize(g_Options.constantNames);
  resize(g_Options.constantValues);
  g_Options.constantCount = count;
}

void StoreText(char **slot, const char *text) {
  if (text == nullptr) {
    if (*slot != nullptr) MemoryManager_Free(*slot);
    *slot = nullptr;
    return;
  }
  size_t n = std::strlen(text) + 1;
  // A block that is large enough is reused, so loading constants again need not allocate: "10"
  // takes 3 bytes with its terminator and fits wherever a longer text was. A null text frees the
  // slot instead.
  if (*slot == nullptr || static_cast<size_t>(MemoryManager_GetSize(*slot)) < n) {
    if (*slot != nullptr) MemoryManager_Free(*slot);
    *slot = static_cast<char *>(MemoryManager_Alloc(n, MODULE, __LINE__, 0));
  }
  std::memcpy(*slot, text, n);
}

void TakeWindowColour(uint32_t colour) {
  g_Options.windowColour = colour;
  // The hook is optional; without it the colour is just kept in the options.
  if (g_RunnerHooks.windowSetColour) g_RunnerHooks.windowSetColour(colour);
}

} // namespace

void Options_FreeConstants() { ResizeConstants(0); }

void Options_Defaults() {
  g_Options.fullScreen = false;
  g_Options.showCursor = true;
  g_Options.windowColour = 0xFFFFFF;
  g_Options.resetDisplay = false;
  g_Options.everyErrorFatal = false;
  g_Options.uninitialisedVariables = false;
  for (int w = 0; w < OLD_WORDS; ++w) {
    if (w == 34 || w == 28) continue; // not touched by the defaults
    if (IsYesNo(w)) g_Options.yesNo[w] = DefaultTrue(w);
    // Word 5 is the one number whose default isn't zero. The yes/no words get a zero here too, as
    // their setting lives in yesNo.
    g_Options.value[w] = w == 5 ? 100 : 0;
  }
  Options_FreeConstants();
}

bool Options_Load(const uint8_t *data, uint32_t size, uint8_t *) {
  if (size < 8) return Archive_Fail("OPTN", "the chunk holds %u bytes", size);
  int32_t word0 = ArchiveI32(data);
  auto word = [&](int n) { return ArchiveU32(data + 4 * n); };
  int first; // word of the first constant pair
  GameOptions &o = g_Options;
  // A first word of zero or more is itself the old layout's full-screen option; a negative one
  // marks the new layout, whose second word must be 2. Each branch checks its fixed size, 144 or
  // 64 bytes, before reading further words.
  if (word0 >= 0) {
    if (size < 4u * OLD_WORDS) return Archive_Fail("OPTN", "an old-layout chunk of %u bytes is too short", size);
    for (int w = 0; w < OLD_WORDS - 1; ++w) {
      if (w == 24 || w == 25 || w == 30 || w == 26) continue;
      // Data of version 4 or lower leaves option 34 at its earlier value, in both layouts.
      if (w == 34 && g_DataVersion <= 4) continue;
      if (IsYesNo(w))
        o.yesNo[w] = word(w) != 0;
      else
        o.value[w] = word(w);
    }
    o.word26Address = ArchivePtr(word(26));
    o.fullScreen = word(0) != 0;
    Runner_SetNewAudio(word(2) != 0);
    o.showCursor = word(4) != 0;
    TakeWindowColour(word(8));
    o.resetDisplay = word(9) != 0;
    o.everyErrorFatal = word(32) != 0;
    o.uninitialisedVariables = word(33) != 0;
    o.newLayoutFlag24 = o.newLayoutFlag25 = false;
    o.constantCount = o.constantCount; // set below
    first = OLD_WORDS;
  } else {
    if (ArchiveI32(data + 4) != 2) return false;
    if (size < 4u * NEW_WORDS) return Archive_Fail("OPTN", "a new-layout chunk of %u bytes is too short", size);
    uint32_t flags = word(2);
    // Indexed by flag bit, giving the old word with the same meaning: bit 5 sets yesNo[6] and bit
    // 18 sets yesNo[29]. Bit 19 has no old word. Bits whose word isn't a yes/no option, such as
    // bit 7 for word 9, are skipped by the loop and read one by one after it.
    static const int oldWordOfBit[24] = {0,  1,  2,  3,  4,  6,  7,  9,  13, 15, 16, 17,
                                         18, 19, 20, 22, 23, 27, 29, -1, 31, 32, 33, 34};
    for (int bit = 0; bit < 24; ++bit) {
      int w = oldWordOfBit[bit];
      if (w < 0 || !IsYesNo(w)) continue;
      if (w == 34 && g_DataVersion <= 4) continue;
      o.yesNo[w] = (flags >> bit) & 1;
    }
    o.fullScreen = flags & (1u << 0);
    Runner_SetNewAudio((flags & (1u << 2)) != 0);
    o.showCursor = flags & (1u << 4);
    o.resetDisplay = flags & (1u << 7);
    o.everyErrorFatal = flags & (1u << 21);
    o.uninitialisedVariables = flags & (1u << 22);
    o.newLayoutFlag24 = flags & (1u << 24);
    o.newLayoutFlag25 = flags & (1u << 25);
    o.value[5] = word(4);
    TakeWindowColour(word(5));
    o.value[10] = word(6);
    o.value[11] = word(7);
    o.value[12] = word(8);
    o.value[14] = word(9);
    o.value[21] = word(10);
    o.word26Address = ArchivePtr(word(13));
    // Option 28 has a word of its own in this layout instead of a flag bit.
    o.yesNo[28] = word(14) != 0;
    first = NEW_WORDS;
  }
  // Comes after both branches so that it overrides whatever the chunk asked for.
  if (g_InAWindow) o.fullScreen = false;
  // The count is the last fixed word, word 35 or word 15, directly before the pairs.
  uint32_t count = word(first - 1);
  // Each pair takes 8 bytes, so three constants in the new layout need 64 + 24 = 88 bytes. The sum
  // is done in 64 bits because a huge count times 8 would wrap in 32 bits and pass the check.
  if (4ull * first + 8ull * count > size)
    return Archive_Fail("OPTN", "%u constants do not fit in the chunk's %u bytes", count, size);
  // Check every string before any is taken.
  for (uint32_t i = 0; i < count; ++i) {
    const char *t = nullptr;
    if (!Archive_Text("OPTN", word(first + 2 * i), &t, "constant name") ||
        !Archive_Text("OPTN", word(first + 2 * i + 1), &t, "constant value"))
      return false;
  }
  // From here on nothing fails, so a chunk with a bad string leaves the earlier constants in
  // place.
  ResizeConstants(static_cast<int>(count));
  for (uint32_t i = 0; i < count; ++i) {
    const char *name = reinterpret_cast<const char *>(ArchivePtr(word(first + 2 * i)));
    const char *value = reinterpret_cast<const char *>(ArchivePtr(word(first + 2 * i + 1)));
    StoreText(&o.constantNames[i], name);
    StoreText(&o.constantValues[i], value);
    // The two version constants are also kept as numbers; text that doesn't start with a number
    // gives 0. If a name occurs twice the last one counts.
    if (name != nullptr && std::strcmp(name, "VersionMajor") == 0) o.versionMajor = std::atoi(value ? value : "");
    if (name != nullptr && std::strcmp(name, "VersionMinor") == 0) o.versionMinor = std::atoi(value ? value : "");
  }
  return true;
}

namespace {

bool EveryErrorFatal() { return g_Options.everyErrorFatal; }
bool UninitialisedVariables() { return g_Options.uninitialisedVariables; }

// Lends out the arrays themselves, not copies, so the pointers hold until the constants are next
// resized or stored. With no constants it returns false and leaves the outputs untouched.
bool GameConstants(int *count, char *const **names, char *const **values) {
  if (g_Options.constantCount <= 0 || g_Options.constantNames == nullptr || g_Options.constantValues == nullptr)
    return false;
  *count = g_Options.constantCount;
  *names = g_Options.constantNames;
  *values = g_Options.constantValues;
  return true;
}

} // namespace

// The options chunk, and what the script engine asks of the options: the
// error and variable options and the game constants.
void Options_InstallChunk() {
  Runner_RegisterChunk("OPTN", {Options_Load, nullptr, Options_Defaults});
  g_ErrorReportHooks.everyErrorFatal = EveryErrorFatal;
  g_VariableStoreHooks.uninitialisedReadsFail = UninitialisedVariables;
  g_ConstantSourceHooks.gameConstants = GameConstants;
}
