/*
 * Runs a reusable X11 dialog box made of buttons, edit fields and labels. The methods that put up
 * a particular dialog empty the box with Reset, store the close callback, add controls and call
 * Show, which for a modal dialog stays in Dialog_ModalLoop. HandleEvent changes control state and
 * marks controls dirty; Tick blinks the caret and repaints what is dirty. A button release or
 * close request ends in Close, which hides the window and passes a result to the callback. A null
 * m_display means disabled, and headless mode keeps the state changes without drawing.
 */
#include "Platform/Linux/TDialogM.h"

#include "Platform/Console.h"
#include "Platform/Linux/TFormM.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstring>

// Once true, Dialog_ModalLoop leaves at its next check, without closing the dialog itself.
bool DialogAbortRequested = false;
int DialogSyncResult = 0;

namespace {

const unsigned long kBackground = 0xE0E0E0;
const unsigned long kButtonFace = 0xC0C0C0;
const unsigned long kButtonPressed = 0xDD4814;
const unsigned long kBorder = 0x000000;
const unsigned long kBorderHot = 0x000040;
const unsigned long kFieldFace = 0xFFFFFF;
const unsigned long kFieldFocused = 0x000080;
const unsigned long kText = 0x000000;

Display *X(_XDisplay *d) { return reinterpret_cast<Display *>(d); }
XFontStruct *FontOf(void *f) { return static_cast<XFontStruct *>(f); }

// Both far edges count as inside, which matches XDrawRectangle: its outline covers one pixel more
// than the width and height it is given.
bool Contains(const TDialogControl &c, int x, int y) {
  return x >= c.x && x <= c.x + c.width && y >= c.y && y <= c.y + c.height;
}

// The 8 pixels are the 4-pixel text inset on both sides. A login field is 480 - 110 - 20 = 350
// wide, which leaves 342 pixels to divide into cells.
int FieldVisibleChars(const TDialogControl &c) { return (c.width - 8) / DIALOG_CELL; }

void SetFixedHints(Display *d, Window w, int width, int height) {
  XSizeHints *hints = XAllocSizeHints();
  hints->flags = PMinSize | PMaxSize;
  hints->min_width = hints->max_width = width;
  hints->min_height = hints->max_height = height;
  XSetWMNormalHints(d, w, hints);
  XFree(hints);
}

} // namespace

// Overwrites without freeing, so a font or graphics context still held would be lost; Release has
// to come first.
void TDialog::Zero() { memset(static_cast<void *>(this), 0, sizeof(*this)); }

void TDialog::EnableWithoutServer(int width, int height) {
  Zero();
  m_display = reinterpret_cast<_XDisplay *>(this); // a marker: enabled, never dereferenced
  m_headless = true;
  m_width = width;
  m_height = height;
}

void TDialog::Init(_XDisplay *display, unsigned long window, int width, int height) {
  m_display = display;
  m_window = window;
  m_width = width;
  m_height = height;
  m_headless = false;
  Display *d = X(display);
  SetFixedHints(d, window, width, height);
  m_font = XLoadQueryFont(d, "9x15");
  if (m_font == nullptr) m_font = XLoadQueryFont(d, "fixed");
  // Drawing reads the font's metrics without a check, so a dialog without a font is turned off
  // whole: with m_display null, Show and the methods that build on it return at once.
  if (m_font == nullptr) {
    DebugConsole.Output("Failed to load debug font: dialogs disabled\n");
    m_display = nullptr;
    return;
  }
  XSetWindowBackground(d, window, kBackground);
  m_gc = XCreateGC(d, window, 0, nullptr);
  XSetFont(d, m_gc, FontOf(m_font)->fid);
  XSetForeground(d, m_gc, BlackPixel(d, DefaultScreen(d)));
  XSetFillStyle(d, m_gc, FillSolid);
  XClearWindow(d, window);
  m_visible = false;
  m_focusedField = nullptr;
}

// Frees through the display connection, so it must run before that connection is closed. Nulling
// the fields makes a second call do nothing and turns later Show and Close calls into no-ops.
void TDialog::Release() {
  if (m_display != nullptr && !m_headless) {
    Display *d = X(m_display);
    if (m_gc != nullptr) XFreeGC(d, m_gc);
    if (m_font != nullptr) XFreeFont(d, FontOf(m_font));
  }
  m_gc = nullptr;
  m_font = nullptr;
  m_display = nullptr;
}

