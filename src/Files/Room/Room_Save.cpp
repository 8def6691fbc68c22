// The saved form of a running room, written into and read from a game save.
#include "Files/Buffer/Buffer.h"
#include "Files/Code/Code.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Platform/MemoryManager.h"

#include <cstring>

namespace {

void WriteS32(IBuffer &b, int32_t v) { b.Write(buffer_s32, MakeReal(v)); }
void WriteU32(IBuffer &b, uint32_t v) { b.Write(buffer_u32, MakeReal(v)); }
void WriteF32(IBuffer &b, float v) { b.Write(buffer_f32, MakeReal(v)); }
// Stored as a full four-byte integer, which the tile size in kTileBytes counts on.
void WriteBool(IBuffer &b, bool v) { WriteS32(b, v ? 1 : 0); }

// A null string travels as the one-character string 0x04.
void WriteText(IBuffer &b, const char *text) {
  ScriptValue v = MakeString(text != nullptr ? text : "\x04");
  b.Write(buffer_string, v);
  FreeValue(v);
}

// Reads through a ScriptValue that starts as 0 and is freed before returning. A string value gives
// 0 instead of being converted.
double ReadNumber(IBuffer &b, int type) {
  ScriptValue v = MakeReal(0.0);
  b.Read(type, v);
  double d = KindOf(v) == KIND_STRING ? 0.0 : ValueToReal(v);
  FreeValue(v);
  return d;
}
int32_t ReadS32(IBuffer &b) { return static_cast<int32_t>(ReadNumber(b, buffer_s32)); }
uint32_t ReadU32(IBuffer &b) { return static_cast<uint32_t>(ReadNumber(b, buffer_u32)); }
float ReadF32(IBuffer &b) { return static_cast<float>(ReadNumber(b, buffer_f32)); }
bool ReadBool(IBuffer &b) { return ReadS32(b) != 0; }

// The caller owns the returned copy (null for the null marker).
char *ReadText(IBuffer &b) {
  ScriptValue v = MakeReal(0.0);
  b.Read(buffer_string, v);
  char *copy = nullptr;
  // The text is duplicated because v is freed just below. A real string made of only the character
  // 0x04 cannot be told from the marker and comes back as null.
  if (KindOf(v) == KIND_STRING && v.str != nullptr && std::strcmp(v.str, "\x04") != 0) copy = DupString(v.str);
  FreeValue(v);
  return copy;
}

// A tile's record: fourteen four-byte fields.
constexpr int64_t kTileBytes = 14 * 4;

} // namespace

// The fields carry no names or tags, so Deserialise has to read them in exactly this order and
// with the same types.
void RoomBackground::Serialise(IBuffer &b) const {
  WriteBool(b, visible);
  WriteBool(b, foreground);
  WriteS32(b, index);
  WriteF32(b, x);
  WriteF32(b, y);
  WriteBool(b, htiled);
  WriteBool(b, vtiled);
  WriteF32(b, hspeed);
  WriteF32(b, vspeed);
  WriteF32(b, xscale);
  WriteF32(b, yscale);
  WriteS32(b, blend);
  WriteF32(b, alpha);
}

void RoomBackground::Deserialise(IBuffer &b) {
  visible = ReadBool(b);
  foreground = ReadBool(b);
  index = ReadS32(b);
  x = ReadF32(b);
  y = ReadF32(b);
  htiled = ReadBool(b);
  vtiled = ReadBool(b);
  hspeed = ReadF32(b);
  vspeed = ReadF32(b);
  xscale = ReadF32(b);
  yscale = ReadF32(b);
  blend = ReadS32(b);
  alpha = ReadF32(b);
}

void RoomView::Serialise(IBuffer &b) const {
  WriteBool(b, visible);
  // Position and size are floats in memory but saved as whole numbers, so an xview of 10.75 comes
  // back as 10. The angle below keeps its fraction.
  for (float f : {xview, yview, wview, hview}) WriteS32(b, static_cast<int32_t>(f));
  for (int32_t i : {xport, yport, wport, hport}) WriteS32(b, i);
  WriteF32(b, angle);
  for (int32_t i : {hborder, vborder, hspeed, vspeed, object, surface_id}) WriteS32(b, i);
}

void RoomView::Deserialise(IBuffer &b) {
  visible = ReadBool(b);
  for (float *f : {&xview, &yview, &wview, &hview}) *f = static_cast<float>(ReadS32(b));
  for (int32_t *i : {&xport, &yport, &wport, &hport}) *i = ReadS32(b);
  angle = ReadF32(b);
  // This list must match the one in Serialise entry for entry, since a swap would silently
  // exchange values.
  for (int32_t *i : {&hborder, &vborder, &hspeed, &vspeed, &object, &surface_id}) *i = ReadS32(b);
}

// Adding or removing a field here also changes kTileBytes, which CRoom::Deserialise uses to judge
// whether a tile count can fit.
void RoomTile::Serialise(IBuffer &b) const {
  WriteF32(b, x);
  WriteF32(b, y);
  for (int32_t i : {background, left, top, width, height}) WriteS32(b, i);
  WriteF32(b, depth);
  WriteS32(b, id);
  WriteF32(b, xscale);
  WriteF32(b, yscale);
  WriteS32(b, blend);
  WriteF32(b, alpha);
  WriteBool(b, visible);
}

