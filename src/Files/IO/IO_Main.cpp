/*
 * Gathers keyboard, mouse and touch input and turns it into one steady snapshot per step. The
 * window handlers (IO_OnKeyDown and its neighbours) write to IO_EventState as reports arrive;
 * IO_StartStep clears the last step's edges and then fills IO_State, which the accessors read,
 * from those events or from a recorded file. A live step latches the events, polls the gamepads
 * and then adds the virtual keys under the touches, and recording comes last so that it stores the
 * finished snapshot. Setters and clearers that must outlast the next latch therefore change both
 * states. Virtual keys live in one allocated table that options loading, the touch pass, drawing
 * and saved games share.
 */
#include "Files/IO/IO_Main.h"

#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/Variable/Variable.h"
#include "Files/IO/Gamepad_Class.h"
#include "Platform/MemoryManager.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

// The step's snapshot. It also holds what lasts between steps: the key map, the typed string's
// length and the record file with its owned path.
InputStepState IO_State;
// The handlers' side of the input. The first latch must copy from the step state into this one, so
// the flag starts out true, and IO_ResetAll has to raise it again after zeroing the struct.
InputEventState IO_EventState = [] {
  InputEventState s{};
  s.firstLatchPending = true;
  return s;
}();

// Null until EnsureVirtualKeys makes the table, and null again after IO_End or IO_ResetAll, so
// users of the table test it first.
VirtualKey *IO_VirtualKeys = nullptr;
// How many records IO_SaveVirtualKeys writes; loading a saved game sets it to the loaded count,
// capped at the table size.
int IO_VirtualKeyCount = IO_VIRTUAL_KEY_COUNT;
TouchEntry IO_TouchTable[IO_TOUCH_COUNT];

