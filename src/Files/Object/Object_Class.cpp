/*
 * Builds objects from archive records, answers questions about their events and ancestry, and
 * keeps the lists of their instances. Load resets the object, reads the fixed fields and physics,
 * then passes the event section to LoadEvents; CompileEvents later compiles what that created.
 * Ancestry is held twice: event look-ups and descent tests follow m_parentIndex, while instance
 * filing follows the m_parent pointer. Load leaves that pointer null, so parents must be linked
 * before instances are added, or the ancestors' lists miss them. Walks up the chain are bounded by
 * g_ObjectCount, so a cyclic chain still ends.
 */
#include "Files/Object/Object_Class.h"

#include "Files/Code/Code.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Main.h"
#include "Files/Runner/Runner.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const char *const MODULE = "Files/Object/Object_Class";
// Subtypes index a slot array; collision subtypes are object indices.
constexpr int32_t MAX_EVENT_SUBTYPE = 1000000;
// Keeps the 32-bit size arithmetic in Load from overflowing: at this limit the points take 8 *
// 1048576 = 8388608 bytes.
constexpr int32_t MAX_PHYSICS_POINTS = 1 << 20;

} // namespace

// ---- CObject ----

CObject::CObject(int index) : m_name(nullptr), m_index(index), m_physics{}, m_parent(nullptr) {
  // Must precede Clear, which walks these lists and frees whatever their pointers hold.
  std::memset(m_events, 0, sizeof m_events);
  m_physics.friction = 0.2f;
  m_physics.awake = true;
  Clear();
}

CObject::~CObject() {
  Clear();
  // Clear leaves the physics data alone, so the points are released separately here.
  if (m_physics.points != nullptr) MemoryManager_Free(m_physics.points);
  m_physics.points = nullptr;
}

// Returns everything but the index and the physics to its defaults. The events are owned and
// deleted with their slot arrays; null slots are harmless to delete. Instances are only unlisted.
void CObject::Clear() {
  m_flags = OBJECT_FLAG_VISIBLE;
  m_spriteIndex = -1;
  m_depth = 0;
  m_parentIndex = -1;
  m_parent = nullptr;
  m_maskIndex = -1;
  if (m_name != nullptr) MemoryManager_Free(m_name);
  m_name = nullptr;
  for (EventList &list : m_events) {
    for (int i = 0; i < list.count; ++i) delete list.events[i];
    if (list.events != nullptr) MemoryManager_Free(list.events);
    list.events = nullptr;
    list.count = 0;
  }
  ClearInstanceLists();
}

// Stores a private copy; null or empty text leaves the name null. The old name is freed before the
// copy, so text must not point into it.
void CObject::SetName(const char *text) {
  if (m_name != nullptr) MemoryManager_Free(m_name);
  m_name = nullptr;
  if (text == nullptr || *text == 0) return;
  size_t n = std::strlen(text) + 1;
  m_name = static_cast<char *>(MemoryManager_Alloc(n, MODULE, __LINE__, 0));
  std::memcpy(m_name, text, n);
}

// Takes ownership without copying: text must come from MemoryManager, since Clear or the next
// rename frees it there, and must not be the current name.
void CObject::AdoptName(char *text) {
  if (m_name != nullptr) MemoryManager_Free(m_name);
  m_name = text;
}

void CObject::SetSolid(bool b) { m_flags = b ? (m_flags | OBJECT_FLAG_SOLID) : (m_flags & ~OBJECT_FLAG_SOLID); }
void CObject::SetVisible(bool b) { m_flags = b ? (m_flags | OBJECT_FLAG_VISIBLE) : (m_flags & ~OBJECT_FLAG_VISIBLE); }
void CObject::SetPersistent(bool b) {
  m_flags = b ? (m_flags | OBJECT_FLAG_PERSISTENT) : (m_flags & ~OBJECT_FLAG_PERSISTENT);
}

void CObject::ClearInstanceLists() {
  m_instances.Clear(HASH_KEEP);
  m_instancesWithChildren.Clear(HASH_KEEP);
}

