#include "Files/Object/Object_Main.h"

#include "Files/Base/Console.h"
#include "Files/Run/Run_Global.h"
#include "Files/Runner/Runner_Form.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>

Hash<CObject> *g_ObjectTable = nullptr;
int g_ObjectCount = 0;

namespace {

constexpr int OBJECT_BUCKETS = 512;
constexpr int MAX_PARENT_INDEX = 100000;
const char *const UNDEFINED = "<undefined>";

CObject *ParentOf(CObject *o) {
  int p = o->GetParentIndex();
  return (p >= 0 && p < MAX_PARENT_INDEX) ? Object_Get(p) : nullptr;
}

// Parent links are outside input: a chain that comes back to an object would
// make every parent walk endless, so such an archive is refused.
bool CheckParentCycles() {
  for (ObjectHashIterator it = ObjectHash_IteratorBegin(g_ObjectTable); CObject *o = ObjectHash_IteratorValue(&it);
       ObjectHash_IteratorNext(&it)) {
    CObject *slow = o, *fast = o;
    while (true) {
      fast = ParentOf(fast);
      if (fast == nullptr) break;
      fast = ParentOf(fast);
      if (fast == nullptr) break;
      slow = ParentOf(slow);
      if (slow == fast)
        return Archive_Fail("OBJT", "the parents of object %d (%s) form a cycle", o->GetIndex(),
                            Object_GetName(o->GetIndex()));
    }
  }
  return true;
}

} // namespace

void Object_Init() {
  if (g_ObjectTable != nullptr) Object_FreeAll();
  g_ObjectCount = 0;
  g_ObjectTable = new Hash<CObject>(OBJECT_BUCKETS);
}

bool Object_Load(const uint8_t *data, uint32_t size, uint8_t *image) {
  uint32_t count = 0;
  if (!Archive_OffsetList("OBJT", data, size, &count)) return false;
  if (g_ObjectTable == nullptr) Object_Init();
  g_ObjectCount = static_cast<int>(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = ArchiveU32(data + 4 + 4 * i);
    if (at == 0) continue;
    const uint8_t *record = Archive_Record("OBJT", at, 4, "an object record");
    const char *name = nullptr;
    if (!record || !Archive_Text("OBJT", ArchiveU32(record), &name, "object name")) return false;
    CObject *o = new CObject(static_cast<int>(i));
    if (!o->Load(record, image)) {
      delete o;
      return false;
    }
    o->SetName(name);
    g_ObjectTable->Insert(static_cast<int>(i), o);
  }
  if (!CheckParentCycles()) return false;
  Object_LinkParents();
  return true;
}

void Object_LinkParents() {
  if (g_ObjectTable == nullptr) return;
  for (ObjectHashIterator it = ObjectHash_IteratorBegin(g_ObjectTable); CObject *o = ObjectHash_IteratorValue(&it);
       ObjectHash_IteratorNext(&it)) {
    int p = o->GetParentIndex();
    if (p >= 0 && p < MAX_PARENT_INDEX) {
      CObject *parent = Object_Get(p);
      if (parent != nullptr) o->SetParent(parent);
    }
  }
}

bool Object_Prepare() {
  DebugConsole.Output("Preparing %d objects:\n", g_ObjectCount);
  if (g_ObjectTable != nullptr) {
    for (ObjectHashIterator it = ObjectHash_IteratorBegin(g_ObjectTable); CObject *o = ObjectHash_IteratorValue(&it);
         ObjectHash_IteratorNext(&it)) {
      DebugConsole.Output("\tObjects %d: %s\n", o->GetIndex(), Object_GetName(o->GetIndex()));
      CurrentEvent.objectIndex = o->GetIndex();
      if (!o->CompileEvents()) return false;
    }
  }
  Object_LinkParents();
  return true;
}

CObject *Object_Get(int index) { return g_ObjectTable != nullptr ? g_ObjectTable->Find(index) : nullptr; }
bool Object_Exists(int index) { return Object_Get(index) != nullptr; }

const char *Object_GetName(int index) {
  CObject *o = Object_Get(index);
  return (o != nullptr && o->GetName() != nullptr) ? o->GetName() : UNDEFINED;
}

int Object_Find(const char *name) {
  if (g_ObjectTable == nullptr || name == nullptr) return -1;
  for (ObjectHashIterator it = ObjectHash_IteratorBegin(g_ObjectTable); CObject *o = ObjectHash_IteratorValue(&it);
       ObjectHash_IteratorNext(&it))
    if (o->GetName() != nullptr && std::strcmp(o->GetName(), name) == 0) return o->GetIndex();
  return -1;
}

int Object_Add() {
  if (g_ObjectTable == nullptr) Object_Init();
  int i = g_ObjectCount;
  char *name = static_cast<char *>(MemoryManager_Alloc(32, "Files/Object/Object_Main", __LINE__, 0));
  std::snprintf(name, 32, "__newobject%d", i);
  CObject *o = new CObject(i);
  o->AdoptName(name);
  g_ObjectTable->Insert(i, o);
  g_ObjectCount = i + 1;
  return i;
}

bool Object_Delete(int index) {
  if (g_ObjectTable == nullptr) return true;
  CObject *gone = Object_Get(index);
  if (gone == nullptr) return true;
  // Children keep their parent index but must not follow a link to the
  // destroyed object.
  for (ObjectHashIterator it = ObjectHash_IteratorBegin(g_ObjectTable); CObject *o = ObjectHash_IteratorValue(&it);
       ObjectHash_IteratorNext(&it))
    if (o->GetParent() == gone) o->SetParent(nullptr);
  g_ObjectTable->Delete(index, HASH_DELETE);
  return true;
}

void Object_FreeAll() {
  g_ObjectCount = 0;
  if (g_ObjectTable == nullptr) return;
  g_ObjectTable->Clear(HASH_DELETE);
  delete g_ObjectTable;
  g_ObjectTable = nullptr;
}

void Object_ClearInstanceLists() {
  if (g_ObjectTable == nullptr) return;
  for (ObjectHashIterator it = ObjectHash_IteratorBegin(g_ObjectTable); CObject *o = ObjectHash_IteratorValue(&it);
       ObjectHash_IteratorNext(&it))
    o->ClearInstanceLists();
}

ObjectHashIterator ObjectHash_IteratorBegin(Hash<CObject> *table) { return Hash_IteratorBegin(table); }
CObject *ObjectHash_IteratorValue(ObjectHashIterator *it) { return Hash_IteratorValue(it); }
CObject *ObjectHash_IteratorNext(ObjectHashIterator *it) { return Hash_IteratorNext(it); }
