// GL textures: the record, the list of all textures, the upload on first
// bind from pixels or file data ("RAW ", PNG, "PVR!"), render-target
// framebuffers, the eight-stage bind cache, the blank texture, and the
// framebuffer stack behind surfaces.
#include <cstdio>
#include <cstring>

#include "Platform/Console.h"
#include "Files/Graphics_API/CommonOpenGL/GL_Internal.h"
#include "Files/Graphics_API/JPEG_Main.h"
#include "Platform/MemoryManager.h"

// Textures are records on a linked list whose GL objects are usually made late: glName starts at
// -1, and SetTexture or AttachRenderTarget calls Upload when it finds that value. Upload reads
// fileData if there is any, then pixels, and otherwise makes an empty texture with its own
// framebuffer. StageTextures, ActiveStage and s_BlankBound mirror GL's bindings so that SetTexture
// can skip repeated binds. The second half keeps a stack of framebuffer records: push one, attach
// slot 0, then higher slots, and call RestoreRenderTarget to return to the framebuffer below.
GLTexture *TextureList = nullptr;
GLTexture *BlankTexture = nullptr;
// A null entry means no real texture is cached for that stage; s_BlankBound tells whether the
// blank one is bound there.
GLTexture *StageTextures[8] = {};
// Mirrors GL's active texture unit. A glActiveTexture call that leaves this unchanged would send
// later binds to the wrong stage.
int32_t ActiveStage = 0;
int32_t TextureSwapCount = 0;
GLCapabilities GLCaps = {true, true, true, true, false};

static int s_MaxTextureSize = 2048;
// Separates "blank texture bound" from "nothing bound yet", which look the same as a null in
// StageTextures.
static bool s_BlankBound[8] = {};
static const char *s_CheckFile = "";
static int s_CheckLine = 0;

int Graphics::GetMaxTextureSize() { return s_MaxTextureSize; }
void Graphics::SetMaxTextureSize(int size) { s_MaxTextureSize = size > 0 ? size : 2048; }
void Graphics::SetTextureBlending(bool) {}

// Width, height and levels share packedSize, each stored minus one: width in bits 0-12, height in
// bits 13-25, levels in bits 26-31. A 256 by 128 texture with one level is 255 | (127 << 13) =
// 0xFE0FF. Values outside the range are clamped, so a size of zero is kept as 1.
void GLTexture::SetWidth(GLTexture *t, int w) {
  w = w < 1 ? 1 : (w > GLTEXTURE_MAX_SIDE ? GLTEXTURE_MAX_SIDE : w);
  t->packedSize = (t->packedSize & ~0x1FFFu) | static_cast<uint32_t>(w - 1);
}
void GLTexture::SetHeight(GLTexture *t, int h) {
  h = h < 1 ? 1 : (h > GLTEXTURE_MAX_SIDE ? GLTEXTURE_MAX_SIDE : h);
  t->packedSize = (t->packedSize & ~(0x1FFFu << 13)) | (static_cast<uint32_t>(h - 1) << 13);
}
void GLTexture::SetLevels(GLTexture *t, int levels) {
  levels = levels < 1 ? 1 : (levels > 64 ? 64 : levels);
  t->packedSize = (t->packedSize & 0x03FFFFFFu) | (static_cast<uint32_t>(levels - 1) << 26);
}

static bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }
// Sets flag 4 and does not clear it, so a record that later gets power-of-two sizes keeps the
// flag.
void GLTexture::MarkNonPowerOfTwo(GLTexture *t) {
  if (!IsPowerOfTwo(GetWidth(t)) || !IsPowerOfTwo(GetHeight(t))) t->flags |= 4;
}

// Rounds up to a power of two, but no higher than the smaller of the two size limits. With a limit
// of 2048, 100 gives 128 and 3000 gives 2048, so the result can be smaller than n and callers must
// be ready to cut their pixels.
int Texture_NextPowerOfTwo(int n) {
  if (n <= 1) return 1;
  int limit = s_MaxTextureSize < GLTEXTURE_MAX_SIDE ? s_MaxTextureSize : GLTEXTURE_MAX_SIDE;
  for (int p = 1; p <= limit; p <<= 1)
    if (p >= n) return p;
  return limit;
}

static GLTexture *NewRecord() {
  // Only the GL names and the link are filled in below; the null tests on pixels and fileData
  // elsewhere need the other fields to start as zero.
  auto *t = MemAllocArray<GLTexture>(1, __FILE__, __LINE__);
  // -1 means "not made yet" and triggers an upload at bind time. 0 means "has no GL object and
  // never will", and values above 0 are real GL names.
  t->glName = t->framebuffer = t->depthBuffer = t->stencilBuffer = -1;
  t->next = TextureList;
  TextureList = t;
  return t;
}

