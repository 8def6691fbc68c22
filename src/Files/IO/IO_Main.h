// Keyboard and mouse state seen by game code. The X handlers write an
// event-side copy at any time; IO_StartStep latches it into the script-visible
// copy once per step, so every pass of one step sees the same input. Input
// recording and playback, and the virtual keys, live here too.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int IO_KEY_COUNT = 256;
constexpr int IO_MOUSE_DEVICES = 10;
constexpr int IO_MOUSE_BUTTONS = 3;
constexpr int IO_STRING_UNITS = 1025;
constexpr int IO_STRING_MAX = 1024;
constexpr int IO_RECORD_SIZE = 3034;
constexpr int IO_VIRTUAL_KEY_COUNT = 128;
constexpr int IO_TOUCH_COUNT = 128;
constexpr int IO_INPUT_BLOCK_TAG = 851;

// Script-visible state; the field order is also the order of a recording.
struct InputStepState {
  uint16_t lastChar;
  uint16_t keyboardString[IO_STRING_UNITS];
  int32_t lastKey;
  int32_t key;
  uint8_t keyDown[IO_KEY_COUNT];
  uint8_t keyReleased[IO_KEY_COUNT];
  uint8_t keyPressed[IO_KEY_COUNT];
  int32_t mouseLastButton[IO_MOUSE_DEVICES];
  int32_t mouseButton[IO_MOUSE_DEVICES];
  uint8_t mouseDown[IO_MOUSE_DEVICES][IO_MOUSE_BUTTONS];
  uint8_t mouseReleased[IO_MOUSE_DEVICES][IO_MOUSE_BUTTONS];
  uint8_t mousePressed[IO_MOUSE_DEVICES][IO_MOUSE_BUTTONS];
  uint8_t wheelUp[IO_MOUSE_DEVICES];
  uint8_t wheelDown[IO_MOUSE_DEVICES];
  int32_t keyMap[IO_KEY_COUNT];
  int32_t stringLength;
  char *recordPath;
  bool recording;
  bool playingBack;
  FILE *recordFile;
  uint8_t reserved[8];
  int32_t mouseX, mouseY;
  int32_t deviceMouseX[IO_MOUSE_DEVICES];
  int32_t deviceMouseY[IO_MOUSE_DEVICES];
};

// Event-side state written by the X handlers.
struct InputEventState {
  uint16_t lastChar;
  uint16_t keyboardString[IO_STRING_UNITS];
  int32_t previousKey;
  int32_t lastKey;
  int32_t currentKey;
  uint8_t keyDown[IO_KEY_COUNT];
  uint8_t keyReleased[IO_KEY_COUNT];
  uint8_t keyPressed[IO_KEY_COUNT];
  int32_t lastButton;
  int32_t button;
  uint8_t mouseDown[IO_MOUSE_BUTTONS];
  uint8_t mouseReleased[IO_MOUSE_BUTTONS];
  uint8_t mousePressed[IO_MOUSE_BUTTONS];
  uint8_t wheelUp, wheelDown;
  int32_t x, y;
  bool firstLatchPending;
};

extern InputStepState IO_State;
extern InputEventState IO_EventState;

// X handlers, in the pump's order for a press: IO_OnKeyDown, then IO_OnKeyChar.
int IO_KeysymToKeyCode(unsigned long keySym, int ch);
void IO_OnKeyDown(unsigned long keySym, int ch);
void IO_OnKeyUp(unsigned long keySym, int ch);
void IO_OnKeyChar(unsigned long keySym, int ch);
void IO_OnMouseDown(int button);
void IO_OnMouseUp(int button);
void IO_SetEventMousePosition(int x, int y);

// Life cycle. IO_SetRecordOptions is what "-record" and "-playback" call.
void IO_SetRecordOptions(const char *path, bool record, bool playback);
void IO_Init();
void IO_End();
void IO_StartStep();
void IO_LatchLive();
void IO_LatchEvents();
// Restores the state of a fresh process (tests and the restart loop).
void IO_ResetAll();
// Joins the window's key and mouse reports to the event state.
void IO_Install();

// Accessors of the script-visible state.
bool IO_KeyDown(int key);
bool IO_KeyPressed(int key);
bool IO_KeyReleased(int key);
int IO_GetKey();
int IO_GetLastKey();
void IO_SetKey(int key);
void IO_SetLastKey(int key);
int IO_GetLastChar();
void IO_SetLastChar(int byte);
const char *IO_GetKeyboardString();
void IO_SetKeyboardString(const char *utf8);
int IO_GetMouseButton(int device);
int IO_GetMouseLastButton(int device);
void IO_SetMouseButton(int button, int device);
void IO_SetMouseLastButton(int button, int device);
bool IO_MouseButtonDown(int button, int device);
bool IO_MouseButtonPressed(int button, int device);
bool IO_MouseButtonReleased(int button, int device);
bool IO_MouseWheelUp(int device);
bool IO_MouseWheelDown(int device);
int IO_GetKeyMap(int code);
int IO_SetKeyMap(int code, int value);
void IO_ResetKeyMap();
void IO_ClearKey(int key);
void IO_ClearMouseButton(int button, int device);
void IO_Clear();
void IO_ClearKeyboardString();
void IO_ClearKeyboard();
void IO_ClearMouse(int device);

