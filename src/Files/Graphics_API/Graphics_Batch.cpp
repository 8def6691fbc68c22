// The vertex batch, the render-state block, the active program and the
// matrix store: the logic that decides when OpenGL is touched. The GL calls
// themselves go through g_GraphicsBackend.
#include <cmath>
#include <cstring>
#include <vector>

#include "Platform/Console.h"
#include "Files/Graphics_API/Graphics_API.h"

// Callers reserve room in one shared vertex buffer and write their vertices there; the buffer is
// drawn only when the kind, texture, layout, a dirty state or a pending shader forces a break, or
// when it is full. Setters for states and shaders merely record a wish, and ReserveVertices
// notices it and calls Flush. Flush draws the old vertices under the old states first, and only
// then applies the pending states and the shader, so that order must hold. Before drawing, opaque
// quads that later quads cover are removed from the buffer.
VertexBatch g_VertexBatch = {-1, nullptr, 0, 0, 0, 0, nullptr, 0, {}, 0};
// A batch that drops its hidden quads grows past the usual limit: the more
// quads one draw holds, the more of them the later ones hide.
constexpr int32_t LONG_BATCH_VERTICES = 65536 * 6;
constexpr size_t LONG_BATCH_BYTES = static_cast<size_t>(LONG_BATCH_VERTICES) * sizeof(VertexTexColourPos);
// One buffer serves both limits, so it takes the larger size: 16384 * 36 = 589824 bytes against
// 393216 * 24 = 9437184, which wins.
static uint8_t s_BatchVertices[BATCH_BYTES > LONG_BATCH_BYTES ? BATCH_BYTES : LONG_BATCH_BYTES];
// Flushes the batch would have made at the usual limit, for the batch count.
static int32_t s_LongBatchSplits = 0;
// Vertices reserved since the last split counted in s_LongBatchSplits, or since the batch opened.
static int32_t s_LongBatchRun = 0;
int32_t g_BaseTextureStage = 0;

static bool s_Ready = false;
// Both ids are -1 while no program is chosen. The current id is the one in use, the requested id
// the last one asked for; they may differ until ApplyPendingShader runs.
static int32_t s_CurrentProgram = -1;
static int32_t s_RequestedProgram = -1;
static bool s_ShaderPending = false;

bool Graphics::IsReady() { return s_Ready; }
void Graphics::SetReady(bool ready) { s_Ready = ready; }

// A built-in layout number is its own stride. An unresolved custom format reports 1 rather than 0,
// so that BatchLimit can still divide by it.
int32_t VertexFormat_GetStride(int32_t layout) {
  if (!VertexFormat_IsCustom(layout)) return layout;
  const VertexFormatDesc *f = VertexFormat_LookupDesc(layout);
  if (f == nullptr) {
    DebugConsole.Output("Invalid vertex format: 0x%x\n", static_cast<unsigned>(layout));
    return 1;
  }
  return f->stride;
}

void VertexFormat_BuildGLAttributes(VertexFormatDesc *format) {
  if (format == nullptr) return;
  for (int i = 0; i < format->elementCount; i++) {
    VertexElementDesc &e = format->elements[i];
    e.normalised = false;
    if (e.type >= 1 && e.type <= 4) {
      e.glType = 0x1406; // GL_FLOAT
      e.components = e.type;
    } else if (e.type == 5 || e.type == 6) {
      e.glType = 0x1401; // GL_UNSIGNED_BYTE
      e.components = 4;
      // Only type 5, the colour, is scaled from 0..255 to 0..1; type 6 hands the same four bytes
      // over as plain numbers.
      e.normalised = e.type == 5;
    } else {
      e.glType = 0x1406;
      e.components = 4;
    }
    // Counts the earlier elements with the same usage, so the second texture coordinate of a
    // format gets index 1 and the first index 0.
    e.usageIndex = 0;
    for (int j = 0; j < i; j++)
      if (format->elements[j].usage == e.usage) e.usageIndex++;
  }
}

void VertexFormat_FreeGLAttributes(VertexFormatDesc *format) {
  if (format == nullptr) return;
  for (int i = 0; i < format->elementCount; i++) {
    format->elements[i].glType = 0;
    format->elements[i].components = 0;
  }
}

// ---------------------------------------------------------------- batch

int32_t Graphics::GetBatchCapacity() { return BATCH_CAPACITY; }

// Vertices of this stride that fit the buffer, less the largest strip gap.
static int32_t BatchLimit(int32_t stride) {
  // Narrow vertices are limited by count, 16384 - 3 = 16381; wider ones by bytes, so a stride of
  // 48 gives 12288 - 3 = 12285.
  if (stride <= BATCH_MAX_STRIDE) return BATCH_CAPACITY - 3;
  return static_cast<int32_t>(BATCH_BYTES / static_cast<size_t>(stride)) - 3;
}

