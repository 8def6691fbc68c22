/*
 * Builds, runs and tears down one room. LoadFromChunk turns an archive record into settings plus
 * lists of instance and tile records; CopyFrom can then make real instances and tiles from those
 * records, or copy the state of a room already running. Live instances sit on an active or an
 * inactive list and are also filed in a map, so code that adds or drops one must update both. Live
 * tiles are a packed array with m_tileCount in use, and a position in it holds only until the next
 * delete or sort.
 */
#include "Files/Room/Room_Class.h"
#include "Files/Variable/Variable.h"

#include "Files/Background/Background_Main.h"
#include "Platform/Console.h"
#include "Files/Buffer/Buffer.h"
#include "Files/Code/Code.h"
#include "Files/Object/Object.h"
#include "Files/Room/Room_Main.h"
#include "Files/Runner/Runner.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const char *const kModule = "Files/Room/Room_Class";
const char *const kChunk = "ROOM";

// The pointer is nulled as well as freed, so a second call hands MemoryManager_Free a null instead
// of a stale address. The destructor depends on this: it frees the caption, then Reset frees it
// again.
void FreeText(char *&text) {
  MemoryManager_Free(text);
  text = nullptr;
}

// Opacity sits in the top byte: 0xFFFFFFFF gives 1.0, 0x80FFFFFF gives 128 / 255, about 0.5, and
// 0x00FFFFFF gives 0. CopyFrom takes the blend colour from the other 24 bits.
float ColourAlpha(uint32_t colour) { return static_cast<float>((colour >> 24) & 0xFF) / 255.0f; }

} // namespace

// ---------------------------------------------------------------------------
// Construction and reset

CRoom::CRoom() : m_self(this) {
  for (RoomView &v : m_views) v.surface_id = -1;
  m_lastTileHit = 0;
  Reset();
}

// The world goes first, while the room's instances still exist; without a hook the pointer is only
// dropped. The name is freed here because Reset keeps it.
CRoom::~CRoom() {
  if (m_physicsWorld != nullptr && g_LoopPhysicsHooks.destroyWorld != nullptr)
    g_LoopPhysicsHooks.destroyWorld(m_physicsWorld);
  m_physicsWorld = nullptr;
  FreeText(m_caption);
  FreeText(m_creationCodeText);
  FreeText(m_name);
  Reset();
}

// Returns the room to its defaults and deletes its live instances and tiles. The name, gravity,
// scale, m_creationCode, m_physicsWorld and m_ownsRecord are left as they are; CopyFrom reads
// m_ownsRecord after calling this, so it must not be cleared here.
void CRoom::Reset() {
  m_tileRecords.clear();
  m_instanceRecords.clear();
  m_hasRecord = m_hasInstanceList = m_hasTileList = false;
  FreeText(m_caption);
  m_width = 640;
  m_height = 480;
  m_speed = 30;
  m_persistent = false;
  m_colour = 0xC0C0C0;
  m_showColour = true;
  FreeText(m_creationCodeText);
  m_physics = false;
  for (RoomBackground &b : m_backgrounds) b.Reset();
  m_viewsEnabled = m_clearViewBackground = m_clearDisplay = false;
  for (RoomView &v : m_views) v.Reset();
  ClearActiveInstances();
  ClearInactiveInstances();
  FreeNewInstanceIds();
  ClearTileArray();
  m_lastTileHit = -1;
}

void CRoom::ClearTileArray() {
  m_tiles.SetLength(0);
  m_tileCount = 0;
}

void CRoom::FreeNewInstanceIds() {
  MemoryManager_Free(m_newInstanceIds);
  m_newInstanceIds = nullptr;
  m_newInstanceCount = 0;
}

void CRoom::SetName(const char *text) {
  FreeText(m_name);
  m_name = DupString(text);
}

void CRoom::SetCode(const char *text) {
  FreeText(m_creationCodeText);
  m_creationCodeText = DupString(text);
}