// Must run before controls are added, since their places are worked out from m_width and m_height.
// The focus pointer is cleared because it points into m_controls, whose slots are about to be
// reused; AddControl zeroes each slot as it hands it out.
void TDialog::Reset(int width, int height) {
  m_controlCount = 0;
  m_caretPos = 0;
  m_focusedField = nullptr;
  m_caretShown = false;
  if (width != m_width || height != m_height) {
    m_width = width;
    m_height = height;
    if (m_display != nullptr && !m_headless) {
      // The hints change before the resize, since the old ones pin the window to its old size.
      SetFixedHints(X(m_display), m_window, width, height);
      XResizeWindow(X(m_display), m_window, width, height);
    }
  }
}

TDialogControl *TDialog::AddControl() {
  if (m_controlCount >= DIALOG_MAX_CONTROLS) return nullptr;
  TDialogControl *c = &m_controls[m_controlCount++];
  memset(c, 0, sizeof(*c));
  c->dirty = true;
  return c;
}

int TDialog::TextWidth(const char *text, int length) const {
  if (text == nullptr) return 0;
  if (m_font != nullptr) return XTextWidth(FontOf(m_font), text, length);
  return length * DIALOG_CELL;
}

// cx and cy are the centre: 80, 610 gives a box from 30, 590 to 130, 630. The label is kept by
// pointer, so it must stay valid while the dialog can be drawn.
void TDialog::AddButton(int cx, int cy, const char *label, int value) {
  TDialogControl *c = AddControl();
  if (c == nullptr) return;
  c->kind = DIALOG_BUTTON;
  c->x = cx - 50;
  c->y = cy - 20;
  c->width = 100;
  c->height = 40;
  c->text = const_cast<char *>(label);
  c->value = value;
}

// Typing edits the caller's buffer in place, so it must outlive the dialog, hold a terminated
// string and have room for DIALOG_FIELD_LIMIT bytes. The first field added takes the focus, with
// the caret after its text and the end scrolled into view.
void TDialog::AddEditField(int x, int y, char *buffer) {
  TDialogControl *c = AddControl();
  if (c == nullptr) return;
  c->kind = DIALOG_EDIT;
  c->x = x;
  c->y = y;
  c->width = m_width - x - 20;
  c->height = 30;
  c->text = buffer;
  if (m_focusedField == nullptr) {
    m_focusedField = c;
    c->hot = true;
    m_caretPos = static_cast<int>(strlen(buffer));
    int scroll = m_caretPos - FieldVisibleChars(*c);
    c->scroll = scroll > 0 ? scroll : 0;
  }
}

void TDialog::AddLabel(int x, int y, const char *text, bool centred) {
  TDialogControl *c = AddControl();
  if (c == nullptr) return;
  c->kind = DIALOG_LABEL;
  c->x = x;
  c->y = y;
  c->text = const_cast<char *>(text ? text : "");
  c->width = TextWidth(c->text, static_cast<int>(strlen(c->text)));
  c->height = m_font != nullptr ? FontOf(m_font)->ascent : 0;
  c->centred = centred;
}

// The far edges are handled first and zero last, so a box larger than the screen keeps its top
// left corner visible: width 1000 on a screen of 800 turns x = 50 into -200 and then into 0.
void Dialog_KeepOnScreen(int *x, int *y, int width, int height, int screenWidth, int screenHeight) {
  if (*x > screenWidth - width) *x = screenWidth - width;
  if (*y > screenHeight - height) *y = screenHeight - height;
  if (*x < 0) *x = 0;
  if (*y < 0) *y = 0;
}

namespace {

// The box is placed centred for the game window's size when it is made; for
// a game window narrower or lower than the box that place starts off the
// screen, and a larger box (the error report's) may reach past its far edges.
void KeepWholeOnScreen(Display *d, Window w, int width, int height) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.screen == nullptr) return;
  int x = 0, y = 0;
  Window child;
  if (!XTranslateCoordinates(d, w, a.root, 0, 0, &x, &y, &child)) return;
  const int oldX = x, oldY = y;
  Dialog_KeepOnScreen(&x, &y, width, height, WidthOfScreen(a.screen), HeightOfScreen(a.screen));
  if (x != oldX || y != oldY) XMoveWindow(d, w, x, y);
}

} // namespace

