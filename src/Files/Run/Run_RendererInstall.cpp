// Joins the game loop to the renderer, the text drawing and the shader
// chunk: the loop's frame and game stages the renderer takes part in, the
// snapshot action's capture and writer, the highscore table's text, the
// cursor sprite of the run state, and the running event while the game's
// shaders compile.
#include "Files/Run/Run_Hooks.h"

#include "Files/Graphics/Graphics.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Room/Room.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Score.h"
#include "Files/Runner/Runner.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/Linux/TFormM.h"

namespace {

// The game's shaders compile while the chunk is read, with the event type
// of a shader compilation, so that an error report raised meanwhile names
// the shader and its stage.
bool LoadShaderChunk(const uint8_t *data, uint32_t size, uint8_t *image) {
  const CurrentEventState saved = CurrentEvent;
  CurrentEvent.type = -1;
  const bool ok = Shader_LoadArchiveChunk(data, size, image);
  CurrentEvent = saved;
  return ok;
}

// The cursor sprite at the mouse, in window pixels, never culled.
void DrawCursor() {
  CSprite *sprite = Sprite_Data(RunState.cursorSprite);
  if (sprite == nullptr || !Graphics::IsReady()) return;
  Matrix4x4 view;
  Matrix_Identity(&view);
  view.m[12] = -static_cast<float>(Window_GetWindowWidth()) / 2.0f;
  view.m[13] = -static_cast<float>(Window_GetWindowHeight()) / 2.0f;
  view.m[14] = 16000.0f;
  D3D_SetMatrix(MATRIX_VIEW, &view);
  const bool cull = Surface_GetCullOverride();
  Surface_SetCullOverride(true);
  sprite->Draw(Run_StepCounter, static_cast<float>(Window_MouseX()), static_cast<float>(Window_MouseY()), 1.0f, 1.0f,
               0.0f, 0xFFFFFF, 1.0f);
  Surface_SetCullOverride(cull);
}

} // namespace

void Run_InstallRenderer() {
  FrameStageHooks &f = g_FrameStageHooks;
  f.startFrame = [] { Start_Frame(); };
  f.endFrame = [](bool present) { End_Frame(present); };
  f.d3dPerFrame = D3D_PerFrame;
  f.d3dReset = [] {
    if (Graphics::IsReady()) D3D_Reset();
  };
  f.debugTimingPush = [](uint32_t colour, const char *name) { DebugTiming_Push(colour, name); };
  f.debugTimingPop = DebugTiming_Pop;
  GameStageHooks &g = g_GameStageHooks;
  g.renderStateInit = RenderStateManager::Init;
  g.textureSetInterpolation = [](bool on) { Texture_SetInterpolation(on ? 1 : 0); };
  g.optionInterpolate = [] { return InterpolatePixels; };
  g.textResetState = Text_ResetState;
  g_RoomDrawCalls.drawCursor = DrawCursor;

  Runner_SetChunkReader("SHDR", LoadShaderChunk);
  g_WindowEventHooks.resizePending = [] { Run_DisplayResetCountdown = 1; };
  // draw_highscore writes its names and scores in the current font.
}
