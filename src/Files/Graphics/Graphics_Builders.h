// The primitive builders: a 2-D builder of up to 1001 vertices and a 3-D
// builder that hands long lists on in pieces, with the six solid shapes built
// on it. Texture arguments are texture values (a page id or the address of a
// live page entry); they are looked up, never followed.
#pragma once

#include <cstdint>

#include "Files/Graphics_API/Graphics_API.h"

constexpr int32_t BUILDER2D_CAPACITY = 1001;
constexpr int32_t BUILDER3D_CAPACITY = 1000;

struct PrimitiveBuilder2D {
  int32_t kind;
  int32_t texturePage; // -1: none
  int32_t count;
  VertexTexColourPos vertices[BUILDER2D_CAPACITY];
};

struct PrimitiveBuilder3D {
  int32_t kind;
  int32_t texturePage;
  int32_t limit; // a full list is handed on at this count
  int32_t count;
  int32_t cursor; // D3D_PushVertex writes here
  VertexPosNormalColourTex vertices[BUILDER3D_CAPACITY];
};

// The region of the page entry the last begin was given; uvs are mapped into
// it. The entry's fields are copied, so nothing refers to the entry later.
struct BuilderTextureMap {
  bool hasEntry;
  float x, y, cropWidth, cropHeight;
  float pageWidth, pageHeight;
};

extern PrimitiveBuilder2D g_Builder2D;
extern PrimitiveBuilder3D g_Builder3D;
extern BuilderTextureMap g_BuilderTextureMap;

// The recorder that takes the 3-D builder's finished primitives instead of
// the batch while a model is recorded (null otherwise), and the recorder's
// entry that receives them; the recorder's module fills the hook.
class GraphicsRecorder;
extern GraphicsRecorder *D3D_CurrentRecorder;
extern void (*g_RecorderRecordHook)(GraphicsRecorder *recorder, int32_t kind, int32_t count,
                                    const VertexPosNormalColourTex *vertices);

// Primitives a list of count vertices of a kind makes (0 for a bad kind).
int32_t Primitive_Count(int32_t kind, int32_t count);

// 2-D builder.
void Draw_PrimitiveBegin(int32_t kind, int64_t texture);
void Draw_Vertex(float x, float y);
void Draw_VertexColour(float x, float y, uint32_t colour, float alpha);
void Draw_VertexTexture(float x, float y, float u, float v);
void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha);
void Draw_PrimitiveEnd();

// 3-D builder.
void D3D_PrimitiveBegin(int32_t kind, int64_t texture);
void D3D_Vertex(float x, float y, float z);
void D3D_VertexColour(float x, float y, float z, uint32_t colour, float alpha);
void D3D_VertexTexture(float x, float y, float z, float u, float v);
void D3D_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t colour, float alpha);
void D3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz);
void D3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float alpha);
void D3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v);
void D3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                   uint32_t colour, float alpha);
void D3D_PrimitiveEnd();
void D3D_PrimitiveSplit();
void D3D_PushVertex(float x, float y, float z, float nx, float ny, float nz, float u, float v);

// The solid shapes; h and v are the horizontal and vertical texture repeats.
void D3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v);
void D3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v,
                      bool closed, int32_t steps);
void D3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v,
                  bool closed, int32_t steps);
void D3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v,
                       int32_t steps);
void D3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v);
void D3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float h, float v);

// Both builders back to their start-up state (for tests).
void Builders_Reset();
