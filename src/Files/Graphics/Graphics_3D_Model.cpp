// Legacy 3-D models.
#include "Files/Graphics/Graphics_3D_Model.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Files/Base/Common.h"
#include "Platform/Console.h"
#include "Files/Graphics/Graphics_Builders.h"
#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Graphics/Graphics_Support.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/IO/IO.h"
#include "Platform/MemoryManager.h"

namespace {

const char *const kModule = "Files/Graphics/Graphics_3D_Model.cpp";

// Slots are indexed by the number handed to scripts. Destroying a model leaves a null slot that
// Model3D_Create fills again, so s_ModelCount tells how many slots have ever been in use, not how
// many models are alive.
Model3D **s_Models = nullptr;
int32_t s_ModelCount = 0;
int32_t s_ModelCapacity = 0;

// ---------------------------------------------------------------- the own builder

// Collects one primitive and hands it to the current recorder at its end.
VertexPosNormalColourTex *s_Vertices = nullptr;
// One buffer serves every model's replay. Only the count is reset between primitives, so the
// memory grows to the largest primitive seen and stays until Model3D_FreeAll.
int32_t s_VertexCount = 0;
int32_t s_VertexCapacity = 0;
int32_t s_PrimitiveKind = 0;

void AddVertex(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float u, float v) {
  // Capacity counts vertices, not bytes, and doubles from 64, so the 65th vertex of a primitive
  // raises it to 128. Growing may move the buffer, so no pointer into it may be held across a
  // call.
  if (s_VertexCount == s_VertexCapacity) {
    const int32_t grown = s_VertexCapacity == 0 ? 64 : s_VertexCapacity * 2;
    MemoryManager_Resize(reinterpret_cast<void **>(&s_Vertices), sizeof(VertexPosNormalColourTex) * grown, kModule,
                         __LINE__);
    s_VertexCapacity = grown;
  }
  s_Vertices[s_VertexCount++] = {x, y, z, nx, ny, nz, colour, u, v};
}

// The draw colour carries bit 0 clear, a vertex's own colour bit 0 set, so
// that recolouring finds exactly the vertices that took the draw colour.
uint32_t DrawnColour() { return DrawColour & ~1u; }
// Forcing the bit costs at most one step in the lowest channel: 0xFF102030 becomes 0xFF102031
// here, while DrawnColour turns 0xFF102031 into 0xFF102030.
uint32_t OwnColour(uint32_t colour, float alpha) { return MakeColourWithAlphaF(colour, alpha) | 1u; }

// The texture goes unused because Model3D::Draw has already stored it in the recording. Vertices
// left over from a primitive that was never ended are dropped here.
void OwnBegin(int32_t kind, int64_t) {
  s_PrimitiveKind = kind;
  s_VertexCount = 0;
}
// The recorder is set only while Model3D::Draw replays its commands. The count is cleared even
// without one, so a second end without a begin passes on no vertices.
void OwnEnd() {
  if (D3D_CurrentRecorder != nullptr) D3D_CurrentRecorder->Record(s_PrimitiveKind, s_VertexCount, s_Vertices);
  s_VertexCount = 0;
}
// All eight vertex forms fill the same full vertex layout, with zeros for a missing normal or
// texture coordinate, so one primitive can mix them.
void OwnVertex(float x, float y, float z) { AddVertex(x, y, z, 0, 0, 0, DrawnColour(), 0, 0); }
void OwnVertexColour(float x, float y, float z, uint32_t c, float a) {
  AddVertex(x, y, z, 0, 0, 0, OwnColour(c, a), 0, 0);
}
void OwnVertexTexture(float x, float y, float z, float u, float v) {
  AddVertex(x, y, z, 0, 0, 0, DrawnColour(), u, v);
}
void OwnVertexTextureColour(float x, float y, float z, float u, float v, uint32_t c, float a) {
  AddVertex(x, y, z, 0, 0, 0, OwnColour(c, a), u, v);
}
void OwnVertexNormal(float x, float y, float z, float nx, float ny, float nz) {
  AddVertex(x, y, z, nx, ny, nz, DrawnColour(), 0, 0);
}
void OwnVertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t c, float a) {
  AddVertex(x, y, z, nx, ny, nz, OwnColour(c, a), 0, 0);
}
void OwnVertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
  AddVertex(x, y, z, nx, ny, nz, DrawnColour(), u, v);
}
void OwnVertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                  uint32_t c, float a) {
  AddVertex(x, y, z, nx, ny, nz, OwnColour(c, a), u, v);
}