int32_t Graphics::GetBatchCapacityFor(int32_t layout) {
  int32_t stride = VertexFormat_GetStride(layout);
  return BatchLimit(stride < 1 ? 1 : stride);
}

static void CopyVertex(int32_t to, int32_t from) {
  const int32_t s = g_VertexBatch.stride;
  std::memmove(g_VertexBatch.vertices + static_cast<size_t>(to) * s,
               g_VertexBatch.vertices + static_cast<size_t>(from) * s, static_cast<size_t>(s));
}

// Fills the gap that ReserveVertices left between two strips with repeated vertices, which form
// only triangles of no area. It has to wait until the caller has written the new strip, because it
// copies that strip's first vertex; hence it runs at the next reservation or at the flush.
static void StitchStrips() {
  VertexBatch &b = g_VertexBatch;
  if (b.kind != pr_trianglestrip || b.stripMark <= 0) return;
  const int32_t m = b.stripMark;
  // An odd start needs three fillers so that the new strip begins at an even index and keeps its
  // winding: with m = 5 the gap is 5, 6, 7 and the strip starts at 8. With m = 4 the gap is 4, 5
  // and it starts at 6.
  if (m & 1) {
    CopyVertex(m, m - 1);
    CopyVertex(m + 1, m + 3);
    CopyVertex(m + 2, m + 3);
  } else {
    CopyVertex(m, m - 1);
    CopyVertex(m + 1, m + 2);
  }
  b.stripMark = 0;
}

// Marks the batch as closed through kind = -1. Texture, layout and stride keep their old values,
// so they mean nothing until kind is 0 or more again.
static void CloseBatch() {
  s_LongBatchSplits = s_LongBatchRun = 0;
  g_VertexBatch.kind = -1;
  g_VertexBatch.used = 0;
  g_VertexBatch.stripMark = 0;
}

// ---------------------------------------------------------------- hidden quads

