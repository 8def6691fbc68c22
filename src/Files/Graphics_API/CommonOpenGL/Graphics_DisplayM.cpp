// The back end's outer shell: start and stop, the capability probe, the
// screen target, display queries and the bracket of every frame.
#include <cstdlib>
#include <cstring>

#include "Platform/Console.h"
#include "Files/Graphics_API/CommonOpenGL/GL_Internal.h"
#include "Files/Graphics_API/CommonOpenGL/ShaderManagerM.h"
#include "Files/Graphics_API/Graphics_Timing.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"

#include <X11/Xlib.h>

IntSize WindowClientSize = {0, 0};
IntSize DisplaySize = {0, 0};
bool InterpolatePixels = false;
bool KeepAspectRatio = false;
bool InFrame = false;
GLTexture *ScreenTarget = nullptr;

static int s_GLMajor = 1, s_GLMinor = 0;
static char *s_GLSLVersion = nullptr;

bool Graphics::GLVersionAtLeast(int major, int minor) {
  // The minor number matters only when the majors are equal: on 2.0, a request for 1.1 passes
  // because 1 < 2.
  return major < s_GLMajor || (major == s_GLMajor && s_GLMinor >= minor);
}

const char *Graphics::GetDriverString(DriverString which) {
  GLenum name = GL_VENDOR;
  if (which == DriverString::Renderer) name = GL_RENDERER;
  if (which == DriverString::Version) name = GL_VERSION;
  const GLubyte *text = glGetString(name);
  // glGetString returns null on error; callers get an empty string instead.
  return text != nullptr ? reinterpret_cast<const char *>(text) : "";
}

// Needs a current GL context. Capability flags are only raised here, not cleared, so a repeated
// probe keeps those already set.
void Graphics::ProbeCapabilities() {
  const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
  const char *vendor = reinterpret_cast<const char *>(glGetString(GL_VENDOR));
  DebugConsole.Output("OpenGL: version string %s\n", version != nullptr ? version : "");
  DebugConsole.Output("OpenGL: vendor string %s\n", vendor != nullptr ? vendor : "");
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  SetMaxTextureSize(maxSize);
  const char *glsl = reinterpret_cast<const char *>(glGetString(GL_SHADING_LANGUAGE_VERSION));
  // Drops the copy from an earlier probe before either branch below allocates a new one.
  MemoryManager_Free(s_GLSLVersion);
  if (glsl != nullptr) {
    // The extra byte is for the terminator; the text is copied because the original belongs to GL.
    size_t n = std::strlen(glsl) + 1;
    s_GLSLVersion = static_cast<char *>(MemoryManager_Alloc(n, __FILE__, __LINE__, 0));
    std::memcpy(s_GLSLVersion, glsl, n);
    DebugConsole.Output("OpenGL GLSL: version string %s\n", glsl);
  } else {
    DebugConsole.Output("Error finding GLSL version, using 0\n");
    s_GLSLVersion = static_cast<char *>(MemoryManager_Alloc(2, __FILE__, __LINE__, 0));
    std::memcpy(s_GLSLVersion, "0", 2);
  }
  if (version != nullptr && std::strstr(version, "OpenGL ES-CM 1.1") != nullptr) s_GLMajor = 1, s_GLMinor = 1;
  // The comma operator keeps both assignments under the condition. This must precede the version
  // tests below: a 2.0 match enables both buffer objects and non-power-of-two textures.
  if (version != nullptr && std::strstr(version, "OpenGL ES 2.0") != nullptr) s_GLMajor = 2, s_GLMinor = 0;
  if (GLVersionAtLeast(1, 1)) {
    GLCaps.supportsVBO = true;
    DebugConsole.Output("OpenGL: VBOs supported\n");
  }
  if (GLVersionAtLeast(2, 0)) {
    GLCaps.supportsNPOT = true;
    DebugConsole.Output("OpenGL: Non-power-of-two textures supported\n");
  }
  const char *ext = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
  // GL may return null here, for instance in a core profile; the three flags below then keep their
  // values.
  if (ext != nullptr) {
    if (std::strstr(ext, "GL_OES_depth24") != nullptr) {
      GLCaps.supportsDepth24 = true;
      DebugConsole.Output("OpenGL: 24bit depth supported\n");
    }
    if (std::strstr(ext, "GL_OES_packed_depth_stencil") != nullptr ||
        std::strstr(ext, "GL_EXT_packed_depth_stencil") != nullptr) {
      GLCaps.supportsPackedDepthStencil = true;
      DebugConsole.Output("OpenGL: packed 24bit depth/8bit stencil supported\n");
    }
    if (std::strstr(ext, "GL_OES_stencil8") != nullptr) {
      GLCaps.supportsStencil8 = true;
      DebugConsole.Output("OpenGL: seperate 8bit stencil supported\n");
    }
  }
}

