// The runtime's own dialog boxes, drawn with plain Xlib in the hidden dialog
// window: push buttons, single-line edit fields and labels in an X core font.
// A box reports its result through its close callback.
#pragma once

#include <cstdint>

struct _XDisplay;
union _XEvent;
struct _XGC;

constexpr int DIALOG_MAX_CONTROLS = 10;
constexpr int DIALOG_FIELD_LIMIT = 1023; // a field holds at most 1022 characters
constexpr int DIALOG_CELL = 9;

enum DialogControlKind { DIALOG_BUTTON = 0, DIALOG_EDIT = 1, DIALOG_LABEL = 2 };

struct TDialogControl {
  int x, y, width, height;
  int kind;
  int value;
  char *text;
  int scroll;
  bool hot, pressed, dirty, centred, password;
};

using DialogCloseFn = void (*)(int result);

class TDialog {
public:
  void Zero();
  void Init(_XDisplay *display, unsigned long window, int width, int height);
  void Release();
  void Reset(int width, int height);
  void AddButton(int cx, int cy, const char *label, int value);
  void AddEditField(int x, int y, char *buffer);
  void AddLabel(int x, int y, const char *text, bool centred);
  void Show(const char *title, bool modal);
  void Close(int result);

  void ShowError(const char *message, DialogCloseFn onClose, bool canIgnore);
  void ShowMessage(const char *title, const char *message, DialogCloseFn onClose, bool modal);
  void ShowQuestion(const char *title, const char *message, DialogCloseFn onClose, bool modal);
  void ShowLogin(char *userBuffer, char *passwordBuffer, DialogCloseFn onClose);
  void ShowGetString(const char *title, const char *prompt, char *buffer, DialogCloseFn onClose, bool modal);

  void HandleEvent(_XEvent *event);
  void Tick();
  void Redraw(bool all);

  // The input logic, apart from X: a press or release at a window point,
  // pointer motion, and a key with the characters it produced.
  void PointerButton(bool press, int x, int y);
  void PointerMotion(int x, int y);
  void TypeKey(unsigned long keySym, const char *chars, int count);
  void SetFocus(bool focus);

  bool IsEnabled() const { return m_display != nullptr; }
  bool IsVisible() const { return m_visible; }
  int ControlCount() const { return m_controlCount; }
  const TDialogControl &Control(int i) const { return m_controls[i]; }
  const TDialogControl *FocusedField() const { return m_focusedField; }
  int CaretPos() const { return m_caretPos; }
  bool CaretShown() const { return m_caretShown; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  unsigned long WindowId() const { return m_window; }
  // Used by the unit tests to run the box logic without a server.
  void EnableWithoutServer(int width, int height);

private:
  TDialogControl *AddControl();
  void DrawCaret(bool shown);
  void DrawControl(TDialogControl &c);
  void DrawLabel(const TDialogControl &c);
  int TextWidth(const char *text, int length) const;
  void FocusField(TDialogControl *field);

  _XDisplay *m_display;
  bool m_headless; // logic only, nothing drawn
  unsigned long m_window;
  _XGC *m_gc;
  void *m_font; // XFontStruct
  TDialogControl m_controls[DIALOG_MAX_CONTROLS];
  int m_controlCount;
  DialogCloseFn m_onClose;
  TDialogControl *m_focusedField;
  int m_caretPos;
  bool m_caretShown;
  int m_caretTimer;
  bool m_hasFocus;
  bool m_visible;
  int m_width, m_height;
};

// Runs until the box closes, the game stops or a fatal error asks it to stop.
void Dialog_ModalLoop();

// Splits a label's text into lines of at most charsPerLine characters: a CR
// or LF ends a line (the CR and LF after it are skipped), a full line ends
// after its last space, comma or full stop. Calls emit(start, length) per line
// and returns the number of lines.
int Dialog_WrapText(const char *text, int charsPerLine, void (*emit)(void *ctx, int start, int length), void *ctx);

// Moves a box of width x height at (*x, *y) so that it lies whole on a screen
// of screenWidth x screenHeight; a box larger than the screen starts at its
// top-left corner.
void Dialog_KeepOnScreen(int *x, int *y, int width, int height, int screenWidth, int screenHeight);

// The abort request of a fatal error report. Whether the game still runs, and
// stopping it when the game window is closed during a modal box, are asked of
// the loop through g_GameLoopHooks (TFormM.h).
extern bool DialogAbortRequested;
// The answer the last modal box closed with (the sync dialogs read it back).
extern int DialogSyncResult;