// A batch of opaque sprites piled on each other spends the rasteriser on
// pixels that a later quad of the same draw overwrites. Such quads are left
// out: a quad is dropped only when every pixel it could touch is certainly
// written again, by quads later in the batch whose result does not depend on
// what lies below them. Window positions are worked out here in floats, so
// both sides keep a margin of a quarter pixel.
namespace {

constexpr float kCoverMargin = 0.25f;

struct PixelSpan {
  int32_t x0, y0, x1, y1; // inclusive; empty when x0 > x1 or y0 > y1
};

// One bit for each viewport pixel, set once a later quad is sure to write it. Begin and End must
// be paired: the bits are kept between uses, and End clears the rows that were touched.
class CoverMap {
public:
  bool Begin(int32_t w, int32_t h) {
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
    m_Words = (w + 63) / 64;
    m_W = w;
    m_H = h;
    const size_t need = static_cast<size_t>(m_Words) * static_cast<size_t>(h);
    // The store only grows, and is zeroed whole when it does. Otherwise it relies on the previous
    // End having left every bit clear.
    if (need > m_Bits.size()) m_Bits.assign(need, 0);
    // An empty row range, top below bottom, which the first Cover call replaces.
    m_Top = h;
    m_Bottom = -1;
    return true;
  }
  void End() {
    // Without a Cover call the range is still empty and m_Top equals the height, which is no valid
    // row to clear from.
    if (m_Bottom >= m_Top)
      std::memset(&m_Bits[static_cast<size_t>(m_Top) * m_Words], 0,
                  static_cast<size_t>(m_Bottom - m_Top + 1) * m_Words * sizeof(uint64_t));
  }
  // The result may be empty. Covered and Cover need a span that is not, since SpanMask would
  // otherwise shift by amounts out of range.
  PixelSpan Clip(PixelSpan s) const {
    s.x0 = s.x0 < 0 ? 0 : s.x0;
    s.y0 = s.y0 < 0 ? 0 : s.y0;
    s.x1 = s.x1 >= m_W ? m_W - 1 : s.x1;
    s.y1 = s.y1 >= m_H ? m_H - 1 : s.y1;
    return s;
  }
  bool Covered(const PixelSpan &s) const {
    // For x from 70 to 200 the first word is 1 with bits 6 to 63, the last is 3 with bits 0 to 8,
    // and word 2 between them must be full. When both ends share a word, head and tail are the
    // same mask.
    const int32_t first = s.x0 >> 6, last = s.x1 >> 6;
    const uint64_t head = SpanMask(s, first), tail = SpanMask(s, last);
    for (int32_t y = s.y0; y <= s.y1; y++) {
      const uint64_t *row = &m_Bits[static_cast<size_t>(y) * m_Words];
      if ((row[first] & head) != head || (row[last] & tail) != tail) return false;
      for (int32_t wd = first + 1; wd < last; wd++)
        if (row[wd] != ~0ull) return false;
    }
    return true;
  }
  void Cover(const PixelSpan &s) {
    const int32_t first = s.x0 >> 6, last = s.x1 >> 6;
    const uint64_t head = SpanMask(s, first), tail = SpanMask(s, last);
    for (int32_t y = s.y0; y <= s.y1; y++) {
      uint64_t *row = &m_Bits[static_cast<size_t>(y) * m_Words];
      row[first] |= head;
      row[last] |= tail;
      for (int32_t wd = first + 1; wd < last; wd++) row[wd] = ~0ull;
    }
    m_Top = s.y0 < m_Top ? s.y0 : m_Top;
    m_Bottom = s.y1 > m_Bottom ? s.y1 : m_Bottom;
  }

private:
  static uint64_t SpanMask(const PixelSpan &s, int32_t word) {
    const int32_t lo = s.x0 > word * 64 ? s.x0 - word * 64 : 0;
    const int32_t hi = s.x1 < word * 64 + 63 ? s.x1 - word * 64 : 63;
    // Bit 63 is a case of its own because shifting a 64-bit value by 64 is undefined.
    const uint64_t upTo = hi == 63 ? ~0ull : (1ull << (hi + 1)) - 1;
    return upTo & ~((1ull << lo) - 1);
  }
  std::vector<uint64_t> m_Bits;
  int32_t m_Words = 0, m_W = 0, m_H = 0, m_Top = 0, m_Bottom = -1;
};

CoverMap s_CoverMap;

// Blend factors (1 zero ... 6 inverse source alpha) that read no destination.
bool SourceOnlyFactor(int32_t f) { return f >= 1 && f <= 6; }

// True when an opaque fragment of this batch writes the same colour whatever
// was there: no test may drop it and the blend, if on, must give the
// destination a factor of zero at source alpha 1.
bool BatchOverwrites(const VertexBatch &b) {
  // The applied values are read, not the pending ones, because the vertices in the batch will be
  // drawn under the states that OpenGL has now.
  const int32_t *a = RenderStateManager::State.applied;
  // Fewer than two quads cannot hide one another, and a count that is no multiple of six is not
  // made of whole quads.
  if (b.kind != pr_trianglelist || b.layout != 24 || b.used < 12 || b.used % 6 != 0) return false;
  // With a program of the game's own the output colour and alpha can't be foreseen, so only the
  // built-in drawing qualifies.
  if (Graphics::GetCurrentShader() != -1 || s_ShaderPending || g_BaseTextureStage < 0) return false;
  if (a[1] != 0 || a[5] != 0 || a[24] != 15 || a[25] != 0) return false;
  if (a[12] != 0 && !(SourceOnlyFactor(a[6]) && (a[7] == 1 || a[7] == 6))) return false;
  return b.texture != nullptr && g_GraphicsBackend.textureOpaque != nullptr &&
         g_GraphicsBackend.textureOpaque(b.texture);
}

struct WindowPoint {
  float x, y, z;
};

// Treats the position as a row vector with w = 1, which the caller has checked on the matrix.
// Places are relative to the viewport's corner: at a width of 640, cx = 0 gives x = 320.
WindowPoint ToViewport(const Matrix4x4 &m, const VertexTexColourPos &v, float w, float h) {
  const float cx = v.x * m.m[0] + v.y * m.m[4] + v.z * m.m[8] + m.m[12];
  const float cy = v.x * m.m[1] + v.y * m.m[5] + v.z * m.m[9] + m.m[13];
  const float cz = v.x * m.m[2] + v.y * m.m[6] + v.z * m.m[10] + m.m[14];
  return {(cx + 1.0f) * 0.5f * w, (cy + 1.0f) * 0.5f * h, cz};
}

// A NaN as the second argument loses the comparison and is passed over, so bounds built with these
// two don't reveal it; DropHiddenQuads tests for finite values separately.
float Lesser(float a, float b) { return b < a ? b : a; }
float Greater(float a, float b) { return b > a ? b : a; }

// Pixels whose centres lie in [lo, hi] along one axis; far places are held
// just outside the map so that they stay in range as integers (the places
// are finite here).
void CentresWithin(float lo, float hi, int32_t *first, int32_t *last) {
  const float far = 32768.0f;
  lo = Greater(-far, Lesser(far, lo - 0.5f));
  hi = Greater(-far, Lesser(far, hi - 0.5f));
  // The cast rounds towards zero, so the next two lines correct it to a ceiling and a floor. For
  // 10.25 to 19.75 the shifted ends are 9.75 and 19.25, giving pixels 10 to 19.
  int32_t f = static_cast<int32_t>(lo), l = static_cast<int32_t>(hi);
  *first = static_cast<float>(f) < lo ? f + 1 : f;
  *last = static_cast<float>(l) > hi ? l - 1 : l;
}

// The rectangle the two triangles of six vertices (corners 0 1 2, 2 3 0)
// fill exactly, with every corner inside the depth range; false otherwise.
bool FilledRectangle(const WindowPoint p[6], const VertexTexColourPos *v, float box[4]) {
  // A corner near or beyond the depth range might be clipped, and a translucent one lets the
  // background through; neither quad can be counted on to cover. The negated test also rejects a
  // NaN.
  for (int i = 0; i < 6; i++)
    if ((v[i].colour >> 24) != 0xFF || !(p[i].z >= -0.999f && p[i].z <= 0.999f)) return false;
  // Exact comparison works here because equal input corners go through the same arithmetic and
  // come out equal.
  if (p[3].x != p[2].x || p[3].y != p[2].y || p[5].x != p[0].x || p[5].y != p[0].y) return false;
  const WindowPoint &c0 = p[0], &c1 = p[1], &c2 = p[2], &c3 = p[4];
  // The first edge may run along x or, after a quarter turn, along y. Other angles fail both
  // tests, so such a quad is never taken as cover.
  const bool across = c0.y == c1.y && c2.y == c3.y && c0.x == c3.x && c1.x == c2.x;
  const bool down = c0.x == c1.x && c2.x == c3.x && c0.y == c3.y && c1.y == c2.y;
  if (!across && !down) return false;
  box[0] = Lesser(c0.x, c2.x), box[1] = Lesser(c0.y, c2.y);
  box[2] = Greater(c0.x, c2.x), box[3] = Greater(c0.y, c2.y);
  return true;
}

} // namespace