namespace {
// The room drawing's window-to-GUI matrix, which touches map through.
float g_WindowToGui[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
} // namespace

namespace {

const char *const kModule = "Files/IO/IO_Main";

// A 16-bit unit takes at most three UTF-8 bytes, so this size holds a full string and its zero
// byte.
char g_KeyboardStringUtf8[IO_STRING_UNITS * 3 + 1];
// Raised by the first short read of the record file, and lowered again by IO_Init and IO_ResetAll.
bool g_PlaybackEnded = false;
// Bit i tells whether virtual key i was touched at the last update; comparing it with the new mask
// gives presses and releases.
uint32_t g_PreviousTouchMask = 0;
char *g_VirtualButtonTexture = nullptr;
int g_ClickOnTap = 1;

// Makes the table once and leaves an existing one alone. The zero fill matters: flags of 0 mark a
// slot as free.
void EnsureVirtualKeys() {
  if (IO_VirtualKeys != nullptr) return;
  IO_VirtualKeys = static_cast<VirtualKey *>(
      MemoryManager_Alloc(sizeof(VirtualKey) * IO_VIRTUAL_KEY_COUNT, kModule, __LINE__, MEMORY_ZERO_FILL));
  IO_VirtualKeyCount = IO_VIRTUAL_KEY_COUNT;
}

bool KeyInRange(int key) { return key >= 0 && key < IO_KEY_COUNT; }
// Buttons count from 1, so the arrays are indexed with button - 1 after this test.
bool ButtonInRange(int button) { return button >= 1 && button <= IO_MOUSE_BUTTONS; }
bool DeviceInRange(int device) { return device >= 0 && device < IO_MOUSE_DEVICES; }

struct KeysymEntry {
  unsigned long keySym;
  int code;
};

// X key symbols with a fixed key code; every other symbol goes by its character.
const KeysymEntry kKeysymTable[] = {
    {0x0012, 93},  {0x0020, 32},  {0x0023, 222}, {0x0027, 192}, {0x002C, 188}, {0x002D, 189}, {0x002E, 190},
    {0x002F, 191}, {0x003B, 186}, {0x003D, 187}, {0x005B, 219}, {0x005C, 220}, {0x005D, 221}, {0x0060, 223},
    {0xFE03, 165}, {0xFFEA, 165}, {0xFF08, 8},   {0xFF09, 9},   {0xFF0D, 13},  {0xFF13, 19},  {0xFF1B, 27},
    {0xFF50, 36},  {0xFF51, 37},  {0xFF52, 38},  {0xFF53, 39},  {0xFF54, 40},  {0xFF55, 33},  {0xFF56, 34},
    {0xFF57, 35},  {0xFF63, 45},  {0xFF67, 93},  {0xFFB0, 96},  {0xFFB1, 97},  {0xFFB2, 98},  {0xFFB3, 99},
    {0xFFB4, 100}, {0xFFB5, 101}, {0xFFB6, 102}, {0xFFB7, 103}, {0xFFB8, 104}, {0xFFB9, 105}, {0xFF9E, 96},
    {0xFF9C, 97},  {0xFF99, 98},  {0xFF9B, 99},  {0xFF96, 100}, {0xFF9D, 101}, {0xFF98, 102}, {0xFF95, 103},
    {0xFF97, 104}, {0xFF9A, 105}, {0xFFAA, 106}, {0xFFAB, 107}, {0xFFAD, 109}, {0xFFAE, 110}, {0xFF9F, 110},
    {0xFFAF, 111}, {0xFFBE, 112}, {0xFFBF, 113}, {0xFFC0, 114}, {0xFFC1, 115}, {0xFFC2, 116}, {0xFFC3, 117},
    {0xFFC4, 118}, {0xFFC5, 119}, {0xFFC6, 120}, {0xFFC7, 121}, {0xFFC8, 128}, {0xFFC9, 129}, {0xFFE1, 160},
    {0xFFE2, 161}, {0xFFE3, 162}, {0xFFE4, 163}, {0xFFE5, 20},  {0xFFE9, 164}, {0xFFEB, 91},  {0xFFEC, 92},
    {0xFFFF, 46},
};

// UTF-8 of one 16-bit unit, 1 to 3 bytes.
char *EncodeUnit(char *out, unsigned unit) {
  // For example, unit 0x20AC becomes the bytes E2 82 AC, and 0x41 stays the one byte 41.
  if (unit < 0x80) {
    *out++ = static_cast<char>(unit);
  } else if (unit < 0x800) {
    *out++ = static_cast<char>(0xC0 | (unit >> 6));
    *out++ = static_cast<char>(0x80 | (unit & 0x3F));
  } else {
    *out++ = static_cast<char>(0xE0 | (unit >> 12));
    *out++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (unit & 0x3F));
  }
  return out;
}

// One code point of 1 to 3 bytes; a stray byte counts as itself.
unsigned DecodeUnit(const unsigned char *&p) {
  unsigned c = *p++;
  // The following bytes are tested before they are consumed, so a sequence cut off by the zero
  // byte never moves p past the end. C3 A9 gives (3 << 6) | 0x29 = 0xE9, while the lead byte of a
  // four-byte sequence matches neither case and counts as itself.
  if ((c & 0xE0) == 0xC0 && (p[0] & 0xC0) == 0x80) {
    c = ((c & 0x1F) << 6) | (p[0] & 0x3F);
    p += 1;
  } else if ((c & 0xF0) == 0xE0 && (p[0] & 0xC0) == 0x80 && (p[1] & 0xC0) == 0x80) {
    c = ((c & 0x0F) << 12) | ((p[0] & 0x3F) << 6) | (p[1] & 0x3F);
    p += 2;
  }
  return c;
}

// A live latch copies the event string over the step string, so a change made on the step side
// alone would be lost at the next step.
void CopyStringToEvent() {
  memcpy(IO_EventState.keyboardString, IO_State.keyboardString, sizeof(IO_State.keyboardString));
}

// Makes a combined key follow its left and right keys: each of its three states is the OR of
// theirs. All three codes go through the key map, because the handlers stored the events under
// mapped codes. With 160 down and 161 up, 16 reads as down.
void CombineModifier(int combined, int left, int right) {
  int m = IO_GetKeyMap(combined), l = IO_GetKeyMap(left), r = IO_GetKeyMap(right);
  if (!KeyInRange(m) || !KeyInRange(l) || !KeyInRange(r)) return;
  InputEventState &e = IO_EventState;
  e.keyPressed[m] = (e.keyPressed[l] | e.keyPressed[r]) & 1;
  e.keyReleased[m] = (e.keyReleased[l] | e.keyReleased[r]) & 1;
  e.keyDown[m] = (e.keyDown[l] | e.keyDown[r]) & 1;
}

void CloseRecordFile() {
  if (IO_State.recordFile != nullptr) {
    fclose(IO_State.recordFile);
    IO_State.recordFile = nullptr;
  }
}

// The recorded fields, in file order.
struct RecordField {
  // Place and size of one field inside InputStepState; recording and playback copy raw bytes
  // through these.
  size_t offset;
  size_t size;
};
#define IO_FIELD(name) \
  { offsetof(InputStepState, name), sizeof(InputStepState::name) }
// Both writing and reading walk this table, so its order is the file layout: moving, adding or
// removing an entry makes existing recordings unreadable.
constexpr RecordField kRecordFields[] = {
    IO_FIELD(lastChar),    IO_FIELD(keyboardString), IO_FIELD(lastKey),       IO_FIELD(key),
    IO_FIELD(keyDown),     IO_FIELD(keyReleased),    IO_FIELD(keyPressed),    IO_FIELD(mouseLastButton),
    IO_FIELD(mouseButton), IO_FIELD(mouseDown),      IO_FIELD(mouseReleased), IO_FIELD(mousePressed),
    IO_FIELD(wheelUp),     IO_FIELD(wheelDown),      IO_FIELD(reserved),      IO_FIELD(mouseX),
    IO_FIELD(mouseY),
};
#undef IO_FIELD

constexpr size_t RecordSize() {
  size_t total = 0;
  for (const RecordField &f : kRecordFields) total += f.size;
  return total;
}
// Breaks the build when a change to a field's type or array length would alter the record layout.
// Padding between members plays no part, since the fields are copied one by one.
static_assert(RecordSize() == IO_RECORD_SIZE, "a step record is 3,034 bytes");

} // namespace

// ---- X handlers ----

int IO_KeysymToKeyCode(unsigned long keySym, int ch) {
  // The table wins over the character. Without an entry, 'a' (97) becomes 65, the same code as
  // 'A'. A byte from 128 up turns negative and skips toupper, which is not defined for such
  // values; the key handlers then drop it as out of range.
  for (const KeysymEntry &e : kKeysymTable)
    if (e.keySym == keySym) return e.code;
  int c = static_cast<signed char>(ch);
  return c >= 0 ? toupper(c) : c;
}

void IO_OnKeyDown(unsigned long keySym, int ch) {
  int code = IO_GetKeyMap(IO_KeysymToKeyCode(keySym, ch));
  if (!KeyInRange(code)) return;
  InputEventState &e = IO_EventState;
  // Remembers the key that was current before this one, so that IO_OnKeyUp can return to it.
  if (e.previousKey != e.currentKey) e.previousKey = e.currentKey;
  e.lastKey = e.currentKey = code;
  // Key repeat sends further downs without an up; testing the held state first keeps them from
  // counting as new presses.
  if (e.keyDown[code] == 0) e.keyPressed[code] = 1;
  e.keyDown[code] = 1;
}

