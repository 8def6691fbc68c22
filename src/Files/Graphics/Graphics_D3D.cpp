// The joins of the 3-D drawing support.
#include "Files/Graphics/Graphics_D3D.h"

#include "Files/Graphics/Graphics_VertexBuffer.h"
#include "Files/Buffer/Buffer.h"
#include "Files/Graphics/Graphics_3D_Model.h"
#include "Files/Graphics/Graphics_Builders.h"
#include "Files/Graphics_API/Graphics_API.h"

void D3D_ReleaseGPUCopies() {
  VertexBuffer_ReleaseGPUCopies();
  Model3D_ReleaseGPUCopies();
}

namespace {
// The recorder is not tested here; the 3-D builder calls the hook only with a non-null one.
void RecordInto(GraphicsRecorder *recorder, int32_t kind, int32_t count, const VertexPosNormalColourTex *vertices) {
  recorder->Record(kind, count, vertices);
}
} // namespace

// Until this runs, the 3-D builder sends its lists to the batch even with a recorder set.
void D3D_Install() {
  g_RecorderRecordHook = RecordInto;
  g_BufferRendererHooks.vertexSource = VertexBuffer_Source;
}