// ---------------------------------------------------------------- the file

// The next line: it ends at CR, LF or NUL, and runs of them between lines
// are skipped. False when no line is left.
bool ReadLine(const uint8_t *bytes, int length, int *at, std::string *line) {
  // The position is left on the terminator and the next call skips it. An empty line is therefore
  // never returned: "100", two line ends and "2" read as just two lines.
  int p = *at;
  while (p < length && (bytes[p] == '\r' || bytes[p] == '\n' || bytes[p] == 0)) p++;
  if (p >= length) {
    *at = p;
    return false;
  }
  const int start = p;
  while (p < length && bytes[p] != '\r' && bytes[p] != '\n' && bytes[p] != 0) p++;
  // The copy gives the line its own terminator, which the number parsing in Parse relies on, since
  // the file bytes need not end in one.
  line->assign(reinterpret_cast<const char *>(bytes) + start, static_cast<size_t>(p - start));
  *at = p;
  return true;
}

// "%d %f %f ... %f": the kind, then the slots; what cannot be read keeps
// the value it had (the previous command's).
void ParseCommand(const char *text, int32_t *kind, double values[MODEL3D_SLOTS]) {
  // The end pointer tells whether a number was read at all. A line that starts with no number
  // becomes kind 0 and leaves all the values alone.
  char *end = nullptr;
  errno = 0;
  const long long k = std::strtoll(text, &end, 10);
  if (end == text) {
    *kind = 0;
    return;
  }
  *kind = k > INT32_MAX ? INT32_MAX : (k < INT32_MIN ? INT32_MIN : static_cast<int32_t>(k));
  // strtod skips leading blanks, so the padded columns written by AppendNumber need no splitting.
  const char *p = end;
  for (int i = 0; i < MODEL3D_SLOTS; i++) {
    const double v = std::strtod(p, &end);
    // The first thing that is not a number ends the line. "2 1.5 2.5" sets slots 0 and 1 and
    // leaves slots 2 to 9 as they were.
    if (end == p) return;
    values[i] = v;
    p = end;
  }
}

// The leading space keeps columns apart even when a number is wider than ten characters. 1.5 is
// written as five spaces and "1.5000". The largest double needs 309 digits before the point, which
// the buffer still holds.
void AppendNumber(std::string *text, double value) {
  char number[512];
  std::snprintf(number, sizeof number, " %10.4f", value);
  text->append(number);
}

// ---------------------------------------------------------------- arguments

double Num(ScriptValue *args, int n) { return NumberOrZero(args[n]); }

// The index argument; -1 for none.
Model3D *ModelArg(int argc, ScriptValue *args) {
  // Null covers a missing argument, an index out of range and a destroyed model alike, so callers
  // need just the one check.
  if (argc < 1) return nullptr;
  return Model3D_Get(RealRoundToInt(Num(args, 0)));
}

// Appends a command of `kind` whose slots are the arguments after the index.
void AppendFromArgs(int32_t kind, int argc, ScriptValue *args, int slotCount) {
  // The index takes one argument besides the slots, so a block with 8 slots needs argc of at least
  // 9. With fewer, nothing is appended; extra arguments are ignored.
  Model3D *m = ModelArg(argc, args);
  if (m == nullptr || argc < slotCount + 1) return;
  // Slots past slotCount stay zero, which gives Format defined values for all ten columns.
  Model3DSlot slots[MODEL3D_SLOTS] = {};
  for (int i = 0; i < slotCount; i++) {
    const double v = Num(args, i + 1);
    // The slot's union member is chosen here and must be the one Draw reads later. For a cylinder
    // or cone, slot 8 is a flag, so 0.5 gives 1 and 0.4 gives 0, while slot 9 is rounded as a step
    // count.
    if (!Model3D_IsIntSlot(kind, i))
      slots[i].f = static_cast<float>(v);
    else if ((kind == 11 || kind == 12) && i == 8)
      slots[i].i = v >= 0.5 ? 1 : 0; // closed
    else
      slots[i].i = RealRoundToInt(v);
  }
  // AddCommand copies the slots, so the local array may go out of scope.
  m->AddCommand(kind, slots);
}

} // namespace