// Built byte by byte, so p needs no alignment and the result does not depend on the host's byte
// order. The bytes 00 01 00 00 give 256.
static uint32_t ReadLE32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

enum FileKind { FILE_UNKNOWN, FILE_RAW, FILE_PNG, FILE_PVR };

// Each test checks the size before it looks at the bytes, so short data is reported as unknown
// instead of being read past its end.
static FileKind KindOfFileData(const GLTexture *t) {
  const auto *d = static_cast<const uint8_t *>(t->fileData);
  if (d == nullptr) return FILE_UNKNOWN;
  if (t->fileDataSize >= 16 && std::memcmp(d, "RAW ", 4) == 0) return FILE_RAW;
  if (t->fileDataSize >= 8 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G') return FILE_PNG;
  // This kind has its mark at offset 44, near the end of a 52-byte header, not at the start like
  // the others.
  if (t->fileDataSize >= 52 && std::memcmp(d + 44, "PVR!", 4) == 0) return FILE_PVR;
  return FILE_UNKNOWN;
}

// A "RAW " header whose pixels lie inside the data, with its sizes; false otherwise.
static bool RawHeader(const GLTexture *t, int *w, int *h, bool *sixteen) {
  // The caller must already have had FILE_RAW from KindOfFileData, which guarantees the 16 header
  // bytes read here.
  const auto *d = static_cast<const uint8_t *>(t->fileData);
  const uint32_t rw = ReadLE32(d + 4), rh = ReadLE32(d + 8);
  *sixteen = ReadLE32(d + 12) == 1;
  if (rw == 0 || rh == 0 || rw > GLTEXTURE_MAX_SIDE || rh > GLTEXTURE_MAX_SIDE) return false;
  // Worked out in 64 bits so that large sizes cannot wrap and pass the test. A 256 by 256 image
  // needs 16 + 131072 bytes with 16-bit pixels and 16 + 262144 with 32-bit ones.
  const uint64_t need = 16 + static_cast<uint64_t>(rw) * rh * (*sixteen ? 2 : 4);
  if (need > static_cast<uint64_t>(t->fileDataSize)) return false;
  *w = static_cast<int>(rw);
  *h = static_cast<int>(rh);
  return true;
}

// Fills in sizes and format without touching GL, so a caller can learn them before the first bind.
// Data that is unknown, or a RAW header that fails its check, leaves the record as it was.
void GLTexture::ReadFileInfo(GLTexture *t) {
  int w = 0, h = 0;
  bool sixteen = false;
  switch (KindOfFileData(t)) {
  case FILE_RAW:
    if (RawHeader(t, &w, &h, &sixteen)) {
      SetWidth(t, w);
      SetHeight(t, h);
      t->format = sixteen ? 11 : 6;
    }
    break;
  case FILE_PNG: getTextureInfo(t); break;
  case FILE_PVR: {
    const auto *d = static_cast<const uint8_t *>(t->fileData);
    // Height comes before width in this header, the reverse of the RAW order.
    SetHeight(t, static_cast<int>(ReadLE32(d + 4)));
    SetWidth(t, static_cast<int>(ReadLE32(d + 8)));
    t->format = 6;
    break;
  }
  default: break;
  }
}

GLTexture *CreateTexture(int width, int height, int levels, int flags, int format) {
  GL_CHECK("CreateTexture");
  if (width <= 0 || height <= 0) {
    GLTexture *t = NewRecord();
    // Zero rather than -1 keeps an empty texture out of the upload path: SetTexture uploads only
    // on -1 and binds GL name 0 for this one.
    t->glName = t->framebuffer = t->depthBuffer = t->stencilBuffer = 0;
    t->format = format;
    return t;
  }
  int texW = Texture_NextPowerOfTwo(width), texH = Texture_NextPowerOfTwo(height);
  // Flag 1 asks for a render target, which keeps its exact size where GL allows it. Without that
  // support, or without the flag, sizes are rounded up: 640 by 480 becomes 1024 by 512 when the
  // limit permits.
  if (GLCaps.supportsNPOT && (flags & 1)) {
    const int limit = s_MaxTextureSize < GLTEXTURE_MAX_SIDE ? s_MaxTextureSize : GLTEXTURE_MAX_SIDE;
    texW = width > limit ? limit : width;
    texH = height > limit ? limit : height;
    levels = 0;
  }
  GLTexture *t = NewRecord();
  GLTexture::SetWidth(t, texW);
  GLTexture::SetHeight(t, texH);
  GLTexture::SetLevels(t, levels);
  t->format = format;
  if (flags & 1) {
    // With neither pixels nor file data, the record later takes Upload's last path, which makes
    // the same empty texture and framebuffer.
    if (!Graphics::IsReady()) return t; // made at first bind
    // The bind below bypasses SetTexture, so the stage's cache entry is emptied first; otherwise
    // the texture named there would be taken as still bound.
    Graphics::BindBlankTexture();
    GLuint name = 0;
    glGenTextures(1, &name);
    GL_CHECK("glGenTextures");
    t->glName = static_cast<int32_t>(name);
    glBindTexture(GL_TEXTURE_2D, name);
    GL_CHECK("glBindTexture");
    GL_CHECK("glTexParameterf");
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texW, texH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GL_CHECK("glTexImage2D");
    GLTexture::MarkNonPowerOfTwo(t);
    GLTexture::CreateFramebuffer(t, texW, texH);
  } else {
    t->pixelBlock = MemoryManager_Alloc(static_cast<size_t>(texW) * texH * 4 + 16, __FILE__, __LINE__, 0);
    // Only pixelBlock is ever freed; pixels points into the same block.
    t->pixels = static_cast<uint32_t *>(t->pixelBlock);
  }
  return t;
}

// Needs a texture that already has storage of w by h. It leaves that texture bound on the active
// stage, so callers have to deal with the bind cache themselves.
void GLTexture::CreateFramebuffer(GLTexture *t, int w, int h) {
  if (t == nullptr || t->glName <= 0 || !Graphics::IsReady()) return;
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t->glName));
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  GLuint fb = 0;
  glGenFramebuffers(1, &fb);
  GL_CHECK("glGenFramebuffersOES");
  t->framebuffer = static_cast<int32_t>(fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  GL_CHECK("glBindFramebufferOES(1)");
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, static_cast<GLuint>(t->glName), 0);
  GL_CHECK("glFramebufferTexture2DOES");
  GLuint rb = 0;
  glGenRenderbuffers(1, &rb);
  t->depthBuffer = static_cast<int32_t>(rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb);
  // One renderbuffer serves both depth and stencil here, so stencilBuffer stays -1 and
  // DeleteGLObjects does not delete the same name twice.
  if (GLCaps.supportsPackedDepthStencil) {
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
  } else {
    glRenderbufferStorage(GL_RENDERBUFFER, GLCaps.supportsDepth24 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16, w,
                          h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb);
    if (GLCaps.supportsStencil8) {
      GLuint sb = 0;
      glGenRenderbuffers(1, &sb);
      t->stencilBuffer = static_cast<int32_t>(sb);
      DebugConsole.Output("StencilID: %d\n", static_cast<int>(sb));
      glBindRenderbuffer(GL_RENDERBUFFER, sb);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, w, h);
      glBindRenderbuffer(GL_RENDERBUFFER, 0);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, sb);
    }
  }
  glViewport(0, 0, w, h);
  // glClear obeys the scissor rectangle, so it has to cover the whole target or parts of the new
  // texture would keep undefined contents.
  glScissor(0, 0, w, h);
  glClearColor(0, 0, 0, 0);
  glClearDepth(1.0);
  // The clear must reach every channel whatever the colour mask says.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  // The mask holds one bit per channel, red lowest. A value of 7 restores writing to red, green
  // and blue but not alpha.
  const int m = g_AppliedStates.colourMask;
  glColorMask(m & 1, (m >> 1) & 1, (m >> 2) & 1, (m >> 3) & 1);
  int32_t vp[4];
  // The viewport was changed only for the clear, so the one the game had set is applied again.
  Graphics::GetCurrentViewport(vp);
  GLBackend_SetViewport(vp[0], vp[1], vp[2], vp[3]);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE)
    DebugConsole.Output("CreateTexture(): Ooops frame buffer Kaput 0x%04x (%d)\n", status, static_cast<int>(status));
  // Returns to the framebuffer that was current before, so creating a target in the middle of a
  // frame does not redirect later drawing.
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(Graphics::GetCurrentFramebuffer()));
  GL_CHECK("glBindFramebufferOES(2)");
}