void TDialog::Show(const char *title, bool modal) {
  if (m_display == nullptr) return;
  m_visible = true;
  if (!m_headless) {
    Display *d = X(m_display);
    XStoreName(d, m_window, title ? title : "");
    KeepWholeOnScreen(d, m_window, m_width, m_height);
    XMapRaised(d, m_window);
    XFlush(d);
  }
  if (modal) Dialog_ModalLoop();
}

// The window is hidden and m_visible cleared before the callback runs, so a callback that puts up
// another dialog does not have it hidden again by this call.
void TDialog::Close(int result) {
  if (m_display == nullptr) return;
  m_visible = false;
  if (!m_headless) {
    XUnmapWindow(X(m_display), m_window);
    XFlush(X(m_display));
  }
  if (m_onClose != nullptr) m_onClose(result);
}

void TDialog::ShowError(const char *message, DialogCloseFn onClose, bool canIgnore) {
  if (m_display == nullptr) return;
  Reset(800, 640);
  m_onClose = onClose;
  AddLabel(20, 0, message, false);
  AddButton(80, m_height - 30, "Abort", 1);
  if (canIgnore) AddButton(200, m_height - 30, "Ignore", 0);
  Show("Code Error...", true);
}

void TDialog::ShowMessage(const char *title, const char *message, DialogCloseFn onClose, bool modal) {
  if (m_display == nullptr) return;
  Reset(480, 240);
  m_onClose = onClose;
  AddLabel(20, 40, message, false);
  AddButton(m_width / 2, m_height - 30, "OK", 1);
  Show(title, modal);
}

void TDialog::ShowQuestion(const char *title, const char *message, DialogCloseFn onClose, bool modal) {
  if (m_display == nullptr) return;
  Reset(480, 240);
  m_onClose = onClose;
  AddLabel(0, 40, message, true);
  AddButton(static_cast<int>(m_width * 0.25), m_height - 40, "YES", 1);
  AddButton(static_cast<int>(m_width * 0.75), m_height - 40, "NO", 0);
  Show(title, modal);
}

void TDialog::ShowLogin(char *userBuffer, char *passwordBuffer, DialogCloseFn onClose) {
  if (m_display == nullptr) return;
  Reset(480, 240);
  m_onClose = onClose;
  AddLabel(20, 60, "Username", false);
  AddLabel(20, 100, "Password", false);
  AddEditField(110, 40, userBuffer);
  AddEditField(110, 80, passwordBuffer);
  // This marks the control added last, so it must directly follow the second AddEditField. The
  // user name field was added first and so has the focus.
  m_controls[m_controlCount - 1].password = true;
  AddButton(static_cast<int>(m_width * 0.25), m_height - 40, "OK", 1);
  AddButton(static_cast<int>(m_width * 0.75), m_height - 40, "Cancel", 0);
  Show("Login", false);
}

// The buffer changes as keys are typed, so Cancel does not bring the old text back; the callback
// can tell the two apart by the result, 1 or 0.
void TDialog::ShowGetString(const char *title, const char *prompt, char *buffer, DialogCloseFn onClose, bool modal) {
  if (m_display == nullptr) return;
  Reset(480, 240);
  m_onClose = onClose;
  AddLabel(20, static_cast<int>(m_height * 0.25), prompt, false);
  AddEditField(20, static_cast<int>(m_height * 0.35), buffer);
  AddButton(static_cast<int>(m_width * 0.25), m_height - 40, "OK", 1);
  AddButton(static_cast<int>(m_width * 0.75), m_height - 40, "Cancel", 0);
  Show(title, modal);
}

// ---- Input ----

void TDialog::FocusField(TDialogControl *field) {
  if (m_focusedField != nullptr) {
    // DrawCaret works on m_focusedField, so the old field's caret has to be erased before the
    // pointer moves on.
    DrawCaret(false);
    m_focusedField->hot = false;
    m_focusedField->dirty = true;
  }
  m_focusedField = field;
  field->hot = true;
  field->dirty = true;
  m_caretPos = static_cast<int>(strlen(field->text));
}