// Every range is checked before it is read. On false the object stays partly filled, with what was
// read so far, until the next Clear.
bool CObject::Load(const uint8_t *record, const uint8_t *image) {
  Clear();
  uint32_t at = ArchiveOffsetOf(record);
  if (!Archive_CheckRange("OBJT", at, 32, "an object record")) return false;
  uint32_t w = ArchiveU32(record + 4);
  // With bits 28 to 30 clear, the top bit is a mark gathered in ObjectSpriteMark and the rest is
  // the index: 0x80000005 gives sprite 5. Otherwise the word is taken whole, so 0xFFFFFFFF stays
  // -1.
  if ((w & 0x70000000u) == 0) {
    ObjectSpriteMark |= static_cast<int32_t>(w & 0x80000000u);
    m_spriteIndex = static_cast<int32_t>(w & 0x7FFFFFFFu);
  } else {
    m_spriteIndex = static_cast<int32_t>(w);
  }
  SetSolid(ArchiveU32(record + 12) != 0);
  SetVisible(ArchiveU32(record + 8) != 0);
  m_depth = ArchiveI32(record + 16);
  SetPersistent(ArchiveU32(record + 20) != 0);
  m_parentIndex = ArchiveI32(record + 24);
  m_maskIndex = ArchiveI32(record + 28);

  CObjectPhysics &p = m_physics;
  p.usesPhysics = false;
  p.pointCount = 0;
  if (p.points != nullptr) MemoryManager_Free(p.points);
  p.points = nullptr;
  // Offset of the event section, which follows the physics points when there are any: 32 before
  // version 6, and 80 + 8 * 3 = 104 for a version 9 record with three points.
  uint32_t events = 32;
  if (g_DataVersion >= 6) {
    // Version 9 adds three 4-byte fields (friction, awake, kinematic) after the point count; older
    // records get the constructor's defaults for friction and awake.
    uint32_t fixed = g_DataVersion >= 9 ? 80 : 68;
    if (!Archive_CheckRange("OBJT", at, fixed, "an object record with physics")) return false;
    p.usesPhysics = ArchiveU32(record + 32) != 0;
    p.sensor = ArchiveU32(record + 36) != 0;
    p.shape = ArchiveI32(record + 40);
    p.density = ArchiveF32(record + 44);
    p.restitution = ArchiveF32(record + 48);
    p.collisionGroup = ArchiveI32(record + 52);
    p.linearDamping = ArchiveF32(record + 56);
    p.angularDamping = ArchiveF32(record + 60);
    int32_t n = ArchiveI32(record + 64);
    if (n < 0 || n > MAX_PHYSICS_POINTS) return Archive_Fail("OBJT", "object %d has %d physics points", m_index, n);
    if (g_DataVersion >= 9) {
      p.friction = ArchiveF32(record + 68);
      p.awake = ArchiveU32(record + 72) != 0;
      p.kinematic = ArchiveU32(record + 76) != 0;
    } else {
      p.friction = 0.2f;
      p.awake = true;
      p.kinematic = false;
    }
    // The sum is made in 64 bits and checked before allocating, so a false count cannot make the
    // copy read past the data.
    if (!Archive_CheckRange("OBJT", at, fixed + 8ull * n, "the physics points of an object")) return false;
    if (n > 0) {
      p.points = static_cast<float *>(MemoryManager_Alloc(8u * n, MODULE, __LINE__, 0));
      std::memcpy(p.points, record + fixed, 8u * n);
    }
    p.pointCount = n;
    events = fixed + 8u * static_cast<uint32_t>(n);
  }
  if (!Archive_CheckRange("OBJT", at, events + 4ull, "the event section of an object")) return false;
  return LoadEvents(record + events, image);
}