// Null removes the caption. Otherwise the old buffer is reused when it is large enough: going from
// "Level 12" (9 bytes with the closing zero) to "Boss" needs 5 and allocates nothing.
void CRoom::SetCaption(const char *text) {
  if (text == nullptr) {
    FreeText(m_caption);
    return;
  }
  size_t n = std::strlen(text) + 1;
  if (m_caption == nullptr || static_cast<size_t>(MemoryManager_GetSize(m_caption)) < n) {
    FreeText(m_caption);
    m_caption = static_cast<char *>(MemoryManager_Alloc(n, kModule, __LINE__, 0));
  }
  std::memcpy(m_caption, text, n);
}

// ---------------------------------------------------------------------------
// Loading from the archive. The record is outside input: every offset,
// count and entry is checked, and a bad record fails the load.

bool CRoom::LoadFromChunk(uint32_t offset, const uint8_t * /*image*/) {
  Reset();
  const bool newFormat = g_DataVersion > 5;
  // The whole record is checked once at the size its version has, so the reads through word() stay
  // inside it. The physics fields start at 0x38 and are read only from the longer, 0x58-byte form.
  const uint8_t *r = Archive_Record(kChunk, offset, newFormat ? 0x58 : 0x3C, "room record");
  if (r == nullptr) return false;
  auto word = [r](int at) { return ArchiveI32(r + at); };
  const char *name = nullptr, *caption = nullptr;
  if (!Archive_Text(kChunk, ArchiveU32(r), &name, "room name") ||
      !Archive_Text(kChunk, ArchiveU32(r + 4), &caption, "room caption"))
    return false;
  m_hasRecord = true;
  SetName(name);
  SetCaption(caption);
  m_width = word(0x08);
  m_height = word(0x0C);
  m_speed = word(0x10);
  m_recordSpeed = m_speed;
  m_persistent = word(0x14) != 0;
  m_colour = word(0x18);
  m_showColour = word(0x1C) != 0;

  const int32_t code = word(0x20);
  // In index mode the word is a code number, with -1 for a room without creation code, and the
  // text stays empty. Otherwise the word is the offset of the code's text, which is checked before
  // AddCode gets it.
  if (Runner_CodeIndexMode()) {
    m_creationCodeText = DupString("");
    if (code != -1) {
      if (!Runner_CheckCodeIndex(kChunk, code, "room creation code")) return false;
      m_creationCode = GetCode(AddCode(code, false));
    }
  } else {
    const char *text = nullptr;
    if (!Archive_Text(kChunk, static_cast<uint32_t>(code), &text, "room creation code")) return false;
    m_creationCodeText = DupString(text);
    m_creationCode = GetCode(AddCode(code, false));
  }

  const uint32_t flags = ArchiveU32(r + 0x24);
  m_viewsEnabled = (flags & 1) != 0;
  m_clearViewBackground = (flags & 2) != 0;
  // This bit is stored the other way round from the two above: set means do not clear. Flags of 3
  // switch on views, view clearing and display clearing, while 7 turns the last one off.
  m_clearDisplay = (flags & 4) == 0;

  m_physics = false;
  if (newFormat) {
    m_physics = word(0x38) != 0;
    m_gravityX = static_cast<int32_t>(ArchiveF32(r + 0x4C));
    m_gravityY = static_cast<int32_t>(ArchiveF32(r + 0x50));
    m_pixelsToMetres = ArchiveF32(r + 0x54);
    if (m_physics && g_LoopPhysicsHooks.createWorld != nullptr)
      m_physicsWorld = g_LoopPhysicsHooks.createWorld(m_pixelsToMetres, m_speed, static_cast<float>(m_gravityX),
                                                      static_cast<float>(m_gravityY));
  }

  uint32_t n = 0;
  const uint8_t *list = nullptr;
  if (!Archive_ListAt(kChunk, ArchiveU32(r + 0x28), &n, &list, "room background list")) return false;
  if (n > ROOM_BACKGROUNDS) return Archive_Fail(kChunk, "room %s lists %u backgrounds (at most 8)", name, n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t *e = Archive_Record(kChunk, ArchiveU32(list + 4 * i), 40, "room background");
    if (e == nullptr) return false;
    RoomBackground &b = m_backgrounds[i];
    b.visible = ArchiveI32(e) != 0;
    b.foreground = ArchiveI32(e + 4) != 0;
    b.index = ArchiveI32(e + 8);
    b.x = static_cast<float>(ArchiveI32(e + 12));
    b.y = static_cast<float>(ArchiveI32(e + 16));
    b.htiled = ArchiveI32(e + 20) != 0;
    b.vtiled = ArchiveI32(e + 24) != 0;
    b.hspeed = static_cast<float>(ArchiveI32(e + 28));
    b.vspeed = static_cast<float>(ArchiveI32(e + 32));
    b.blend = 0xFFFFFF;
    b.alpha = 1.0f;
    CBackground *bg = Background_Data(b.index);
    // Stretches the image over the room: a 320-wide background in a 640-wide room gets an xscale
    // of 2. The size tests keep a zero width or height out of the division.
    if (ArchiveI32(e + 36) != 0 && bg != nullptr) {
      if (bg->GetWidth() > 0) b.xscale = static_cast<float>(m_width) / static_cast<float>(bg->GetWidth());
      if (bg->GetHeight() > 0) b.yscale = static_cast<float>(m_height) / static_cast<float>(bg->GetHeight());
    }
  }

  if (!Archive_ListAt(kChunk, ArchiveU32(r + 0x2C), &n, &list, "room view list")) return false;
  if (n > ROOM_VIEWS) return Archive_Fail(kChunk, "room %s lists %u views (at most 8)", name, n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t *e = Archive_Record(kChunk, ArchiveU32(list + 4 * i), 56, "room view");
    if (e == nullptr) return false;
    RoomView &v = m_views[i];
    v.visible = ArchiveI32(e) != 0;
    v.xview = static_cast<float>(ArchiveI32(e + 4));
    v.yview = static_cast<float>(ArchiveI32(e + 8));
    v.wview = static_cast<float>(ArchiveI32(e + 12));
    v.hview = static_cast<float>(ArchiveI32(e + 16));
    v.xport = ArchiveI32(e + 20);
    v.yport = ArchiveI32(e + 24);
    v.wport = ArchiveI32(e + 28);
    v.hport = ArchiveI32(e + 32);
    v.angle = 0.0f;
    v.hborder = ArchiveI32(e + 36);
    v.vborder = ArchiveI32(e + 40);
    v.hspeed = ArchiveI32(e + 44);
    v.vspeed = ArchiveI32(e + 48);
    v.object = ArchiveI32(e + 52);
  }

  if (!Archive_ListAt(kChunk, ArchiveU32(r + 0x30), &n, &list, "room instance list")) return false;
  // Set only for a non-empty list, unlike m_hasTileList below, which is set even for zero tiles.
  // CopyFrom looks at these flags before it takes the lists.
  m_hasInstanceList = n > 0;
  m_instanceRecords.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t *e = Archive_Record(kChunk, ArchiveU32(list + 4 * i), 36, "room instance");
    if (e == nullptr) return false;
    RoomInstanceRecord rec;
    rec.x = ArchiveI32(e);
    rec.y = ArchiveI32(e + 4);
    rec.object = ArchiveI32(e + 8);
    rec.id = ArchiveI32(e + 12);
    int32_t stored = ArchiveI32(e + 16);
    if (Runner_CodeIndexMode() && !Runner_CheckCodeIndex(kChunk, stored, "instance creation code")) return false;
    if (!Runner_CodeIndexMode()) {
      const char *text = nullptr;
      if (!Archive_Text(kChunk, static_cast<uint32_t>(stored), &text, "instance creation code")) return false;
    }
    rec.code = AddCode(stored, false);
    rec.xscale = ArchiveF32(e + 20);
    rec.yscale = ArchiveF32(e + 24);
    rec.colour = ArchiveU32(e + 28);
    rec.angle = ArchiveF32(e + 32);
    m_instanceRecords.push_back(rec);
  }

  if (!Archive_ListAt(kChunk, ArchiveU32(r + 0x34), &n, &list, "room tile list")) return false;
  m_hasTileList = true;
  m_tileRecords.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t *e = Archive_Record(kChunk, ArchiveU32(list + 4 * i), 48, "room tile");
    if (e == nullptr) return false;
    RoomTileRecord rec;
    // Nine consecutive words are read through this table, so its order is the archive's order: the
    // background, third in line, comes from byte 8 and the id from byte 32. The scales and colour
    // follow from byte 36.
    int32_t *words[] = {&rec.x,     &rec.y,      &rec.background, &rec.left, &rec.top,
                        &rec.width, &rec.height, &rec.depth,      &rec.id};
    for (int k = 0; k < 9; ++k) *words[k] = ArchiveI32(e + 4 * k);
    rec.xscale = ArchiveF32(e + 36);
    rec.yscale = ArchiveF32(e + 40);
    rec.colour = ArchiveU32(e + 44);
    m_tileRecords.push_back(rec);
  }
  m_tileCount = 0; // a data room keeps its tiles as records only
  return true;
}

