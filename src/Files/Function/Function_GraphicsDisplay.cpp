// The display and the game window for game code, and screen saves and pixel
// reads of what has been drawn so far. Display modes cannot change on this
// platform: the mode requests are accepted and answered with the fixed mode.
#include "Files/Code/Code.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Function/Function_GraphicsLocal.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Room/Room.h"
#include "Files/Run/Run.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"

using namespace graphics_args;

namespace {

// A mode request is followed at once by the renderer's display reset.
void AnswerModeRequest(ScriptValue &result, bool accepted) {
  SetReal(result, accepted ? 1.0 : 0.0);
  if (Graphics::IsReady()) D3D_Reset();
}

// Saves (x, y, w, h) of the back buffer, cut to it, as an opaque PNG.
void SaveScreenRect(const char *name, int x, int y, int w, int h) {
  if (name[0] == '\0') {
    ShowRuntimeError("Trying to save screen to empty image file name.", false);
    return;
  }
  const int W = Window_GetBackbufferWidth(), H = Window_GetBackbufferHeight();
  if (!ClipToArea(&x, &y, &w, &h, W, H)) return;
  uint32_t *block = Graphics::GrabScreenRect(W, H, x, y, &w, &h);
  if (block == nullptr) return;
  Pixel_SetOpaque(block, w, h);
  WritePNGFile(name, reinterpret_cast<const uint8_t *>(block), w, h);
  MemoryManager_Free(block);
}

uint32_t ScreenPixel(ScriptValue *args) {
  int x = 0, y = 0;
  Window_RoomToPort(ViewCurrent, Single(args, 0), Single(args, 1), &x, &y);
  return D3D_GetPixel(x, y);
}

} // namespace

// ------------------------------------------------------------ display

BUILTIN(F_DisplayGetWidth) { SetReal(result, Display_GetWidth()); }
BUILTIN(F_DisplayGetHeight) { SetReal(result, Display_GetHeight()); }
BUILTIN(F_DisplayGetColourDepth) { SetReal(result, Display_GetColourDepth()); }
BUILTIN(F_DisplayGetFrequency) { SetReal(result, Display_GetFrequency()); }
BUILTIN(F_DisplayGetOrientation) { SetReal(result, 0.0); }
BUILTIN(F_DisplaySetSize) { AnswerModeRequest(result, Display_SetSize(Rounded(args, 0), Rounded(args, 1))); }
BUILTIN(F_DisplaySetColourDepth) { AnswerModeRequest(result, Display_SetColourDepth(Rounded(args, 0))); }
BUILTIN(F_DisplaySetFrequency) { AnswerModeRequest(result, Display_SetFrequency(Rounded(args, 0))); }
BUILTIN(F_DisplaySetAll) {
  AnswerModeRequest(result, Display_SetAll(Rounded(args, 0), Rounded(args, 1), Rounded(args, 2), Rounded(args, 3)));
}
BUILTIN(F_DisplayTestAll) {
  SetReal(result,
          Display_TestAll(Rounded(args, 0), Rounded(args, 1), Rounded(args, 2), Rounded(args, 3)) ? 1.0 : 0.0);
}
// Registered with one argument; the vsync flag changes only when a second
// one is given. The reset itself runs before the next frame.
BUILTIN(F_DisplayReset) {
  if (argc >= 1) Display_SetAntialias(Truncated(args, 0) & 0xFF);
  if (argc >= 2) Display_SetVSync(Truncated(args, 1) > 0);
  Run_DisplayResetCountdown = 1;
}
BUILTIN(F_DisplayMouseGetX) { SetReal(result, Display_GetMouseX()); }
BUILTIN(F_DisplayMouseGetY) { SetReal(result, Display_GetMouseY()); }
BUILTIN(F_DisplayMouseSet) { Display_SetMouse(Rounded(args, 0), Rounded(args, 1)); }

// ------------------------------------------------------------ window