GLTexture *Graphics::CreateTextureFromFileData(const void *data, int32_t size, TextureInfo *out, int32_t format,
                                               bool keepFullSize) {
  GLTexture *t = NewRecord();
  // Only the pointer is kept. The caller must keep the data alive as long as the texture, because
  // it is read at the first bind and again after ReleaseGLObjects; Destroy does not free it.
  t->fileData = data;
  t->fileDataSize = size;
  t->format = format;
  if (!keepFullSize) t->flags |= 2;
  // Runs after the format is stored, because recognised data replaces the caller's format with its
  // own.
  GLTexture::ReadFileInfo(t);
  if (out != nullptr) {
    *out = TextureInfo{GLTexture::GetWidth(t), GLTexture::GetHeight(t), t->format == 6 ? 32 : 16, 0, 0, 0, t->format};
  }
  return t;
}

GLTexture *Graphics::CreateTextureFromPixels(const uint32_t *pixels, int32_t width, int32_t height,
                                             TextureInfo *out) {
  // Uses the same rounding as CreateTexture without flag 1, so the sizes reported match the
  // record. A 100 by 60 image reports 128 by 64, and the picture fills only the top-left part.
  if (out != nullptr)
    *out = TextureInfo{Texture_NextPowerOfTwo(width), Texture_NextPowerOfTwo(height), 32, 0, 6, -1, 6};
  GLTexture *t = CreateTexture(width, height, 0, 0, 6);
  if (t != nullptr) GLTexture::SetPixels(t, width, height, pixels);
  return t;
}

