// CObject, the template of instances, as the archive loader builds it from
// "OBJT" records.
#pragma once

#include "Files/Runner/Runner.h"
#include "Platform/SLinkedList.h"

#include <cstdint>

class CCode;
class CInstance;

struct CObjectPhysics {
  bool usesPhysics;
  bool sensor;
  int32_t shape;
  int32_t collisionGroup;
  float density, restitution, linearDamping, angularDamping, friction;
  bool awake, kinematic;
  int32_t pointCount;
  float *points; // pointCount pairs x, y; owned
};

struct EventList {
  int32_t count;
  CEvent **events; // by subtype; a slot may be none
};

constexpr int OBJECT_EVENT_TYPES = 12;
constexpr int OBJECT_FLAG_SOLID = 1, OBJECT_FLAG_VISIBLE = 2, OBJECT_FLAG_PERSISTENT = 4;

class CObject {
public:
  explicit CObject(int index);
  ~CObject();
  CObject(const CObject &) = delete;
  CObject &operator=(const CObject &) = delete;

  void Clear();
  // Reads an "OBJT" record (every field checked against the archive).
  bool Load(const uint8_t *record, const uint8_t *image);
  void SetName(const char *text);
  void AdoptName(char *text);
  const char *GetName() const { return m_name; }
  int GetIndex() const { return m_index; }
  int GetParentIndex() const { return m_parentIndex; }
  void SetParentIndex(int index) { m_parentIndex = index; }
  CObject *GetParent() const { return m_parent; }
  void SetParent(CObject *parent) { m_parent = parent; }
  int GetSpriteIndex() const { return m_spriteIndex; }
  void SetSpriteIndex(int sprite) { m_spriteIndex = sprite; }
  int GetMaskIndex() const { return m_maskIndex; }
  void SetMaskIndex(int mask) { m_maskIndex = mask; }
  int GetDepth() const { return m_depth; }
  void SetDepth(int depth) { m_depth = depth; }
  bool GetSolid() const { return m_flags & OBJECT_FLAG_SOLID; }
  bool GetVisible() const { return m_flags & OBJECT_FLAG_VISIBLE; }
  bool GetPersistent() const { return m_flags & OBJECT_FLAG_PERSISTENT; }
  void SetSolid(bool b);
  void SetVisible(bool b);
  void SetPersistent(bool b);
  CObjectPhysics *GetPhysics() { return &m_physics; }
  const EventList &GetEventList(int type) const { return m_events[type]; }
  // The object's own event, none when it has none (no range report here;
  // the dispatch adds that). Inline: every event dispatch starts with it.
  CEvent *GetOwnEvent(int type, int subtype) const {
    if (type < 0 || type >= OBJECT_EVENT_TYPES || subtype < 0 || subtype >= m_events[type].count) return nullptr;
    CEvent *e = m_events[type].events[subtype];
    return (e != nullptr && e->Exists()) ? e : nullptr;
  }
  bool CompileEvents();
  void ClearInstanceLists();
  // Every instance of this object, and of it and its descendants; the
  // instances keep these lists (the game loop adds and removes them).
  SLinkedList<CInstance> &GetInstances() { return m_instances; }
  SLinkedList<CInstance> &GetInstancesWithChildren() { return m_instancesWithChildren; }

  // The object's own event; a type outside 0 to 11 or a negative subtype is
  // the fatal "Invalid event argument".
  CEvent *GetEvent(int type, int subtype) const;
  // Own or inherited; a collision event is also looked for with the other
  // object's ancestors.
  CEvent *FindEvent(int type, int subtype) const;
  bool HasEvent(int type, int subtype) const;
  bool IsDescendantOf(int index) const;
  // Files the instance on this object and on the with-children lists of
  // this object and every ancestor; RemoveInstance takes it off them all.
  void AddInstance(CInstance *instance);
  void RemoveInstance(CInstance *instance);
  // Takes every deactivated instance off this object's two lists.
  void RemoveDeactivatedInstances();
  SLinkedList<CInstance> &Instances() { return m_instances; }
  SLinkedList<CInstance> &InstancesWithChildren() { return m_instancesWithChildren; }

  // Instances that point at this record (as their object or as the object
  // they are leaving); a record taken out of the table lives until the last
  // of them lets go.
  int32_t m_references = 0;
  bool m_retired = false;

private:
  bool LoadEvents(const uint8_t *section, const uint8_t *image);

  int32_t m_flags;
  int32_t m_spriteIndex;
  int32_t m_depth;
  int32_t m_parentIndex;
  int32_t m_maskIndex;
  char *m_name;
  int32_t m_index;
  CObjectPhysics m_physics;
  CObject *m_parent;
  EventList m_events[OBJECT_EVENT_TYPES];
  SLinkedList<CInstance> m_instances;
  SLinkedList<CInstance> m_instancesWithChildren;
};

// An object's settings as the debugger lists them and as an instance takes
// them: flags (bit 0 solid, bit 1 visible, bit 2 persistent), sprite, mask,
// depth and the events of one type (an empty list outside 0 to 11).
uint32_t Object_GetFlags(const CObject *object);
int Object_GetSpriteIndex(const CObject *object);
int Object_GetMaskIndex(const CObject *object);
int Object_GetDepth(const CObject *object);
const EventList &Object_GetEventList(const CObject *object, int type);

int Object_Count();
// Takes every deactivated instance off the lists of these objects and of
// their ancestors, each list walked once: for many instances leaving at once,
// where a removal one by one searches a list again for each instance.
void Object_RemoveDeactivated(CObject *const *objects, int count);
SLinkedListIterator<CInstance> Object_GetInstanceIterator(CObject *object);
SLinkedListIterator<CInstance> Object_GetInstanceIteratorWithChildren(CObject *object);
void Object_Finalize();
// The instance side of the record's lifetime (see m_references).
void Object_Hold(CObject *object);
void Object_Drop(CObject *object);