// ---------------------------------------------------------------------------
// Instances of a running room

CInstance *CRoom::CreateInstance(float x, float y, int object) {
  int id = Room_NextInstanceId();
  CInstance *inst = new CInstance(x, y, id, object, true);
  inst->CreatePhysicsFromObject(this);
  m_active.InsertSorted(inst);
  Instance_AddToMap(inst);
  return inst;
}

void CRoom::AddInstance(CInstance *instance) {
  m_active.InsertSorted(instance);
  Instance_AddToMap(instance);
}

void CRoom::RemoveMarked() {
  // No instance was marked or filed marked since this room's last removal.
  if (m_sweptMarks == g_InstanceMarkCount) return;
  // Stored before the walk, so a mark made while instances are being deleted changes the count
  // again and the next call sweeps once more.
  m_sweptMarks = g_InstanceMarkCount;
  CInstance *p = m_active.GetFirst();
  while (p != nullptr) {
    CInstance *next = p->i_next;
    if (p->i_marked) {
      List_RemoveAll(InstanceDeferredLists.depthChange, p);
      DeleteInstance(p);
    }
    p = next;
  }
}

// Takes the instance out of the map and the three waiting lists before it is deleted, since a
// pointer left in one of them would be followed later.
void CRoom::DeleteInstance(CInstance *instance) {
  Instance_RemoveFromMap(instance);
  // Gone instances must not wait in the pending lists either.
  List_RemoveAll(InstanceDeferredLists.objectChange, instance);
  if (InstanceDeferredLists.ActivationQueued(instance)) List_RemoveAll(InstanceDeferredLists.activation, instance);
  List_RemoveAll(InstanceDeferredLists.depthChange, instance);
  if (instance->i_deactivated) {
    m_inactive.Delete(instance, 1);
  } else {
    m_active.Delete(instance, 1);
  }
}