void IO_OnKeyUp(unsigned long keySym, int ch) {
  int code = IO_GetKeyMap(IO_KeysymToKeyCode(keySym, ch));
  if (!KeyInRange(code)) return;
  InputEventState &e = IO_EventState;
  if (code == e.currentKey) {
    // With A held and then B pressed, letting go of B makes A current again. The last test matters
    // after a repeat, when previousKey and currentKey are the same key and the released key would
    // otherwise fall back to itself.
    bool fallBack = KeyInRange(e.previousKey) && e.keyDown[e.previousKey] && e.previousKey != e.currentKey;
    e.currentKey = fallBack ? e.previousKey : 0;
  }
  e.keyDown[code] = 0;
  // A press not yet latched is withdrawn, so for a key that went down and up between two latches
  // the step sees the release alone.
  e.keyPressed[code] = 0;
  e.keyReleased[code] = 1;
}

// Edits the event string, but its length is kept in IO_State.stringLength, which the string setter
// and clearer maintain too. Byte 8 removes the last unit, other bytes below 32 add nothing, and a
// zero byte leaves the last character as it was.
void IO_OnKeyChar(unsigned long, int ch) {
  InputEventState &e = IO_EventState;
  int &length = IO_State.stringLength;
  unsigned byte = static_cast<unsigned char>(ch);
  if (byte != 0) e.lastChar = static_cast<uint16_t>(byte);
  // A full string starts over with just its last unit, which leaves room for the new unit and the
  // closing zero. This happens before the byte is handled, so a backspace arriving then empties
  // the string.
  if (length >= IO_STRING_MAX - 1) {
    e.keyboardString[0] = e.keyboardString[length - 1];
    length = 1;
  }
  if (byte == 8) {
    if (length > 0) --length;
  } else if (byte >= 32) {
    e.keyboardString[length++] = static_cast<uint16_t>(byte);
  }
  e.keyboardString[length] = 0;
}

void IO_OnMouseDown(int button) {
  if (!ButtonInRange(button)) return;
  InputEventState &e = IO_EventState;
  // button falls back to 0 on release, while lastButton keeps its value until another press.
  e.lastButton = e.button = button;
  if (e.mouseDown[button - 1] == 0) e.mousePressed[button - 1] = 1;
  e.mouseDown[button - 1] = 1;
}

void IO_OnMouseUp(int button) {
  if (!ButtonInRange(button)) return;
  InputEventState &e = IO_EventState;
  e.button = 0;
  e.mouseDown[button - 1] = 0;
  e.mousePressed[button - 1] = 0;
  e.mouseReleased[button - 1] = 1;
}

// The position waits here until the next latch copies it to the step and to mouse device 0.
void IO_SetEventMousePosition(int x, int y) {
  IO_EventState.x = x;
  IO_EventState.y = y;
}

// ---- Life cycle ----

void IO_SetRecordOptions(const char *path, bool record, bool playback) {
  MemoryManager_Free(IO_State.recordPath);
  IO_State.recordPath = nullptr;
  if (path != nullptr && path[0] != '\0') {
    size_t n = strlen(path) + 1;
    IO_State.recordPath = static_cast<char *>(MemoryManager_Alloc(n, kModule, __LINE__, 0));
    memcpy(IO_State.recordPath, path, n);
  }
  IO_State.recording = record;
  IO_State.playingBack = playback;
}

// Prepares the input for a new run: clears the states, makes the key map one to one and opens the
// record file if one is asked for.
void IO_Init() {
  memset(IO_TouchTable, 0, sizeof(IO_TouchTable));
  g_PreviousTouchMask = 0;
  IO_Clear();
  IO_ResetKeyMap();

  g_PlaybackEnded = false;
  if ((IO_State.recording || IO_State.playingBack) && IO_State.recordPath != nullptr) {
    // Recording truncates an existing file. When both options are set playback wins and recording
    // is switched off, so the file is only read. If opening fails recordFile stays null: nothing
    // is written or played, and IO_PlaybackEnded reports true.
    const char *mode = "w+b";
    if (IO_State.playingBack) {
      IO_State.recording = false;
      mode = "rb";
    }
    CloseRecordFile();
    IO_State.recordFile = fopen(IO_State.recordPath, mode);
    if (IO_State.recordFile != nullptr) {
      // Without buffering each fwrite goes straight to the system.
      setvbuf(IO_State.recordFile, nullptr, _IONBF, 0);
      if (IO_State.playingBack) {
        struct stat st;
        if (fstat(fileno(IO_State.recordFile), &st) == 0 && st.st_size % IO_RECORD_SIZE != 0)
          DebugConsole.Output("Input playback: %s is not a whole number of step records; the last partial "
                              "record will not be played\n",
                              IO_State.recordPath);
      }
    }
  }

  // The options file is read before this, when the game is loaded: the keys
  // it made stay.
  EnsureVirtualKeys();
}

// Keeps the record path and the button texture name; IO_ResetAll frees those.
void IO_End() {
  Gamepad_ShutdownLinux();
  CloseRecordFile();
  MemoryManager_Free(IO_VirtualKeys);
  IO_VirtualKeys = nullptr;
}

