// Per-event object lists: for each (type, subtype) the objects that have the
// event, own or inherited, in ascending index; and the pairs of objects with
// a collision event between them.
#pragma once

#include <cstdint>

class CObject;

constexpr int EVENT_LIST_TYPES = 12;
constexpr int EVENT_LIST_SUBTYPES = 256;

struct EventObjectList {
  int32_t count;
  int32_t capacity;
  int32_t *objects;
};
extern EventObjectList EventListTable[EVENT_LIST_TYPES][EVENT_LIST_SUBTYPES];

struct CollisionPair {
  int32_t objectA, objectB;
  CObject *a, *b;
};
struct CollisionPairListRecord {
  int32_t count;
  int32_t capacity;
  CollisionPair *pairs;
};
extern CollisionPairListRecord CollisionPairList;

// Bumped by every rebuild of the pair list, so a pass walking the pairs can
// tell that its array was replaced under it.
extern uint32_t CollisionPairGeneration;

void ObjectLists_Build();
void ObjectLists_BuildEventList(int type, int max);
void ObjectLists_BuildCollisionPairs();
void ObjectLists_Free();
