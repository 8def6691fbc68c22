// Script vertex buffers: the vertex_* built-ins that build, freeze and
// submit buffers in a game's own vertex format.
#include "Files/Buffer/Buffer_Vertex.h"

#include "Files/Code/Code_Function.h"
#include "Files/Run/Run_Hooks.h"

namespace {

// The registration order fixes each name's built-in index. A null function is
// a name whose implementation is not built yet: it keeps its place on the
// shared placeholder until its row gets the function.
const BuiltinRegistration kVertexBufferFamily[] = {
    {"vertex_create_buffer", nullptr, 0},
    {"vertex_create_buffer_ext", nullptr, 1},
    {"vertex_delete_buffer", nullptr, 1},
    {"vertex_begin", nullptr, 2},
    {"vertex_end", nullptr, 1},
    {"vertex_position", nullptr, 3},
    {"vertex_position_3d", nullptr, 4},
    {"vertex_colour", nullptr, 3},
    {"vertex_argb", nullptr, 2},
    {"vertex_texcoord", nullptr, 3},
    {"vertex_normal", nullptr, 4},
    {"vertex_float1", nullptr, 2},
    {"vertex_float2", nullptr, 3},
    {"vertex_float3", nullptr, 4},
    {"vertex_float4", nullptr, 5},
    {"vertex_ubyte4", nullptr, 5},
    {"vertex_submit", nullptr, 3},
    {"vertex_freeze", nullptr, 1},
    {"vertex_get_number", nullptr, 1},
    {"vertex_get_buffer_size", nullptr, 1},
    {"vertex_create_buffer_from_buffer", nullptr, 2},
    {"vertex_create_buffer_from_buffer_ext", nullptr, 4},
};

} // namespace

void Function_VertexBuffer_Init() { RegisterBuiltins(kVertexBufferFamily); }

void VertexBufferFunctions_Install() { g_RunHooks.initVertexBufferFunctions = Function_VertexBuffer_Init; }