// Returns the place for count vertices, which the caller must fill before the next reservation or
// flush, or null when nothing was reserved. The vertices already count as part of the batch on
// return; ReleaseVertices gives back unused ones.
void *Graphics::ReserveVertices(int32_t kind, GLTexture *texture, int32_t layout, int32_t count) {
  VertexBatch &b = g_VertexBatch;
  if (b.vertices == nullptr) b.vertices = s_BatchVertices;
  if (count < 0) return nullptr;
  // An open batch of the same layout already knows its stride, which saves looking up a custom
  // format again.
  int32_t stride = (layout == b.layout && b.kind >= 0) ? b.stride : VertexFormat_GetStride(layout);
  if (stride < 1) stride = 1;
  const int32_t limit = BatchLimit(stride);
  // A reservation the buffer cannot hold at all is refused, never written past it.
  if (count > limit) {
    DebugConsole.Output("Graphics::ReserveVertices: %d vertices of %d bytes do not fit the batch\n", count, stride);
    return nullptr;
  }
  // The gap between strips is not added here, as BatchLimit already keeps three vertices free for
  // it.
  bool full = b.used + count > limit;
  const bool sameBatch = kind == b.kind && texture == b.texture && layout == b.layout &&
                         !RenderStateManager::IsRenderStateDirty() && !RenderStateManager::IsSamplerStateDirty() &&
                         !s_ShaderPending;
  // Once past the usual limit a batch goes on to the end of its buffer, so
  // that it flushes only where it did before or where the buffer ends.
  if (full && sameBatch && b.used + count <= LONG_BATCH_VERTICES && (b.used > limit || BatchOverwrites(b))) {
    // Counted as the flush it stands for, so the batch count stays the same.
    if (s_LongBatchRun + count > limit) {
      // At a limit of 16381, 2730 quads make 16380 vertices; the next quad would have forced a
      // flush, so one is counted and the run starts again.
      s_LongBatchSplits++;
      s_LongBatchRun = 0;
    }
    full = false;
  }
  // Line strips and fans can't be joined to the one before without drawing extra lines or
  // triangles, so each reservation of these starts a new batch.
  const bool newBatch = !sameBatch || b.kind == pr_linestrip || b.kind == pr_trianglefan || full;
  if (newBatch) {
    // Needed even when no batch is open, since it also applies the pending states and shader that
    // the new vertices are to be drawn with.
    Flush();
    b.kind = kind;
    b.texture = texture;
    b.layout = layout;
    b.stride = stride;
  }
  // Closes the gap before the previous strip, whose vertices are written by now. It must come
  // before stripMark is set for the next gap.
  StitchStrips();
  if (b.kind == pr_trianglestrip && b.used > 0) {
    b.stripMark = b.used;
    b.used += (b.used & 1) ? 3 : 2;
  }
  void *at = b.vertices + static_cast<size_t>(b.used) * b.stride;
  b.used += count;
  s_LongBatchRun += count;
  return at;
}