// A button acts on release, and only while it is still marked pressed; PointerMotion drops that
// mark when the pointer leaves, so sliding off cancels the click. Where controls overlap, the one
// added first is hit.
void TDialog::PointerButton(bool press, int x, int y) {
  TDialogControl *hit = nullptr;
  for (int i = 0; i < m_controlCount && hit == nullptr; ++i)
    if (Contains(m_controls[i], x, y)) hit = &m_controls[i];
  if (hit == nullptr) return;
  if (press) {
    if (hit->kind == DIALOG_BUTTON) {
      hit->pressed = true;
      hit->dirty = true;
    } else if (hit->kind == DIALOG_EDIT && hit != m_focusedField) {
      FocusField(hit);
    }
  } else if (hit->kind == DIALOG_BUTTON && hit->pressed) {
    hit->pressed = false;
    hit->dirty = true;
    // Close comes last because the callback may rebuild m_controls, after which hit would point at
    // some other control.
    Close(hit->value);
  }
}

void TDialog::PointerMotion(int x, int y) {
  for (int i = 0; i < m_controlCount; ++i) {
    TDialogControl &c = m_controls[i];
    if (c.kind != DIALOG_BUTTON) continue;
    bool inside = Contains(c, x, y);
    // The second test covers a button that was pressed before any motion had made it hot.
    if (c.hot != inside || (!inside && c.pressed)) c.dirty = true;
    c.hot = inside;
    if (!inside) c.pressed = false;
  }
}

// Text grows and shrinks only at its end, so the caret stays there and Delete works like
// BackSpace.
void TDialog::TypeKey(unsigned long keySym, const char *chars, int count) {
  TDialogControl *f = m_focusedField;
  if (f == nullptr) return;
  int length = static_cast<int>(strlen(f->text));
  if ((keySym >= 0xFF80 && keySym <= 0xFFB9) || (keySym >= 0x20 && keySym <= 0x7E)) {
    // Strictly less leaves room for the terminator, so text and zero together fill at most
    // DIALOG_FIELD_LIMIT bytes. Input that does not fit is dropped whole.
    if (count > 0 && length + count < DIALOG_FIELD_LIMIT) {
      memcpy(f->text + length, chars, count);
      f->text[length + count] = '\0';
      m_caretPos += count;
    }
  } else if ((keySym == XK_BackSpace || keySym == XK_Delete) && length > 0) {
    f->text[length - 1] = '\0';
    if (m_caretPos > 0) --m_caretPos;
  }
  int visible = FieldVisibleChars(*f);
  // Scrolls just far enough to keep the end in view: with 38 visible cells and the caret at 45,
  // scroll becomes 7 and characters 7 to 44 show.
  f->scroll = m_caretPos > visible ? m_caretPos - visible : 0;
  f->dirty = true;
}

void TDialog::SetFocus(bool focus) {
  m_hasFocus = focus;
  if (m_focusedField != nullptr) {
    m_focusedField->hot = focus;
    m_focusedField->dirty = true;
  }
  // Ticking at once erases the caret as soon as the focus is lost.
  Tick();
}

void TDialog::HandleEvent(_XEvent *event) {
  if (m_display == nullptr) return;
  XEvent *e = reinterpret_cast<XEvent *>(event);
  switch (e->type) {
  case KeyPress: {
    if (m_focusedField == nullptr) break;
    char chars[10];
    KeySym sym = 0;
    int n = XLookupString(&e->xkey, chars, sizeof(chars), &sym, nullptr);
    TypeKey(sym, chars, n);
    break;
  }
  case ButtonPress:
  case ButtonRelease: PointerButton(e->type == ButtonPress, e->xbutton.x, e->xbutton.y); break;
  case MotionNotify: PointerMotion(e->xmotion.x, e->xmotion.y); break;
  case FocusIn:
  case FocusOut: SetFocus(e->type == FocusIn); break;
  case Expose:
    if (e->xexpose.count == 0) Redraw(true);
    break;
  case MapNotify:
    // The server answers with an error when focus is set on a window that is not viewable, so Show
    // leaves this step to the map event.
    if (!m_headless) XSetInputFocus(X(m_display), m_window, RevertToParent, CurrentTime);
    break;
  case ClientMessage:
    if (static_cast<unsigned long>(e->xclient.data.l[0]) == WmDeleteWindowAtom) {
      DebugConsole.Output("Dialog Window closed\n");
      Close(0);
    }
    break;
  default: break;
  }
}

// ---- Drawing ----

void TDialog::Tick() {
  bool was = m_caretShown;
  if (!m_hasFocus) {
    m_caretShown = false;
  } else if (m_focusedField != nullptr) {
    // The caret flips every 15 ticks: a flip sets the timer to 15 and the fifteenth decrement
    // after it reaches 0. The blink speed therefore follows how often Tick is called.
    if (--m_caretTimer < 1) {
      m_caretTimer = 15;
      m_caretShown = !m_caretShown;
    }
  }
  if (m_caretShown != was) DrawCaret(m_caretShown);
  Redraw(false);
}