// The rows are positional and must follow the order of Model3DReplay. Block, wall and floor share
// one signature, as do cylinder and cone, so the compiler would not notice if two of them were
// swapped. Draw skips a row that is null.
Model3DReplay g_Model3DReplay = {
    OwnBegin,
    OwnEnd,
    OwnVertex,
    OwnVertexColour,
    OwnVertexTexture,
    OwnVertexTextureColour,
    OwnVertexNormal,
    OwnVertexNormalColour,
    OwnVertexNormalTexture,
    OwnVertexNormalTextureColour,
    D3D_DrawBlock,
    D3D_DrawCylinder,
    D3D_DrawCone,
    D3D_DrawEllipsoid,
    D3D_DrawWall,
    D3D_DrawFloor,
};

// This decides which member of Model3DSlot is live, and AppendFromArgs, Format and Parse all ask
// it. The integers are the colours of kinds 3, 5, 7 and 9, the closed flag and steps of 11 and 12,
// and the steps of 13. A new kind with an integer slot needs a case here, or its bits would be
// read as a float.
bool Model3D_IsIntSlot(int32_t kind, int slot) {
  switch (kind) {
  case 3: return slot == 3;
  case 5: return slot == 5;
  case 7: return slot == 6;
  case 9: return slot == 8;
  case 11:
  case 12: return slot == 8 || slot == 9;
  case 13: return slot == 8;
  default: return false;
  }
}

// ---------------------------------------------------------------- Model3D

Model3D::Model3D() : count(0), capacity(0), commands(nullptr), first(nullptr), last(nullptr), recordingCount(0) {}

Model3D::~Model3D() {
  Clear();
  // Clear keeps the pointer array for reuse, so it is released separately.
  MemoryManager_Free(commands);
}

// Drops both the commands and the recordings made from them, so the next Draw with any texture
// replays afresh. The command array and its capacity stay.
void Model3D::Clear() {
  for (int32_t i = 0; i < count; i++) MemoryManager_Free(commands[i]);
  count = 0;
  for (GraphicsRecorder *r = first; r != nullptr;) {
    // The link is read before the node is deleted.
    GraphicsRecorder *next = r->next;
    r->Free();
    delete r;
    r = next;
  }
  first = last = nullptr;
  recordingCount = 0;
}

void Model3D::AddCommand(int32_t kind, const Model3DSlot slots[MODEL3D_SLOTS]) {
  // The array holds pointers and doubles from 32, so the 33rd command raises it to 64. The
  // commands themselves do not move when it grows.
  if (count == capacity) {
    const int32_t grown = capacity == 0 ? 32 : capacity * 2;
    MemoryManager_Resize(reinterpret_cast<void **>(&commands), sizeof(Model3DCommand *) * static_cast<size_t>(grown),
                         kModule, __LINE__);
    capacity = grown;
  }
  // Each command is an allocation of its own, which Clear frees one by one.
  auto *c = MemAllocArray<Model3DCommand>(1, kModule, __LINE__);
  c->kind = kind;
  // The size comes from the member, 10 slots of 4 bytes, because the array parameter is really a
  // pointer and its sizeof would be the pointer's.
  std::memcpy(c->s, slots, sizeof c->s);
  commands[count++] = c;
}