// The check rules shared by the keyboard, mouse and device-mouse built-ins:
// key 0 means no key, 1 any key; button 0 none, -1 any.
bool IO_CheckKey(const uint8_t *keys, int key);
bool IO_CheckMouseButton(const uint8_t (*buttons)[IO_MOUSE_BUTTONS], int button, int device);

// Recording and playback, one record per step.
void IO_RecordStep();
void IO_PlaybackStep();
bool IO_PlaybackEnded();

// ---- Virtual keys ----
struct VirtualKey {
  int16_t flags; // bit 0 active, bit 1 visible; 0 free
  int16_t index;
  int32_t x, y, right, bottom, width, height, u, v, key, button;
};
constexpr int16_t VIRTUAL_KEY_ACTIVE = 1;
constexpr int16_t VIRTUAL_KEY_VISIBLE = 2;

struct TouchEntry {
  uint32_t state; // bit 31: a touch arrived since the last step
  int32_t x, y;
};

extern VirtualKey *IO_VirtualKeys;
extern int IO_VirtualKeyCount;
extern TouchEntry IO_TouchTable[IO_TOUCH_COUNT];

VirtualKey *IO_FindFreeVirtualKey();
void IO_DeleteVirtualKey(int index);
void IO_DeleteAllVirtualKeys();
int IO_AddVirtualKey(int x, int y, int w, int h, int key); // handle, 0 when none is free
int IO_ParseKeyName(const char *text);
int IO_ParseMouseButtonName(const char *text);
void IO_UpdateVirtualKeys();

// The options file as the virtual keys read it; the ini reader adapts to it.
class IOOptionsSource {
public:
  virtual ~IOOptionsSource() = default;
  virtual int ReadInt(const char *section, const char *key, int defaultValue) const = 0;
  virtual const char *ReadString(const char *section, const char *key, const char *defaultValue) const = 0;
};
void IO_LoadVirtualButtons(const IOOptionsSource &ini);
class IniFile;
// The same from the options file (the loader reads it at start).
void IO_LoadVirtualButtonsFromIni(IniFile *ini);
int IO_GetClickOnTap();
const char *IO_GetVirtualButtonTexture();

// The saved-game input block goes through the buffer's typed writes.
class IOBlockWriter {
public:
  virtual ~IOBlockWriter() = default;
  virtual void WriteS32(int32_t value) = 0;
  virtual void WriteS16(int16_t value) = 0;
};
class IOBlockReader {
public:
  virtual ~IOBlockReader() = default;
  virtual int32_t ReadS32() = 0;
  virtual int16_t ReadS16() = 0;
  // True once a read ran past the data: a damaged count stops the records there.
  virtual bool Exhausted() const { return false; }
};
void IO_SaveVirtualKeys(IOBlockWriter &buffer);
bool IO_LoadVirtualKeys(IOBlockReader &buffer);

// Vertex of the overlay drawing: position, colour, texture position (24 bytes).
struct VirtualKeyVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(VirtualKeyVertex) == 24, "the overlay vertex layout is 24 bytes");
// The quads of the visible keys (six vertices each, into out, which holds
// IO_VIRTUAL_KEY_COUNT * 6) scaled from a GUI of guiW x guiH (-1: the
// window's size) to a window of windowW x windowH whose letterbox leaves
// left and top; the vertex count, 0 when nothing is drawn.
int IO_BuildVirtualKeyQuads(int windowW, int windowH, int guiW, int guiH, int left, int top, VirtualKeyVertex *out);
// The GUI coordinates that touches map to: the room drawing's window-to-GUI
// matrix (16 floats, row vectors), set each time it sets the GUI projection;
// the identity until then. (The renderer draws the keys, Graphics_DrawVirtualKeys.)
void IO_SetWindowToGuiMatrix(const float matrix[16]);

// One entry of an event map that input posts (gamepad discovered and lost,
// dialog answers; Async_MapFromPairs makes the map). A pair takes its string
// when it is not null, else its real.
struct DSMapPair {
  const char *key;
  double real;
  const char *text;
};
constexpr int ASYNC_EVENT_SYSTEM = 75;