// The file and the owned memory are released before the memset, which would otherwise wipe out the
// only pointers to them. The key map is rebuilt at the end because a zeroed map would send each
// key to code 0.
void IO_ResetAll() {
  CloseRecordFile();
  MemoryManager_Free(IO_State.recordPath);
  MemoryManager_Free(IO_VirtualKeys);
  IO_VirtualKeys = nullptr;
  MemoryManager_Free(g_VirtualButtonTexture);
  g_VirtualButtonTexture = nullptr;
  memset(&IO_State, 0, sizeof(IO_State));
  memset(&IO_EventState, 0, sizeof(IO_EventState));
  IO_EventState.firstLatchPending = true;
  memset(IO_TouchTable, 0, sizeof(IO_TouchTable));
  g_PreviousTouchMask = 0;
  g_PlaybackEnded = false;
  g_ClickOnTap = 1;
  IO_ResetKeyMap();
}

// Edges last one step, so they are cleared before the new input comes in; the latch and the
// virtual keys only add to them. Held keys and buttons are not cleared here, so once playback has
// run out they stay as the last record left them.
void IO_StartStep() {
  InputStepState &s = IO_State;
  memset(s.keyPressed, 0, sizeof(s.keyPressed));
  memset(s.keyReleased, 0, sizeof(s.keyReleased));
  memset(s.mouseReleased, 0, sizeof(s.mouseReleased));
  memset(s.mousePressed, 0, sizeof(s.mousePressed));
  memset(s.wheelUp, 0, sizeof(s.wheelUp));
  memset(s.wheelDown, 0, sizeof(s.wheelDown));
  if (s.playingBack)
    IO_PlaybackStep();
  else
    IO_LatchLive();
  if (s.recording) IO_RecordStep();
}

// The latch goes first because it overwrites the held keys and buttons; run after the virtual
// keys, it would erase what they had just set.
void IO_LatchLive() {
  IO_LatchEvents();
  Gamepad_PollLinux();
  IO_UpdateVirtualKeys();
}

void IO_LatchEvents() {
  InputStepState &s = IO_State;
  InputEventState &e = IO_EventState;
  // The first latch begins with a copy the other way round: values already in the step state
  // replace what the handlers have collected, apart from the mouse position.
  if (e.firstLatchPending) {
    e.firstLatchPending = false;
    e.lastChar = s.lastChar;
    memcpy(e.keyboardString, s.keyboardString, sizeof(e.keyboardString));
    e.lastKey = s.lastKey;
    e.currentKey = s.key;
    memcpy(e.keyDown, s.keyDown, IO_KEY_COUNT);
    memcpy(e.keyReleased, s.keyReleased, IO_KEY_COUNT);
    memcpy(e.keyPressed, s.keyPressed, IO_KEY_COUNT);
    e.lastButton = s.mouseLastButton[0];
    e.button = s.mouseButton[0];
    memcpy(e.mouseDown, s.mouseDown[0], IO_MOUSE_BUTTONS);
    memcpy(e.mouseReleased, s.mouseReleased[0], IO_MOUSE_BUTTONS);
    memcpy(e.mousePressed, s.mousePressed[0], IO_MOUSE_BUTTONS);
    e.wheelUp = s.wheelUp[0];
    e.wheelDown = s.wheelDown[0];
  }

  s.mouseX = s.deviceMouseX[0] = e.x;
  s.mouseY = s.deviceMouseY[0] = e.y;

  // This must stand after the first-latch copy and before the key arrays are copied, so that the
  // combined keys reach this step.
  CombineModifier(16, 160, 161);
  CombineModifier(17, 162, 163);
  CombineModifier(18, 164, 165);

  s.lastChar = e.lastChar;
  memcpy(s.keyboardString, e.keyboardString, sizeof(s.keyboardString));
  s.lastKey = e.lastKey;
  s.key = e.currentKey;
  memcpy(s.keyDown, e.keyDown, IO_KEY_COUNT);
  // Edges are added bit by bit rather than copied, so one already set in the step state is kept.
  for (int k = 0; k < IO_KEY_COUNT; ++k) {
    if (e.keyPressed[k] & 1) s.keyPressed[k] = 1;
    if (e.keyReleased[k] & 1) s.keyReleased[k] = 1;
  }

  s.mouseLastButton[0] = e.lastButton;
  s.mouseButton[0] = e.button;
  memcpy(s.mouseDown[0], e.mouseDown, IO_MOUSE_BUTTONS);
  s.wheelUp[0] = e.wheelUp;
  s.wheelDown[0] = e.wheelDown;
  for (int b = 0; b < IO_MOUSE_BUTTONS; ++b) {
    s.mousePressed[0][b] |= e.mousePressed[b];
    s.mouseReleased[0][b] |= e.mouseReleased[b];
  }

  // Each edge is handed over once. The held states stay, since they must last until the matching
  // release.
  memset(e.keyPressed, 0, sizeof(e.keyPressed));
  memset(e.keyReleased, 0, sizeof(e.keyReleased));
  memset(e.mousePressed, 0, sizeof(e.mousePressed));
  memset(e.mouseReleased, 0, sizeof(e.mouseReleased));
  e.wheelUp = e.wheelDown = 0;
}

// ---- Accessors ----

bool IO_KeyDown(int key) { return KeyInRange(key) && (IO_State.keyDown[key] & 1); }
bool IO_KeyPressed(int key) { return KeyInRange(key) && (IO_State.keyPressed[key] & 1); }
bool IO_KeyReleased(int key) { return KeyInRange(key) && (IO_State.keyReleased[key] & 1); }
int IO_GetKey() { return IO_State.key; }
int IO_GetLastKey() { return IO_State.lastKey; }

// Changes this step alone: the next live latch writes the handlers' current key over it.
void IO_SetKey(int key) {
  if (KeyInRange(key)) IO_State.key = key;
}