// Takes vertices off the end of the batch, for a caller that reserved more than it wrote. The run
// is clamped separately because a counted split may have restarted it below count.
void Graphics::ReleaseVertices(int32_t count) {
  if (count <= 0) return;
  g_VertexBatch.used = count > g_VertexBatch.used ? 0 : g_VertexBatch.used - count;
  s_LongBatchRun = count > s_LongBatchRun ? 0 : s_LongBatchRun - count;
}

int32_t Graphics::DropHiddenQuads() {
  VertexBatch &b = g_VertexBatch;
  if (!BatchOverwrites(b)) return 0;
  const Matrix4x4 &m = GetMatrices()[MATRIX_WORLD_VIEW_PROJECTION];
  // Only an affine transform keeps w at 1 and rectangles exact.
  if (m.m[3] != 0.0f || m.m[7] != 0.0f || m.m[11] != 0.0f || m.m[15] != 1.0f) return 0;
  int32_t view[4];
  // Only the size is used, because the cover map and the window points both start at the
  // viewport's corner.
  GetCurrentViewport(view);
  if (!s_CoverMap.Begin(view[2], view[3])) return 0;
  const float w = static_cast<float>(view[2]), h = static_cast<float>(view[3]);
  auto *quads = reinterpret_cast<VertexTexColourPos *>(b.vertices);
  const int32_t count = b.used / 6;
  static std::vector<uint8_t> dropped;
  dropped.assign(static_cast<size_t>(count), 0);
  int32_t drops = 0;
  // Goes from the last quad to the first, so the map holds just what is drawn later than the quad
  // being tested.
  for (int32_t q = count - 1; q >= 0; q--) {
    const VertexTexColourPos *v = quads + static_cast<size_t>(q) * 6;
    WindowPoint p[6];
    float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    bool finite = true;
    for (int i = 0; i < 6; i++) {
      p[i] = ToViewport(m, v[i], w, h);
      finite = finite && std::isfinite(p[i].x) && std::isfinite(p[i].y) && std::isfinite(p[i].z);
      lo[0] = Lesser(lo[0], p[i].x), hi[0] = Greater(hi[0], p[i].x);
      lo[1] = Lesser(lo[1], p[i].y), hi[1] = Greater(hi[1], p[i].y);
    }
    // A quad with a place that is not finite is kept and hides nothing.
    if (!finite) continue;
    PixelSpan reach;
    // The reach is widened and the sure cover below is narrowed, so doubt always keeps a quad. A
    // left edge at 10.4 reaches pixel 10 but surely covers only from pixel 11.
    CentresWithin(lo[0] - kCoverMargin, hi[0] + kCoverMargin, &reach.x0, &reach.x1);
    CentresWithin(lo[1] - kCoverMargin, hi[1] + kCoverMargin, &reach.y0, &reach.y1);
    reach = s_CoverMap.Clip(reach);
    // An empty reach means that the quad lies outside the viewport or touches no pixel centre. A
    // dropped quad adds no cover, and needs none: its pixels are covered already.
    if (reach.x0 > reach.x1 || reach.y0 > reach.y1 || s_CoverMap.Covered(reach)) {
      dropped[static_cast<size_t>(q)] = 1;
      drops++;
      continue;
    }
    float box[4];
    if (!FilledRectangle(p, v, box)) continue;
    PixelSpan sure;
    CentresWithin(box[0] + kCoverMargin, box[2] - kCoverMargin, &sure.x0, &sure.x1);
    CentresWithin(box[1] + kCoverMargin, box[3] - kCoverMargin, &sure.y0, &sure.y1);
    sure = s_CoverMap.Clip(sure);
    if (sure.x0 <= sure.x1 && sure.y0 <= sure.y1) s_CoverMap.Cover(sure);
  }
  s_CoverMap.End();
  if (drops == 0) return 0;
  // Closes up the remaining quads in their old order, which decides what lies on top. Since kept
  // never exceeds q, no quad is overwritten before it has been moved.
  int32_t kept = 0;
  for (int32_t q = 0; q < count; q++) {
    if (dropped[static_cast<size_t>(q)]) continue;
    if (kept != q)
      std::memmove(quads + static_cast<size_t>(kept) * 6, quads + static_cast<size_t>(q) * 6,
                   6 * sizeof(VertexTexColourPos));
    kept++;
  }
  b.used = kept * 6;
  return drops;
}