// Also used for resizing: the old target is destroyed before its replacement is made. Failure ends
// the process, so code after a call can rely on ScreenTarget being non-null.
static void Display_CreateScreen(int width, int height, bool) {
  XWindow_CreateBlankCursor();
  WindowClientSize = {width, height};
  if (ScreenTarget != nullptr) GLTexture::Destroy(ScreenTarget);
  ScreenTarget = CreateTexture(width, height, 1, 1, 6);
  if (ScreenTarget == nullptr) {
    DebugConsole.Output("Unable to create a screen that is %d x %d - please ensure settings are correct\n", width,
                        height);
    std::exit(-1);
  }
}

static void Display_Free() {
  if (ScreenTarget != nullptr) GLTexture::Destroy(ScreenTarget);
  // Cleared so that a later Display_CreateScreen does not destroy the same texture again.
  ScreenTarget = nullptr;
  XWindow_FreeCursors();
}

bool Graphics::Init(void *, int width, int height, int flags) {
  // Set first because other back-end functions, such as GenBufferObject, refuse to work until the
  // ready flag is on.
  SetReady(true);
  GL_CHECK("GLError  #1");
  glDepthRange(0.0, 1.0);
  GL_CHECK("GLError  #2");
  // The scissor test also limits glClear, so clears reach only the current scissor box.
  glEnable(GL_SCISSOR_TEST);
  GL_CHECK("GLError  #3");
  glDisable(GL_BLEND);
  GL_CHECK("GLError  #4");
  glDisable(GL_CULL_FACE);
  GL_CHECK("GLError  #5");
  glDisable(GL_STENCIL_TEST);
  GL_CHECK("GLError  #6");
  glDisable(GL_DITHER);
  GL_CHECK("GLError  #7");
  glDepthFunc(GL_LEQUAL);
  GL_CHECK("GLError  #13");
  // Comes before the screen texture is created, so the maximum texture size and capability flags
  // are already known by then.
  ProbeCapabilities();
  GL_CHECK("GLError  #14");
  ResetFramebufferStack();
  ActiveStage = 0;
  for (GLTexture *&s : StageTextures) s = nullptr;
  Display_CreateScreen(width, height, (flags & 1) != 0);
  // Flags are independent bits: 24 is 8 + 16 and turns on both interpolation and aspect keeping.
  InterpolatePixels = (flags & 8) != 0;
  KeepAspectRatio = (flags & 16) != 0;
  RecreateTextureResources();
  ShaderManager_RestorePrograms();
  Graphics_BuildBuiltinShaders();
  return true;
}

void Graphics::Shutdown() {
  // Makes a second call harmless, since the first one ends by clearing the ready flag.
  if (!IsReady()) return;
  Display_Free();
  FreeShaderManagerResources();
  FreeTextureResources();
  Texture_FlushAll();
  ShaderManager_Shutdown();
  Shader_FreeTable();
  // Last, because functions such as DeleteBufferObject return early once the flag is off and would
  // leave their GL objects behind.
  SetReady(false);
}

