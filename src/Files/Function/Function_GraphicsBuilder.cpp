// The graphics family's path drawing and its 2-D primitive builder front:
// each built-in converts its arguments and calls one builder operation.
#include "Files/Function/Function_GraphicsLocal.h"

#include "Files/Code/Code.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Path/Path_Main.h"

using namespace graphics_args;

// Each call hands its converted arguments straight on and keeps no state here. Scripts bracket
// their vertex calls between a begin and the end, and nothing in these functions checks that
// order.
BUILTIN(F_DrawPath) {
  if (!Path_Exists(Rounded(args, 0))) {
    ShowRuntimeError("Trying to drawn non-existing path.", false);
    return;
  }
  const CPath *path = Path_Data(RoundedSingle(args, 0));
  if (path == nullptr) return;
  // Below 0.5 the path is drawn at the position in arguments 1 and 2; from 0.5 up both are ignored
  // and zeros passed.
  if (Num(args, 3) < 0.5)
    path->Draw(Single(args, 1), Single(args, 2), false);
  else
    path->Draw(0.0f, 0.0f, true);
}

// The untextured form passes -1 in the texture's place.
BUILTIN(F_DrawPrimitiveBegin) { Draw_PrimitiveBegin(RoundedSingle(args, 0), -1); }
BUILTIN(F_DrawPrimitiveBeginTexture) { Draw_PrimitiveBegin(Rounded(args, 0), ArgAsIntOrPointer64(args, 1)); }
BUILTIN(F_DrawPrimitiveEnd) { Draw_PrimitiveEnd(); }
BUILTIN(F_DrawVertex) { Draw_Vertex(Single(args, 0), Single(args, 1)); }
BUILTIN(F_DrawVertexColour) {
  Draw_VertexColour(Single(args, 0), Single(args, 1), ColourArg(args, 2), Single(args, 3));
}
BUILTIN(F_DrawVertexTexture) {
  Draw_VertexTexture(Single(args, 0), Single(args, 1), Single(args, 2), Single(args, 3));
}
BUILTIN(F_DrawVertexTextureColour) {
  Draw_VertexTextureColour(Single(args, 0), Single(args, 1), Single(args, 2), Single(args, 3), ColourArg(args, 4),
                           Single(args, 5));
}