// Brings the two lists in line with the i_deactivated flags. Returning instances are moved first;
// their flag is clear, so the second walk passes over them. Each walk reads the next link before
// moving p, as the move changes its links.
void CRoom::UpdateActivation() {
  CInstance *p = m_inactive.GetFirst();
  while (p != nullptr) {
    CInstance *next = p->i_next;
    if (!p->i_deactivated) {
      m_inactive.Remove(p);
      m_active.InsertSorted(p);
      if (p->i_object != nullptr) p->i_object->AddInstance(p);
    }
    p = next;
  }
  // A few leaving instances are taken off their objects' lists one by one;
  // many at once by one walk of each list concerned, as each single removal
  // searches its list from the start.
  constexpr size_t kOneByOne = 64;
  static std::vector<CInstance *> leaving;
  leaving.clear();
  p = m_active.GetFirst();
  while (p != nullptr) {
    CInstance *next = p->i_next;
    if (p->i_deactivated) {
      m_active.Remove(p);
      m_inactive.Append(p);
      // Instances without an object are left out, so the code below can use i_object without a
      // test.
      if (p->i_object != nullptr) leaving.push_back(p);
    }
    p = next;
  }
  // With 64 leavers each is removed singly; with 65 the lists are walked instead. If 100 instances
  // of three objects leave, that is three walks rather than 100 searches. std::unique drops only
  // neighbouring duplicates, so the sort must come first.
  if (leaving.size() > kOneByOne) {
    static std::vector<CObject *> objects;
    objects.clear();
    for (CInstance *inst : leaving) objects.push_back(inst->i_object);
    std::sort(objects.begin(), objects.end());
    objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
    Object_RemoveDeactivated(objects.data(), static_cast<int>(objects.size()));
  } else {
    for (CInstance *inst : leaving) inst->i_object->RemoveInstance(inst);
  }
  leaving.clear();
}