// Tests for names above 0, which skips both -1 and 0. The fields are left alone, so the caller
// must reset them afterwards or the names could be deleted again.
static void DeleteGLObjects(GLTexture *t) {
  const bool live = Graphics::IsReady();
  if (t->glName > 0 && live) {
    GLuint n = static_cast<GLuint>(t->glName);
    glDeleteTextures(1, &n);
  }
  if (t->framebuffer > 0 && live) {
    GLuint n = static_cast<GLuint>(t->framebuffer);
    glDeleteFramebuffers(1, &n);
  }
  if (t->depthBuffer > 0 && live) {
    GLuint n = static_cast<GLuint>(t->depthBuffer);
    glDeleteRenderbuffers(1, &n);
  }
  if (t->stencilBuffer > 0 && live) {
    GLuint n = static_cast<GLuint>(t->stencilBuffer);
    glDeleteRenderbuffers(1, &n);
  }
}

// Drops the GL side but keeps the record, pixels and file data, so the next bind uploads them
// again. A render target has no such source and comes back empty.
void GLTexture::ReleaseGLObjects(GLTexture *t) {
  if (t == nullptr || t->glName == 0) return; // zero-size textures have no GL objects
  DeleteGLObjects(t);
  t->glName = t->framebuffer = t->depthBuffer = t->stencilBuffer = -1;
  // A texture no longer in GL must not satisfy the bind cache.
  for (GLTexture *&s : StageTextures)
    if (s == t) s = nullptr;
}

void GLTexture::Destroy(GLTexture *t) {
  if (t == nullptr) return;
  // Comes first, while the record is still valid, so the batch does not hold on to a pointer that
  // is about to be freed.
  Graphics::ForgetBatchTexture(t);
  if (t->glName != 0) DeleteGLObjects(t);
  t->glName = t->framebuffer = t->depthBuffer = t->stencilBuffer = -1;
  // A new texture at the same address must be uploaded, not taken from the cache.
  for (GLTexture *&s : StageTextures)
    if (s == t) s = nullptr;
  MemoryManager_Free(t->pixelBlock);
  t->pixelBlock = nullptr;
  t->pixels = nullptr;
  t->fileData = nullptr;
  // Walks the links rather than the records, so removing the head needs no special case.
  for (GLTexture **p = &TextureList; *p != nullptr; p = &(*p)->next) {
    if (*p == t) {
      *p = t->next;
      break;
    }
  }
  if (t == BlankTexture) BlankTexture = nullptr;
  MemoryManager_Free(t);
}

// Records stay on the list, so following next after each release is fine and pointers held
// elsewhere remain usable.
void Texture_FlushAll() {
  for (GLTexture *t = TextureList; t != nullptr; t = t->next) GLTexture::ReleaseGLObjects(t);
}

void SetupBlankTexture() {
  GL_CHECK("SetupBlankTexture");
  // Makes repeated calls harmless. It is also why RecreateTextureResources must free the old
  // texture before it calls this.
  if (BlankTexture != nullptr) return;
  BlankTexture = CreateTexture(16, 16, 1, 0, 6);
  uint32_t white[256];
  for (uint32_t &p : white) p = 0xFFFFFFFFu;
  // Fills only the memory copy; GL gets the white pixels when the texture is first bound.
  GLTexture::SetPixels(BlankTexture, 16, 16, white);
}

void FreeTextureResources() {
  GL_CHECK("FreeTextureResources");
  if (BlankTexture != nullptr) GLTexture::Destroy(BlankTexture);
  BlankTexture = nullptr;
}

void Graphics::RecreateTextureResources() {
  FreeTextureResources();
  SetupBlankTexture();
}

