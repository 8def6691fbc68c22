/*
 * Connects drawing commands to the engine along two paths. On the script path, kFamily binds names
 * to builtins that convert their arguments, call a Draw_, Text_ or D3D_ routine and, where there
 * is an answer, write it to result. On the compiled path, the Fast functions take plain C++
 * values, copy any text first and call the same Text_ routines, so both paths share one font and
 * alignment setting. Colour, alpha and blend state sit behind those calls, while the drawing
 * switches are globals set directly here. InitGraphicsFunctions hands the table to the registry.
 */
#include "Files/Function/Function_Graphics.h"
#include "Files/Function/Function_GraphicsLocal.h"

#include <cstring>

#include "Files/Base/Colour.h"
#include "Files/Base/Common.h"
#include "Files/Code/Code.h"
#include "Files/Variable/Variable.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Run/Run.h"
#include "Platform/MemoryManager.h"

namespace {

// Label given to the allocator, together with the source line, when a text copy is made.
const char kModule[] = "Function_Graphics";

using namespace graphics_args;

// ------------------------------------------------------------ colours and the draw state

BUILTIN(F_DrawSetColour) { Draw_SetColour(Word32(args, 0)); }
BUILTIN(F_DrawSetAlpha) { Draw_SetAlpha(Single(args, 0)); }
// The mask drops the top byte, so a script sees just the 24 colour bits: a stored 0xFF0000FF comes
// back as 255.
BUILTIN(F_DrawGetColour) { SetReal(result, static_cast<double>(Draw_GetColour() & 0xFFFFFFu)); }
BUILTIN(F_DrawGetAlpha) { SetReal(result, static_cast<double>(Draw_GetAlpha())); }

// Red takes the lowest byte, green the next and blue the third, so (255, 128, 0) gives 255 + 128 *
// 256 = 33023. Components are not clamped: a red of 256 carries into green and gives the same
// number as (0, 1, 0).
int32_t PackColour(int32_t r, int32_t g, int32_t b) {
  // 32-bit arithmetic that wraps instead of overflowing.
  return static_cast<int32_t>(static_cast<uint32_t>(r) + static_cast<uint32_t>(g) * 256u +
                              static_cast<uint32_t>(b) * 65536u);
}
// The signed value goes to the script as it is, so a component large enough to set bit 31 gives a
// negative number: a blue of 32768 yields -2147483648.
BUILTIN(F_MakeColour) { SetReal(result, PackColour(Truncated(args, 0), Truncated(args, 1), Truncated(args, 2))); }
BUILTIN(F_MakeColourHSV) {
  // Masking with 255 wraps each component into a byte instead of clamping it, so 256 becomes 0 and
  // 300 becomes 44.
  ByteTriple hsv{{static_cast<uint8_t>(Rounded(args, 0) & 255), static_cast<uint8_t>(Rounded(args, 1) & 255),
                  static_cast<uint8_t>(Rounded(args, 2) & 255)}};
  // Going through uint32_t before double keeps the number positive even if the top bit of the
  // colour is set.
  SetReal(result, static_cast<double>(static_cast<uint32_t>(HSVToColour(hsv))));
}
// This and the next two undo PackColour. The remainder by 256 leaves the lowest byte: 33023 gives
// 255.
BUILTIN(F_ColourGetRed) { SetReal(result, Rounded(args, 0) % 256); }
// The integer division discards the red byte before the remainder discards blue: 33023 / 256 is
// 128, and 128 % 256 stays 128.
BUILTIN(F_ColourGetGreen) { SetReal(result, (Rounded(args, 0) / 256) % 256); }
// Dividing by 65536 discards both lower bytes: 16711935, which is 0xFF00FF, gives 255.
BUILTIN(F_ColourGetBlue) { SetReal(result, (Rounded(args, 0) / 65536) % 256); }
// One body serves three script functions. The table instantiates it with 0 for hue, 1 for
// saturation and 2 for value, and the index must stay within the three bytes of the ByteTriple.
template <int Byte> BUILTIN(F_ColourGetHSV) { SetReal(result, ColourToHSV(Rounded(args, 0)).bytes[Byte]); }
// The two colours are read as integers but the mix amount stays a float, since rounding it would
// lose the blends in between. draw_healthbar uses the same MergeColour with 0.5.
BUILTIN(F_MergeColour) {
  SetReal(result, static_cast<double>(static_cast<uint32_t>(
                      MergeColour(RoundedSingle(args, 0), RoundedSingle(args, 1), Single(args, 2)))));
}
BUILTIN(F_DrawSetBlendMode) { D3D_SetBlendMode(RoundedSingle(args, 0)); }
// Takes two factors where draw_set_blend_mode takes a single mode. They reach the device layer in
// script order, so swapping them would change the blend.
BUILTIN(F_DrawSetBlendModeExt) { D3D_SetBlendModeExt(RoundedSingle(args, 0), RoundedSingle(args, 1)); }
BUILTIN(F_DrawSetColourWriteEnable) {
  D3D_SetColourWriteEnable(Above(args, 0), Above(args, 1), Above(args, 2), Above(args, 3));
}
BUILTIN(F_DrawSetAlphaTest) { D3D_SetAlphaTestEnable(Above(args, 0)); }
// Scripts receive the switch as a number, 1 for on and 0 for off.
BUILTIN(F_DrawGetAlphaTest) { SetReal(result, D3D_GetAlphaTestEnable() ? 1.0 : 0.0); }
BUILTIN(F_DrawSetAlphaTestRef) { D3D_SetAlphaTestRef(Rounded(args, 0)); }
// The cast through uint32_t makes the reported reference value non-negative whatever bits are
// stored.
BUILTIN(F_DrawGetAlphaTestRef) { SetReal(result, static_cast<double>(static_cast<uint32_t>(D3D_GetAlphaTestRef()))); }
// Forces the alpha byte to 255, so this clear is opaque whatever top byte the script passed.
// draw_clear_alpha takes its alpha as a separate argument instead.
BUILTIN(F_DrawClear) { Draw_Clear(ColourArg(args, 0) | 0xFF000000u); }
BUILTIN(F_DrawClearAlpha) { Draw_ClearAlpha(ColourArg(args, 0), Single(args, 1)); }
BUILTIN(F_DrawSetCirclePrecision) { Draw_SetCirclePrecision(RoundedSingle(args, 0)); }

// ------------------------------------------------------------ primitives

#define F(n) Single(args, n)
// These short macros read argument n as a given type: F a float, C a colour, B a flag. They expand
// to code that uses args, so they work just inside a BUILTIN body, and they are undefined again
// after the text functions to keep such short names from leaking further.
#define C(n) ColourArg(args, n)
#define B(n) FlagSingle(args, n)

// In the wrappers below, the highest index read must stay under the argument count in the kFamily
// row. Here indexes 0 and 1 go with a count of 2.
BUILTIN(F_DrawPoint) { Draw_Point(F(0), F(1)); }
// Reads its colour with Word32, as draw_set_colour does, and not with the C macro used by the
// shapes that follow.
BUILTIN(F_DrawPointColour) { Draw_PointColour(F(0), F(1), Word32(args, 2)); }
BUILTIN(F_DrawLine) { Draw_Line(F(0), F(1), F(2), F(3)); }
BUILTIN(F_DrawLineWidth) { Draw_LineWidth(F(0), F(1), F(2), F(3), F(4)); }
BUILTIN(F_DrawLineColour) { Draw_LineColour(F(0), F(1), F(2), F(3), C(4), C(5)); }
// The width sits at index 4, which moves the two colours to 5 and 6, one place later than in
// draw_line_colour.
BUILTIN(F_DrawLineWidthColour) { Draw_LineWidthColour(F(0), F(1), F(2), F(3), F(4), C(5), C(6)); }
BUILTIN(F_DrawRectangle) { Draw_Rectangle(F(0), F(1), F(2), F(3), B(4)); }
// Four colours occupy indexes 4 to 7, so the flag that ends the plain form at 4 is found at 8
// here.
BUILTIN(F_DrawRectangleColour) { Draw_RectangleColour(F(0), F(1), F(2), F(3), C(4), C(5), C(6), C(7), B(8)); }
// The short form has no corner size arguments and supplies 10 by 10 itself. The _ext form reads
// them from 4 and 5, which pushes the flag from 4 to 6.
BUILTIN(F_DrawRoundRect) { Draw_RoundRect(F(0), F(1), F(2), F(3), 10.0f, 10.0f, B(4)); }
BUILTIN(F_DrawRoundRectExt) { Draw_RoundRect(F(0), F(1), F(2), F(3), F(4), F(5), B(6)); }
// Uses the same fixed 10 by 10 corners as draw_roundrect. Both must change together if the default
// is to stay the same with and without colours.
BUILTIN(F_DrawRoundRectColour) { Draw_RoundRectColour(F(0), F(1), F(2), F(3), 10.0f, 10.0f, C(4), C(5), B(6)); }
BUILTIN(F_DrawRoundRectColourExt) { Draw_RoundRectColour(F(0), F(1), F(2), F(3), F(4), F(5), C(6), C(7), B(8)); }
BUILTIN(F_DrawTriangle) { Draw_Triangle(F(0), F(1), F(2), F(3), F(4), F(5), B(6)); }
// Three points use up indexes 0 to 5, then come three colours and the flag, ten arguments in all.
BUILTIN(F_DrawTriangleColour) { Draw_TriangleColour(F(0), F(1), F(2), F(3), F(4), F(5), C(6), C(7), C(8), B(9)); }
BUILTIN(F_DrawCircle) { Draw_Circle(F(0), F(1), F(2), B(3)); }
BUILTIN(F_DrawCircleColour) { Draw_CircleColour(F(0), F(1), F(2), C(3), C(4), B(5)); }
BUILTIN(F_DrawEllipse) { Draw_Ellipse(F(0), F(1), F(2), F(3), B(4)); }
BUILTIN(F_DrawEllipseColour) { Draw_EllipseColour(F(0), F(1), F(2), F(3), C(4), C(5), B(6)); }
BUILTIN(F_DrawArrow) { Draw_Arrow(F(0), F(1), F(2), F(3), F(4)); }
BUILTIN(F_DrawButton) { Draw_Button(F(0), F(1), F(2), F(3), B(4)); }
// A script gives two bar colours, but Draw_Healthbar wants three, so the middle one is computed
// here as an even mix of the low and high colours.
BUILTIN(F_DrawHealthbar) {
  const uint32_t low = C(6), high = C(7);
  const uint32_t middle = static_cast<uint32_t>(
      MergeColour(static_cast<int32_t>(low), static_cast<int32_t>(high), 0.5f));
  // The colour at index 5 goes in ahead of the three bar colours. Index 8 is passed as an integer
  // and not as a flag, while 9 and 10 are flags.
  Draw_Healthbar(F(0), F(1), F(2), F(3), F(4), C(5), low, middle, high, RoundedSingle(args, 8), B(9), B(10));
}

// ------------------------------------------------------------ text

// The text of a draw_text argument: a string as it is, any other value as
// its text form (held by the buffer until it is freed).
class TextArg {
public:
  // Chooses between borrowing and converting. A borrowed string still belongs to the argument, so
  // this object must not outlive args and the argument must not be changed while the text is in
  // use.
  TextArg(ScriptValue *args, int n) {
    if (IsString(args[n])) {
      m_text = args[n].str;
    } else {
      // The buffer has to be filled before its text pointer is taken. m_owned is set last and
      // tells the destructor that there is something to free.
      ValueToText(m_buffer, args[n]);
      m_text = TextBufferText(m_buffer);
      m_owned = true;
    }
  }
  // Frees the buffer after a conversion and leaves a borrowed script string alone.
  ~TextArg() {
    if (m_owned) FreeTextBuffer(m_buffer);
  }
  // Copying is forbidden because two objects holding the same buffer would both free it.
  TextArg(const TextArg &) = delete;
  TextArg &operator=(const TextArg &) = delete;
  // The pointer is good while this object lives, so callers keep the TextArg in a local variable
  // until the drawing or measuring call has returned.
  const char *Get() const { return m_text; }

private:
  // Starts zeroed and stays untouched when the argument is already a string.
  TextBuffer m_buffer{};
  const char *m_text = nullptr;
  // True after a conversion; decides whether the destructor frees m_buffer.
  bool m_owned = false;
};

// Font and alignment go through FlooredSingle, whereas the other integer arguments here use
// RoundedSingle. The two are not interchangeable for a fractional value such as 1.7.
BUILTIN(F_DrawSetFont) { Text_SetFont(FlooredSingle(args, 0)); }
BUILTIN(F_DrawSetHAlign) { Text_SetHAlign(FlooredSingle(args, 0)); }
BUILTIN(F_DrawSetVAlign) { Text_SetVAlign(FlooredSingle(args, 0)); }

// Unlike draw_text and the _ext measure, this one refuses a value that is not a string instead of
// measuring its text form.
BUILTIN(F_StringWidth) {
  if (!IsString(args[0])) {
    // The result is set before the error is shown, so the call yields -1 and not a leftover value.
    SetReal(result, -1.0);
    ShowRuntimeError("string_width: parameter is not a string!", false);
    return;
  }
  // The two -1 values fill the separation and width places that string_width_ext reads from the
  // script. draw_text passes the same pair, so measuring and drawing use the same layout settings.
  SetReal(result, Text_GetWidth(args[0].str, -1, -1));
}
// Follows string_width: a wrong type gives -1 and an error, and a string is measured with -1 for
// both layout settings.
BUILTIN(F_StringHeight) {
  if (!IsString(args[0])) {
    SetReal(result, -1.0);
    ShowRuntimeError("string_height: parameter is not a string!", false);
    return;
  }
  SetReal(result, Text_GetHeight(args[0].str, -1, -1));
}
// The _ext forms measure a value that is not a string by its text form.
BUILTIN(F_StringWidthExt) {
  // For a number this holds the converted text until the function returns, which is after the
  // measurement has been taken.
  TextArg text(args, 0);
  SetReal(result, Text_GetWidth(text.Get(), RoundedSingle(args, 1), RoundedSingle(args, 2)));
}
// Reads its arguments just as string_width_ext does, so one set of values gives matching width and
// height.
BUILTIN(F_StringHeightExt) {
  TextArg text(args, 0);
  SetReal(result, Text_GetHeight(text.Get(), RoundedSingle(args, 1), RoundedSingle(args, 2)));
}

// Text colours are rounded and then cast to 32 bits. The cast wraps, so -1 becomes 0xFFFFFFFF with
// all bits set.
#define R(n) static_cast<uint32_t>(Rounded(args, n))

// Position comes first and the text third, an order shared by the whole draw_text group. Any value
// can be drawn, since TextArg turns a number into text.
BUILTIN(F_DrawText) {
  TextArg text(args, 2);
  Text_DrawExt(F(0), F(1), text.Get(), -1, -1);
}
// The _ext forms insert separation and width at 3 and 4, and whatever follows in the plain form
// moves up by two.
BUILTIN(F_DrawTextExt) {
  TextArg text(args, 2);
  Text_DrawExt(F(0), F(1), text.Get(), RoundedSingle(args, 3), RoundedSingle(args, 4));
}
// Horizontal scale, vertical scale and angle are at 3, 4 and 5. Separation and width keep the -1
// values of draw_text.
BUILTIN(F_DrawTextTransformed) {
  TextArg text(args, 2);
  Text_DrawExtTransformed(F(0), F(1), text.Get(), -1, -1, F(3), F(4), F(5));
}
// With separation and width at 3 and 4, the scales and the angle are read from 5, 6 and 7.
BUILTIN(F_DrawTextExtTransformed) {
  TextArg text(args, 2);
  Text_DrawExtTransformed(F(0), F(1), text.Get(), RoundedSingle(args, 3), RoundedSingle(args, 4), F(5), F(6), F(7));
}
// Four colours at 3 to 6 are followed by an alpha of its own at 7, passed along with the text and
// not set through Draw_SetAlpha.
BUILTIN(F_DrawTextColour) {
  TextArg text(args, 2);
  Text_DrawExtColour(F(0), F(1), text.Get(), -1, -1, R(3), R(4), R(5), R(6), F(7));
}
// The inserted pair shifts the colours to 5 to 8 and the alpha to 9, ten arguments in all.
BUILTIN(F_DrawTextExtColour) {
  TextArg text(args, 2);
  Text_DrawExtColour(F(0), F(1), text.Get(), RoundedSingle(args, 3), RoundedSingle(args, 4), R(5), R(6), R(7), R(8),
                     F(9));
}
// The transform comes before the colours: scales and angle at 3 to 5, colours at 6 to 9, alpha at
// 10.
BUILTIN(F_DrawTextTransformedColour) {
  TextArg text(args, 2);
  Text_DrawExtTransformedColour(F(0), F(1), text.Get(), -1, -1, F(3), F(4), F(5), R(6), R(7), R(8), R(9), F(10));
}
// The longest layout, with 13 arguments: position and text, separation and width, two scales and
// the angle, four colours, then alpha at 12. The shorter forms leave out groups but keep this
// order.
BUILTIN(F_DrawTextExtTransformedColour) {
  TextArg text(args, 2);
  Text_DrawExtTransformedColour(F(0), F(1), text.Get(), RoundedSingle(args, 3), RoundedSingle(args, 4), F(5), F(6),
                                F(7), R(8), R(9), R(10), R(11), F(12));
}

#undef F
#undef C
#undef B
#undef R

// ------------------------------------------------------------ drawing switches

bool OneRealArgument(int argc, ScriptValue *args, const char *countMessage, const char *typeMessage) {
  // The count is tested first because args[0] may be read once it is known that there is exactly
  // one argument.
  if (argc != 1) {
    ShowRuntimeError(countMessage, false);
    return false;
  }
  // Demands the real kind exactly. Other kinds are refused with an error and not converted, even
  // if they could be read as a number.
  if (KindOf(args[0]) != KIND_REAL) {
    ShowRuntimeError(typeMessage, false);
    return false;
  }
  return true;
}

// A bad call shows an error and leaves the switch as it was. The threshold itself counts as on:
// 0.5 enables drawing events and 0.49 disables them.
BUILTIN(F_DrawEnableDrawEvent) {
  if (OneRealArgument(argc, args, "Illegal argument count", "Illegal argument type"))
    Run_DrawEvents = args[0].real >= 0.5;
}
// Works like draw_enable_drawevent, with the same threshold of 0.5 included, but sets the vector
// antialiasing switch.
BUILTIN(F_DrawEnableSwfAA) {
  if (OneRealArgument(argc, args, "Illegal argument count", "Illegal argument type"))
    VectorAAEnabled = args[0].real >= 0.5;
}
// Stores the level separately from the on/off switch, so changing one leaves the other alone.
BUILTIN(F_DrawSetSwfAALevel) {
  if (!OneRealArgument(argc, args, "Illegal argument count", "Illegal argument type")) return;
  float level = static_cast<float>(args[0].real);
  // Clamps to the range 0 to 1: -0.2 is stored as 0, 1.7 as 1, and 0.25 is kept.
  VectorAALevel = level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level);
}
// Returns the stored level, so a script that set 1.7 reads back 1. With a wrong count the function
// leaves before touching result.
BUILTIN(F_DrawGetSwfAALevel) {
  if (argc != 0) {
    ShowRuntimeError("Illegal argument count", false);
    return;
  }
  SetReal(result, static_cast<double>(VectorAALevel));
}
// The result is -1 on success and on failure alike, because it is written before the check. The
// comparison is strict, so 0.5 turns corner ids off, whereas the two switches above treat 0.5 as
// on.
BUILTIN(F_ShaderEnableCornerId) {
  SetReal(result, -1.0);
  if (OneRealArgument(argc, args, "draw_enable_corner_id: Illegal argument count",
                      "draw_enable_corner_id: Illegal argument type"))
    g_CornerIds = args[0].real > 0.5;
}

