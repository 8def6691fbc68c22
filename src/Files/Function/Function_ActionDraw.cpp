// Drawing actions: texts, shapes and gradients in the current colour, font
// and alignment, and the settings of colour and font.
#include "Files/Background/Background_Main.h"
#include "Files/Code/Code.h"
#include "Files/Function/Function_Action.h"
#include "Files/Function/Function_ActionLocal.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Object/Object.h"
#include "Files/Room/Room.h"
#include "Files/Sprite/Sprite_Main.h"

#include <cmath>

namespace {

// Turns action arguments into drawing calls. Shapes read two corners through ArgBox, which applies
// the relative offset to both, and take colours, flags or sizes from index 4 on. Texts and images
// take their content from index 0 and their position from indices 1 and 2. The colour and font
// actions change drawing state that outlasts the call, so the order of actions matters to later
// texts and shapes. A sprite or background that cannot be found is reported and nothing is drawn.
struct Box {
  float x1, y1, x2, y2;
};

// The first four arguments as a box, offset from the instance when relative.
Box ArgBox(const CInstance *self, const ScriptValue *args, int argc) {
  // The third and fourth arguments are a corner, not a size. With relative on and the instance at
  // (100, 50), the arguments 0, 0, 20, 10 give the corners (100, 50) and (120, 60).
  return {ActionRelX(self, ActionArg(args, argc, 0)), ActionRelY(self, ActionArg(args, argc, 1)),
          ActionRelX(self, ActionArg(args, argc, 2)), ActionRelY(self, ActionArg(args, argc, 3))};
}

uint32_t ArgColour(const ScriptValue *args, int argc, int n) {
  return static_cast<uint32_t>(ActionRound(args, argc, n));
}

} // namespace

ACTION_BUILTIN(F_ActionDrawText) {
  // Kept as a local because it may own the text being drawn; a number is drawn as its text, and a
  // missing argument as an empty one.
  ActionTextArg text(args, argc, 0);
  Text_DrawExt(ActionRelX(self, ActionArg(args, argc, 1)), ActionRelY(self, ActionArg(args, argc, 2)),
               text.GetOrEmpty(), -1, -1);
}

ACTION_BUILTIN(F_ActionDrawTextTransformed) {
  ActionTextArg text(args, argc, 0);
  Text_DrawExtTransformed(ActionRelX(self, ActionArg(args, argc, 1)), ActionRelY(self, ActionArg(args, argc, 2)),
                          text.GetOrEmpty(), -1, -1, static_cast<float>(ActionArg(args, argc, 3)),
                          static_cast<float>(ActionArg(args, argc, 4)), static_cast<float>(ActionArg(args, argc, 5)));
}

ACTION_BUILTIN(F_ActionDrawRectangle) {
  Box b = ArgBox(self, args, argc);
  Draw_Rectangle(b.x1, b.y1, b.x2, b.y2, ActionFlag(args, argc, 4));
}

// Colour 1 on the left edge and colour 2 on the right, whatever the order of
// the coordinates (the primitive sorts the corners).
ACTION_BUILTIN(F_ActionDrawGradientHor) {
  Box b = ArgBox(self, args, argc);
  uint32_t c1 = ArgColour(args, argc, 4), c2 = ArgColour(args, argc, 5);
  // The colours go round the corners, so c1 comes first and last to fill both ends of the left
  // edge.
  Draw_RectangleColour(b.x1, b.y1, b.x2, b.y2, c1, c2, c2, c1, false);
}

ACTION_BUILTIN(F_ActionDrawGradientVert) {
  Box b = ArgBox(self, args, argc);
  uint32_t c1 = ArgColour(args, argc, 4), c2 = ArgColour(args, argc, 5);
  // Here neighbours in that round share a colour, c1 for the first two corners and c2 for the last
  // two, which turns the blend from sideways to vertical.
  Draw_RectangleColour(b.x1, b.y1, b.x2, b.y2, c1, c1, c2, c2, false);
}

ACTION_BUILTIN(F_ActionDrawEllipse) {
  Box b = ArgBox(self, args, argc);
  // Compared as a float, unlike ActionFlag: 0.49999999999 becomes 0.5f and passes.
  Draw_Ellipse(b.x1, b.y1, b.x2, b.y2, static_cast<float>(ActionArg(args, argc, 4)) >= 0.5f);
}

ACTION_BUILTIN(F_ActionDrawEllipseGradient) {
  Box b = ArgBox(self, args, argc);
  Draw_EllipseColour(b.x1, b.y1, b.x2, b.y2, ArgColour(args, argc, 4), ArgColour(args, argc, 5), false);
}

ACTION_BUILTIN(F_ActionDrawLine) {
  Box b = ArgBox(self, args, argc);
  Draw_Line(b.x1, b.y1, b.x2, b.y2);
}

ACTION_BUILTIN(F_ActionDrawArrow) {
  Box b = ArgBox(self, args, argc);
  Draw_Arrow(b.x1, b.y1, b.x2, b.y2, static_cast<float>(ActionArg(args, argc, 4)));
}

ACTION_BUILTIN(F_ActionColour) { Draw_SetColour(static_cast<uint32_t>(ActionRound(args, argc, 0))); }

ACTION_BUILTIN(F_ActionFont) {
  Text_SetFont(ActionRound(args, argc, 0));
  Text_SetHAlign(ActionRound(args, argc, 1));
}

ACTION_BUILTIN(F_ActionDrawVariable) {
  // The variable's value arrives already read, as argument 0, so the work is the same as in
  // F_ActionDrawText.
  ActionTextArg text(args, argc, 0);
  Text_DrawExt(ActionRelX(self, ActionArg(args, argc, 1)), ActionRelY(self, ActionArg(args, argc, 2)),
               text.GetOrEmpty(), -1, -1);
}

ACTION_BUILTIN(F_ActionDrawSprite) {
  CSprite *sprite = Sprite_Data(ActionRound(args, argc, 0));
  if (sprite == nullptr) {
    ShowRuntimeError("Trying to draw a non-existing sprite.", false);
    return;
  }
  double subimage = ActionArg(args, argc, 3);
  // A negative subimage stands for the image the instance is showing now. Without an instance the
  // negative number goes on as it is.
  if (subimage < 0.0 && self != nullptr) subimage = self->GetImageIndex();
  // Fractions drop to the image below, so 2.7 draws image 2.
  sprite->Draw(static_cast<int>(std::floor(subimage)), ActionRelX(self, ActionArg(args, argc, 1)),
               ActionRelY(self, ActionArg(args, argc, 2)), 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
}

// The room's whole area is covered; tiled when the flag is at least 0.5.
ACTION_BUILTIN(F_ActionDrawBackground) {
  CBackground *background = Background_Data(ActionRound(args, argc, 0));
  if (background == nullptr) {
    ShowRuntimeError("Trying to draw a non-existing background.", false);
    return;
  }
  const bool tiled = ActionFlag(args, argc, 3);
  CRoom *room = Room_Current();
  // Without a current room the area passed on is 0 by 0.
  const float w = room != nullptr ? static_cast<float>(room->GetWidth()) : 0.0f;
  const float h = room != nullptr ? static_cast<float>(room->GetHeight()) : 0.0f;
  // One flag is passed for both axes, so this action cannot tile in a single direction.
  background->DrawTiled(ActionRelX(self, ActionArg(args, argc, 1)), ActionRelY(self, ActionArg(args, argc, 2)), 1.0f,
                        1.0f, tiled, tiled, 0.0f, 0.0f, w, h, 0xFFFFFF, 1.0f);
}