// Returns true even when it had nothing to do, so the result does not tell whether pixels were
// copied.
bool GLTexture::SetPixels(GLTexture *t, int srcW, int srcH, const uint32_t *src) {
  if (t == nullptr || t->pixels == nullptr || src == nullptr || srcW <= 0 || srcH <= 0) return true;
  const int w = GetWidth(t), h = GetHeight(t);
  // A source larger than the texture is cut to it rather than written past the block.
  const int cw = srcW < w ? srcW : w, ch = srcH < h ? srcH : h;
  // Clears the area the source will not cover. Putting 100 by 60 pixels into 128 by 64 leaves the
  // last 28 columns and 4 rows transparent black.
  if (srcW < w || srcH < h) std::memset(t->pixels, 0, static_cast<size_t>(w) * h * 4);
  // Copied row by row because the strides differ: the texture advances by w pixels, the source by
  // srcW.
  for (int r = 0; r < ch; r++)
    std::memcpy(t->pixels + static_cast<size_t>(r) * w, src + static_cast<size_t>(r) * srcW,
                static_cast<size_t>(cw) * 4);
  // A texture not yet in GL needs only the memory copy, as its first bind sends all of it.
  if (t->glName > 0 && Graphics::IsReady()) {
    Graphics::BindBlankTexture();
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t->glName));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, t->pixels);
    // Put the stage's binding back so the cache still tells the truth.
    GLTexture *s = StageTextures[ActiveStage];
    // BindBlankTexture has just emptied this stage's entry, so what gets bound again here is the
    // blank texture.
    GLTexture *bound = s != nullptr ? s : BlankTexture;
    if (bound != nullptr && bound->glName > 0) glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound->glName));
  }
  return true;
}

int GLTexture::GetBytesPerPixel(int format) {
  switch (format) {
  case 6:
  case 7:
  case 8:
  case 10: return 4;
  case 9:
  case 11: return 2;
  default: return 1;
  }
}

// The stride is in bytes: a format 6 texture 128 wide gives 512. Textures made from file data have
// no pixels of their own and return null, though the stride is still set.
uint8_t *GLTexture::GetPixels(GLTexture *t, int *stride) {
  if (stride != nullptr) *stride = t != nullptr ? GetBytesPerPixel(t->format) * GetWidth(t) : 0;
  return t != nullptr ? reinterpret_cast<uint8_t *>(t->pixels) : nullptr;
}

bool GLTexture::UploadRect(GLTexture *t, int x, int y, int w, int h) {
  if (t == nullptr || t->pixels == nullptr) return false;
  // Reports success because the first bind will send the whole pixel block, including this
  // rectangle.
  if (t->glName <= 0 || !Graphics::IsReady()) return true;
  const int tw = GetWidth(t), th = GetHeight(t);
  // Taken before x and y are clamped, so a negative origin shrinks the rectangle instead of moving
  // it. With x = -4 and w = 10, right is 6 and columns 0 to 5 are sent.
  int right = x + w, bottom = y + h;
  x = x < 0 ? 0 : x;
  y = y < 0 ? 0 : y;
  if (x >= tw || y >= th || right < 0 || bottom < 0) return true;
  right = right > tw ? tw : right;
  bottom = bottom > th ? th : bottom;
  const int cw = right - x, ch = bottom - y;
  if (cw <= 0 || ch <= 0) return true;
  // The rectangle's rows are packed together because GL is not told a row length and would
  // otherwise read across the texture's full-width rows wrongly.
  auto *block = static_cast<uint32_t *>(MemoryManager_Alloc(static_cast<size_t>(cw) * ch * 4, __FILE__, __LINE__, 0));
  for (int r = 0; r < ch; r++)
    std::memcpy(block + static_cast<size_t>(r) * cw, t->pixels + static_cast<size_t>(y + r) * tw + x,
                static_cast<size_t>(cw) * 4);
  Graphics::BindBlankTexture();
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t->glName));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, cw, ch, GL_RGBA, GL_UNSIGNED_BYTE, block);
  GLTexture *s = StageTextures[ActiveStage];
  GLTexture *bound = s != nullptr ? s : BlankTexture;
  if (bound != nullptr && bound->glName > 0) glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound->glName));
  MemoryManager_Free(block);
  return true;
}

// When mustFree comes back true the pixels belong to the PNG decoder and must be released with
// PNG_FreeDecoded. In the other cases they belong to the record or to the file data.
uint32_t *GLTexture::GetPixelSource(GLTexture *t, bool *mustFree) {
  if (mustFree != nullptr) *mustFree = false;
  if (t == nullptr) return nullptr;
  if (t->fileData == nullptr) return t->pixels;
  int w = 0, h = 0;
  bool sixteen = false;
  switch (KindOfFileData(t)) {
  case FILE_RAW:
    if (!RawHeader(t, &w, &h, &sixteen) || sixteen) return nullptr;
    // Points straight into the caller's file data, just past the 16-byte header, so it must be
    // treated as read-only despite the cast.
    return reinterpret_cast<uint32_t *>(const_cast<uint8_t *>(static_cast<const uint8_t *>(t->fileData) + 16));
  case FILE_PNG: {
    uint8_t *px = PNG_DecodeToRGBA(t->fileData, static_cast<size_t>(t->fileDataSize), &w, &h);
    if (px == nullptr) return nullptr;
    // Callers step through the pixels using the record's sizes, so a decoded image of another size
    // is refused.
    if (w != GetWidth(t) || h != GetHeight(t)) {
      PNG_FreeDecoded();
      return nullptr;
    }
    if (mustFree != nullptr) *mustFree = true;
    return reinterpret_cast<uint32_t *>(px);
  }
  case FILE_PVR: return nullptr;
  default: DebugConsole.Output("FAILED\n"); return nullptr;
  }
}