// Setting both sides lets the value outlast the latch. It also makes the current key 0 from the
// next latch on, until another key goes down. The value is not range-checked.
void IO_SetLastKey(int key) {
  IO_State.lastKey = key;
  IO_EventState.lastKey = key;
  IO_EventState.currentKey = 0;
}

int IO_GetLastChar() { return IO_State.lastChar; }

void IO_SetLastChar(int byte) {
  // Keeps the low byte: -1 becomes 255 and 256 becomes 0.
  uint16_t unit = static_cast<uint16_t>(static_cast<unsigned char>(byte));
  IO_State.lastChar = unit;
  IO_EventState.lastChar = unit;
}

// The result points to one shared buffer that the next call overwrites, so a caller that needs it
// longer must copy it.
const char *IO_GetKeyboardString() {
  char *out = g_KeyboardStringUtf8;
  for (int i = 0; i < IO_STRING_UNITS && IO_State.keyboardString[i] != 0; ++i)
    out = EncodeUnit(out, IO_State.keyboardString[i]);
  *out = '\0';
  return g_KeyboardStringUtf8;
}

// Decodes at most IO_STRING_MAX units and drops the rest; null gives an empty string. Storing the
// length as well lets typing carry on at the end of the new text.
void IO_SetKeyboardString(const char *utf8) {
  InputStepState &s = IO_State;
  int count = 0;
  if (utf8 != nullptr) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8);
    while (*p != 0 && count < IO_STRING_MAX) s.keyboardString[count++] = static_cast<uint16_t>(DecodeUnit(p));
  }
  s.keyboardString[count] = 0;
  s.stringLength = count;
  CopyStringToEvent();
}

int IO_GetMouseButton(int device) { return DeviceInRange(device) ? IO_State.mouseButton[device] : 0; }
int IO_GetMouseLastButton(int device) { return DeviceInRange(device) ? IO_State.mouseLastButton[device] : 0; }

// Button 0 is rejected, so this cannot reset the value; IO_ClearMouse does that. For device 0 the
// next live latch replaces it.
void IO_SetMouseButton(int button, int device) {
  if (ButtonInRange(button) && DeviceInRange(device)) IO_State.mouseButton[device] = button;
}

void IO_SetMouseLastButton(int button, int device) {
  if (ButtonInRange(button) && DeviceInRange(device)) IO_State.mouseLastButton[device] = button;
}

bool IO_MouseButtonDown(int button, int device) {
  return ButtonInRange(button) && DeviceInRange(device) && (IO_State.mouseDown[device][button - 1] & 1);
}
bool IO_MouseButtonPressed(int button, int device) {
  return ButtonInRange(button) && DeviceInRange(device) && (IO_State.mousePressed[device][button - 1] & 1);
}
bool IO_MouseButtonReleased(int button, int device) {
  return ButtonInRange(button) && DeviceInRange(device) && (IO_State.mouseReleased[device][button - 1] & 1);
}
bool IO_MouseWheelUp(int device) { return DeviceInRange(device) && (IO_State.wheelUp[device] & 1); }
bool IO_MouseWheelDown(int device) { return DeviceInRange(device) && (IO_State.wheelDown[device] & 1); }

// One lookup, with no chains: if 65 maps to 66 and 66 to 67, then 65 gives 66. A code outside the
// table comes back unchanged.
int IO_GetKeyMap(int code) { return KeyInRange(code) ? IO_State.keyMap[code] : code; }

// The value is stored unchecked; the key handlers drop a key whose mapped code is out of range.
int IO_SetKeyMap(int code, int value) {
  if (KeyInRange(code)) IO_State.keyMap[code] = value;
  return value;
}

void IO_ResetKeyMap() {
  for (int i = 0; i < IO_KEY_COUNT; ++i) IO_State.keyMap[i] = i;
}

// The event side is cleared too, or the next latch would bring a held key back. A key still held
// down then counts as newly pressed at its next repeat.
void IO_ClearKey(int key) {
  if (!KeyInRange(key)) return;
  IO_State.keyDown[key] = IO_State.keyPressed[key] = IO_State.keyReleased[key] = 0;
  IO_EventState.keyDown[key] = IO_EventState.keyPressed[key] = IO_EventState.keyReleased[key] = 0;
}

void IO_ClearMouseButton(int button, int device) {
  if (!ButtonInRange(button) || !DeviceInRange(device)) return;
  int b = button - 1;
  IO_State.mouseDown[device][b] = IO_State.mousePressed[device][b] = IO_State.mouseReleased[device][b] = 0;
  // Window events feed device 0 alone, so the other devices have no event side to clear.
  if (device == 0) IO_EventState.mouseDown[b] = IO_EventState.mousePressed[b] = IO_EventState.mouseReleased[b] = 0;
}

void IO_Clear() {
  IO_ClearKeyboardString();
  IO_ClearKeyboard();
  IO_ClearMouse(0);
}

// With the length back at 0 the next typed character goes to the front.
void IO_ClearKeyboardString() {
  IO_State.keyboardString[0] = 0;
  IO_State.stringLength = 0;
  CopyStringToEvent();
}

// Leaves the typed string alone; IO_Clear clears that separately.
void IO_ClearKeyboard() {
  InputStepState &s = IO_State;
  InputEventState &e = IO_EventState;
  s.lastKey = s.key = 0;
  s.lastChar = 0;
  e.lastKey = e.currentKey = 0;
  e.lastChar = 0;
  memset(s.keyDown, 0, IO_KEY_COUNT);
  memset(s.keyPressed, 0, IO_KEY_COUNT);
  memset(s.keyReleased, 0, IO_KEY_COUNT);
  memset(e.keyDown, 0, IO_KEY_COUNT);
  memset(e.keyPressed, 0, IO_KEY_COUNT);
  memset(e.keyReleased, 0, IO_KEY_COUNT);
}