void Graphics::Flush() {
  VertexBatch &b = g_VertexBatch;
  GraphicsBackend &gl = g_GraphicsBackend;
  if (b.kind >= 0) {
    // The last strip may still have an unfilled gap before it, as no later reservation came to
    // close it.
    StitchStrips();
    uint32_t e = gl.getError != nullptr ? gl.getError() : 0;
    if (e != 0) DebugConsole.Output("OpenGL Error: Graphics::Flush(1): 0x%04X\n", e);
    if (g_BaseTextureStage >= 0 && gl.setTexture != nullptr) gl.setTexture(g_BaseTextureStage, b.texture);
    e = gl.getError != nullptr ? gl.getError() : 0;
    if (e != 0) DebugConsole.Output("OpenGL Error: Graphics::Flush(2): 0x%04X\n", e);
    DropHiddenQuads();
    // The count can be zero here, when every quad was dropped or all vertices were released.
    if (b.used > 0) DrawBatch(b.kind, b.used, b.vertices, b.layout, b.texture);
    e = gl.getError != nullptr ? gl.getError() : 0;
    if (e != 0) DebugConsole.Output("OpenGL Error: Graphics::Flush(3): 0x%04X\n", e);
    // Adds the flushes that a long batch stood for, so two splits count as three batches.
    b.batchCount += 1 + s_LongBatchSplits;
    CloseBatch();
  }
  // Runs after the draw and also without an open batch, so Flush alone is enough to bring OpenGL
  // up to date with the pending states.
  RenderStateManager::Apply();
  ApplyPendingShader();
}

// Throws the vertices away undrawn; pending states and a pending shader stay pending.
void Graphics::DiscardBatch() { CloseBatch(); }

void Graphics::DrawBatch(int32_t kind, int32_t count, const void *vertices, int32_t layout, GLTexture *texture) {
  if (g_GraphicsBackend.drawBatch != nullptr) g_GraphicsBackend.drawBatch(kind, count, vertices, layout, texture);
}

// Vertices still waiting are then drawn with a null texture. The pointer outlives CloseBatch, so
// it is compared even when no batch is open.
void Graphics::ForgetBatchTexture(GLTexture *texture) {
  if (texture != nullptr && g_VertexBatch.texture == texture) g_VertexBatch.texture = nullptr;
}

void Graphics::DrawTexturedRect(GLTexture *texture, float x1, float y1, float x2, float y2, float uA, float vA,
                                float uB, float vB, Colour colour) {
  auto *v = static_cast<VertexTexColourPos *>(ReserveVertices(pr_trianglelist, texture, 24, 6));
  if (v == nullptr) return;
  // Vertex 3 repeats vertex 2 and vertex 5 repeats vertex 0, the order that FilledRectangle looks
  // for when it decides whether a quad can hide others.
  const float px[6] = {x1, x2, x2, x2, x1, x1}, py[6] = {y1, y1, y2, y2, y2, y1};
  const float pu[6] = {uA, uB, uB, uB, uA, uA}, pv[6] = {vA, vA, vB, vB, vB, vA};
  for (int i = 0; i < 6; i++) v[i] = {pu[i], pv[i], colour, px[i], py[i], g_DrawDepth};
}

// ---------------------------------------------------------------- active program

void Graphics::RequestShader(int32_t id) {
  if (id == s_RequestedProgram) return;
  // Asking for the current program again cancels a switch: with 2 in use, requests for 5 and then
  // 2 leave nothing pending, and the batch is not broken.
  s_ShaderPending = id != s_CurrentProgram;
  s_RequestedProgram = id;
}

void Graphics::ApplyPendingShader() {
  if (!s_ShaderPending) return;
  s_ShaderPending = false;
  // Set before the back end is called, because that call may correct the current id and the
  // correction must not be overwritten.
  s_CurrentProgram = s_RequestedProgram;
  if (g_GraphicsBackend.useProgram != nullptr) g_GraphicsBackend.useProgram(s_RequestedProgram);
  // The back end sets the current id back to -1 when the id names no program.
}

bool Graphics::IsShaderSwitchPending() { return s_ShaderPending; }
int32_t Graphics::GetCurrentShader() { return s_CurrentProgram; }
int32_t Graphics::GetRequestedShader() { return s_RequestedProgram; }
void Graphics::ResetShaderState() {
  s_CurrentProgram = s_RequestedProgram = -1;
  s_ShaderPending = false;
}
// The back end's correction when a requested id names no program.
void Graphics_SetCurrentShaderId(int32_t id) { s_CurrentProgram = id; }

// ---------------------------------------------------------------- render states

RenderStateManager::Data RenderStateManager::State;
AppliedStateCopies g_AppliedStates;

// Indexed by state number; slot 0 is not read by Init. States 17 and 18 hold the bits of floats,
// which FloatFromBits turns back. The blend defaults, 5 in state 6 and 6 in state 7, pass the test
// in BatchOverwrites.
static const int32_t kStateDefaults[RENDER_STATE_COUNT] = {
    0, 0, 3, 2, 1, 0,  5, 6, 0, 4, 0, 5, 1,  0, 0, 0, 1, 0 /*17: 0.0f*/, 0x3F800000 /*18: 1.0f*/,
    0, 0, 0, 0, 3, 15, 0, 1, 1, 1, 8, 0, -1, -1};