// Writes the marker 100, the command count and one line per command. The caller owns the text and
// frees it with MemoryManager_Free, as Save does. An empty model gives just the lines "100" and
// "0".
void Model3D::Format(char **text, int *length) const {
  std::string out = "100\n" + std::to_string(count) + "\n";
  for (int32_t i = 0; i < count; i++) {
    const Model3DCommand *c = commands[i];
    out += std::to_string(c->kind);
    // All ten slots are written, used or not, so reading the file back inherits nothing from the
    // line before. Integer slots are converted by value: a colour of 255 appears as 255.0000.
    for (int s = 0; s < MODEL3D_SLOTS; s++)
      AppendNumber(&out, Model3D_IsIntSlot(c->kind, s) ? static_cast<double>(c->s[s].i) : c->s[s].f);
    out += "\n";
  }
  *length = static_cast<int>(out.size());
  *text = static_cast<char *>(MemoryManager_Alloc(out.size() + 1, kModule, __LINE__, 0));
  // The terminating NUL is copied too but is not part of the length.
  std::memcpy(*text, out.c_str(), out.size() + 1);
}

bool Model3D::Save(const char *name) const {
  char *text = nullptr;
  int length = 0;
  Format(&text, &length);
  const bool written = SaveFile(name, text, length);
  // The text belongs to this call and is released whether or not the write succeeded.
  MemoryManager_Free(text);
  return written;
}

bool Model3D::Parse(const uint8_t *bytes, int length) {
  int at = 0;
  std::string line;
  // The comparison is exact, so "100" followed by a space is refused. At that point no command has
  // been added.
  if (!ReadLine(bytes, length, &at, &line) || line != "100") return false;
  // A file with nothing after the marker counts as a valid, empty model.
  if (!ReadLine(bytes, length, &at, &line)) return true;
  // Text that is not a number gives 0, and then no commands are read.
  const long long wanted = std::strtoll(line.c_str(), nullptr, 10);
  // The command array grows with the lines read: a count is never trusted
  // for the size of anything.
  double values[MODEL3D_SLOTS] = {};
  // Reading stops at the stated count or at the end of the data, whichever comes first. A count of
  // 5 over 3 lines gives 3 commands and still succeeds.
  for (long long n = 0; n < wanted && ReadLine(bytes, length, &at, &line); n++) {
    int32_t kind = 0;
    // The values live outside the loop so that a short line inherits from the one before: "2 1 2
    // 3" followed by "2 5" yields the vertices 1, 2, 3 and 5, 2, 3.
    ParseCommand(line.c_str(), &kind, values);
    Model3DSlot slots[MODEL3D_SLOTS];
    for (int s = 0; s < MODEL3D_SLOTS; s++) {
      if (Model3D_IsIntSlot(kind, s))
        slots[s].i = RealToInt(values[s]);
      else
        slots[s].f = static_cast<float>(values[s]);
    }
    // Kinds outside 0 to 15 are stored as well; Draw passes over them and Format writes them out
    // again.
    AddCommand(kind, slots);
  }
  return true;
}

bool Model3D::Load(const char *name, bool fromSaveArea) {
  // The old content goes first, so a load that fails leaves the model empty rather than unchanged.
  Clear();
  int length = 0;
  uint8_t *bytes = fromSaveArea ? LoadSaveAreaFile(name, &length) : LoadBundleFile(name, &length);
  if (bytes == nullptr) return false;
  // An empty file fails before parsing. The result is kept so that the bytes can be freed on both
  // outcomes.
  const bool ok = length > 0 && Parse(bytes, length);
  MemoryManager_Free(bytes);
  return ok;
}