// File data never changes, so whether all of it is opaque is worth noting once.
static void NoteOpacity(GLTexture *t, const uint8_t *rgba, int w, int h) {
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  for (size_t i = 0; i < n; i++)
    if (rgba[i * 4 + 3] != 255) {
      t->flags &= ~GLTEXTURE_OPAQUE;
      return;
    }
  t->flags |= GLTEXTURE_OPAQUE;
}

static void LoadTextureFromPNG(GLTexture *t) {
  int w = 0, h = 0;
  uint8_t *px = PNG_DecodeToRGBA(t->fileData, static_cast<size_t>(t->fileDataSize), &w, &h);
  // glName stays -1 on failure, so a later bind tries the decode again.
  if (px == nullptr) {
    DebugConsole.Output("LoadTextureFromPNG :: a PNG error occured");
    return;
  }
  Graphics::BindBlankTexture();
  GLTexture::SetWidth(t, w);
  GLTexture::SetHeight(t, h);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
  NoteOpacity(t, px, w, h);
  // Must follow both glTexImage2D and NoteOpacity, which still read the decoded pixels.
  PNG_FreeDecoded();
  t->glName = static_cast<int32_t>(name);
  t->format = 6;
}

// Leaves the new texture bound on the active stage. On failure glName stays -1, which SetTexture
// turns into GL name 0.
void GLTexture::Upload(GLTexture *t, bool bindBlankFirst) {
  if (t == nullptr || !Graphics::IsReady()) return;
  // Must be false for the blank texture itself: its glName is still -1 here, so BindBlankTexture
  // would call Upload again without end.
  if (bindBlankFirst) Graphics::BindBlankTexture();
  const int w = GetWidth(t), h = GetHeight(t);
  if (t->fileData == nullptr) {
    DebugConsole.Output("Texture #1 %d,%d\n", w, h);
    GLuint name = 0;
    if (t->pixels != nullptr) {
      DebugConsole.Output("Texture #2 %d,%d\n", w, h);
      GL_CHECK("GLError  #1");
      glGenTextures(1, &name);
      GL_CHECK("GLError  #2");
      glBindTexture(GL_TEXTURE_2D, name);
      GL_CHECK("GLError  #3");
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, t->pixels);
      GL_CHECK("GLError  #4");
      t->glName = static_cast<int32_t>(name);
    } else {
      glGenTextures(1, &name);
      glBindTexture(GL_TEXTURE_2D, name);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      // Set before CreateFramebuffer, which returns at once when glName is not above 0.
      t->glName = static_cast<int32_t>(name);
      CreateFramebuffer(t, w, h);
    }
  } else {
    const auto *d = static_cast<const uint8_t *>(t->fileData);
    int rw = 0, rh = 0;
    bool sixteen = false;
    switch (KindOfFileData(t)) {
    case FILE_RAW: {
      if (!RawHeader(t, &rw, &rh, &sixteen)) {
        DebugConsole.Output("FAILED\n");
        return;
      }
      SetWidth(t, rw);
      SetHeight(t, rh);
      GLuint name = 0;
      glGenTextures(1, &name);
      glBindTexture(GL_TEXTURE_2D, name);
      // Rows of 16-bit pixels may end on a 2-byte boundary. A width of 3 makes 6-byte rows, and
      // with an alignment of 4 GL would skip 2 bytes after each one.
      glPixelStorei(GL_UNPACK_ALIGNMENT, sixteen ? 2 : 4);
      t->format = sixteen ? 11 : 6;
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, rw, rh, 0, GL_RGBA,
                   sixteen ? GL_UNSIGNED_SHORT_4_4_4_4 : GL_UNSIGNED_BYTE, d + 16);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      t->glName = static_cast<int32_t>(name);
      // 16-bit pixels are not scanned; treating them as possibly transparent is the cautious
      // choice.
      if (sixteen)
        t->flags &= ~GLTEXTURE_OPAQUE;
      else
        NoteOpacity(t, d + 16, rw, rh);
      break;
    }
    case FILE_PNG:
      DebugConsole.Output("Texture #3 %d,%d\n", w, h);
      GL_CHECK("GLError  #5");
      LoadTextureFromPNG(t);
      GL_CHECK("GLError  #6");
      break;
    case FILE_PVR: {
      SetHeight(t, static_cast<int>(ReadLE32(d + 4)));
      SetWidth(t, static_cast<int>(ReadLE32(d + 8)));
      t->format = 6;
      GLuint name = 0;
      glGenTextures(1, &name);
      glBindTexture(GL_TEXTURE_2D, name);
      t->glName = static_cast<int32_t>(name);
      break;
    }
    default: DebugConsole.Output("FAILED\n"); return;
    }
  }
  // Last, because the file cases may have changed the sizes it tests.
  MarkNonPowerOfTwo(t);
}