// ------------------------------------------------------------ registration

// The family in its order: colours and draw state, primitives and the
// primitive builder, text, then display and window, screen saves, textures,
// sprite and background drawing, tiles, surfaces, skeletons and the drawing
// switches. A null function is a name not built yet.
const BuiltinRegistration kFamily[] = {
    {"draw_set_colour", F_DrawSetColour, 1},
    {"draw_set_color", F_DrawSetColour, 1},
    {"draw_set_alpha", F_DrawSetAlpha, 1},
    {"draw_get_colour", F_DrawGetColour, 0},
    {"draw_get_color", F_DrawGetColour, 0},
    {"draw_get_alpha", F_DrawGetAlpha, 0},
    {"make_colour", F_MakeColour, 3},
    {"make_color", F_MakeColour, 3},
    {"make_colour_rgb", F_MakeColour, 3},
    {"make_color_rgb", F_MakeColour, 3},
    {"make_colour_hsv", F_MakeColourHSV, 3},
    {"make_color_hsv", F_MakeColourHSV, 3},
    {"colour_get_red", F_ColourGetRed, 1},
    {"color_get_red", F_ColourGetRed, 1},
    {"colour_get_green", F_ColourGetGreen, 1},
    {"color_get_green", F_ColourGetGreen, 1},
    {"colour_get_blue", F_ColourGetBlue, 1},
    {"color_get_blue", F_ColourGetBlue, 1},
    {"colour_get_hue", F_ColourGetHSV<0>, 1},
    {"color_get_hue", F_ColourGetHSV<0>, 1},
    {"colour_get_saturation", F_ColourGetHSV<1>, 1},
    {"color_get_saturation", F_ColourGetHSV<1>, 1},
    {"colour_get_value", F_ColourGetHSV<2>, 1},
    {"color_get_value", F_ColourGetHSV<2>, 1},
    {"merge_colour", F_MergeColour, 3},
    {"merge_color", F_MergeColour, 3},
    {"draw_set_blend_mode", F_DrawSetBlendMode, 1},
    {"draw_set_blend_mode_ext", F_DrawSetBlendModeExt, 2},
    {"draw_set_colour_write_enable", F_DrawSetColourWriteEnable, 4},
    {"draw_set_color_write_enable", F_DrawSetColourWriteEnable, 4},
    {"draw_set_alpha_test", F_DrawSetAlphaTest, 1},
    {"draw_get_alpha_test", F_DrawGetAlphaTest, 0},
    {"draw_set_alpha_test_ref_value", F_DrawSetAlphaTestRef, 1},
    {"draw_get_alpha_test_ref_value", F_DrawGetAlphaTestRef, 0},
    {"draw_clear", F_DrawClear, 1},
    {"draw_clear_alpha", F_DrawClearAlpha, 2},
    {"draw_set_circle_precision", F_DrawSetCirclePrecision, 1},
    {"draw_point", F_DrawPoint, 2},
    {"draw_point_colour", F_DrawPointColour, 3},
    {"draw_point_color", F_DrawPointColour, 3},
    {"draw_line", F_DrawLine, 4},
    {"draw_line_width", F_DrawLineWidth, 5},
    {"draw_line_colour", F_DrawLineColour, 6},
    {"draw_line_color", F_DrawLineColour, 6},
    {"draw_line_width_colour", F_DrawLineWidthColour, 7},
    {"draw_line_width_color", F_DrawLineWidthColour, 7},
    {"draw_rectangle", F_DrawRectangle, 5},
    {"draw_rectangle_colour", F_DrawRectangleColour, 9},
    {"draw_rectangle_color", F_DrawRectangleColour, 9},
    {"draw_roundrect", F_DrawRoundRect, 5},
    {"draw_roundrect_ext", F_DrawRoundRectExt, 7},
    {"draw_roundrect_colour", F_DrawRoundRectColour, 7},
    {"draw_roundrect_color", F_DrawRoundRectColour, 7},
    {"draw_roundrect_colour_ext", F_DrawRoundRectColourExt, 9},
    {"draw_roundrect_color_ext", F_DrawRoundRectColourExt, 9},
    {"draw_triangle", F_DrawTriangle, 7},
    {"draw_triangle_colour", F_DrawTriangleColour, 10},
    {"draw_triangle_color", F_DrawTriangleColour, 10},
    {"draw_circle", F_DrawCircle, 4},
    {"draw_circle_colour", F_DrawCircleColour, 6},
    {"draw_circle_color", F_DrawCircleColour, 6},
    {"draw_ellipse", F_DrawEllipse, 5},
    {"draw_ellipse_colour", F_DrawEllipseColour, 7},
    {"draw_ellipse_color", F_DrawEllipseColour, 7},
    {"draw_arrow", F_DrawArrow, 5},
    {"draw_button", F_DrawButton, 5},
    {"draw_healthbar", F_DrawHealthbar, 11},
    {"draw_path", F_DrawPath, 4},
    {"draw_primitive_begin", F_DrawPrimitiveBegin, 1},
    {"draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2},
    {"draw_primitive_end", F_DrawPrimitiveEnd, 0},
    {"draw_vertex", F_DrawVertex, 2},
    {"draw_vertex_colour", F_DrawVertexColour, 4},
    {"draw_vertex_color", F_DrawVertexColour, 4},
    {"draw_vertex_texture", F_DrawVertexTexture, 4},
    {"draw_vertex_texture_colour", F_DrawVertexTextureColour, 6},
    {"draw_vertex_texture_color", F_DrawVertexTextureColour, 6},
    {"draw_set_font", F_DrawSetFont, 1},
    {"draw_set_halign", F_DrawSetHAlign, 1},
    {"draw_set_valign", F_DrawSetVAlign, 1},
    {"string_width", F_StringWidth, 1},
    {"string_height", F_StringHeight, 1},
    {"string_width_ext", F_StringWidthExt, 3},
    {"string_height_ext", F_StringHeightExt, 3},
    {"draw_text", F_DrawText, 3},
    {"draw_text_ext", F_DrawTextExt, 5},
    {"draw_text_transformed", F_DrawTextTransformed, 6},
    {"draw_text_ext_transformed", F_DrawTextExtTransformed, 8},
    {"draw_text_colour", F_DrawTextColour, 8},
    {"draw_text_color", F_DrawTextColour, 8},
    {"draw_text_ext_colour", F_DrawTextExtColour, 10},
    {"draw_text_ext_color", F_DrawTextExtColour, 10},
    {"draw_text_transformed_colour", F_DrawTextTransformedColour, 11},
    {"draw_text_transformed_color", F_DrawTextTransformedColour, 11},
    {"draw_text_ext_transformed_colour", F_DrawTextExtTransformedColour, 13},
    {"draw_text_ext_transformed_color", F_DrawTextExtTransformedColour, 13},
    {"display_get_width", F_DisplayGetWidth, 0},
    {"display_get_height", F_DisplayGetHeight, 0},
    {"display_get_colordepth", F_DisplayGetColourDepth, 0},
    {"display_get_frequency", F_DisplayGetFrequency, 0},
    {"display_get_orientation", F_DisplayGetOrientation, 0},
    {"display_set_size", F_DisplaySetSize, 2},
    {"display_set_colordepth", F_DisplaySetColourDepth, 1},
    {"display_set_frequency", F_DisplaySetFrequency, 1},
    {"display_set_all", F_DisplaySetAll, 4},
    {"display_test_all", F_DisplayTestAll, 4},
    {"display_reset", F_DisplayReset, 1},
    {"display_mouse_get_x", F_DisplayMouseGetX, 0},
    {"display_mouse_get_y", F_DisplayMouseGetY, 0},
    {"display_mouse_set", F_DisplayMouseSet, 2},
    {"window_set_visible", F_WindowNothing, 1},
    {"window_get_visible", F_WindowGetVisible, 0},
    {"window_set_fullscreen", F_WindowSetFullscreen, 1},
    {"window_get_fullscreen", F_WindowGetFullscreen, 0},
    {"window_set_showborder", F_WindowNothing, 1},
    {"window_get_showborder", F_WindowNothing, 0},
    {"window_set_showicons", F_WindowNothing, 1},
    {"window_get_showicons", F_WindowNothing, 0},
    {"window_set_stayontop", F_WindowNothing, 1},
    {"window_get_stayontop", F_WindowNothing, 0},
    {"window_set_sizeable", F_WindowNothing, 1},
    {"window_get_sizeable", F_WindowNothing, 0},
    {"window_set_caption", F_WindowSetCaption, 1},
    {"window_get_caption", F_WindowGetCaption, 0},
    {"window_set_cursor", F_WindowSetCursor, 1},
    {"window_get_cursor", F_WindowGetCursor, 0},
    {"window_set_color", F_WindowSetColour, 1},
    {"window_set_colour", F_WindowSetColour, 1},
    {"window_get_color", F_WindowGetColour, 0},
    {"window_get_colour", F_WindowGetColour, 0},
    {"window_set_min_width", F_WindowSetMinWidth, 1},
    {"window_set_max_width", F_WindowSetMaxWidth, 1},
    {"window_set_min_height", F_WindowSetMinHeight, 1},
    {"window_set_max_height", F_WindowSetMaxHeight, 1},
    {"window_set_position", F_WindowSetPosition, 2},
    {"window_set_size", F_WindowSetSize, 2},
    {"window_set_rectangle", F_WindowSetRectangle, 4},
    {"window_center", F_WindowCenter, 0},
    {"window_default", F_WindowNothing, 0},
    {"window_get_x", F_WindowGetX, 0},
    {"window_get_y", F_WindowGetY, 0},
    {"window_get_width", F_WindowGetWidth, 0},
    {"window_get_height", F_WindowGetHeight, 0},
    {"window_get_visible_rects", F_WindowGetVisibleRects, 4},
    {"window_mouse_get_x", F_WindowMouseGetX, 0},
    {"window_mouse_get_y", F_WindowMouseGetY, 0},
    {"window_mouse_set", F_WindowMouseSet, 2},
    {"window_view_mouse_get_x", F_WindowViewMouseGetX, 1},
    {"window_view_mouse_get_y", F_WindowViewMouseGetY, 1},
    {"window_view_mouse_set", F_WindowNothing, 3},
    {"window_views_mouse_get_x", F_WindowViewsMouseGetX, 0},
    {"window_views_mouse_get_y", F_WindowViewsMouseGetY, 0},
    {"window_views_mouse_set", F_WindowNothing, 2},
    {"screen_save", F_ScreenSave, 1},
    {"screen_save_part", F_ScreenSavePart, 5},
    {"draw_getpixel", F_DrawGetPixel, 2},
    {"draw_getpixel_ext", F_DrawGetPixelExt, 2},
    {"sprite_get_texture", F_SpriteGetTexture, 2},
    {"sprite_get_uvs", F_SpriteGetUVs, 2},
    {"background_get_texture", F_BackgroundGetTexture, 1},
    {"background_get_uvs", F_BackgroundGetUVs, 1},
    {"font_get_texture", F_FontGetTexture, 1},
    {"font_get_uvs", F_FontGetUVs, 1},
    {"texture_exists", F_TextureExists, 1},
    {"texture_get_width", F_TextureGetWidth, 1},
    {"texture_get_height", F_TextureGetHeight, 1},
    {"texture_set_interpolation", F_TextureSetInterpolation, 1},
    {"texture_set_interpolation_ext", F_TextureSetInterpolationExt, 2},
    {"texture_set_blending", F_TextureSetBlending, 1},
    {"texture_set_repeat", F_TextureSetRepeat, 1},
    {"texture_set_repeat_ext", F_TextureSetRepeatExt, 2},
    {"texture_preload", F_TexturePreload, 1},
    {"texture_set_priority", F_TextureSetPriority, 2},
    {"draw_self", F_DrawSelf, 0},
    {"draw_sprite", F_DrawSprite, 4},
    {"draw_sprite_ext", F_DrawSpriteExt, 9},
    {"draw_sprite_pos", F_DrawSpritePos, 11},
    {"draw_sprite_part", F_DrawSpritePart, 8},
    {"draw_sprite_part_ext", F_DrawSpritePartExt, 12},
    {"draw_sprite_general", F_DrawSpriteGeneral, 16},
    {"draw_sprite_stretched", F_DrawSpriteStretched, 6},
    {"draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8},
    {"draw_sprite_tiled", F_DrawSpriteTiled, 4},
    {"draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8},
    {"draw_background", F_DrawBackground, 3},
    {"draw_background_ext", F_DrawBackgroundExt, 8},
    {"draw_background_part", F_DrawBackgroundPart, 7},
    {"draw_background_part_ext", F_DrawBackgroundPartExt, 11},
    {"draw_background_general", F_DrawBackgroundGeneral, 15},
    {"draw_background_stretched", F_DrawBackgroundStretched, 5},
    {"draw_background_stretched_ext", F_DrawBackgroundStretchedExt, 7},
    {"draw_background_tiled", F_DrawBackgroundTiled, 3},
    {"draw_background_tiled_ext", F_DrawBackgroundTiledExt, 7},
    {"tile_get_x", F_TileGetX, 1},
    {"tile_get_y", F_TileGetY, 1},
    {"tile_get_left", F_TileGetLeft, 1},
    {"tile_get_top", F_TileGetTop, 1},
    {"tile_get_width", F_TileGetWidth, 1},
    {"tile_get_height", F_TileGetHeight, 1},
    {"tile_get_depth", F_TileGetDepth, 1},
    {"tile_get_visible", F_TileGetVisible, 1},
    {"tile_get_xscale", F_TileGetXScale, 1},
    {"tile_get_yscale", F_TileGetYScale, 1},
    {"tile_get_blend", F_TileGetBlend, 1},
    {"tile_get_alpha", F_TileGetAlpha, 1},
    {"tile_get_background", F_TileGetBackground, 1},
    {"tile_set_position", F_TileSetPosition, 3},
    {"tile_set_visible", F_TileSetVisible, 2},
    {"tile_set_background", F_TileSetBackground, 2},
    {"tile_set_region", F_TileSetRegion, 5},
    {"tile_set_depth", F_TileSetDepth, 2},
    {"tile_set_scale", F_TileSetScale, 3},
    {"tile_set_blend", F_TileSetBlend, 2},
    {"tile_set_alpha", F_TileSetAlpha, 2},
    {"tile_add", F_TileAdd, 8},
    {"tile_delete", F_TileDelete, 1},
    {"tile_exists", F_TileExists, 1},
    {"tile_get_count", F_TileGetCount, 0},
    {"tile_get_id", F_TileGetId, 1},
    {"tile_get_ids", F_TileGetIds, 0},
    {"tile_get_ids_at_depth", F_TileGetIdsAtDepth, 1},
    {"tile_layer_hide", F_TileLayerHide, 1},
    {"tile_layer_show", F_TileLayerShow, 1},
    {"tile_layer_delete", F_TileLayerDelete, 1},
    {"tile_layer_shift", F_TileLayerShift, 3},
    {"tile_layer_find", F_TileLayerFind, 3},
    {"tile_layer_delete_at", F_TileLayerDeleteAt, 3},
    {"tile_layer_depth", F_TileLayerDepth, 2},
    {"surface_create", F_SurfaceCreate, 2},
    {"surface_create_ext", F_SurfaceCreateExt, 3},
    {"surface_resize", F_SurfaceResize, 3},
    {"surface_exists", F_SurfaceExists, 1},
    {"surface_free", F_SurfaceFree, 1},
    {"surface_get_width", F_SurfaceGetWidth, 1},
    {"surface_get_height", F_SurfaceGetHeight, 1},
    {"surface_get_texture", F_SurfaceGetTexture, 1},
    {"surface_set_target", F_SurfaceSetTarget, 1},
    {"surface_set_target_ext", F_SurfaceSetTargetExt, 2},
    {"surface_reset_target", F_SurfaceResetTarget, 0},
    {"draw_surface", F_DrawSurface, 3},
    {"draw_surface_ext", F_DrawSurfaceExt, 8},
    {"draw_surface_part", F_DrawSurfacePart, 7},
    {"draw_surface_part_ext", F_DrawSurfacePartExt, 11},
    {"draw_surface_general", F_DrawSurfaceGeneral, 15},
    {"draw_surface_stretched", F_DrawSurfaceStretched, 5},
    {"draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7},
    {"draw_surface_tiled", F_DrawSurfaceTiled, 3},
    {"draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7},
    {"surface_save", F_SurfaceSave, 2},
    {"surface_save_part", F_SurfaceSavePart, 6},
    {"surface_getpixel", F_SurfaceGetPixel, 3},
    {"surface_getpixel_ext", F_SurfaceGetPixelExt, 3},
    {"surface_copy", F_SurfaceCopy, 4},
    {"surface_copy_part", F_SurfaceCopyPart, 8},
    {"skeleton_animation_set", F_SkeletonAnimationSet, 1},
    {"skeleton_animation_set_ext", F_SkeletonAnimationSetExt, 2},
    {"skeleton_animation_get", F_SkeletonAnimationGet, 0},
    {"skeleton_animation_get_ext", F_SkeletonAnimationGetExt, 1},
    {"skeleton_animation_mix", F_SkeletonAnimationMix, 3},
    {"skeleton_animation_clear", F_SkeletonAnimationClear, 1},
    {"skeleton_animation_get_duration", F_SkeletonAnimationGetDuration, 1},
    {"skeleton_skin_set", F_SkeletonSkinSet, 1},
    {"skeleton_skin_get", F_SkeletonSkinGet, 2},
    {"skeleton_attachment_set", F_SkeletonAttachmentSet, 2},
    {"skeleton_attachment_get", F_SkeletonAttachmentGet, 2},
    {"skeleton_attachment_create", F_SkeletonAttachmentCreate, 8},
    {"skeleton_collision_draw_set", F_SkeletonCollisionDrawSet, 1},
    {"skeleton_bone_data_get", F_SkeletonBoneDataGet, 2},
    {"skeleton_bone_data_set", F_SkeletonBoneDataSet, 2},
    {"skeleton_bone_state_get", F_SkeletonBoneStateGet, 2},
    {"skeleton_bone_state_set", F_SkeletonBoneStateSet, 2},
    {"draw_skeleton", F_DrawSkeleton, 11},
    {"draw_skeleton_time", F_DrawSkeletonTime, 11},
    {"draw_skeleton_collision", F_DrawSkeletonCollision, 9},
    {"skeleton_animation_list", F_SkeletonAnimationList, 2},
    {"skeleton_skin_list", F_SkeletonSkinList, 2},
    {"skeleton_slot_data", F_SkeletonSlotData, 2},
    {"draw_enable_drawevent", F_DrawEnableDrawEvent, 1},
    {"draw_enable_swf_aa", F_DrawEnableSwfAA, 1},
    {"draw_set_swf_aa_level", F_DrawSetSwfAALevel, 1},
    {"draw_get_swf_aa_level", F_DrawGetSwfAALevel, 0},
    {"shader_enable_corner_id", F_ShaderEnableCornerId, 1},
};
// Computed from the table, so adding a row also resizes g_Entries and changes the count that
// Graphics_FamilyEntries reports.
constexpr int kFamilySize = static_cast<int>(sizeof kFamily / sizeof kFamily[0]);

// Static storage behind the pointer that Graphics_FamilyEntries hands out. Callers share it and
// must not free it.
GraphicsFamilyEntry g_Entries[kFamilySize];

// The compiled game's texts are copied before drawing, so hash conversion
// and layout never touch the caller's text.
class TextCopy {
public:
  // A null text allocates nothing, and Get then returns null, so null reaches the Text_ routine
  // unchanged. An empty text is different: it gets a real one-byte copy.
  explicit TextCopy(const char *text) {
    if (text == nullptr) return;
    // The extra byte is for the terminator: "abc" needs 4 bytes. The copy below uses the same
    // size, so the terminator is carried over with the text.
    const size_t n = std::strlen(text) + 1;
    m_copy = static_cast<char *>(MemoryManager_Alloc(n, kModule, __LINE__, 0));
    std::memcpy(m_copy, text, n);
  }
  ~TextCopy() {
    // Memory from MemoryManager_Alloc has to go back through MemoryManager_Free and not through
    // delete or free.
    if (m_copy) MemoryManager_Free(m_copy);
  }
  // A copied object would hold the same pointer, and the second destructor would free it again.
  TextCopy(const TextCopy &) = delete;
  TextCopy &operator=(const TextCopy &) = delete;
  // Valid until this object is destroyed, so nothing may keep the pointer beyond the draw call.
  const char *Get() const { return m_copy; }

private:
  // Owned by this object. Null means nothing was allocated and nothing needs freeing.
  char *m_copy = nullptr;
};

} // namespace

// Gives the names and counts of the table without exposing the function pointers. It needs no
// earlier registration, since it reads kFamily directly.
int Graphics_FamilyEntries(const GraphicsFamilyEntry **entries) {
  // Refilled on each call with the same values, so repeated calls agree. The name pointers refer
  // to string literals and stay valid for the whole run.
  for (int i = 0; i < kFamilySize; ++i) g_Entries[i] = {kFamily[i].name, kFamily[i].argCount};
  *entries = g_Entries;
  return kFamilySize;
}

// Table order is the registration order, so moving a row changes both this and the list that
// Graphics_FamilyEntries returns.
void InitGraphicsFunctions() { RegisterBuiltins(kFamily); }

// The value is already an integer, so this and the two alignment setters skip the conversion that
// the script versions perform.
void DrawSetFontFast(int font) { Text_SetFont(font); }
void DrawSetHAlignFast(int value) { Text_SetHAlign(value); }
void DrawSetVAlignFast(int value) { Text_SetVAlign(value); }

// The copy is a local variable, so it lasts until Text_DrawExt returns and is then freed. The -1
// pair matches draw_text.
void DrawTextFast(float x, float y, const char *text) {
  TextCopy copy(text);
  Text_DrawExt(x, y, copy.Get(), -1, -1);
}
void DrawTextTransformedFast(float x, float y, const char *text, float xscale, float yscale, float angle) {
  TextCopy copy(text);
  Text_DrawExtTransformed(x, y, copy.Get(), -1, -1, xscale, yscale, angle);
}
// The casts keep the bits of the signed colours unchanged, so -1 arrives as 0xFFFFFFFF, the same
// as in draw_text_colour.
void DrawTextColourFast(float x, float y, const char *text, int c1, int c2, int c3, int c4, float alpha) {
  TextCopy copy(text);
  Text_DrawExtColour(x, y, copy.Get(), -1, -1, static_cast<uint32_t>(c1), static_cast<uint32_t>(c2),
                     static_cast<uint32_t>(c3), static_cast<uint32_t>(c4), alpha);
}
// Parameters follow the order of draw_text_transformed_colour, which makes the two calls
// comparable argument by argument.
void DrawTextTransformedColourFast(float x, float y, const char *text, float xscale, float yscale, float angle,
                                   int c1, int c2, int c3, int c4, float alpha) {
  TextCopy copy(text);
  Text_DrawExtTransformedColour(x, y, copy.Get(), -1, -1, xscale, yscale, angle, static_cast<uint32_t>(c1),
                                static_cast<uint32_t>(c2), static_cast<uint32_t>(c3), static_cast<uint32_t>(c4),
                                alpha);
}
// Passes on the caller's separation and width, where the shorter forms put -1 for both.
void DrawTextExtColourFast(float x, float y, const char *text, int separation, int width, int c1, int c2, int c3,
                           int c4, float alpha) {
  TextCopy copy(text);
  Text_DrawExtColour(x, y, copy.Get(), separation, width, static_cast<uint32_t>(c1), static_cast<uint32_t>(c2),
                     static_cast<uint32_t>(c3), static_cast<uint32_t>(c4), alpha);
}
void DrawTextExtTransformedColourFast(float x, float y, const char *text, int separation, int width, float xscale,
                                      float yscale, float angle, int c1, int c2, int c3, int c4, float alpha) {
  // One copy is made per call, even when the same text is drawn repeatedly.
  TextCopy copy(text);
  Text_DrawExtTransformedColour(x, y, copy.Get(), separation, width, xscale, yscale, angle, static_cast<uint32_t>(c1),
                                static_cast<uint32_t>(c2), static_cast<uint32_t>(c3), static_cast<uint32_t>(c4),
                                alpha);
}
// Shares PackColour with make_colour, so whole components give the same number on both paths:
// (255, 128, 0) is 33023 here too.
int MakeColourFast(int red, int green, int blue) { return PackColour(red, green, blue); }
// Reaches the same device call as draw_set_blend_mode, so the two override each other and the
// latest call decides the mode.
void DrawSetBlendModeFast(int mode) { D3D_SetBlendMode(mode); }