void CRoom::ClearActiveInstances() {
  CInstance *p = m_active.GetFirst();
  while (p != nullptr) {
    CInstance *next = p->i_next;
    Instance_RemoveFromMap(p);
    m_active.Delete(p, 1);
    p = next;
  }
  m_active.Clear(0);
}

void CRoom::ClearInactiveInstances() {
  CInstance *p = m_inactive.GetFirst();
  while (p != nullptr) {
    CInstance *next = p->i_next;
    Instance_RemoveFromMap(p);
    m_inactive.Delete(p, 1);
    p = next;
  }
  m_inactive.Clear(0);
}

void CRoom::DumpActiveList() {
  DebugConsole.Output("Dump active list\n");
  int n = 0;
  for (CInstance *p = m_active.GetFirst(); p != nullptr && n < 1000; p = p->i_next, ++n)
    DebugConsole.Output("0x%p\t%f\t%s\n", static_cast<void *>(p), static_cast<double>(p->i_depth),
                        Object_GetName(p->i_objindex));
}

// ---------------------------------------------------------------------------
// Tiles

bool RoomTile::Covers(float px, float py) const {
  // The left and top edges belong to the tile, the right and bottom do not, so a point on the edge
  // between two neighbours falls in one only. With x 0, width 16 and xscale 2, px may run from 0
  // up to but not including 32.
  return x <= px && px < x + static_cast<float>(width) * xscale && y <= py &&
         py < y + static_cast<float>(height) * yscale;
}

// Grows by ten slots when full: with 10 of 10 used, the length becomes 20. The stored copy gets a
// fresh id, whatever id the caller's tile has. The result is the array position, not that id.
int CRoom::AddTile(const RoomTile &tile) {
  if (m_tileCount >= m_tiles.GetLength()) m_tiles.SetLength(m_tileCount + 10);
  int i = m_tileCount++;
  m_tiles.Set(i, tile);
  m_tiles.GetPtr(i)->id = Room_NextTileId();
  m_lastTileHit = i;
  return i;
}

// Tries the last position found, then scans. The remembered position may be out of date after a
// delete or sort, so both its range and the id stored there are checked; -1 means no such tile.
int CRoom::FindTile(int id) {
  if (m_lastTileHit >= 0 && m_lastTileHit < m_tileCount && m_tiles.GetPtr(m_lastTileHit)->id == id)
    return m_lastTileHit;
  for (int i = 0; i < m_tileCount; ++i) {
    if (m_tiles.GetPtr(i)->id == id) {
      m_lastTileHit = i;
      return i;
    }
  }
  return -1;
}