// ---------------------------------------------------------------- binding

void Graphics::ApplySamplerState() {
  if (!IsReady()) return;
  const int32_t *s = g_AppliedStates.sampler[ActiveStage];
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, s[0] == 0 ? GL_LINEAR : GL_NEAREST);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, s[1] == 0 ? GL_LINEAR : GL_NEAREST);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, s[2] == 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, s[3] == 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT);
}

void Graphics::SelectTextureStage(int32_t stage) {
  if (stage < 0 || stage >= 8 || !IsReady()) return;
  if (stage != ActiveStage) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
    ActiveStage = stage;
  }
  if (StageTextures[stage] != nullptr) ApplySamplerState();
}

void Graphics::BindBlankTexture() {
  // Only replacing a real texture counts as a swap.
  if (StageTextures[ActiveStage] != nullptr) TextureSwapCount++;
  StageTextures[ActiveStage] = nullptr;
  if (BlankTexture != nullptr && IsReady()) {
    if (BlankTexture->glName == -1) GLTexture::Upload(BlankTexture, false);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(BlankTexture->glName));
    s_BlankBound[ActiveStage] = true;
    ApplySamplerState();
  }
}

void Graphics::SetTexture(int32_t stage, GLTexture *t) {
  if (stage < 0 || stage >= 8) return;
  if (StageTextures[stage] == t) {
    // A null entry alone is not enough to skip the bind; the blank texture must also have been
    // bound on this stage.
    if (t == nullptr && BlankTexture != nullptr && BlankTexture->glName != -1 && s_BlankBound[stage]) return;
    // A texture whose GL object was released has -1 and falls through, so it is uploaded again
    // even if cached.
    if (t != nullptr && t->glName != -1) return;
  }
  if (!IsReady()) return;
  // Has to happen before Upload, which binds on whichever stage is active.
  if (stage != ActiveStage) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
    ActiveStage = stage;
  }
  if (t == nullptr) {
    if (BlankTexture == nullptr) return;
    if (BlankTexture->glName == -1) GLTexture::Upload(BlankTexture, false);
    TextureSwapCount++;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(BlankTexture->glName));
    StageTextures[stage] = nullptr;
    s_BlankBound[stage] = true;
  } else {
    if (t->glName == -1) GLTexture::Upload(t, true);
    TextureSwapCount++;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t->glName > 0 ? t->glName : 0));
    StageTextures[stage] = t;
    s_BlankBound[stage] = false;
  }
  ApplySamplerState();
}

void GLBackend_SetTexture(int32_t stage, GLTexture *texture) { Graphics::SetTexture(stage, texture); }

// ---------------------------------------------------------------- framebuffer stack

static FramebufferRecord s_FBStack[FRAMEBUFFER_STACK_SIZE];
// Index of the record in use. Record 0 is the base, so a depth of 0 means nothing has been pushed.
static int s_FBDepth = 0;
static bool s_FBReady = false;
static int32_t s_CurrentFramebuffer = 0;
// Kept between 1 and 4, the size of the array SetDrawBuffers fills.
static int s_MaxColourAttachments = 1;
static GLint s_DefaultDrawBuffer = GL_BACK;

static void EnsureFBStack() {
  if (s_FBReady) return;
  std::memset(s_FBStack, 0, sizeof s_FBStack);
  s_FBDepth = 0;
  s_CurrentFramebuffer = 0;
  // If the first call comes before GL is ready, the limit stays at 1 until ResetFramebufferStack
  // runs the queries again.
  if (Graphics::IsReady()) {
    GLint n = 0;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &n);
    s_MaxColourAttachments = n <= 0 ? 1 : (n > 4 ? 4 : n);
    // GL keeps this value per framebuffer, so the default framebuffer should be bound when the
    // stack is set up.
    glGetIntegerv(GL_DRAW_BUFFER, &s_DefaultDrawBuffer);
  }
  s_FBReady = true;
}

void Graphics::ResetFramebufferStack() {
  s_FBReady = false;
  EnsureFBStack();
}

int32_t Graphics::GetCurrentFramebuffer() { return s_CurrentFramebuffer; }

void Graphics::BindFramebuffer(int32_t name) {
  if (name == -1) DebugConsole.Output("File: %s\n, Line: %d\n\n", s_CheckFile, s_CheckLine);
  if (IsReady()) glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(name));
}

