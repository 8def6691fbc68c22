/*
 * Collects vertices into two fixed global lists and copies the finished lists into the draw batch.
 * A begin empties its list, resolves the texture value to a page and notes the entry's region; the
 * vertex calls map their uvs through that region and append; an end hands the list on. Both
 * builders share one g_BuilderTextureMap, so a begin on either changes how later uvs of both are
 * mapped. The 2-D list simply stops when full, while the 3-D list is handed on in pieces, to the
 * current recorder if there is one and its hook is set.
 */
#include "Files/Graphics/Graphics_Builders.h"

#include <cstring>

#include "Files/Code/Code.h"
#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Graphics/Graphics_Support.h"
#include "Files/Graphics/Graphics_Texture.h"

// Kind 0 makes no primitives, so an end before the first begin draws nothing.
PrimitiveBuilder2D g_Builder2D = {0, -1, 0, {}};
PrimitiveBuilder3D g_Builder3D = {0, -1, BUILDER3D_CAPACITY, 0, 0, {}};
BuilderTextureMap g_BuilderTextureMap = {false, 0, 0, 0, 0, 1, 1};
void (*g_RecorderRecordHook)(GraphicsRecorder *, int32_t, int32_t, const VertexPosNormalColourTex *) = nullptr;

namespace {

// The largest page id the 2-D builder takes as a number; above it (read as
// an unsigned word) a value is a texture handle.
constexpr uint64_t kLargestPageNumber = 16384;

// Split points of the 3-D builder by kind; triangle lists stop at a whole
// triangle. Kinds without an entry draw nothing whatever their limit.
int32_t SplitLimit(int32_t kind) {
  // Limits end on a whole primitive: 999 is 333 triangles and 1000 is 500 separate lines. With
  // limit 0 every added vertex first empties the list, so kind 0 never holds more than one.
  static const int32_t kLimits[7] = {0, 1000, 1000, 1000, 999, 1000, 1000};
  return kind >= 0 && kind <= 6 ? kLimits[kind] : BUILDER3D_CAPACITY;
}

// When there is no entry, or the page has no texture, hasEntry keeps the false its caller set and
// uvs pass through unchanged.
void MapEntry(int32_t page, const TexturePageEntry *entry) {
  BuilderTextureMap &m = g_BuilderTextureMap;
  GLTexture *t = Texture_GetGLTexture(page);
  if (entry == nullptr || t == nullptr) return;
  m.hasEntry = true;
  m.x = entry->x;
  m.y = entry->y;
  m.cropWidth = entry->cropWidth;
  m.cropHeight = entry->cropHeight;
  m.pageWidth = static_cast<float>(GLTexture::GetWidth(t));
  m.pageHeight = static_cast<float>(GLTexture::GetHeight(t));
}

// A texture value as the page it draws with (-1: untextured), mapping uvs
// into the region of an entry. Only values found among the live pages and
// entries are used; anything else draws untextured.
int32_t ResolveBuilderTexture(int64_t value) {
  // Cleared before the lookup so that no return path leaves the previous begin's region in force.
  g_BuilderTextureMap.hasEntry = false;
  if (value == -1) return -1;
  TexturePageEntry *entry = nullptr;
  const int32_t page = Texture_LookupValue(value, &entry);
  if (page >= 0) MapEntry(page, entry);
  return page;
}

// Turns a uv within the entry into one within its page: with x 64, cropWidth 32 and pageWidth 256,
// u 0.5 becomes (64 + 16) / 256 = 0.3125.
void MapUV(float *u, float *v) {
  const BuilderTextureMap &m = g_BuilderTextureMap;
  if (!m.hasEntry) return;
  *u = (m.x + *u * m.cropWidth) / m.pageWidth;
  *v = (m.y + *v * m.cropHeight) / m.pageHeight;
}

// The top byte comes from alpha alone; anything the colour holds there is dropped.
uint32_t OwnColour2D(uint32_t colour, float alpha) {
  return (static_cast<uint32_t>(Colour_FloatToByte(alpha)) << 24) | (colour & 0xFFFFFFu);
}

// 3-D vertex colours carry a mark in bit 0: clear for the draw colour (a
// recorder may recolour it), set for a colour of the vertex's own.
uint32_t MarkedDrawColour() { return DrawColour & ~1u; }
// Setting the mark may raise the lowest colour byte by one, as 0x10 becomes 0x11.
uint32_t OwnColour3D(uint32_t colour, float alpha) {
  return (static_cast<uint32_t>(Colour_FloatToByte(alpha)) << 24) | ((colour | 1u) & 0xFFFFFFu);
}

// Vertices past the capacity are dropped silently; this list is not split.
void Add2D(float x, float y, float u, float v, uint32_t colour) {
  PrimitiveBuilder2D &b = g_Builder2D;
  if (b.count >= BUILDER2D_CAPACITY) return;
  b.vertices[b.count++] = {u, v, colour, x, y, g_DrawDepth};
}

void Add3D(float x, float y, float z, float nx, float ny, float nz, float u, float v, uint32_t colour) {
  PrimitiveBuilder3D &b = g_Builder3D;
  // A split leaves at most three carried vertices, so there is room afterwards. The capacity test
  // below keeps the write inside the array whatever limit holds.
  if (b.count >= b.limit) D3D_PrimitiveSplit();
  if (b.count >= BUILDER3D_CAPACITY) return;
  b.vertices[b.count++] = {x, y, z, nx, ny, nz, colour, u, v};
}

// Hands the 3-D builder's list to the recorder or the batch, unchanged.
void HandOn3D() {
  // Leaves count and vertices as they are; the split relies on resetting them itself. A list too
  // short for one primitive is ignored.
  PrimitiveBuilder3D &b = g_Builder3D;
  if (Primitive_Count(b.kind, b.count) < 1) return;
  // The hook receives no texture, only the kind and the vertices.
  if (D3D_CurrentRecorder != nullptr && g_RecorderRecordHook != nullptr) {
    g_RecorderRecordHook(D3D_CurrentRecorder, b.kind, b.count, b.vertices);
    return;
  }
  void *out = Graphics::ReserveVertices(b.kind, Texture_GetGLTexture(b.texturePage),
                                        VERTEX_LAYOUT_POS_NORMAL_COLOUR_TEX, b.count);
  if (out != nullptr) std::memcpy(out, b.vertices, sizeof(VertexPosNormalColourTex) * static_cast<size_t>(b.count));
}

} // namespace

