// Script vertex buffers: the vertex_* built-ins that build, freeze and
// submit buffers in a game's own vertex format.
#pragma once

// Registers the family's 22 names in their fixed order.
void Function_VertexBuffer_Init();
// Fills the start-up hook of the family.
void VertexBufferFunctions_Install();