static bool pushRenderBufferStack() {
  EnsureFBStack();
  // Checked before writing, since the new record goes one above the current depth.
  if (s_FBDepth >= FRAMEBUFFER_STACK_SIZE - 1) return false;
  GL_CHECK("pushRenderBufferStack #1");
  // The new record starts as a copy, so drawing continues to the same framebuffer until a target
  // is attached.
  s_FBStack[s_FBDepth + 1] = s_FBStack[s_FBDepth];
  s_FBDepth++;
  return true;
}

bool Graphics::PushRenderTarget() { return pushRenderBufferStack(); }
// Moves only the index and binds nothing; RestoreRenderTarget is the one that also returns GL to
// the framebuffer below.
void Graphics::PopFramebuffer() {
  if (s_FBDepth > 0) s_FBDepth--;
}
int Graphics::GetFramebufferDepth() { return s_FBDepth; }
FramebufferRecord Graphics::GetPreviousFramebufferRecord() {
  EnsureFBStack();
  return s_FBDepth > 0 ? s_FBStack[s_FBDepth - 1] : FramebufferRecord{0, {0, 0, 0, 0}};
}

void Graphics::SetDrawBuffers() {
  if (!IsReady()) return;
  const FramebufferRecord &top = s_FBStack[s_FBDepth];
  // The default framebuffer has no colour attachments, so the draw buffer saved at setup is used.
  if (top.framebuffer == 0) {
    glDrawBuffer(static_cast<GLenum>(s_DefaultDrawBuffer));
    return;
  }
  GLenum buffers[4];
  int n = 0;
  buffers[n++] = GL_COLOR_ATTACHMENT0;
  // Empty slots are left out of the list: with slots 0 and 2 in use, n is 2 and the entries are
  // attachments 0 and 2.
  for (int s = 1; s < s_MaxColourAttachments; s++)
    if (top.attachments[s] != 0) buffers[n++] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(s);
  glDrawBuffers(n, buffers);
}

// Acts on the framebuffer bound at the moment, so it must run before another is bound. Slot 0 is
// left alone because it is the target's own texture.
static void DetachSlots(FramebufferRecord &r) {
  for (int s = 1; s < 4; s++) {
    if (r.attachments[s] != 0 && Graphics::IsReady())
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(s), GL_TEXTURE_2D, 0, 0);
    r.attachments[s] = 0;
  }
}

void Graphics::BindTargetFramebuffer(int32_t name) {
  EnsureFBStack();
  FramebufferRecord &top = s_FBStack[s_FBDepth];
  DetachSlots(top);
  BindFramebuffer(name);
  top.framebuffer = name;
  s_CurrentFramebuffer = name;
  // Reads the top record, so it must follow the update of its framebuffer.
  SetDrawBuffers();
}

bool Graphics::AttachRenderTarget(int32_t slot, GLTexture *t) {
  // Vertices already in the batch belong to the old target and must be drawn before it changes.
  Flush();
  EnsureFBStack();
  if (slot < 0 || slot >= s_MaxColourAttachments || t == nullptr) return false;
  if (t->glName == -1) {
    DebugConsole.Output("Creating render target\n");
    GLTexture::Upload(t, true);
  }
  // Slot 0 switches to the texture's own framebuffer and clears the higher slots, so it must be
  // attached before them.
  if (slot == 0) {
    if (t->framebuffer > 0) {
      BindTargetFramebuffer(t->framebuffer);
      g_View.flip = -1;
    }
    return true;
  }
  FramebufferRecord &top = s_FBStack[s_FBDepth];
  // Extra slots need a target framebuffer; on the default one nothing is attached and the call
  // still returns true.
  if (top.framebuffer != 0) {
    if (IsReady())
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(slot), GL_TEXTURE_2D,
                             static_cast<GLuint>(t->glName), 0);
    top.attachments[slot] = t->glName;
    SetDrawBuffers();
  }
  return true;
}

bool RestoreRenderTarget() {
  GL_CHECK("RestoreRenderTarget #1");
  Graphics::Flush();
  EnsureFBStack();
  if (s_FBDepth == 0) return false;
  // Done while the framebuffer being left is still bound, so its extra textures are detached from
  // the right one.
  DetachSlots(s_FBStack[s_FBDepth]);
  const int32_t below = s_FBStack[s_FBDepth - 1].framebuffer;
  Graphics::BindFramebuffer(below);
  s_CurrentFramebuffer = below;
  // Lowered before SetDrawBuffers, which reads the record at the current depth.
  s_FBDepth--;
  Graphics::SetDrawBuffers();
  GL_CHECK("RestoreRenderTarget #2");
  if (s_FBDepth == 0) g_View.flip = 1;
  return true;
}
