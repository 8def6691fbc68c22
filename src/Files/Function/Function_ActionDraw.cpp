// Drawing actions: texts, shapes and gradients in the current colour, font
// and alignment, and the settings of colour and font.
#include "Files/Function/Function_Action.h"
#include "Files/Function/Function_ActionLocal.h"
#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Graphics/Graphics_Text.h"

namespace {

// The text to draw: a string's own text, any other value in its text form
// (as string() gives it), so a number is never followed as a text.
class DrawnText {
public:
  DrawnText(const ScriptValue *args, int argc, int n) {
    if (n < argc && KindOf(args[n]) == KIND_STRING) {
      m_text = args[n].str != nullptr ? args[n].str : "";
    } else {
      if (n < argc) ValueToText(m_buffer, args[n]);
      m_text = TextBufferText(m_buffer);
    }
  }
  ~DrawnText() { FreeTextBuffer(m_buffer); }
  DrawnText(const DrawnText &) = delete;
  DrawnText &operator=(const DrawnText &) = delete;
  const char *Get() const { return m_text; }

private:
  TextBuffer m_buffer{};
  const char *m_text = "";
};

} // namespace

ACTION_BUILTIN(F_ActionDrawText) {
  DrawnText text(args, argc, 0);
  Text_DrawExt(ActionRelX(self, ActionArg(args, argc, 1)), ActionRelY(self, ActionArg(args, argc, 2)), text.Get(),
               -1, -1);
}

ACTION_BUILTIN(F_ActionDrawTextTransformed) {
  DrawnText text(args, argc, 0);
  Text_DrawExtTransformed(ActionRelX(self, ActionArg(args, argc, 1)), ActionRelY(self, ActionArg(args, argc, 2)),
                          text.Get(), -1, -1, static_cast<float>(ActionArg(args, argc, 3)),
                          static_cast<float>(ActionArg(args, argc, 4)), static_cast<float>(ActionArg(args, argc, 5)));
}

ACTION_BUILTIN(F_ActionColour) { Draw_SetColour(static_cast<uint32_t>(ActionRound(args, argc, 0))); }

ACTION_BUILTIN(F_ActionFont) {
  Text_SetFont(ActionRound(args, argc, 0));
  Text_SetHAlign(ActionRound(args, argc, 1));
}