// Seven vertices make 3 separate lines, 6 strip lines, 2 separate triangles or 5 strip triangles.
// Strips and fans go below zero on short lists (an empty fan gives -2), so callers test for less
// than 1.
int32_t Primitive_Count(int32_t kind, int32_t count) {
  switch (kind) {
  case pr_pointlist: return count;
  case pr_linelist: return count / 2;
  case pr_linestrip: return count - 1;
  case pr_trianglelist: return count / 3;
  case pr_trianglestrip:
  case pr_trianglefan: return count - 2;
  default: return 0;
  }
}

// ---------------------------------------------------------------- 2-D builder

void Draw_PrimitiveBegin(int32_t kind, int64_t texture) {
  PrimitiveBuilder2D &b = g_Builder2D;
  b.count = 0;
  b.kind = kind;
  // The comparison with the low 32 bits holds only for values that fit an unsigned word, so a wide
  // handle whose low half looks like a small number is not mistaken for a page.
  const uint64_t word = static_cast<uint32_t>(texture);
  if (texture != -1 && texture == static_cast<int64_t>(word) && word <= kLargestPageNumber &&
      !Texture_Exists(static_cast<int32_t>(texture))) {
    // The builder is put into a usable untextured state before the error is raised; vertices added
    // afterwards are still collected.
    g_BuilderTextureMap.hasEntry = false;
    b.texturePage = -1;
    ShowRuntimeError("Illegal texture supplied.", true);
    return;
  }
  b.texturePage = ResolveBuilderTexture(texture);
}

void Draw_Vertex(float x, float y) { Add2D(x, y, 0.0f, 0.0f, DrawColour); }

void Draw_VertexColour(float x, float y, uint32_t colour, float alpha) {
  Add2D(x, y, 0.0f, 0.0f, OwnColour2D(colour, alpha));
}

// The mapping must come before the append, since the list stores page uvs.
void Draw_VertexTexture(float x, float y, float u, float v) {
  MapUV(&u, &v);
  Add2D(x, y, u, v, DrawColour);
}

void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha) {
  MapUV(&u, &v);
  Add2D(x, y, u, v, OwnColour2D(colour, alpha));
}

void Draw_PrimitiveEnd() {
  // The list stays: a second end draws it again, later vertices extend it.
  PrimitiveBuilder2D &b = g_Builder2D;
  if (Primitive_Count(b.kind, b.count) < 1) return;
  // The reservation uses the page found at begin. A null result means this list is not drawn.
  void *out = Graphics::ReserveVertices(b.kind, Texture_GetGLTexture(b.texturePage), VERTEX_LAYOUT_TEX_COLOUR_POS,
                                        b.count);
  if (out != nullptr) std::memcpy(out, b.vertices, sizeof(VertexTexColourPos) * static_cast<size_t>(b.count));
}