// The section is a count of types followed by one list offset per type. Each list holds offsets of
// entries, and an entry is a 4-byte subtype followed by the data Setup reads. The list's position
// gives the event type.
bool CObject::LoadEvents(const uint8_t *section, const uint8_t *image) {
  uint32_t sectionAt = ArchiveOffsetOf(section);
  int32_t types = ArchiveI32(section);
  if (types < 0 || types > OBJECT_EVENT_TYPES)
    return Archive_Fail("OBJT", "object %d has %d event types (at most %d)", m_index, types, OBJECT_EVENT_TYPES);
  if (!Archive_CheckRange("OBJT", sectionAt, 4 + 4ull * types, "the event type lists of an object")) return false;
  for (int t = 0; t < types; ++t) {
    uint32_t count = 0;
    const uint8_t *entries = nullptr;
    if (!Archive_ListAt("OBJT", ArchiveU32(section + 4 + 4 * t), &count, &entries, "an event type list"))
      return false;
    EventList &list = m_events[t];
    for (uint32_t k = 0; k < count; ++k) {
      uint32_t entryAt = ArchiveU32(entries + 4 * k);
      const uint8_t *entry = Archive_Record("OBJT", entryAt, 8, "an event entry");
      if (!entry) return false;
      int32_t s = ArchiveI32(entry);
      if (s < 0 || s >= MAX_EVENT_SUBTYPE)
        return Archive_Fail("OBJT", "object %d has an event of type %d with subtype %d", m_index, t, s);
      // The subtype is the slot index, so the array grows to reach it and the gap is nulled: with
      // 2 slots, subtype 5 resizes to 6 and clears slots 2 to 5. Code walking the list must expect
      // null slots.
      if (s >= list.count) {
        list.events = static_cast<CEvent **>(
            MemoryManager_Realloc(list.events, sizeof(CEvent *) * (s + 1), MODULE, __LINE__, 0));
        for (int i = list.count; i <= s; ++i) list.events[i] = nullptr;
        list.count = s + 1;
      }
      // A subtype listed twice reuses its event, and Setup runs on it again.
      if (list.events[s] == nullptr) list.events[s] = new CEvent();
      if (!list.events[s]->Setup(entry + 4, image, "OBJT")) return false;
    }
  }
  return true;
}

// CurrentEvent is set before each Compile to name the event being compiled. The first failure
// stops the walk and leaves CurrentEvent on that event.
bool CObject::CompileEvents() {
  for (int t = 0; t < OBJECT_EVENT_TYPES; ++t) {
    CurrentEvent.type = t;
    for (int s = 0; s < m_events[t].count; ++s) {
      CurrentEvent.subtype = s;
      CEvent *e = m_events[t].events[s];
      if (e != nullptr && !e->Compile()) return false;
    }
  }
  return true;
}

// ---- Events through the parent chain and the instance lists ----

CEvent *CObject::GetEvent(int type, int subtype) const {
  // Looks at this object alone, not its parents. A bad type or negative subtype raises a runtime
  // error, unlike a missing event, which is simply null.
  if (type < 0 || type >= OBJECT_EVENT_TYPES || subtype < 0) {
    ShowRuntimeError("Invalid event argument", true);
    return nullptr;
  }
  return GetOwnEvent(type, subtype);
}

bool CObject::HasEvent(int type, int subtype) const {
  // The first step of the walk below, which settles it for an object that
  // has the event itself or has no parent.
  if (type >= 0 && type < OBJECT_EVENT_TYPES && subtype >= 0) {
    if (GetOwnEvent(type, subtype) != nullptr) return true;
    if (m_parentIndex < 0) return false;
  }
  const CObject *o = this;
  // A damaged parent chain with a cycle must not spin forever.
  for (int guard = 0; o != nullptr && guard <= g_ObjectCount; ++guard) {
    // Invalid arguments skip the shortcut above and reach GetEvent here, which reports them.
    if (o->GetEvent(type, subtype) != nullptr) return true;
    if (o->m_parentIndex < 0 || !Object_Exists(o->m_parentIndex)) return false;
    o = Object_Get(o->m_parentIndex);
  }
  return false;
}

// Climbs by index, starting at the parent, so an object is not its own descendant unless its chain
// loops back to it. A missing parent ends the climb with false.
bool CObject::IsDescendantOf(int index) const {
  int p = m_parentIndex;
  for (int guard = 0; p >= 0 && guard <= g_ObjectCount; ++guard) {
    if (p == index) return true;
    const CObject *parent = Object_Get(p);
    if (parent == nullptr) return false;
    p = parent->m_parentIndex;
  }
  return false;
}