static void RecomputeAnyDirty() {
  RenderStateManager::State.anyDirty = RenderStateManager::State.renderDirty | RenderStateManager::State.samplerDirty;
}

void RenderStateManager::Init() {
  Data &s = State;
  for (int n = 1; n < RENDER_STATE_COUNT; n++) s.applied[n] = s.pending[n] = kStateDefaults[n];
  for (int i = 0; i < SAMPLER_STAGES * SAMPLER_TYPES; i++) s.samplerApplied[i] = s.samplerPending[i] = 0;
  // Applied and pending are equal here, so the bits are set by hand to have the next Apply send
  // every state.
  s.renderDirty = (1ull << RENDER_STATE_COUNT) - 1;
  RecomputeAnyDirty();
  D3D_ResetSettings();
}

void RenderStateManager::SetRenderState(int32_t n, int32_t value) {
  if (n < 0 || n >= RENDER_STATE_COUNT) return;
  Data &s = State;
  if (value == s.pending[n]) return;
  // Going back to the applied value clears the bit, so a state changed and restored between two
  // draws doesn't break the batch.
  if (value != s.applied[n])
    s.renderDirty |= 1ull << n;
  else
    s.renderDirty &= ~(1ull << n);
  s.pending[n] = value;
  RecomputeAnyDirty();
}

void RenderStateManager::SetSamplerState(int32_t stage, int32_t type, int32_t value) {
  if (stage < 0 || stage >= SAMPLER_STAGES || type < 0 || type >= SAMPLER_TYPES) return;
  Data &s = State;
  // Four types for each stage: stage 2, type 3 is index 11, which Apply splits again by division
  // and remainder.
  const int i = stage * SAMPLER_TYPES + type;
  if (value == s.samplerPending[i]) return;
  if (value != s.samplerApplied[i])
    s.samplerDirty |= 1ull << i;
  else
    s.samplerDirty &= ~(1ull << i);
  s.samplerPending[i] = value;
  RecomputeAnyDirty();
}

// Answers with the pending value, the last one set, which OpenGL may not have yet.
int32_t RenderStateManager::GetRenderState(int32_t n) {
  return n >= 0 && n < RENDER_STATE_COUNT ? State.pending[n] : 0;
}

int32_t RenderStateManager::GetSamplerState(int32_t stage, int32_t type) {
  if (stage < 0 || stage >= SAMPLER_STAGES || type < 0 || type >= SAMPLER_TYPES) return 0;
  return State.samplerPending[stage * SAMPLER_TYPES + type];
}

bool RenderStateManager::IsRenderStateDirty() { return State.renderDirty != 0; }
bool RenderStateManager::IsSamplerStateDirty() { return State.samplerDirty != 0; }

void RenderStateManager::Apply() {
  Data &s = State;
  if (s.renderDirty != 0) {
    for (int n = 0; n < RENDER_STATE_COUNT; n++) {
      if (s.renderDirty & (1ull << n)) {
        Graphics::ApplyRenderState(n, s.pending[n]);
        s.applied[n] = s.pending[n];
      }
    }
    s.renderDirty = 0;
  }
  if (s.samplerDirty != 0) {
    for (int i = 0; i < SAMPLER_STAGES * SAMPLER_TYPES; i++) {
      if (s.samplerDirty & (1ull << i)) {
        Graphics::StoreSamplerState(i / SAMPLER_TYPES, i % SAMPLER_TYPES, s.samplerPending[i]);
        s.samplerApplied[i] = s.samplerPending[i];
      }
    }
    s.samplerDirty = 0;
  }
  s.anyDirty = 0;
}

// Sends everything again whether it differs or not. It does not flush, so vertices still in the
// batch will be drawn under the states sent here.
void RenderStateManager::ForceApply() {
  State.renderDirty = (1ull << RENDER_STATE_COUNT) - 1;
  // Every sampler state of every stage: a display reset may have lost any of them.
  State.samplerDirty = (1ull << (SAMPLER_STAGES * SAMPLER_TYPES)) - 1;
  RecomputeAnyDirty();
  Apply();
}

// There is a single saved copy, so a second save replaces the first and pairs can't be nested.
void RenderStateManager::SaveStates() {
  std::memcpy(State.savedPending, State.pending, sizeof State.pending);
  std::memcpy(State.savedSamplerPending, State.samplerPending, sizeof State.samplerPending);
}