// The window properties this platform does not have: setting does nothing,
// asking answers 0.
BUILTIN(F_WindowNothing) {}
BUILTIN(F_WindowGetVisible) { SetReal(result, 1.0); }
BUILTIN(F_WindowSetFullscreen) { XWindow_SetFullscreen(Num(args, 0) >= 0.5); }
BUILTIN(F_WindowGetFullscreen) { SetReal(result, XWindow_GetFullscreen() ? 1.0 : 0.0); }
BUILTIN(F_WindowSetCaption) {
  if (!IsString(args[0])) {
    ShowRuntimeError("Illegal argument type, expected a string", false);
    return;
  }
  Window_SetCaption(args[0].str != nullptr ? args[0].str : "");
}
BUILTIN(F_WindowGetCaption) { SetString(result, Window_GetCaption()); }
BUILTIN(F_WindowSetCursor) { XWindow_SetCursor(Rounded(args, 0)); }
BUILTIN(F_WindowGetCursor) { SetReal(result, XWindow_GetCursor()); }
BUILTIN(F_WindowSetColour) { Window_SetColour(static_cast<uint32_t>(Rounded(args, 0))); }
BUILTIN(F_WindowGetColour) { SetReal(result, static_cast<double>(Window_GetColour())); }
BUILTIN(F_WindowSetMinWidth) { Window_SetMinWidth(Truncated(args, 0)); }
BUILTIN(F_WindowSetMaxWidth) { Window_SetMaxWidth(Truncated(args, 0)); }
BUILTIN(F_WindowSetMinHeight) { Window_SetMinHeight(Truncated(args, 0)); }
BUILTIN(F_WindowSetMaxHeight) { Window_SetMaxHeight(Truncated(args, 0)); }
BUILTIN(F_WindowSetPosition) { XWindow_Move(Rounded(args, 0), Rounded(args, 1)); }
BUILTIN(F_WindowSetSize) { XWindow_Resize(Rounded(args, 0), Rounded(args, 1)); }
BUILTIN(F_WindowSetRectangle) {
  Window_SetRectangle(Rounded(args, 0), Rounded(args, 1), Rounded(args, 2), Rounded(args, 3));
}
BUILTIN(F_WindowCenter) { XWindow_Centre(); }
BUILTIN(F_WindowGetX) { SetReal(result, XWindow_GetX()); }
BUILTIN(F_WindowGetY) { SetReal(result, XWindow_GetY()); }
BUILTIN(F_WindowGetWidth) { SetReal(result, XWindow_GetWidth()); }
BUILTIN(F_WindowGetHeight) { SetReal(result, XWindow_GetHeight()); }
// Eight reals per visible rectangle; this platform reports none.
BUILTIN(F_WindowGetVisibleRects) {
  Window_GetVisibleRects(Rounded(args, 0), Rounded(args, 1), Rounded(args, 2), Rounded(args, 3));
  MakeRealArrayResult(result, nullptr, 0);
}
BUILTIN(F_WindowMouseGetX) { SetReal(result, Window_MouseX()); }
BUILTIN(F_WindowMouseGetY) { SetReal(result, Window_MouseY()); }
BUILTIN(F_WindowMouseSet) { XWindow_WarpPointer(Rounded(args, 0), Rounded(args, 1)); }
BUILTIN(F_WindowViewMouseGetX) { SetReal(result, Window_ViewMouseX(Rounded(args, 0))); }
BUILTIN(F_WindowViewMouseGetY) { SetReal(result, Window_ViewMouseY(Rounded(args, 0))); }
BUILTIN(F_WindowViewsMouseGetX) { SetReal(result, Window_GetDeviceMouseX(0)); }
BUILTIN(F_WindowViewsMouseGetY) { SetReal(result, Window_GetDeviceMouseY(0)); }

// ------------------------------------------------------------ screen

BUILTIN(F_ScreenSave) {
  SaveScreenRect(FileNameArg(args, 0), 0, 0, Window_GetBackbufferWidth(), Window_GetBackbufferHeight());
}
BUILTIN(F_ScreenSavePart) {
  SaveScreenRect(FileNameArg(args, 0), Rounded(args, 1), Rounded(args, 2), Rounded(args, 3), Rounded(args, 4));
}
BUILTIN(F_DrawGetPixel) { SetReal(result, static_cast<double>(ScreenPixel(args) & 0xFFFFFFu)); }
BUILTIN(F_DrawGetPixelExt) { SetReal(result, static_cast<double>(ScreenPixel(args))); }