// The instance enters its own object's m_instances once, and the m_instancesWithChildren of that
// object and each ancestor. With A the parent of B, an instance of B is in both lists of B but
// only the second of A.
void CObject::AddInstance(CInstance *instance) {
  m_instances.Add(instance);
  int guard = 0;
  for (CObject *o = this; o != nullptr && guard <= g_ObjectCount; o = o->m_parent, ++guard)
    o->m_instancesWithChildren.Add(instance);
}

// Mirrors AddInstance over the same m_parent chain. If the chain changed in between, former
// ancestors would keep a stale entry.
void CObject::RemoveInstance(CInstance *instance) {
  m_instances.Remove(instance);
  int guard = 0;
  for (CObject *o = this; o != nullptr && guard <= g_ObjectCount; o = o->m_parent, ++guard)
    o->m_instancesWithChildren.Remove(instance);
}

namespace {

void RemoveDeactivatedFrom(SLinkedList<CInstance> &list) {
  SLinkedListNode<CInstance> *node = list.m_pFirst;
  while (node != nullptr) {
    // Read before the node can be deleted, as its link is not usable afterwards.
    SLinkedListNode<CInstance> *next = node->m_pNext;
    if (node->m_pObj != nullptr && node->m_pObj->i_deactivated) list.DeleteNode(node, HASH_KEEP);
    node = next;
  }
}

} // namespace

// Covers this object's two lists only; Object_RemoveDeactivated extends the sweep to the
// ancestors.
void CObject::RemoveDeactivatedInstances() {
  RemoveDeactivatedFrom(m_instances);
  RemoveDeactivatedFrom(m_instancesWithChildren);
}

// Gathers the objects with all their ancestors and sweeps each once, however many instances were
// deactivated. Two siblings under one parent give four entries, reduced to three. Null entries in
// objects are skipped.
void Object_RemoveDeactivated(CObject *const *objects, int count) {
  std::vector<CObject *> all;
  for (int i = 0; i < count; ++i) {
    int guard = 0;
    for (CObject *o = objects[i]; o != nullptr && guard <= g_ObjectCount; o = o->GetParent(), ++guard)
      all.push_back(o);
  }
  // Sorting by address serves only to bring duplicates together for unique; the sweep order does
  // not matter.
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  for (CObject *o : all) o->RemoveDeactivatedInstances();
}

uint32_t Object_GetFlags(const CObject *object) {
  return (object->GetSolid() ? OBJECT_FLAG_SOLID : 0) | (object->GetVisible() ? OBJECT_FLAG_VISIBLE : 0) |
         (object->GetPersistent() ? OBJECT_FLAG_PERSISTENT : 0);
}
int Object_GetSpriteIndex(const CObject *object) { return object->GetSpriteIndex(); }
int Object_GetMaskIndex(const CObject *object) { return object->GetMaskIndex(); }
int Object_GetDepth(const CObject *object) { return object->GetDepth(); }
// Returns a reference, so an out-of-range type gets a static empty list that outlives the call.
const EventList &Object_GetEventList(const CObject *object, int type) {
  static const EventList kNoEvents = {0, nullptr};
  return type >= 0 && type < OBJECT_EVENT_TYPES ? object->GetEventList(type) : kNoEvents;
}

int Object_Count() { return g_ObjectCount; }

// A null object gives an iterator with no node, so callers need not test for it first.
SLinkedListIterator<CInstance> Object_GetInstanceIterator(CObject *object) {
  return object ? object->Instances().GetIterator() : SLinkedListIterator<CInstance>{nullptr};
}

SLinkedListIterator<CInstance> Object_GetInstanceIteratorWithChildren(CObject *object) {
  return object ? object->InstancesWithChildren().GetIterator() : SLinkedListIterator<CInstance>{nullptr};
}

void Object_Finalize() {}