// Closes the gap and keeps the order of the rest: deleting position 1 of 5 moves three tiles down,
// and deleting the last moves none. Positions outside the used part are ignored.
void CRoom::DeleteTile(int i) {
  if (i < 0 || i >= m_tileCount) return;
  RoomTile *t = m_tiles.Data();
  std::memmove(&t[i], &t[i + 1], sizeof(RoomTile) * static_cast<size_t>(m_tileCount - i - 1));
  if (--m_tileCount == 0) ClearTileArray();
}

// Puts the greatest depth first. The insertion sort swaps only on a strictly greater depth, so
// tiles of equal depth keep their order: depths 5, 10a, 10b become 10a, 10b, 5. An ordered array
// is found in one pass and left alone.
void CRoom::SortTilesIfNeeded() {
  RoomTile *t = m_tiles.Data();
  bool ordered = true;
  for (int i = 0; i + 1 < m_tileCount; ++i)
    if (t[i + 1].depth > t[i].depth) ordered = false;
  if (ordered) return;
  for (int i = 1; i < m_tileCount; ++i)
    for (int j = i; j > 0 && t[j].depth > t[j - 1].depth; --j) std::swap(t[j], t[j - 1]);
}

// A layer is just the tiles sharing a depth, matched by exact float comparison: 100 does not match
// 100.5. With no match nothing changes.
void CRoom::TileLayerHide(float depth) {
  for (int i = 0; i < m_tileCount; ++i)
    if (m_tiles.GetPtr(i)->depth == depth) m_tiles.GetPtr(i)->visible = false;
}

void CRoom::TileLayerShow(float depth) {
  for (int i = 0; i < m_tileCount; ++i)
    if (m_tiles.GetPtr(i)->depth == depth) m_tiles.GetPtr(i)->visible = true;
}

void CRoom::TileLayerShift(float depth, float dx, float dy) {
  for (int i = 0; i < m_tileCount; ++i) {
    RoomTile *t = m_tiles.GetPtr(i);
    if (t->depth == depth) {
      t->x += dx;
      t->y += dy;
    }
  }
}

void CRoom::TileLayerDepth(float depth, float newDepth) {
  for (int i = 0; i < m_tileCount; ++i)
    if (m_tiles.GetPtr(i)->depth == depth) m_tiles.GetPtr(i)->depth = newDepth;
}