void IO_ClearMouse(int device) {
  if (!DeviceInRange(device)) return;
  InputStepState &s = IO_State;
  s.mouseButton[device] = s.mouseLastButton[device] = 0;
  memset(s.mouseDown[device], 0, IO_MOUSE_BUTTONS);
  memset(s.mousePressed[device], 0, IO_MOUSE_BUTTONS);
  memset(s.mouseReleased[device], 0, IO_MOUSE_BUTTONS);
  s.wheelUp[device] = s.wheelDown[device] = 0;
  if (device == 0) {
    InputEventState &e = IO_EventState;
    e.button = e.lastButton = 0;
    memset(e.mouseDown, 0, IO_MOUSE_BUTTONS);
    memset(e.mousePressed, 0, IO_MOUSE_BUTTONS);
    memset(e.mouseReleased, 0, IO_MOUSE_BUTTONS);
    e.wheelUp = e.wheelDown = 0;
  }
}

// Works on whichever state array it is given. Key 0 asks for no key at all and key 1 for any key:
// with only keys[65] set, 1 and 65 give true and 0 gives false.
bool IO_CheckKey(const uint8_t *keys, int key) {
  if (key == 0 || key == 1) {
    bool any = false;
    for (int k = 0; k < IO_KEY_COUNT && !any; ++k) any = keys[k] & 1;
    return key == 0 ? !any : any;
  }
  return KeyInRange(key) && (keys[key] & 1);
}

// Button 0 asks for none and -1 for any, both judged by the first three buttons; otherwise buttons
// count from 1.
bool IO_CheckMouseButton(const uint8_t (*buttons)[IO_MOUSE_BUTTONS], int button, int device) {
  if (!DeviceInRange(device)) return false;
  const uint8_t *b = buttons[device];
  bool any = (b[0] | b[1] | b[2]) & 1;
  if (button == 0) return !any;
  if (button == -1) return any;
  return ButtonInRange(button) && (b[button - 1] & 1);
}

// ---- Recording and playback ----

void IO_RecordStep() {
  FILE *f = IO_State.recordFile;
  if (f == nullptr) return;
  // Zeroed so that the file's reserved bytes are the same in each record.
  memset(IO_State.reserved, 0, sizeof(IO_State.reserved));
  const unsigned char *base = reinterpret_cast<const unsigned char *>(&IO_State);
  for (const RecordField &field : kRecordFields) fwrite(base + field.offset, field.size, 1, f);
  // Hands the step over at once, so a run that ends abruptly still leaves its finished steps in
  // the file.
  fflush(f);
}

void IO_PlaybackStep() {
  FILE *f = IO_State.recordFile;
  if (f == nullptr || g_PlaybackEnded || feof(f)) return;
  // A whole record is read before any of it is used, so a cut file never
  // leaves a half-played step.
  unsigned char record[IO_RECORD_SIZE];
  // Reading the last whole record does not yet mark the end; the next call does. A file of 6,100
  // bytes plays two records of 3,034, and the third read gets 32 bytes, drops them and ends
  // playback.
  if (fread(record, 1, sizeof(record), f) != sizeof(record)) {
    g_PlaybackEnded = true;
    return;
  }
  unsigned char *base = reinterpret_cast<unsigned char *>(&IO_State);
  size_t at = 0;
  for (const RecordField &field : kRecordFields) {
    memcpy(base + field.offset, record + at, field.size);
    at += field.size;
  }
  // The record may hold no zero unit, so the string is closed by force.
  IO_State.keyboardString[IO_STRING_UNITS - 1] = 0;
  // Device 0's own position is not part of the record and is taken from the recorded mouse
  // position.
  IO_State.deviceMouseX[0] = IO_State.mouseX;
  IO_State.deviceMouseY[0] = IO_State.mouseY;
}

// Also true when no record file is open at all.
bool IO_PlaybackEnded() { return IO_State.recordFile == nullptr || g_PlaybackEnded || feof(IO_State.recordFile); }

// ---- Virtual keys ----

VirtualKey *IO_FindFreeVirtualKey() {
  if (IO_VirtualKeys == nullptr) return nullptr;
  for (int i = 0; i < IO_VIRTUAL_KEY_COUNT; ++i)
    if (IO_VirtualKeys[i].flags == 0) return &IO_VirtualKeys[i];
  return nullptr;
}

// Takes the slot index from 0, one less than the number IO_AddVirtualKey returned. Zeroing the
// flags is enough to free the slot.
void IO_DeleteVirtualKey(int index) {
  if (IO_VirtualKeys != nullptr && index >= 0 && index < IO_VIRTUAL_KEY_COUNT) IO_VirtualKeys[index].flags = 0;
}

void IO_DeleteAllVirtualKeys() {
  if (IO_VirtualKeys == nullptr) return;
  for (int i = 0; i < IO_VIRTUAL_KEY_COUNT; ++i) IO_VirtualKeys[i].flags = 0;
}

// Returns the slot index plus 1, so that 0 can mean no free slot. The right and bottom edges lie
// outside the key: x 10 and width 50 give right 60, and touches from 10 to 59 hit.
int IO_AddVirtualKey(int x, int y, int w, int h, int key) {
  VirtualKey *k = IO_FindFreeVirtualKey();
  if (k == nullptr) return 0;
  int16_t index = static_cast<int16_t>(k - IO_VirtualKeys);
  *k = VirtualKey{};
  k->index = index;
  k->x = x;
  k->y = y;
  k->width = w;
  k->height = h;
  k->right = x + w;
  k->bottom = y + h;
  k->key = key;
  k->flags = VIRTUAL_KEY_ACTIVE;
  return index + 1;
}