void RoomTile::Deserialise(IBuffer &b) {
  x = ReadF32(b);
  y = ReadF32(b);
  for (int32_t *i : {&background, &left, &top, &width, &height}) *i = ReadS32(b);
  depth = ReadF32(b);
  id = ReadS32(b);
  xscale = ReadF32(b);
  yscale = ReadF32(b);
  blend = ReadS32(b);
  alpha = ReadF32(b);
  visible = ReadBool(b);
}

// Writes the fixed fields first, then three counted lists: tiles, active instances and inactive
// instances. Each count goes before its records because the reader needs it to know where the list
// ends.
void CRoom::Serialise(IBuffer &b) {
  if (m_physics) ShowErrorMessage("ERROR: game_save unavailable for rooms using physics", true);
  WriteText(b, m_caption);
  WriteS32(b, m_width);
  WriteS32(b, m_height);
  WriteS32(b, m_speed);
  WriteBool(b, m_persistent);
  WriteU32(b, static_cast<uint32_t>(m_colour));
  WriteBool(b, m_showColour);
  WriteText(b, m_creationCodeText);
  for (const RoomBackground &bg : m_backgrounds) bg.Serialise(b);
  WriteBool(b, m_viewsEnabled);
  for (const RoomView &v : m_views) v.Serialise(b);
  WriteS32(b, m_tileCount);
  for (int i = 0; i < m_tileCount; ++i) m_tiles.GetPtr(i)->Serialise(b);
  WriteS32(b, m_active.GetCount());
  for (CInstance *p = m_active.GetFirst(); p != nullptr; p = p->i_next) p->Serialise(b);
  WriteS32(b, m_inactive.GetCount());
  for (CInstance *p = m_inactive.GetFirst(); p != nullptr; p = p->i_next) p->Serialise(b);
}

// Reads back what Serialise wrote, overwriting this room as it goes. A false result therefore
// leaves the room partly loaded, with the records read so far still in it. addToMap decides
// whether each instance is also entered in the instance map.
bool CRoom::Deserialise(IBuffer &b, bool addToMap) {
  // Cleared first, so that the checks below report only on reads made by this load.
  b.readPastEnd = false;
  char *caption = ReadText(b);
  SetCaption(caption);
  FreeString(caption);
  m_width = ReadS32(b);
  m_height = ReadS32(b);
  m_speed = ReadS32(b);
  m_persistent = ReadBool(b);
  m_colour = static_cast<int32_t>(ReadU32(b));
  m_showColour = ReadBool(b);
  char *code = ReadText(b);
  MemoryManager_Free(m_creationCodeText);
  m_creationCodeText = nullptr;
  if (code != nullptr) {
    size_t n = std::strlen(code) + 1;
    // Copied again into MemoryManager memory, because the field is released with
    // MemoryManager_Free while the text from ReadText is released with FreeString.
    m_creationCodeText = static_cast<char *>(MemoryManager_Alloc(n, "Files/Room/Room_Save", __LINE__, 0));
    std::memcpy(m_creationCodeText, code, n);
    FreeString(code);
  }
  for (RoomBackground &bg : m_backgrounds) bg.Deserialise(b);
  m_viewsEnabled = ReadBool(b);
  for (RoomView &v : m_views) v.Deserialise(b);
  // One check is enough for everything so far, since none of those reads depends on a count from
  // the save.
  if (b.readPastEnd) return false;
  // Counts are outside input: one the rest of the bytes cannot hold is
  // damage, refused before any record is read; a record that runs into
  // the end stops the load there.
  int n = ReadS32(b);
  // Multiplied in 64 bits so a huge count cannot wrap. Three tiles need 168 bytes, so with 167
  // left the load is refused.
  if (b.readPastEnd || n < 0 || static_cast<int64_t>(n) * kTileBytes > b.BytesLeft()) return false;
  for (int i = 0; i < n; ++i) {
    RoomTile t{};
    t.Deserialise(b);
    // Tested before AddTile, so a tile cut short never enters the room.
    if (b.readPastEnd) return false;
    int at = AddTile(t);
    // The saved id is put on the stored tile, and the tile counter is stepped back by one for each
    // tile loaded.
    m_tiles.GetPtr(at)->id = t.id;
    Room_SetLastTileId(Room_GetLastTileId() - 1);
  }
  // Pass 0 fills the active list and pass 1 the inactive one, in the order they were saved.
  for (int list = 0; list < 2; ++list) {
    int count = ReadS32(b);
    // An instance takes far more than four bytes; the records stop at the
    // first that runs out.
    if (b.readPastEnd || count < 0 || static_cast<int64_t>(count) * 4 > b.BytesLeft()) return false;
    for (int i = 0; i < count; ++i) {
      // The zeros are placeholders that the record read next replaces.
      CInstance *inst = new CInstance(0.0f, 0.0f, 0, 0, false);
      const bool read = inst->Deserialise(b, addToMap);
      if (list == 0) {
        // Inserted only after its record has been read, so the sorting sees the loaded values.
        // Inactive instances are appended and keep their saved order.
        m_active.InsertSorted(inst);
      } else {
        m_inactive.Append(inst);
      }
      if (addToMap) Instance_AddToMap(inst);
      // Tested only after the instance has joined a list, so one cut short still belongs to the
      // room instead of being lost.
      if (!read) return false;
    }
  }
  return true;
}