void TDialog::DrawCaret(bool shown) {
  if (m_display == nullptr || m_headless || m_focusedField == nullptr) return;
  Display *d = X(m_display);
  const TDialogControl &f = *m_focusedField;
  // Uses the same 4-pixel inset as the text, so the caret stands right after the last character.
  // Hiding it means drawing the same line in the field's own colour.
  int x = f.x + (m_caretPos - f.scroll) * DIALOG_CELL + 4;
  XSetForeground(d, m_gc, shown ? kText : kFieldFace);
  XDrawLine(d, m_window, m_gc, x, f.y + 2, x, f.y + 27);
}

void TDialog::Redraw(bool all) {
  if (m_display == nullptr) return;
  if (all && !m_headless) XClearWindow(X(m_display), m_window);
  for (int i = 0; i < m_controlCount; ++i) {
    TDialogControl &c = m_controls[i];
    if (all || c.dirty) {
      if (!m_headless) DrawControl(c);
      // Cleared in headless mode too, so control state moves on as it would with a server.
      c.dirty = false;
    }
  }
  if (!m_headless) XFlush(X(m_display));
}

void TDialog::DrawControl(TDialogControl &c) {
  Display *d = X(m_display);
  int ascent = FontOf(m_font)->ascent;
  switch (c.kind) {
  case DIALOG_BUTTON: {
    XSetForeground(d, m_gc, c.pressed ? kButtonPressed : kButtonFace);
    XFillRectangle(d, m_window, m_gc, c.x, c.y, c.width, c.height);
    XSetForeground(d, m_gc, c.hot ? kBorderHot : kBorder);
    XDrawRectangle(d, m_window, m_gc, c.x, c.y, c.width, c.height);
    int n = static_cast<int>(strlen(c.text));
    XSetForeground(d, m_gc, kText);
    // y is a baseline, so half of height plus ascent centres the text: height 40 and ascent 12 put
    // it 26 below the top.
    XDrawString(d, m_window, m_gc, c.x + (c.width - TextWidth(c.text, n)) / 2, c.y + (ascent + c.height) / 2, c.text,
                n);
    break;
  }
  case DIALOG_EDIT: {
    XSetForeground(d, m_gc, kFieldFace);
    XFillRectangle(d, m_window, m_gc, c.x, c.y, c.width, c.height);
    XSetForeground(d, m_gc, &c == m_focusedField ? kFieldFocused : kBorder);
    XDrawRectangle(d, m_window, m_gc, c.x, c.y, c.width, c.height);
    int length = static_cast<int>(strlen(c.text));
    int n = length - c.scroll;
    int visible = FieldVisibleChars(c);
    if (n > visible) n = visible;
    if (n > 0) {
      XSetForeground(d, m_gc, kText);
      if (c.password) {
        char stars[512];
        if (n > 511) n = 511;
        memset(stars, '*', n);
        XDrawString(d, m_window, m_gc, c.x + 4, c.y + (c.height + ascent) / 2, stars, n);
      } else {
        XDrawString(d, m_window, m_gc, c.x + 4, c.y + (c.height + ascent) / 2, c.text + c.scroll, n);
      }
    }
    break;
  }
  default: DrawLabel(c); break;
  }
}

namespace {
struct LabelDraw {
  Display *d;
  Window w;
  GC gc;
  const char *text;
  int x, y, lineHeight, dialogWidth;
  bool centred;
};
// An empty line draws nothing but still moves y down, so a line break at the start of a text
// leaves a gap.
void EmitLabelLine(void *ctx, int start, int length) {
  LabelDraw &l = *static_cast<LabelDraw *>(ctx);
  int x = l.centred ? static_cast<int>((l.dialogWidth - length * DIALOG_CELL) * 0.5) : l.x;
  if (length > 0) XDrawString(l.d, l.w, l.gc, x, l.y, l.text + start, length);
  l.y += l.lineHeight;
}
} // namespace