// Of the tiles at this depth that cover the point, picks the one whose centre is nearest,
// comparing squared distances. A tile at x 0, 16 wide with xscale 2, has its centre at 16. On a
// tie the lower position wins; -1 means none.
int CRoom::TileLayerFind(float depth, float px, float py) {
  int best = -1;
  float bestDistance = 0.0f;
  for (int i = 0; i < m_tileCount; ++i) {
    const RoomTile *t = m_tiles.GetPtr(i);
    if (t->depth != depth || !t->Covers(px, py)) continue;
    float cx = t->x + static_cast<float>(t->width) * t->xscale / 2.0f;
    float cy = t->y + static_cast<float>(t->height) * t->yscale / 2.0f;
    float d = (cx - px) * (cx - px) + (cy - py) * (cy - py);
    if (best < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

// Packs the survivors forward in one pass, in order: depths 10, 5, 10 with 5 deleted leave two
// tiles, the third copied to position 1. As out never passes i, no tile is overwritten before it
// is read.
void CRoom::TileLayerDelete(float depth) {
  RoomTile *t = m_tiles.Data();
  int out = 0;
  for (int i = 0; i < m_tileCount; ++i)
    if (t[i].depth != depth) t[out++] = t[i];
  m_tileCount = out;
  if (out == 0) ClearTileArray();
}

// Removes every covering tile at this depth, not just the nearest one that TileLayerFind would
// choose.
void CRoom::TileLayerDeleteAt(float depth, float px, float py) {
  RoomTile *t = m_tiles.Data();
  int out = 0;
  for (int i = 0; i < m_tileCount; ++i)
    if (t[i].depth != depth || !t[i].Covers(px, py)) t[out++] = t[i];
  m_tileCount = out;
  if (out == 0) ClearTileArray();
}

// ---------------------------------------------------------------------------
// Copies and records made at run time

void CRoom::CopyFrom(CRoom *source, bool makeInstances) {
  Reset();
  if (source == nullptr) return;
  SetCaption(source->m_caption);
  m_width = source->m_width;
  m_height = source->m_height;
  m_speed = source->m_speed;
  m_persistent = source->m_persistent;
  m_colour = source->m_colour;
  m_showColour = source->m_showColour;
  m_creationCodeText = DupString(source->m_creationCodeText);
  m_creationCode = source->m_creationCode;
  m_physics = source->m_physics;
  m_gravityX = source->m_gravityX;
  m_gravityY = source->m_gravityY;
  m_pixelsToMetres = source->m_pixelsToMetres;
  for (int i = 0; i < ROOM_BACKGROUNDS; ++i) m_backgrounds[i] = source->m_backgrounds[i];
  m_viewsEnabled = source->m_viewsEnabled;
  m_clearViewBackground = source->m_clearViewBackground;
  m_clearDisplay = source->m_clearDisplay;
  for (int i = 0; i < ROOM_VIEWS; ++i) {
    // This room keeps its own surface id; the rest of the view comes from the source.
    int32_t surface = m_views[i].surface_id;
    m_views[i] = source->m_views[i];
    m_views[i].surface_id = surface;
  }
  if (source->m_physicsWorld != nullptr && g_LoopPhysicsHooks.copyWorld != nullptr)
    m_physicsWorld = g_LoopPhysicsHooks.copyWorld(*source->m_physicsWorld);

  // The record: shared in meaning (a copy of its lists), or private when this
  // room owns its record, whose lists are then always present.
  m_hasRecord = source->m_hasRecord;
  m_recordSpeed = source->m_recordSpeed;
  m_instanceRecords = source->m_hasInstanceList ? source->m_instanceRecords : std::vector<RoomInstanceRecord>();
  m_tileRecords = source->m_hasTileList ? source->m_tileRecords : std::vector<RoomTileRecord>();
  m_hasInstanceList = m_ownsRecord ? true : source->m_hasInstanceList;
  m_hasTileList = m_ownsRecord ? true : source->m_hasTileList;
  if (m_ownsRecord) m_hasRecord = true;

  // With makeInstances and a source record, fresh instances and tiles are made from the record.
  // Otherwise the live tiles are copied, unless this room owns its record and so holds its tiles
  // as records.
  if (makeInstances && source->m_hasRecord) {
    const bool tilesFromRecords = source->m_hasTileList;
    m_tileCount = tilesFromRecords ? static_cast<int32_t>(source->m_tileRecords.size()) : 0;
    if (source->m_hasInstanceList && !source->m_instanceRecords.empty()) {
      // Sized for all records, though those with a negative object are skipped and not counted:
      // five records with one skipped give five slots and a count of 4.
      m_newInstanceIds = static_cast<int32_t *>(
          MemoryManager_Alloc(sizeof(int32_t) * source->m_instanceRecords.size(), kModule, __LINE__, 0));
      m_newInstanceCount = 0;
      for (const RoomInstanceRecord &rec : source->m_instanceRecords) {
        if (rec.object < 0) continue;
        CInstance *inst = new CInstance(static_cast<float>(rec.x), static_cast<float>(rec.y), rec.id, rec.object,
                                        true);
        inst->SetCreateCode(GetCode(rec.code));
        inst->SetImageXScale(rec.xscale);
        inst->SetImageYScale(rec.yscale);
        inst->SetImageBlend(rec.colour & 0xFFFFFF);
        inst->SetImageAlpha(ColourAlpha(rec.colour));
        inst->SetImageAngle(rec.angle);
        inst->CreatePhysicsFromObject(this);
        m_active.InsertSorted(inst);
        Instance_AddToMap(inst);
        m_newInstanceIds[m_newInstanceCount++] = rec.id;
      }
    }
    if (tilesFromRecords) {
      m_tiles.SetLength(m_tileCount);
      for (int i = 0; i < m_tileCount; ++i) {
        const RoomTileRecord &rec = source->m_tileRecords[static_cast<size_t>(i)];
        RoomTile t;
        t.x = static_cast<float>(rec.x);
        t.y = static_cast<float>(rec.y);
        t.depth = static_cast<float>(rec.depth);
        t.background = rec.background;
        t.left = rec.left;
        t.top = rec.top;
        t.width = rec.width;
        t.height = rec.height;
        // The record's own id is kept, where AddTile would draw a new one, so FindTile works with
        // ids taken from the record.
        t.id = rec.id;
        t.xscale = rec.xscale;
        t.yscale = rec.yscale;
        t.blend = static_cast<int32_t>(rec.colour & 0xFFFFFF);
        t.alpha = ColourAlpha(rec.colour);
        t.visible = true;
        m_tiles.Set(i, t);
      }
    }
  } else if (!m_ownsRecord) {
    m_tileCount = source->m_tileCount;
    m_tiles.SetLength(source->m_tileCount);
    for (int i = 0; i < m_tileCount; ++i) m_tiles.Set(i, *source->m_tiles.GetPtr(i));
  }

  for (CInstance *p = source->m_active.GetFirst(); p != nullptr; p = p->i_next) {
    // The constructor gets only zeros, so Assign must run before the list and the map take the
    // copy.
    CInstance *copy = new CInstance(0.0f, 0.0f, 0, 0, false);
    copy->Assign(*p, true);
    m_active.InsertSorted(copy);
    Instance_AddToMap(copy);
  }
  for (CInstance *p = source->m_inactive.GetFirst(); p != nullptr; p = p->i_next) {
    CInstance *copy = new CInstance(0.0f, 0.0f, 0, 0, false);
    copy->Assign(*p, false);
    m_inactive.Append(copy);
    Instance_AddToMap(copy);
  }
}

// Both list flags are set although the lists are empty, because CopyFrom ignores a list whose flag
// is clear.
void CRoom::CreateEmptyRecord() {
  m_hasRecord = true;
  m_recordSpeed = 30;
  m_hasInstanceList = true;
  m_hasTileList = true;
  m_instanceRecords.clear();
  m_tileRecords.clear();
}

// Adds a record, not a live instance; it takes effect when CopyFrom makes instances. Positions
// lose their fraction, 10.7 becoming 10, and the colour 0xFFFFFFFF means white at full opacity.
int CRoom::AddInstanceRecord(float x, float y, int object) {
  RoomInstanceRecord rec{static_cast<int32_t>(x),
                         static_cast<int32_t>(y),
                         object,
                         Room_NextInstanceId(),
                         0,
                         1.0f,
                         1.0f,
                         0xFFFFFFFFu,
                         0.0f};
  m_instanceRecords.push_back(rec);
  return rec.id;
}

int CRoom::AddTileRecord(int background, int left, int top, int width, int height, int x, int y, int depth,
                         float xscale, float yscale, uint32_t colour) {
  RoomTileRecord rec{x, y, background, left, top, width, height, depth, Room_NextTileId(), xscale, yscale, colour};
  m_tileRecords.push_back(rec);
  return rec.id;
}

// Empties the records only; live tiles in m_tiles stay.
void CRoom::ClearTiles() {
  m_tileRecords.clear();
  m_hasTileList = true;
}

// Moves every background by its speed once per call, hidden ones included. Positions are not
// wrapped here: 30 calls at hspeed 2 add 60 to x.
void CRoom::ScrollBackgrounds() {
  for (RoomBackground &b : m_backgrounds) {
    b.x += b.hspeed;
    b.y += b.vspeed;
  }
}