// Commands are replayed only for the first draw with a given texture; later draws reuse that
// recording. The position is applied when the recording is drawn, so it is no part of what is
// recorded.
void Model3D::Draw(float x, float y, float z, int64_t texture) {
  GraphicsRecorder *r = first;
  while (r != nullptr && r->textureId != texture) r = r->next;
  if (r != nullptr) {
    // A recording marked as mixed has no vertex that took the draw colour, so there is nothing to
    // recolour. Otherwise its vertices are changed in place when the draw colour differs, without
    // replaying the commands.
    if (r->GetColour() != RECORDER_MIXED_COLOURS && r->GetColour() != DrawnColour()) r->ReplaceColour(DrawColour);
  } else {
    r = new GraphicsRecorder();
    r->prev = last;
    if (last != nullptr)
      last->next = r;
    else
      first = r;
    last = r;
    recordingCount++;
    // Remembers the draw colour of this replay, which later draws compare with the current one.
    r->SetColour(DrawColour);
    r->textureId = texture;
    // From here until it is set back to null, what OwnEnd and the shared shapes produce goes into
    // this recording.
    D3D_CurrentRecorder = r;
    const Model3DReplay &b = g_Model3DReplay;
    bool tookDrawColour = false;
    for (int32_t i = 0; i < count; i++) {
      const Model3DCommand &c = *commands[i];
      const Model3DSlot *s = c.s;
      switch (c.kind) {
      case 0:
        // The primitive kind sits in a float slot, and a loaded file may hold a fraction, so it is
        // rounded: 3.6 becomes 4.
        if (b.primitiveBegin) b.primitiveBegin(static_cast<int32_t>(std::nearbyint(s[0].f)), texture);
        break;
      case 1:
        if (b.primitiveEnd) b.primitiveEnd();
        break;
      case 2:
        if (b.vertex) b.vertex(s[0].f, s[1].f, s[2].f);
        break;
      case 3:
        if (b.vertexColour) b.vertexColour(s[0].f, s[1].f, s[2].f, static_cast<uint32_t>(s[3].i), s[4].f);
        break;
      case 4:
        if (b.vertexTexture) b.vertexTexture(s[0].f, s[1].f, s[2].f, s[3].f, s[4].f);
        break;
      case 5:
        if (b.vertexTextureColour)
          b.vertexTextureColour(s[0].f, s[1].f, s[2].f, s[3].f, s[4].f, static_cast<uint32_t>(s[5].i), s[6].f);
        break;
      case 6:
        if (b.vertexNormal) b.vertexNormal(s[0].f, s[1].f, s[2].f, s[3].f, s[4].f, s[5].f);
        break;
      case 7:
        if (b.vertexNormalColour)
          b.vertexNormalColour(s[0].f, s[1].f, s[2].f, s[3].f, s[4].f, s[5].f, static_cast<uint32_t>(s[6].i), s[7].f);
        break;
      case 8:
        if (b.vertexNormalTexture)
          b.vertexNormalTexture(s[0].f, s[1].f, s[2].f, s[3].f, s[4].f, s[5].f, s[6].f, s[7].f);
        break;
      case 9:
        if (b.vertexNormalTextureColour)
          b.vertexNormalTextureColour(s[0].f, s[1].f, s[2].f, s[3].f, s[4].f, s[5].f, s[6].f, s[7].f,
                                      static_cast<uint32_t>(s[8].i), s[9].f);
        break;
      case 10:
        // Shapes use the texture given to Draw, since a command stores none. Slots 0 to 5 are the
        // two corners, 6 and 7 the repeats.
        if (b.drawBlock) b.drawBlock(s[0].f, s[1].f, s[2].f, s[3].f, s[4].f, s[5].f, texture, s[6].f, s[7].f);
        break;
      case 11:
        if (b.drawCylinder)
          b.drawCylinder(s[0].f, s[1].f, s[2].f, s[3].f, s[4].f, s[5].f, texture, s[6].f, s[7].f, s[8].i != 0,
                         s[9].i);
        break;
      case 12:
        if (b.drawCone)
          b.drawCone(s[0].f, s[1].f, s[2].f, s[3].f, s[4].f, s[5].f, texture, s[6].f, s[7].f, s[8].i != 0, s[9].i);
        break;
      case 13:
        if (b.drawEllipsoid)
          b.drawEllipsoid(s[0].f, s[1].f, s[2].f, s[3].f, s[4].f, s[5].f, texture, s[6].f, s[7].f, s[8].i);
        break;
      case 14:
        if (b.drawWall) b.drawWall(s[0].f, s[1].f, s[2].f, s[3].f, s[4].f, s[5].f, texture, s[6].f, s[7].f);
        break;
      case 15:
        if (b.drawFloor) b.drawFloor(s[0].f, s[1].f, s[2].f, s[3].f, s[4].f, s[5].f, texture, s[6].f, s[7].f);
        break;
      default: continue; // kinds outside the table are skipped
      }
      // Kinds 2, 4, 6 and 8 are vertices without a colour of their own, and from 10 on come the
      // shapes. Kinds above 15 never get here, because the default case continues the loop.
      if (c.kind == 2 || c.kind == 4 || c.kind == 6 || c.kind == 8 || c.kind >= 10) tookDrawColour = true;
    }
    if (!tookDrawColour) r->SetColour(RECORDER_MIXED_COLOURS);
    // Without this, primitives drawn later would be added to this recording.
    D3D_CurrentRecorder = nullptr;
  }
  // The texture value is looked up at every draw: a texture freed since draws untextured.
  r->Draw(x, y, z, Texture_ResolveHandle(r->textureId, nullptr));
}