void TDialog::DrawLabel(const TDialogControl &c) {
  Display *d = X(m_display);
  XSetForeground(d, m_gc, kText);
  int x = c.x;
  int perLine = (m_width - x - 20) / DIALOG_CELL;
  if (c.centred) {
    // A text 200 wide in a box of 480 starts at 240 - 100 = 140, and one too wide is held at the
    // 20-pixel margin. When the text is wrapped, EmitLabelLine centres each line by itself
    // instead.
    x = static_cast<int>(m_width * 0.5 - c.width / 2);
    if (x < 20) x = 20;
    perLine = (m_width - 40) / DIALOG_CELL;
  }
  LabelDraw l{d,       m_window, m_gc, c.text, x, c.y, FontOf(m_font)->ascent + FontOf(m_font)->descent,
              m_width, c.centred};
  int length = static_cast<int>(strlen(c.text));
  // XDrawString does not break lines, so a text with a line break goes to the wrapper even when it
  // is short.
  if (length <= perLine && strpbrk(c.text, "\r\n") == nullptr) {
    XDrawString(d, m_window, m_gc, x, c.y, c.text, length);
    return;
  }
  Dialog_WrapText(c.text, perLine, EmitLabelLine, &l);
}

// Takes up to charsPerLine characters, then steps back to the last space, comma or full stop,
// which stays on the line: "hello world" at 8 gives "hello " and "world". A run without one is
// cut, so "abcdefghij" at 4 gives pieces of 4, 4 and 2. With a null emit it only counts the lines.
int Dialog_WrapText(const char *text, int charsPerLine, void (*emit)(void *ctx, int start, int length), void *ctx) {
  if (text == nullptr || charsPerLine < 1) return 0;
  int lines = 0;
  int at = 0;
  int total = static_cast<int>(strlen(text));
  while (at < total) {
    int n = 0;
    bool lineBreak = false;
    while (n < charsPerLine && at + n < total) {
      char ch = text[at + n];
      if (ch == '\r' || ch == '\n') {
        lineBreak = true;
        break;
      }
      ++n;
    }
    int next = at + n;
    if (!lineBreak && n == charsPerLine && at + n < total) {
      for (int i = n - 1; i >= 0; --i) {
        char ch = text[at + i];
        if (ch == ' ' || ch == ',' || ch == '.') {
          n = i + 1;
          next = at + n;
          break;
        }
      }
    }
    if (emit != nullptr) emit(ctx, at, n);
    ++lines;
    // A run of line breaks is skipped as one, so "\r\n" ends a single line and blank lines inside
    // a text vanish. The skip also moves past a line of length 0, without which the loop would not
    // end.
    at = next;
    while (at < total && (text[at] == '\r' || text[at] == '\n')) ++at;
  }
  return lines;
}

// ---- Modal loop ----

void Dialog_ModalLoop() {
  TDialog *dialog = TheDialog;
  if (dialog == nullptr || !dialog->IsEnabled() || GameDisplay == nullptr) return;
  Display *d = reinterpret_cast<Display *>(GameDisplay);
  // A fatal error report ends the game through the quit room code, which the
  // loop's running answer includes.
  while ((g_GameLoopHooks.running == nullptr || g_GameLoopHooks.running()) && dialog->IsVisible() &&
         !DialogAbortRequested) {
    // Events are taken off the connection whichever window they belong to. Outside the dialog only
    // a close request and a final Expose are acted on, so game input that arrives during a modal
    // dialog is dropped.
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.xany.window == DialogWindow) {
        dialog->HandleEvent(reinterpret_cast<_XEvent *>(&e));
      } else if (e.type == ClientMessage && static_cast<unsigned long>(e.xclient.data.l[0]) == WmDeleteWindowAtom) {
        DebugConsole.Output("Window closed\n");
        if (g_GameLoopHooks.stopGame != nullptr) g_GameLoopHooks.stopGame();
      } else if (e.type == Expose && e.xexpose.count == 0 && GameWindow != 0) {
        Window root, child;
        int rx, ry, wx, wy;
        unsigned mask;
        if (XQueryPointer(d, GameWindow, &root, &child, &rx, &ry, &wx, &wy, &mask) &&
            g_WindowEventHooks.mouseMoved != nullptr)
          g_WindowEventHooks.mouseMoved(wx, wy);
        GLWindow_SwapBuffers();
      }
    }
    // An event handled above may have closed the dialog, so visibility is checked again before
    // painting.
    if (dialog->IsVisible())
      dialog->Tick();
    else
      break;
    GLWindow_SwapBuffers();
  }
}