void RenderStateManager::RestoreStates() {
  // Goes through the setters so that the dirty bits are worked out against what is applied; OpenGL
  // itself changes only at the next Apply.
  for (int n = 0; n < RENDER_STATE_COUNT; n++) SetRenderState(n, State.savedPending[n]);
  for (int st = 0; st < SAMPLER_STAGES; st++)
    for (int t = 0; t < SAMPLER_TYPES; t++) SetSamplerState(st, t, State.savedSamplerPending[st * SAMPLER_TYPES + t]);
}

int32_t RenderStateManager::WriteDebugState(uint8_t *out) {
  for (int n = 1; n <= 32; n++) {
    uint32_t v = static_cast<uint32_t>(State.pending[n]);
    // Shifting fixes the byte order whatever the machine's own. State n starts at byte (n - 1) *
    // 4, so state 24 is at byte 92.
    for (int k = 0; k < 4; k++) out[(n - 1) * 4 + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  return 32;
}

uint32_t RenderState_BlendFactor(int32_t value) {
  // For example 5 gives 0x0302, GL_SRC_ALPHA, and 6 gives 0x0303, GL_ONE_MINUS_SRC_ALPHA. Values
  // outside 1 to 11 become GL_ZERO.
  static const uint32_t map[12] = {0, 0, 1, 0x0300, 0x0301, 0x0302, 0x0303, 0x0304, 0x0305, 0x0306, 0x0307, 0x0308};
  return value >= 1 && value <= 11 ? map[value] : 0;
}

uint32_t RenderState_CompareFunc(int32_t value) {
  // The GL enums run in the same order from GL_NEVER, so 4 gives 0x0203, GL_LEQUAL. Everything
  // outside 1 to 7 becomes GL_ALWAYS.
  return value >= 1 && value <= 7 ? 0x0200u + static_cast<uint32_t>(value - 1) : 0x0207u;
}

uint32_t RenderState_StencilOp(int32_t value) {
  // Values 4 and 7 share GL_INCR, and 5 and 8 share GL_DECR, both of which clamp at the ends.
  // Unknown values keep the stencil as it is.
  switch (value) {
  case 2: return 0;
  case 3: return 0x1E01;
  case 4:
  case 7: return 0x1E02;
  case 5:
  case 8: return 0x1E03;
  case 6: return 0x150A;
  default: return 0x1E00;
  }
}

uint32_t RenderState_FrontFace(int32_t cull, int32_t flip) {
  // A negative flip mirrors the picture and with it the winding, so the front face is swapped
  // between GL_CCW and GL_CW.
  if (cull == 1) return flip >= 0 ? 0x0901u : 0x0900u;
  if (cull == 2) return flip >= 0 ? 0x0900u : 0x0901u;
  return 0;
}

static float FloatFromBits(int32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Updates the copy first and then tells the back end, which can therefore read the new value from
// g_AppliedStates. States without a copy are still passed on.
void Graphics::ApplyRenderState(int32_t n, int32_t value) {
  AppliedStateCopies &a = g_AppliedStates;
  switch (n) {
  case 1: a.depthTest = value != 0; break;
  case 5: a.alphaTest = value != 0; break;
  case 6: a.blendSrc = value; break;
  case 7: a.blendDest = value; break;
  case 8: a.cull = value; break;
  case 10: a.alphaRef = value; break;
  case 13: a.fog = value != 0; break;
  case 15:
    // Red is the lowest byte, so 0x0080FF gives 1.0, about 0.5 and 0. The alpha byte is ignored.
    a.fogColour[0] = static_cast<float>(value & 0xFF) / 255.0f;
    a.fogColour[1] = static_cast<float>((value >> 8) & 0xFF) / 255.0f;
    a.fogColour[2] = static_cast<float>((value >> 16) & 0xFF) / 255.0f;
    a.fogColour[3] = 1.0f;
    break;
  case 17: a.fogStart = FloatFromBits(value); break;
  case 18: a.fogEnd = FloatFromBits(value); break;
  case 21: a.lighting = value != 0; break;
  case 24: a.colourMask = value; break;
  case 26:
  case 27:
  case 28: a.stencilOps[n - 26] = value; break;
  case 29: a.stencilFunc = value; break;
  case 30: a.stencilRef = value; break;
  case 31: a.stencilReadMask = value; break;
  default: break;
  }
  if (g_GraphicsBackend.applyRenderState != nullptr) g_GraphicsBackend.applyRenderState(n, value);
}

void Graphics::StoreSamplerState(int32_t stage, int32_t type, int32_t value) {
  if (stage < 0 || stage >= SAMPLER_STAGES || type < 0 || type >= SAMPLER_TYPES) return;
  g_AppliedStates.sampler[stage][type] = value;
  if (g_GraphicsBackend.applySamplerState != nullptr) g_GraphicsBackend.applySamplerState(stage, type, value);
}
