// Vertex formats: the vertex_format_* built-ins with which a game describes
// its own vertex layouts.
#include "Files/Function/Function.h"

#include "Files/Base/Common.h"
#include "Files/Code/Code.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Run/Run.h"

namespace {

// Lets a script build a vertex format step by step: begin opens one, the add functions append
// elements, and end registers it and returns its handle. The format under construction and the bit
// for its next element live in two globals, so only one format can be open at a time and a second
// begin is refused until end has run. Each function sets its result to -1 first, and only a
// successful end replaces it. Delete works apart from this sequence, on formats already
// registered.
#define VF_BUILTIN(name)                                                                                        \
  void name(ScriptValue &result, [[maybe_unused]] CInstance *self, [[maybe_unused]] CInstance *other, int argc, \
            [[maybe_unused]] ScriptValue *args)

void Fail(const char *message) { ShowRuntimeError(message, false); }

// The tests every adding built-in makes, in order; the bit the element gets,
// or 0 after a report.
uint32_t AddingBit(int argc, int expected, const char *countError, const char *notStarted, const char *full) {
  if (argc != expected) {
    Fail(countError);
    return 0;
  }
  if (g_VertexFormatBuilding == nullptr) {
    Fail(notStarted);
    return 0;
  }
  // The next bit is also 0 when no format is open, so this test must follow the null test or a
  // missing begin would be reported as too many elements.
  if (g_VertexFormatNextBit == 0) {
    Fail(full);
    return 0;
  }
  return g_VertexFormatNextBit;
}

void AddElement(uint32_t bit, int32_t type, int32_t usage) {
  VertexFormat_AddElement(g_VertexFormatBuilding, type, usage, static_cast<int32_t>(bit));
  // The unsigned shift acts as the element counter: 1, 2, 4 and so on up to 0x80000000, whose
  // shift drops out to 0.
  g_VertexFormatNextBit = bit << 1; // 0 after the 32nd element
}

// The label must be a string literal, since the messages are formed by literal concatenation.
#define VF_ADD(fn, label, type, usage)                                                                        \
  VF_BUILTIN(fn) {                                                                                            \
    result = MakeReal(-1);                                                                                    \
    const uint32_t bit = AddingBit(argc, 0, label "(): Illegal argument count",                               \
                                   label "(): haven't started a new format.", label "(): Too many elements"); \
    if (bit != 0) AddElement(bit, type, usage);                                                               \
  }

// Each fixed pair is also within the ranges the custom function accepts, so
// vertex_format_add_custom(2, 1) appends the same element as this one.
VF_ADD(F_VertexFormatAddPosition, "vertex_format_add_position", 2, 1)
VF_ADD(F_VertexFormatAddPosition3D, "vertex_format_add_position_3d", 3, 1)
VF_ADD(F_VertexFormatAddNormal, "vertex_format_add_normal", 3, 3)
VF_ADD(F_VertexFormatAddColour, "vertex_format_add_colour", 5, 2)
VF_ADD(F_VertexFormatAddTextcoord, "vertex_format_add_textcoord", 2, 4)

VF_BUILTIN(F_VertexFormatBegin) {
  result = MakeReal(-1);
  if (argc != 0) return Fail("vertex_format_begin(): Illegal argument count");
  if (g_VertexFormatBuilding != nullptr)
    return Fail("vertex_format_begin(): Can't start a new format, still creating another one.");
  g_VertexFormatBuilding = VertexFormat_New();
  g_VertexFormatNextBit = 1;
}

VF_BUILTIN(F_VertexFormatAddCustom) {
  result = MakeReal(-1);
  if (argc != 2) return Fail("vertex_format_add_custom(): Illegal argument count");
  if (!HoldsNumber(args[0]) || !HoldsNumber(args[1])) return Fail("vertex_format_add_custom(): incorrect formats.");
  // The count was tested above, so the empty count message is never shown.
  const uint32_t bit = AddingBit(argc, 2, "", "vertex_format_add_custom(): haven't started a new format.",
                                 "vertex_format_add_custom(): Too many elements");
  if (bit == 0) return;
  const int32_t type = RealToInt(NumberOrZero(args[0]));
  const int32_t usage = RealToInt(NumberOrZero(args[1]));
  // The bit is used up only in AddElement, so a rejected type or usage leaves the open format
  // unchanged and the next add gets the same bit.
  if (type < 1 || type > 6) return Fail("vertex_format_add_custom(): illegal types");
  if (usage < 1 || usage > 14) return Fail("vertex_format_add_custom(): illegal usage");
  AddElement(bit, type, usage);
}

VF_BUILTIN(F_VertexFormatEnd) {
  result = MakeReal(-1);
  if (argc != 0) return Fail("vertex_format_end(): Illegal argument count");
  if (g_VertexFormatBuilding == nullptr)
    return Fail("vertex_format_end(): Can't end format, you haven't started one yet.");
  VertexFormat *format = VertexFormat_Register(g_VertexFormatBuilding);
  // Clearing the pointer lets the next begin succeed; later adds then report that no format was
  // started.
  g_VertexFormatBuilding = nullptr;
  g_VertexFormatNextBit = 0;
  VertexFormat_Finish(format);
  result = MakeReal(format->handle);
}

VF_BUILTIN(F_VertexFormatDelete) {
  result = MakeReal(-1);
  if (argc != 1) return ShowRuntimeError("vertex_format_delete(): Illegal argument count", true);
  if (!HoldsNumber(args[0])) return ShowRuntimeError("vertex_format_delete(): Illegal argument type", true);
  const int32_t handle = static_cast<int32_t>(RealToUInt32(NumberOrZero(args[0])));
  // Searches by stored handle, skipping empty slots. An unknown handle ends the loop without a
  // report, and the result is -1 either way.
  for (int32_t i = 0; i < VertexFormat_Count(); i++) {
    VertexFormat *f = VertexFormat_Get(i | VERTEX_FORMAT_HANDLE_BIT);
    if (f == nullptr || f->handle != handle) continue;
    // A batch still waiting in this format is drawn while the format exists.
    if (g_VertexBatch.kind >= 0 && g_VertexBatch.layout == handle) Graphics::Flush();
    VertexFormat_Free(f);
    return;
  }
}

// The registration order fixes each name's built-in index.
const BuiltinRegistration kVertexFormatFamily[] = {
    {"vertex_format_begin", F_VertexFormatBegin, 0},
    {"vertex_format_delete", F_VertexFormatDelete, 1},
    {"vertex_format_end", F_VertexFormatEnd, 0},
    {"vertex_format_add_position", F_VertexFormatAddPosition, 0},
    {"vertex_format_add_position_3d", F_VertexFormatAddPosition3D, 0},
    {"vertex_format_add_colour", F_VertexFormatAddColour, 0},
    {"vertex_format_add_normal", F_VertexFormatAddNormal, 0},
    {"vertex_format_add_textcoord", F_VertexFormatAddTextcoord, 0},
    {"vertex_format_add_custom", F_VertexFormatAddCustom, 2},
};

} // namespace

// The number in each table row equals the argc its function tests for, so both must change
// together.
void Function_VertexFormat_Init() { RegisterBuiltins(kVertexFormatFamily); }