// A key or button name of the options file is a built-in constant, matched
// without case; an unknown name or one that is no real gives 0.
static int ConstantLowByte(const char *text) {
  const ScriptValue *value = Code_Constant_FindNoCase(text);
  if (value == nullptr || KindOf(*value) != KIND_REAL) return 0;
  // Drops the fraction and keeps the low byte, so a constant of 321 gives 65.
  return static_cast<int>(static_cast<int64_t>(value->real) & 0xFF);
}

// A "VK_" name is looked up as a constant, while "MB_" names and text starting with a blank give
// 0. Other text stands for its first byte, so "A" gives 65.
int IO_ParseKeyName(const char *text) {
  if (text == nullptr || text[0] == '\0') return 0;
  if (strncmp(text, "VK_", 3) == 0) return ConstantLowByte(text);
  if (strncmp(text, "MB_", 3) == 0 || isspace(static_cast<unsigned char>(text[0]))) return 0;
  return static_cast<unsigned char>(text[0]);
}

int IO_ParseMouseButtonName(const char *text) {
  if (text == nullptr || strncmp(text, "MB_", 3) != 0) return 0;
  return ConstantLowByte(text);
}

// Adds the options file's buttons to the table, which may not exist yet because this can run
// before IO_Init. Without a texture entry the former name is kept.
void IO_LoadVirtualButtons(const IOOptionsSource &ini) {
  EnsureVirtualKeys();
  int count = ini.ReadInt("IO_VIRTUAL_BUTTONS", "NUM_BUTTONS", 0);
  const char *texture = ini.ReadString("IO_VIRTUAL_BUTTONS", "TEXTURE", nullptr);
  if (texture != nullptr) {
    MemoryManager_Free(g_VirtualButtonTexture);
    size_t n = strlen(texture) + 1;
    g_VirtualButtonTexture = static_cast<char *>(MemoryManager_Alloc(n, kModule, __LINE__, 0));
    memcpy(g_VirtualButtonTexture, texture, n);
  }
  for (int i = 0; i < count; ++i) {
    char section[32];
    snprintf(section, sizeof(section), "IO_BUTTON_%d", i);
    VirtualKey *k = IO_FindFreeVirtualKey();
    // With the table full, the remaining sections are passed over.
    if (k == nullptr) continue;
    k->index = static_cast<int16_t>(k - IO_VirtualKeys);
    k->x = ini.ReadInt(section, "X", 0);
    k->y = ini.ReadInt(section, "Y", 0);
    k->width = ini.ReadInt(section, "W", 0);
    k->height = ini.ReadInt(section, "H", 0);
    k->u = ini.ReadInt(section, "U", 0);
    k->v = ini.ReadInt(section, "V", 0);
    k->right = k->x + k->width;
    k->bottom = k->y + k->height;
    const char *key = ini.ReadString(section, "KEY", nullptr);
    // A key code other than 0 takes precedence over the button when touches are applied.
    k->key = key ? IO_ParseKeyName(key) : 0;
    const char *button = ini.ReadString(section, "BUTTON", nullptr);
    k->button = button ? IO_ParseMouseButtonName(button) : 0;
    // Setting the flags claims the slot, so the next round finds another one.
    k->flags = VIRTUAL_KEY_ACTIVE;
  }
  // A missing entry gives 0, whereas the value is 1 as long as no options have been loaded.
  g_ClickOnTap = ini.ReadInt("IPAD_OPTIONS", "CLICK_ON_TAP", 0);
}

int IO_GetClickOnTap() { return g_ClickOnTap; }

void IO_SetWindowToGuiMatrix(const float matrix[16]) { memcpy(g_WindowToGui, matrix, sizeof g_WindowToGui); }
// The name stays owned here, and another load that names a texture frees it; null when none was
// given.
const char *IO_GetVirtualButtonTexture() { return g_VirtualButtonTexture; }

// Maps the touches to GUI positions, collects the touched keys in a 32-bit mask and compares it
// with the last one. The mask limits this to the first 32 slots; later ones never react to touch.
void IO_UpdateVirtualKeys() {
  if (IO_VirtualKeys == nullptr) return;
  const float *m = g_WindowToGui;

  uint32_t touched = 0;
  for (TouchEntry &t : IO_TouchTable) {
    // An entry counts only while the top bit of its state is set, and it is used up here, so a
    // finger that stays down must be reported again for the next update.
    if ((t.state & 0x80000000u) == 0) continue;
    int gx = static_cast<int>(t.x * m[0] + t.y * m[4] + m[12]);
    int gy = static_cast<int>(t.x * m[1] + t.y * m[5] + m[13]);
    for (int i = 0; i < 32; ++i) {
      const VirtualKey &k = IO_VirtualKeys[i];
      if ((k.flags & VIRTUAL_KEY_ACTIVE) && k.x <= gx && gx < k.right && k.y <= gy && gy < k.bottom)
        touched |= 1u << i;
    }
    t.state = 0;
  }

  InputStepState &s = IO_State;
  for (int i = 0; i < 32; ++i) {
    const VirtualKey &k = IO_VirtualKeys[i];
    if ((k.flags & VIRTUAL_KEY_ACTIVE) == 0) continue;
    // A key touched for two updates and then left gives pressed, then down, then released: the
    // down state starts one update after the press. The results are ORed in, so they never cancel
    // a real key or button that is held.
    uint8_t now = (touched >> i) & 1;
    uint8_t changed = ((touched ^ g_PreviousTouchMask) >> i) & 1;
    uint8_t *pressed, *down, *released;
    // The key code is used as it stands, without the key map. A key out of range skips the slot
    // even if it also names a button; buttons go to mouse device 0.
    if (k.key != 0) {
      if (!KeyInRange(k.key)) continue;
      pressed = &s.keyPressed[k.key];
      down = &s.keyDown[k.key];
      released = &s.keyReleased[k.key];
    } else if (ButtonInRange(k.button)) {
      pressed = &s.mousePressed[0][k.button - 1];
      down = &s.mouseDown[0][k.button - 1];
      released = &s.mouseReleased[0][k.button - 1];
    } else {
      continue;
    }
    *pressed |= now & changed;
    *down |= now & (changed ^ 1);
    *released |= (now ^ 1) & changed;
  }
  g_PreviousTouchMask = touched;
}

