// Vertex formats: the vertex_format_* built-ins with which a game describes
// its own vertex layouts.
#pragma once

// Registers the family's 9 names in their fixed order.
void Function_VertexFormat_Init();
