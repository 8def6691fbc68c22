// Vertex formats: the vertex_format_* built-ins with which a game describes
// its own vertex layouts.
#include "Files/Function/Function_VertexFormat.h"

#include "Files/Code/Code_Function.h"
#include "Files/Run/Run_Hooks.h"

namespace {

// The registration order fixes each name's built-in index. A null function is
// a name whose implementation is not built yet: it keeps its place on the
// shared placeholder until its row gets the function.
const BuiltinRegistration kVertexFormatFamily[] = {
    {"vertex_format_begin", nullptr, 0},
    {"vertex_format_delete", nullptr, 1},
    {"vertex_format_end", nullptr, 0},
    {"vertex_format_add_position", nullptr, 0},
    {"vertex_format_add_position_3d", nullptr, 0},
    {"vertex_format_add_colour", nullptr, 0},
    {"vertex_format_add_normal", nullptr, 0},
    {"vertex_format_add_textcoord", nullptr, 0},
    {"vertex_format_add_custom", nullptr, 2},
};

} // namespace

void Function_VertexFormat_Init() { RegisterBuiltins(kVertexFormatFamily); }

void VertexFormatFunctions_Install() { g_RunHooks.initVertexFormatFunctions = Function_VertexFormat_Init; }