// Writes two triangles, six vertices, for each visible key and returns the vertex count, so out
// needs room for six times the visible keys. Unlike the touch pass it covers the whole table.
int IO_BuildVirtualKeyQuads(int windowW, int windowH, int guiW, int guiH, int left, int top, VirtualKeyVertex *out) {
  if (IO_VirtualKeys == nullptr) return 0;
  int visible = 0;
  for (int i = 0; i < IO_VIRTUAL_KEY_COUNT; ++i)
    if (IO_VirtualKeys[i].flags & VIRTUAL_KEY_VISIBLE) ++visible;
  if (visible == 0) return 0;
  // -1 stands for the window's own size; a size of 0 would divide by zero below and draws nothing.
  if (guiW == -1) guiW = windowW;
  if (guiH == -1) guiH = windowH;
  if (guiW == 0 || guiH == 0) return 0;
  // The GUI area is the window less a margin on both sides. With a window 800 wide, a GUI of 400
  // and left 100 the span is 600, and a key at x 200 lands at 100 + 0.5 * 600 = 400.
  float spanX = static_cast<float>(windowW - 2 * left), spanY = static_cast<float>(windowH - 2 * top);
  int n = 0;
  for (int i = 0; i < IO_VIRTUAL_KEY_COUNT; ++i) {
    const VirtualKey &k = IO_VirtualKeys[i];
    if ((k.flags & VIRTUAL_KEY_VISIBLE) == 0) continue;
    float x0 = left + static_cast<float>(k.x) / guiW * spanX;
    float x1 = left + static_cast<float>(k.right) / guiW * spanX;
    float y0 = top + static_cast<float>(k.y) / guiH * spanY;
    float y1 = top + static_cast<float>(k.bottom) / guiH * spanY;
    const float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x1, y1}, {x0, y1}, {x0, y0}};
    for (const auto &c : corners) out[n++] = VirtualKeyVertex{c[0], c[1], 0.5f, 0xFFFFFFFFu, 0.0f, 0.0f};
  }
  return n;
}

// Writes the tag, the count and 44 bytes per key: two 16-bit and ten 32-bit values, in the order
// IO_LoadVirtualKeys reads them. Without a table zeroed records go out, so the block still matches
// its count.
void IO_SaveVirtualKeys(IOBlockWriter &buffer) {
  buffer.WriteS32(IO_INPUT_BLOCK_TAG);
  buffer.WriteS32(IO_VirtualKeyCount);
  for (int i = 0; i < IO_VirtualKeyCount; ++i) {
    VirtualKey k = IO_VirtualKeys ? IO_VirtualKeys[i] : VirtualKey{};
    buffer.WriteS16(k.flags);
    buffer.WriteS16(k.index);
    const int32_t fields[10] = {k.x, k.y, k.right, k.bottom, k.width, k.height, k.u, k.v, k.key, k.button};
    for (int32_t f : fields) buffer.WriteS32(f);
  }
}

// Returns false on a wrong tag or when the data runs out; keys stored before that point stay in
// the table.
bool IO_LoadVirtualKeys(IOBlockReader &buffer) {
  if (buffer.ReadS32() != IO_INPUT_BLOCK_TAG) return false;
  int count = buffer.ReadS32();
  // A negative count is read as none, which frees all slots below.
  if (count < 0) count = 0;
  // Records beyond the 128 that exist are read and dropped so the rest of
  // the saved game stays in step.
  for (int i = 0; i < count; ++i) {
    VirtualKey k{};
    k.flags = buffer.ReadS16();
    k.index = buffer.ReadS16();
    int32_t *fields[10] = {&k.x, &k.y, &k.right, &k.bottom, &k.width, &k.height, &k.u, &k.v, &k.key, &k.button};
    for (int32_t *f : fields) *f = buffer.ReadS32();
    // Tested before the record is stored, so a key read past the end never enters the table.
    if (buffer.Exhausted()) return false;
    if (i < IO_VIRTUAL_KEY_COUNT && IO_VirtualKeys != nullptr) IO_VirtualKeys[i] = k;
  }
  IO_VirtualKeyCount = count < IO_VIRTUAL_KEY_COUNT ? count : IO_VIRTUAL_KEY_COUNT;
  // Frees the slots after the loaded ones, so no key from before the load stays active.
  if (IO_VirtualKeys != nullptr)
    for (int i = IO_VirtualKeyCount; i < IO_VIRTUAL_KEY_COUNT; ++i) IO_VirtualKeys[i].flags = 0;
  return true;
}
