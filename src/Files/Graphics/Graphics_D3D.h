// The joins of the 3-D drawing support: vertex formats, vertex buffers,
// the graphics recorder and the legacy models.
#pragma once

// Fills the lookups the batcher and the byte buffers read.
void D3D_Install();
// Releases what lives on the GPU (frozen buffers, recorded triangles), so
// that a later context re-makes it from the kept bytes.
void D3D_ReleaseGPUCopies();