// ---------------------------------------------------------------- 3-D builder

void D3D_PrimitiveBegin(int32_t kind, int64_t texture) {
  PrimitiveBuilder3D &b = g_Builder3D;
  b.count = 0;
  b.cursor = 0;
  b.kind = kind;
  b.limit = SplitLimit(kind);
  // Unlike the 2-D begin, an unknown page number raises no error here and draws untextured.
  b.texturePage = ResolveBuilderTexture(texture);
}

void D3D_Vertex(float x, float y, float z) { Add3D(x, y, z, 0, 0, 0, 0, 0, MarkedDrawColour()); }

void D3D_VertexColour(float x, float y, float z, uint32_t colour, float alpha) {
  Add3D(x, y, z, 0, 0, 0, 0, 0, OwnColour3D(colour, alpha));
}

void D3D_VertexTexture(float x, float y, float z, float u, float v) {
  MapUV(&u, &v);
  Add3D(x, y, z, 0, 0, 0, u, v, MarkedDrawColour());
}

void D3D_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t colour, float alpha) {
  MapUV(&u, &v);
  Add3D(x, y, z, 0, 0, 0, u, v, OwnColour3D(colour, alpha));
}

void D3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz) {
  Add3D(x, y, z, nx, ny, nz, 0, 0, MarkedDrawColour());
}

void D3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float alpha) {
  Add3D(x, y, z, nx, ny, nz, 0, 0, OwnColour3D(colour, alpha));
}

void D3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
  MapUV(&u, &v);
  Add3D(x, y, z, nx, ny, nz, u, v, MarkedDrawColour());
}

void D3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                   uint32_t colour, float alpha) {
  MapUV(&u, &v);
  Add3D(x, y, z, nx, ny, nz, u, v, OwnColour3D(colour, alpha));
}

// After splits this hands on only the last piece. The list is kept, so a second end sends that
// piece again.
void D3D_PrimitiveEnd() { HandOn3D(); }

// Sends the current piece and starts the next with the vertices it shares. Separate points, lines
// and triangles carry nothing over, so a split called in mid-primitive loses the incomplete one.
// The shared vertices are copied out first because the restart overwrites the front of the array.
void D3D_PrimitiveSplit() {
  PrimitiveBuilder3D &b = g_Builder3D;
  const int32_t n = b.count;
  VertexPosNormalColourTex saved[2];
  int32_t savedCount = 0;
  if (n >= 1 && b.kind == pr_linestrip) {
    saved[savedCount++] = b.vertices[n - 1];
  } else if (n >= 2 && b.kind == pr_trianglestrip) {
    saved[savedCount++] = b.vertices[n - 2];
    saved[savedCount++] = b.vertices[n - 1];
  } else if (n >= 2 && b.kind == pr_trianglefan) {
    saved[savedCount++] = b.vertices[0];
    saved[savedCount++] = b.vertices[n - 1];
  }
  // For a strip of 7 the next piece starts v5, v5, v6: one empty triangle, after which v5, v6, v7
  // sits at an odd position as it did before. With 8 it starts v6, v7.
  HandOn3D();
  b.count = 0;
  // The continuation keeps a strip's winding (an odd count repeats a vertex)
  // and a fan's centre.
  if (b.kind == pr_trianglestrip && savedCount == 2 && (n & 1) != 0) b.vertices[b.count++] = saved[0];
  for (int32_t i = 0; i < savedCount; i++) b.vertices[b.count++] = saved[i];
}

// Writes at its own cursor and leaves count alone, so it does not lengthen the list an end hands
// on. Past the capacity it does nothing.
void D3D_PushVertex(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
  PrimitiveBuilder3D &b = g_Builder3D;
  if (b.cursor < 0 || b.cursor >= BUILDER3D_CAPACITY) return;
  MapUV(&u, &v);
  b.vertices[b.cursor++] = {x, y, z, nx, ny, nz, MarkedDrawColour(), u, v};
}

// The recorder hook stays installed and old vertices stay in the arrays, out of reach with both
// counts at zero.
void Builders_Reset() {
  g_Builder2D.kind = 0;
  g_Builder2D.texturePage = -1;
  g_Builder2D.count = 0;
  g_Builder3D.kind = 0;
  g_Builder3D.texturePage = -1;
  g_Builder3D.limit = BUILDER3D_CAPACITY;
  g_Builder3D.count = 0;
  g_Builder3D.cursor = 0;
  g_BuilderTextureMap = {false, 0, 0, 0, 0, 1, 1};
  D3D_CurrentRecorder = nullptr;
}