// ---------------------------------------------------------------- the table

int32_t Model3D_Create() {
  // The lowest free slot wins: with 0, 1 and 2 in use and 1 destroyed, the next model gets index
  // 1. An old index kept by a script may therefore reach a newer model.
  int32_t index = 0;
  while (index < s_ModelCount && s_Models[index] != nullptr) index++;
  if (index == s_ModelCount) {
    if (s_ModelCount == s_ModelCapacity) {
      // Slots between the count and the capacity are not cleared here; they are never read before
      // a model is stored in them.
      s_ModelCapacity = s_ModelCount + 16;
      MemoryManager_Resize(reinterpret_cast<void **>(&s_Models),
                           sizeof(Model3D *) * static_cast<size_t>(s_ModelCapacity), kModule, __LINE__);
    }
    s_ModelCount++;
  }
  s_Models[index] = new Model3D();
  return index;
}

Model3D *Model3D_Get(int32_t index) { return index >= 0 && index < s_ModelCount ? s_Models[index] : nullptr; }

// The count does not shrink, so other indices stay valid. Destroying the same index twice does
// nothing the second time.
void Model3D_Destroy(int32_t index) {
  Model3D *m = Model3D_Get(index);
  if (m == nullptr) return;
  delete m;
  s_Models[index] = nullptr;
}

void Model3D_Clear(int32_t index) {
  if (Model3D *m = Model3D_Get(index)) m->Clear();
}

// This is the upper bound for walking the indices; destroyed slots are included.
int32_t Model3D_Count() { return s_ModelCount; }

// The recordings themselves stay in their lists, so Draw still finds them and no commands are
// replayed.
void Model3D_ReleaseGPUCopies() {
  for (int32_t i = 0; i < s_ModelCount; i++)
    if (s_Models[i] != nullptr)
      for (GraphicsRecorder *r = s_Models[i]->first; r != nullptr; r = r->next) r->FreeBuffers();
}

// Models go before the table, because Model3D_Destroy looks them up in it. With pointers and
// counts back at zero, Model3D_Create can start a new table afterwards.
void Model3D_FreeAll() {
  for (int32_t i = 0; i < s_ModelCount; i++) Model3D_Destroy(i);
  MemoryManager_Free(s_Models);
  s_Models = nullptr;
  s_ModelCount = s_ModelCapacity = 0;
  MemoryManager_Free(s_Vertices);
  s_Vertices = nullptr;
  s_VertexCount = s_VertexCapacity = 0;
}

// ---------------------------------------------------------------- built-ins

#define MODEL_BUILTIN(name)                                                                           \
  void name(ScriptValue &result, [[maybe_unused]] CInstance *self, [[maybe_unused]] CInstance *other, \
            [[maybe_unused]] int argc, [[maybe_unused]] ScriptValue *args)

MODEL_BUILTIN(F_D3DModelCreate) { result = MakeReal(Model3D_Create()); }

MODEL_BUILTIN(F_D3DModelDestroy) {
  result = MakeReal(0);
  if (argc >= 1) Model3D_Destroy(RealRoundToInt(Num(args, 0)));
}

MODEL_BUILTIN(F_D3DModelClear) {
  result = MakeReal(0);
  if (argc >= 1) Model3D_Clear(RealRoundToInt(Num(args, 0)));
}

MODEL_BUILTIN(F_D3DModelSave) {
  // The result is -1 for missing or wrongly typed arguments, 0 for an unknown model or a failed
  // write, and 1 on success.
  result = MakeReal(-1);
  if (argc < 2 || KindOf(args[0]) != static_cast<int>(KIND_REAL) ||
      KindOf(args[1]) != static_cast<int>(KIND_STRING) || args[1].str == nullptr)
    return;
  Model3D *m = ModelArg(argc, args);
  result = MakeReal(m != nullptr && m->Save(args[1].str) ? 1 : 0);
}