bool Graphics::ResetDisplay(int width, int height) {
  // A -1 in either dimension keeps the present screen target; the window settings are reapplied
  // regardless.
  if (width != -1 && height != -1) Display_CreateScreen(width, height, (InfoFlags & 1) != 0);
  XWindow_Reapply();
  return true;
}

void Graphics::BeginFrame() {
  // A nested call is ignored, so the timing and the blank texture binding happen once per frame.
  if (InFrame || !IsReady()) return;
  InFrame = true;
  DebugTiming_Start();
  BindBlankTexture();
}

void Graphics::EndFrame() {
  if (!InFrame) return;
  DebugTiming_EndFrame();
  if (!IsReady()) return;
  // Flush has to come before DiscardBatch, or geometry still waiting in the batch would be dropped
  // undrawn.
  Flush();
  DiscardBatch();
  SelectTextureStage(0);
  InFrame = false;
}

void Graphics::Present() {}
bool Graphics::ShadersSupported() { return true; }
void Graphics::PostInit() {}
void Graphics::PrepareForDialog() {}
void Graphics::PlatformShutdown() {}

int Display_GetWidth() { return DisplaySize.width; }
int Display_GetHeight() { return DisplaySize.height; }
// Stores both dimensions for the getters above but returns only the height. DisplaySize starts at
// 0 by 0, so the getters depend on this having run.
int Display_QuerySize() {
  int w = 0, h = 0;
  XWindow_GetDisplaySize(&w, &h);
  DebugConsole.Output("sw=%d wh=%d\n", w, h);
  DisplaySize = {w, h};
  return h;
}
int Display_GetFrequency() { return 60; }
int Display_GetColourDepth() { return 32; }

void Display_SetVSync(bool on) { SetSwapInterval(on ? 1 : 0); }
void Display_SetAntialias(int) {}
bool Display_TestAll(int, int, int, int) { return true; }
// The display mode is the desktop's: nothing is changed.
bool Display_SetAll(int, int, int, int) { return true; }
bool Display_SetSize(int width, int height) { return Display_SetAll(width, height, 0, 0); }
bool Display_SetFrequency(int frequency) { return Display_SetAll(0, 0, frequency, 0); }
bool Display_SetColourDepth(int depth) { return Display_SetAll(0, 0, 0, depth); }

void Display_QueryPointer(int *x, int *y) {
  int px = 0, py = 0;
  if (GameDisplay != nullptr && GameWindow != 0) {
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned int mask = 0;
    // The position kept is the one relative to the root window; the window-relative pair is
    // discarded. XQueryPointer fails when the pointer is on another screen, and the answer is then
    // 0, 0.
    if (!XQueryPointer(reinterpret_cast<Display *>(GameDisplay), static_cast<Window>(GameWindow), &root, &child, &px,
                       &py, &wx, &wy, &mask))
      px = py = 0;
  }
  if (x != nullptr) *x = px;
  if (y != nullptr) *y = py;
}

int Display_GetMouseX() {
  int x = 0;
  // Passing null skips the coordinate that is not wanted.
  Display_QueryPointer(&x, nullptr);
  return x;
}

int Display_GetMouseY() {
  int y = 0;
  Display_QueryPointer(nullptr, &y);
  return y;
}

void Display_SetMouse(int x, int y) {
  // The pointer is moved only while the game window has focus, so other programs keep control of
  // it.
  if (GameDisplay == nullptr || GameWindow == 0 || !WindowHasFocus) return;
  Display *d = reinterpret_cast<Display *>(GameDisplay);
  // With the root window as destination, x and y are absolute screen positions, matching what
  // Display_QueryPointer reports.
  XWarpPointer(d, None, RootWindow(d, DefaultScreen(d)), 0, 0, 0, 0, x, y);
  // Xlib buffers requests; flushing sends the warp now instead of with some later call.
  XFlush(d);
}
