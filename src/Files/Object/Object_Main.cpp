#include "Files/Object/Object_Main.h"

#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Runner/Runner.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

Hash<CObject> *g_ObjectTable = nullptr;
int g_ObjectCount = 0;

namespace {

constexpr int OBJECT_BUCKETS = 512;
constexpr int MAX_PARENT_INDEX = 100000;
// object_set_parent links any index up to this one.
constexpr int MAX_SET_PARENT_INDEX = 999999;
const char *const UNDEFINED = "<undefined>";

// Deleted objects that instances still point at.
std::vector<CObject *> g_Retired;

// The object whose lists an instance is filed on: while its change of object
// waits for the end of the pass, that is still the old one.
const CObject *FiledObject(const CInstance *inst) {
  return inst->i_oldobject != nullptr ? inst->i_oldobject : inst->i_object;
}

void RemoveFrom(SLinkedList<CInstance> &list, const std::unordered_set<const CInstance *> &leaving) {
  SLinkedListNode<CInstance> *node = list.m_pFirst;
  while (node != nullptr) {
    SLinkedListNode<CInstance> *next = node->m_pNext;
    if (leaving.count(node->m_pObj) != 0) list.DeleteNode(node, HASH_KEEP);
    node = next;
  }
}

// Takes the instances off the with-children lists of `from` and of each of
// its ancestors, one walk per list.
void UnfileFromChain(CObject *from, const std::unordered_set<const CInstance *> &leaving) {
  if (leaving.empty()) return;
  int guard = 0;
  for (CObject *o = from; o != nullptr && guard <= g_ObjectCount; o = o->GetParent(), ++guard)
    RemoveFrom(o->InstancesWithChildren(), leaving);
}

template <typename F> void ForEachRecord(F f) {
  if (g_ObjectTable != nullptr)
    for (ObjectHashIterator it = ObjectHash_IteratorBegin(g_ObjectTable); CObject *o = ObjectHash_IteratorValue(&it);
         ObjectHash_IteratorNext(&it))
      f(o);
  for (CObject *o : g_Retired) f(o);
}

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
  // The instances of its descendants were filed on its list and its
  // ancestors' through the links cut below; once cut, they could not leave
  // those lists, so they leave them now. Its own instances stay filed.
  std::unordered_set<const CInstance *> descendants;
  for (SLinkedListNode<CInstance> *n = gone->InstancesWithChildren().m_pFirst; n != nullptr; n = n->m_pNext)
    if (n->m_pObj != nullptr && FiledObject(n->m_pObj) != gone) descendants.insert(n->m_pObj);
  UnfileFromChain(gone, descendants);
  // Children keep their parent index but must not follow a link to the
  // deleted object.
  ForEachRecord([gone](CObject *o) {
    if (o->GetParent() == gone) o->SetParent(nullptr);
  });
  g_ObjectTable->Delete(index, HASH_KEEP);
  if (gone->m_references > 0) {
    gone->m_retired = true;
    g_Retired.push_back(gone);
  } else {
    delete gone;
  }
  return true;
}

void Object_SetParent(CObject *object, int parent) {
  std::unordered_set<const CInstance *> filed;
  for (SLinkedListNode<CInstance> *n = object->InstancesWithChildren().m_pFirst; n != nullptr; n = n->m_pNext)
    if (n->m_pObj != nullptr) filed.insert(n->m_pObj);
  UnfileFromChain(object->GetParent(), filed);
  object->SetParentIndex(parent < 0 ? -1 : parent);
  object->SetParent(parent >= 0 && parent <= MAX_SET_PARENT_INDEX ? Object_Get(parent) : nullptr);
  if (filed.empty()) return;
  int guard = 0;
  for (CObject *o = object->GetParent(); o != nullptr && guard <= g_ObjectCount; o = o->GetParent(), ++guard)
    for (SLinkedListNode<CInstance> *n = object->InstancesWithChildren().m_pFirst; n != nullptr; n = n->m_pNext)
      if (n->m_pObj != nullptr) o->InstancesWithChildren().Add(n->m_pObj);
}

int Object_RetiredCount() { return static_cast<int>(g_Retired.size()); }

void Object_Hold(CObject *object) {
  if (object != nullptr) ++object->m_references;
}

void Object_Drop(CObject *object) {
  if (object == nullptr) return;
  if (--object->m_references > 0 || !object->m_retired) return;
  g_Retired.erase(std::remove(g_Retired.begin(), g_Retired.end(), object), g_Retired.end());
  delete object;
}

void Object_FreeAll() {
  g_ObjectCount = 0;
  for (CObject *o : g_Retired) delete o;
  g_Retired.clear();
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

struct ObjectInstanceListsAside::Lists {
  CObject *object;
  SLinkedList<CInstance> instances, withChildren;
  // The taken lists never own their instances.
  ~Lists() {
    instances.Clear(HASH_KEEP);
    withChildren.Clear(HASH_KEEP);
  }
};

ObjectInstanceListsAside::ObjectInstanceListsAside() = default;
ObjectInstanceListsAside::~ObjectInstanceListsAside() { Forget(); }

void ObjectInstanceListsAside::Take() {
  Forget();
  auto take = [this](CObject *o) {
    std::unique_ptr<Lists> lists(new Lists{o, {}, {}});
    lists->instances.Swap(o->GetInstances());
    lists->withChildren.Swap(o->GetInstancesWithChildren());
    m_taken.push_back(std::move(lists));
  };
  if (g_ObjectTable != nullptr)
    for (ObjectHashIterator it = ObjectHash_IteratorBegin(g_ObjectTable); CObject *o = ObjectHash_IteratorValue(&it);
         ObjectHash_IteratorNext(&it))
      take(o);
  // A deleted object's record may still list the instances that point at it.
  for (CObject *o : g_Retired) take(o);
}

void ObjectInstanceListsAside::PutBack() {
  for (std::unique_ptr<Lists> &lists : m_taken) {
    CObject *o = lists->object;
    o->ClearInstanceLists();
    o->GetInstances().Swap(lists->instances);
    o->GetInstancesWithChildren().Swap(lists->withChildren);
  }
  m_taken.clear();
}

void ObjectInstanceListsAside::Forget() { m_taken.clear(); }

ObjectHashIterator ObjectHash_IteratorBegin(Hash<CObject> *table) { return Hash_IteratorBegin(table); }
CObject *ObjectHash_IteratorValue(ObjectHashIterator *it) { return Hash_IteratorValue(it); }
CObject *ObjectHash_IteratorNext(ObjectHashIterator *it) { return Hash_IteratorNext(it); }

// Before every load the error report learns again where object names come
// from: a test, or a game run before, may have pointed it elsewhere.
static void ClearObjects() {
  g_ErrorReportHooks.objectName = Object_GetName;
  Object_Init();
}

// The objects' chunk, the names constants resolve to, and the blank instance
// a constant's expression runs on.
void Object_InstallChunk() {
  Runner_RegisterChunk("OBJT", {Object_Load, nullptr, ClearObjects, Object_Prepare});
  g_ConstantSourceHooks.findAsset[CONST_ASSET_OBJECT] = Object_Find;
  g_ConstantSourceHooks.onBlankInstance = Instance_RunOnBlank;
}