MODEL_BUILTIN(F_D3DModelLoad) {
  result = MakeReal(-1);
  if (argc < 2 || KindOf(args[0]) != static_cast<int>(KIND_REAL) ||
      KindOf(args[1]) != static_cast<int>(KIND_STRING) || args[1].str == nullptr)
    return;
  const char *name = args[1].str;
  // A file in the save area hides a bundled one of the same name, and the flag then tells Load
  // which of the two to read.
  const bool inSaveArea = SaveFileExists(name);
  // Returning here means a file that does not exist leaves the model as it was, since Load, which
  // clears it, is not reached.
  if (!inSaveArea && !BundleFileExists(name)) {
    DebugConsole.Output("d3d_model_load - unable to find file %s\n", name);
    result = MakeReal(0);
    return;
  }
  Model3D *m = ModelArg(argc, args);
  result = MakeReal(m != nullptr && m->Load(name, inSaveArea) ? 1 : 0);
}

MODEL_BUILTIN(F_D3DModelDraw) {
  result = MakeReal(0);
  Model3D *m = ModelArg(argc, args);
  // The five arguments are the index, the position and the texture.
  if (m == nullptr || argc < 5) return;
  int64_t texture = -1;
  // Setting -1 again discards anything the refused call may have left in the variable, so all such
  // draws share one recording.
  if (!Texture_ArgValue(args[4], &texture)) texture = -1;
  m->Draw(static_cast<float>(Num(args, 1)), static_cast<float>(Num(args, 2)), static_cast<float>(Num(args, 3)),
          texture);
}

// This does not go through AppendFromArgs because slot 0 is a float slot there and would keep a
// fraction. Here 4.4 is stored as 4.
MODEL_BUILTIN(F_D3DModelPrimitiveBegin) {
  result = MakeReal(0);
  Model3D *m = ModelArg(argc, args);
  if (m == nullptr || argc < 2) return;
  Model3DSlot slots[MODEL3D_SLOTS] = {};
  slots[0].f = static_cast<float>(RealRoundToInt(Num(args, 1)));
  m->AddCommand(0, slots);
}

MODEL_BUILTIN(F_D3DModelPrimitiveEnd) {
  result = MakeReal(0);
  // With no slots, the model index alone is enough.
  AppendFromArgs(1, argc, args, 0);
}

// The slot count must cover every slot Draw reads for the kind, or the rest would be replayed as
// zeros.
#define MODEL_COMMAND(name, kind, slots)     \
  MODEL_BUILTIN(name) {                      \
    result = MakeReal(0);                    \
    AppendFromArgs(kind, argc, args, slots); \
  }
// Kind 9, for example, has 10 slots: position, normal, texture coordinates, colour and alpha,
// which with the index makes 11 arguments.
MODEL_COMMAND(F_D3DModelVertex, 2, 3)
MODEL_COMMAND(F_D3DModelVertexColour, 3, 5)
MODEL_COMMAND(F_D3DModelVertexTexture, 4, 5)
MODEL_COMMAND(F_D3DModelVertexTextureColour, 5, 7)
MODEL_COMMAND(F_D3DModelVertexNormal, 6, 6)
MODEL_COMMAND(F_D3DModelVertexNormalColour, 7, 8)
MODEL_COMMAND(F_D3DModelVertexNormalTexture, 8, 8)
MODEL_COMMAND(F_D3DModelVertexNormalTextureColour, 9, 10)
MODEL_COMMAND(F_D3DModelBlock, 10, 8)
MODEL_COMMAND(F_D3DModelCylinder, 11, 10)
MODEL_COMMAND(F_D3DModelCone, 12, 10)
MODEL_COMMAND(F_D3DModelEllipsoid, 13, 9)
MODEL_COMMAND(F_D3DModelWall, 14, 8)
MODEL_COMMAND(F_D3DModelFloor, 15, 8)
