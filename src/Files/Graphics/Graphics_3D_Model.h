// Legacy 3-D models: lists of recorded d3d drawing commands, saved to and
// loaded from a text file, drawn through one recording per texture.
#pragma once

#include <cstdint>

#include "Files/Variable/Variable.h"

class CInstance;
class GraphicsRecorder;

constexpr int MODEL3D_SLOTS = 10;
constexpr int MODEL3D_KINDS = 16;

union Model3DSlot {
  float f;
  int32_t i;
};

struct Model3DCommand {
  int32_t kind; // 0..15
  Model3DSlot s[MODEL3D_SLOTS];
};

// True for the slots (0-based) of a kind that hold integers.
bool Model3D_IsIntSlot(int32_t kind, int slot);

class Model3D {
public:
  int32_t count;
  int32_t capacity;
  Model3DCommand **commands;
  GraphicsRecorder *first; // recordings in the order they were made
  GraphicsRecorder *last;
  int32_t recordingCount;

  Model3D();
  ~Model3D();
  void Clear();
  void AddCommand(int32_t kind, const Model3DSlot slots[MODEL3D_SLOTS]);
  bool Load(const char *name, bool fromSaveArea);
  // The file's text as saved.
  void Format(char **text, int *length) const;
  bool Save(const char *name) const;
  void Draw(float x, float y, float z, int64_t texture);
  // Parses a model file's bytes into the (cleared) model; false for a
  // first line other than "100".
  bool Parse(const uint8_t *bytes, int length);
};

// The d3d primitive builder and shapes a recording is replayed through.
// The primitive rows are a builder of this module that records straight into
// D3D_CurrentRecorder; the shapes are the shared ones, whose lists reach the
// recorder through the 3-D builder while D3D_CurrentRecorder is set.
struct Model3DReplay {
  void (*primitiveBegin)(int32_t kind, int64_t texture);
  void (*primitiveEnd)();
  void (*vertex)(float x, float y, float z);
  void (*vertexColour)(float x, float y, float z, uint32_t colour, float alpha);
  void (*vertexTexture)(float x, float y, float z, float u, float v);
  void (*vertexTextureColour)(float x, float y, float z, float u, float v, uint32_t colour, float alpha);
  void (*vertexNormal)(float x, float y, float z, float nx, float ny, float nz);
  void (*vertexNormalColour)(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float alpha);
  void (*vertexNormalTexture)(float x, float y, float z, float nx, float ny, float nz, float u, float v);
  void (*vertexNormalTextureColour)(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                    uint32_t colour, float alpha);
  void (*drawBlock)(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                    float vrepeat);
  void (*drawCylinder)(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                       float vrepeat, bool closed, int32_t steps);
  void (*drawCone)(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                   float vrepeat, bool closed, int32_t steps);
  void (*drawEllipsoid)(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                        float vrepeat, int32_t steps);
  void (*drawWall)(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                   float vrepeat);
  void (*drawFloor)(float x1, float y1, float z1, float x2, float y2, float z2, int64_t texture, float hrepeat,
                    float vrepeat);
};
extern Model3DReplay g_Model3DReplay;

// The model table.
int32_t Model3D_Create();
Model3D *Model3D_Get(int32_t index);
void Model3D_Destroy(int32_t index);
void Model3D_Clear(int32_t index);
int32_t Model3D_Count();
// Drops the GL buffers of every recording (they are made again at the next draw).
void Model3D_ReleaseGPUCopies();
// Every model and the table.
void Model3D_FreeAll();

// The d3d_model_* built-ins (rows of the d3d family's table).
#define MODEL3D_BUILTIN(name) \
  void name(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args)
MODEL3D_BUILTIN(F_D3DModelCreate);
MODEL3D_BUILTIN(F_D3DModelDestroy);
MODEL3D_BUILTIN(F_D3DModelClear);
MODEL3D_BUILTIN(F_D3DModelLoad);
MODEL3D_BUILTIN(F_D3DModelSave);
MODEL3D_BUILTIN(F_D3DModelDraw);
MODEL3D_BUILTIN(F_D3DModelPrimitiveBegin);
MODEL3D_BUILTIN(F_D3DModelPrimitiveEnd);
MODEL3D_BUILTIN(F_D3DModelVertex);
MODEL3D_BUILTIN(F_D3DModelVertexColour);
MODEL3D_BUILTIN(F_D3DModelVertexTexture);
MODEL3D_BUILTIN(F_D3DModelVertexTextureColour);
MODEL3D_BUILTIN(F_D3DModelVertexNormal);
MODEL3D_BUILTIN(F_D3DModelVertexNormalColour);
MODEL3D_BUILTIN(F_D3DModelVertexNormalTexture);
MODEL3D_BUILTIN(F_D3DModelVertexNormalTextureColour);
MODEL3D_BUILTIN(F_D3DModelBlock);
MODEL3D_BUILTIN(F_D3DModelCylinder);
MODEL3D_BUILTIN(F_D3DModelCone);
MODEL3D_BUILTIN(F_D3DModelEllipsoid);
MODEL3D_BUILTIN(F_D3DModelWall);
MODEL3D_BUILTIN(F_D3DModelFloor);
#undef MODEL3D_BUILTIN
