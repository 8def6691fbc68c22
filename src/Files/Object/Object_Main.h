// The object table: every CObject of the game by its object index, in a hash
// map, since indices are not dense.
#pragma once

#include "Files/Object/Object_Class.h"
#include "Platform/Hash.h"

#include <cstdint>
#include <memory>
#include <vector>

extern Hash<CObject> *g_ObjectTable;
extern int g_ObjectCount;

void Object_Init();
bool Object_Load(const uint8_t *data, uint32_t size, uint8_t *image);
void Object_LinkParents();
bool Object_Prepare();
// Hands the loader the object chunk: its reader, the table emptied before a
// load and the actions compiled after it.
void Object_InstallChunk();
CObject *Object_Get(int index);
bool Object_Exists(int index);
const char *Object_GetName(int index);
int Object_Find(const char *name);
int Object_Add();
// Empties the slot at once; the record itself stays while an instance still
// points at it, and its descendants' instances leave its lists.
bool Object_Delete(int index);
// Stores the parent index and the link that follows it (none for an index
// that names no object), filing the instances of the object and of its
// descendants again: they leave the lists of the old ancestors and join
// those of the new ones.
void Object_SetParent(CObject *object, int parent);
// Records taken out of the table but still pointed at by instances.
int Object_RetiredCount();
void Object_FreeAll();
void Object_ClearInstanceLists();

// Every object's instance lists taken aside, the objects' own left empty,
// while the instances they list are (the rooms of a running game, while a
// saved game is tried); put back as they were, in their order, when the
// instances come back.
class ObjectInstanceListsAside {
public:
  ObjectInstanceListsAside();
  ~ObjectInstanceListsAside();
  ObjectInstanceListsAside(const ObjectInstanceListsAside &) = delete;
  ObjectInstanceListsAside &operator=(const ObjectInstanceListsAside &) = delete;

  void Take();
  // The objects' lists are emptied and the taken ones put in their place.
  void PutBack();
  // Lets go of the taken lists; their instances are not touched.
  void Forget();

private:
  struct Lists;
  std::vector<std::unique_ptr<Lists>> m_taken;
};

using ObjectHashIterator = HashIterator<CObject>;
ObjectHashIterator ObjectHash_IteratorBegin(Hash<CObject> *table);
CObject *ObjectHash_IteratorValue(ObjectHashIterator *it);
CObject *ObjectHash_IteratorNext(ObjectHashIterator *it);
