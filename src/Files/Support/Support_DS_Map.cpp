// The map container: key and value pairs in a fixed table of buckets, and
// its text form.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Base/Checksum.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/MemoryManager.h"

uint32_t DS_MapKeyHash(const ScriptValue *key) {
  if (DS_IsString(key)) return static_cast<uint32_t>(Crc32_StringOrNull(key->str));
  uint8_t bytes[8];
  if ((key->kind & KIND_MASK) == KIND_INT32) {
    // A stored 32-bit key holds its word followed by four zero bytes.
    std::memset(bytes, 0, sizeof bytes);
    std::memcpy(bytes, &key->v32, 4);
  } else {
    std::memcpy(bytes, &key->v64, 8);
  }
  return Crc32_Buffer(bytes, 8);
}

static int RoundUpToPowerOfTwo(int count) {
  // The table's mask needs a power of two; one bucket at the least, and a
  // bound on what a script may ask for.
  const int maxBuckets = 1 << 20;
  if (count < 1) return 1;
  if (count > maxBuckets) return maxBuckets;
  int buckets = 1;
  while (buckets < count) buckets <<= 1;
  return buckets;
}

CDS_Map::CDS_Map(int bucketCount) : m_mask(RoundUpToPowerOfTwo(bucketCount) - 1) { Regroup(1); }

CDS_Map *CDS_Map::Create(int bucketCount) { return new CDS_Map(bucketCount); }

void CDS_Map::Destroy(CDS_Map *map) {
  if (map == nullptr) return;
  map->Clear();
  delete map;
}

CDS_Map::~CDS_Map() {
  FreeEntries();
  MemoryManager_Free(m_groups);
}

// ValuesEqual, with the string keys of nearly every map compared without a call.
static inline bool SameKey(const ScriptValue &stored, const ScriptValue &key) {
  if (KindWordOf(stored) == KIND_STRING && KindWordOf(key) == KIND_STRING)
    return stored.str == key.str ||
           (stored.str != nullptr && key.str != nullptr && std::strcmp(stored.str, key.str) == 0);
  return ValuesEqual(stored, key);
}

// A node's word in the index: its hash with the lowest bit set, so that 0
// marks an empty slot. The probe reads only the words, which lie together,
// and touches a node only where its word matches.
static inline uint32_t IndexWord(uint32_t hash) { return hash | 1u; }

static uint32_t IndexHome(uint32_t word, int bits) { return (word * 0x9E3779B1u) >> (32 - bits); }

// The first slot from `slot` on that is empty or holds the word.
static inline uint32_t ProbeWord(const uint32_t *words, uint32_t mask, uint32_t slot, uint32_t word) {
  for (;; slot = (slot + 1) & mask) {
    const uint32_t held = words[slot];
    if (held == 0 || held == word) return slot;
  }
}

// The probe runs without a call, and the key is compared only where the
// word matches, nearly always the key's own node: the walk past a node of
// the same word but another key is left to a loop of its own.
DS_MapNode *CDS_Map::IndexFind(uint32_t hash, const ScriptValue *key) const {
  const uint32_t mask = (1u << m_indexBits) - 1;
  const uint32_t word = IndexWord(hash);
  const uint32_t slot = ProbeWord(m_indexWords, mask, IndexHome(word, m_indexBits), word);
  if (m_indexWords[slot] == 0) return nullptr;
  DS_MapNode *node = m_index[slot];
  if (__builtin_expect(static_cast<uint32_t>(node->m_ID) == hash && SameKey(node->entry.key, *key), 1)) return node;
  return IndexFindPast(slot, hash, key);
}

DS_MapNode *CDS_Map::IndexFindPast(uint32_t slot, uint32_t hash, const ScriptValue *key) const {
  const uint32_t mask = (1u << m_indexBits) - 1;
  const uint32_t word = IndexWord(hash);
  for (;;) {
    slot = ProbeWord(m_indexWords, mask, (slot + 1) & mask, word);
    if (m_indexWords[slot] == 0) return nullptr;
    DS_MapNode *node = m_index[slot];
    if (static_cast<uint32_t>(node->m_ID) == hash && SameKey(node->entry.key, *key)) return node;
  }
}

void CDS_Map::IndexInsert(DS_MapNode *node) {
  // A bigger index holds what the one before held, without this node.
  if (static_cast<int64_t>(m_count) * 2 > (int64_t(1) << m_indexBits)) BuildIndex(m_count * 2);
  const uint32_t mask = (1u << m_indexBits) - 1;
  const uint32_t word = IndexWord(static_cast<uint32_t>(node->m_ID));
  uint32_t slot = IndexHome(word, m_indexBits);
  while (m_indexWords[slot] != 0) slot = (slot + 1) & mask;
  m_indexWords[slot] = word;
  m_index[slot] = node;
}

// Removes the node's slot and moves up the nodes after it that would no
// longer be found from their home slot.
void CDS_Map::IndexRemove(DS_MapNode *node) {
  const uint32_t mask = (1u << m_indexBits) - 1;
  const uint32_t word = IndexWord(static_cast<uint32_t>(node->m_ID));
  uint32_t hole = IndexHome(word, m_indexBits);
  while (m_indexWords[hole] != word || m_index[hole] != node) hole = (hole + 1) & mask;
  for (uint32_t next = (hole + 1) & mask; m_indexWords[next] != 0; next = (next + 1) & mask) {
    const uint32_t home = IndexHome(m_indexWords[next], m_indexBits);
    // The node at next may fill the hole when its home is not in (hole, next].
    const bool stays = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
    if (stays) continue;
    m_indexWords[hole] = m_indexWords[next];
    m_index[hole] = m_index[next];
    hole = next;
  }
  m_indexWords[hole] = 0;
  m_index[hole] = nullptr;
}

// The nodes and their words in one block, the words after the nodes. The
// first index takes every node of the list; a bigger one takes what the one
// before held, without a look at the nodes.
void CDS_Map::BuildIndex(int slots) {
  int bits = 4;
  while ((1 << bits) < slots && bits < 30) ++bits;
  const size_t count = size_t(1) << bits;
  auto *const block = static_cast<uint8_t *>(
      MemoryManager_Alloc((sizeof(DS_MapNode *) + sizeof(uint32_t)) * count, __FILE__, __LINE__, MEMORY_ZERO_FILL));
  DS_MapNode **const index = reinterpret_cast<DS_MapNode **>(block);
  uint32_t *const words = reinterpret_cast<uint32_t *>(block + sizeof(DS_MapNode *) * count);
  const uint32_t mask = static_cast<uint32_t>(count - 1);
  const auto put = [&](uint32_t word, DS_MapNode *node) {
    uint32_t slot = IndexHome(word, bits);
    while (words[slot] != 0) slot = (slot + 1) & mask;
    words[slot] = word;
    index[slot] = node;
  };
  if (m_index != nullptr) {
    const size_t before = size_t(1) << m_indexBits;
    for (size_t slot = 0; slot < before; ++slot)
      if (m_indexWords[slot] != 0) put(m_indexWords[slot], m_index[slot]);
  } else {
    for (DS_MapNode *node = m_first; node != nullptr; node = node->m_pNext)
      put(IndexWord(static_cast<uint32_t>(node->m_ID)), node);
  }
  MemoryManager_Free(m_index);
  m_index = index;
  m_indexWords = words;
  m_indexBits = bits;
}

void CDS_Map::DropIndex() {
  MemoryManager_Free(m_index);
  m_index = nullptr;
  m_indexWords = nullptr;
  m_indexBits = 0;
}

// The groups are runs of buckets, as many as there are entries (a power of
// two, at most one per bucket): a look-up walks a run of about one entry, a
// map of a few entries keeps a few groups instead of every bucket, and the
// visiting order is the nodes' list whatever the groups.
void CDS_Map::Regroup(int groupCount) {
  int shift = 0;
  while ((m_mask + 1) >> shift > groupCount) ++shift;
  MemoryManager_Free(m_groups);
  m_groupCount = (m_mask + 1) >> shift;
  m_groupShift = shift;
  m_groups = static_cast<Group *>(
      MemoryManager_Alloc(sizeof(Group) * static_cast<size_t>(m_groupCount), __FILE__, __LINE__, MEMORY_ZERO_FILL));
  for (DS_MapNode *node = m_first; node != nullptr; node = node->m_pNext) {
    Group &group = GroupOf(static_cast<uint32_t>(node->m_ID));
    if (group.first == nullptr) group.first = node;
    group.last = node;
  }
}

// Puts a node into the list as the last of its bucket: after the last node
// of its group whose bucket is not above its own, or in front of the group,
// or after the nearest group before it that holds nodes.
void CDS_Map::Link(DS_MapNode *node) {
  const uint32_t hash = static_cast<uint32_t>(node->m_ID);
  const uint32_t bucket = hash & static_cast<uint32_t>(m_mask);
  Group &group = GroupOf(hash);
  DS_MapNode *after = nullptr;
  if (group.first != nullptr) {
    after = group.last;
    while (after != nullptr && (static_cast<uint32_t>(after->m_ID) & static_cast<uint32_t>(m_mask)) > bucket)
      after = after == group.first ? nullptr : after->m_pPrev;
    if (after == nullptr) after = group.first->m_pPrev;
    if (after == group.last) group.last = node;
    if (after == group.first->m_pPrev) group.first = node;
  } else {
    for (const Group *g = &group; g != m_groups && after == nullptr;) {
      --g;
      after = g->last;
    }
    group.first = group.last = node;
  }
  node->m_pPrev = after;
  node->m_pNext = after != nullptr ? after->m_pNext : m_first;
  if (node->m_pNext != nullptr)
    node->m_pNext->m_pPrev = node;
  else
    m_last = node;
  if (after != nullptr)
    after->m_pNext = node;
  else
    m_first = node;
  ++m_count;
  if (m_index != nullptr) {
    IndexInsert(node);
  } else if (m_count > 2 * m_groupCount) {
    if (m_groupCount <= m_mask)
      Regroup(m_count);
    else if (!m_mayRepeatKeys && m_count > 4 * m_groupCount)
      BuildIndex(m_count * 2);
  }
}

void CDS_Map::Unlink(DS_MapNode *node) {
  if (m_index != nullptr) IndexRemove(node);
  Group &group = GroupOf(static_cast<uint32_t>(node->m_ID));
  if (group.first == node && group.last == node) {
    group.first = group.last = nullptr;
  } else if (group.first == node) {
    group.first = node->m_pNext;
  } else if (group.last == node) {
    group.last = node->m_pPrev;
  }
  if (node->m_pPrev != nullptr)
    node->m_pPrev->m_pNext = node->m_pNext;
  else
    m_first = node->m_pNext;
  if (node->m_pNext != nullptr)
    node->m_pNext->m_pPrev = node->m_pPrev;
  else
    m_last = node->m_pPrev;
  --m_count;
}

// Blocks double the nodes the map has, from 4 up to 1024 at a time: a map of
// a few entries holds a few nodes, a large one few blocks.
static const int64_t kFirstBlockNodes = 4;
static const int64_t kLargestBlockNodes = 1024;

DS_MapNode *CDS_Map::TakeNode(uint32_t hash) {
  DS_MapNode *node = m_spare;
  if (node != nullptr) {
    m_spare = node->m_pNext;
  } else {
    if (m_fresh == 0) {
      const int64_t nodes = std::min(std::max(m_blockNodes, kFirstBlockNodes), kLargestBlockNodes);
      // Every node's fields are written as it is handed out: no fill.
      auto *block = static_cast<NodeBlock *>(MemoryManager_Alloc(
          sizeof(NodeBlock) + static_cast<size_t>(nodes) * sizeof(DS_MapNode), __FILE__, __LINE__, 0));
      block->next = m_blocks;
      block->nodes = nodes;
      m_blocks = block;
      m_blockNodes += nodes;
      m_fresh = nodes;
    }
    node = reinterpret_cast<DS_MapNode *>(m_blocks + 1) + (m_blocks->nodes - m_fresh);
    --m_fresh;
  }
  node->m_pPrev = node->m_pNext = nullptr;
  node->m_ID = static_cast<int>(hash);
  node->m_pObj = &node->entry;
  node->entry.key = MakeReal(0);
  node->entry.value = MakeReal(0);
  return node;
}

void CDS_Map::GiveBack(DS_MapNode *node) {
  FreeValue(node->entry.key);
  FreeValue(node->entry.value);
  node->m_pNext = m_spare;
  m_spare = node;
}

void CDS_Map::Append(uint32_t hash, const ScriptValue *key, const ScriptValue *value) {
  DS_MapNode *node = TakeNode(hash);
  DS_CopyValue(&node->entry.key, key);
  DS_CopyValue(&node->entry.value, value);
  Link(node);
}

void CDS_Map::FreeEntries() {
  DropIndex();
  m_mayRepeatKeys = false;
  DS_MapNode *node = m_first;
  m_first = m_last = nullptr;
  m_count = 0;
  while (node != nullptr) {
    FreeValue(node->entry.key);
    FreeValue(node->entry.value);
    node = node->m_pNext;
  }
  while (m_blocks != nullptr) {
    NodeBlock *next = m_blocks->next;
    MemoryManager_Free(m_blocks);
    m_blocks = next;
  }
  m_spare = nullptr;
  m_fresh = m_blockNodes = 0;
  if (m_groupCount != 1)
    Regroup(1);
  else
    m_groups[0] = Group{nullptr, nullptr};
}

DS_MapEntry *CDS_Map::Find(const ScriptValue *key) const { return FindHashed(DS_MapKeyHash(key), key); }

DS_MapEntry *CDS_Map::FindHashed(uint32_t hash, const ScriptValue *key) const {
  if (m_index != nullptr) {
    DS_MapNode *node = IndexFind(hash, key);
    return node != nullptr ? &node->entry : nullptr;
  }
  const Group &group = GroupOf(hash);
  if (group.first == nullptr) return nullptr;
  for (DS_MapNode *node = group.first;; node = node->m_pNext) {
    if (static_cast<uint32_t>(node->m_ID) == hash && SameKey(node->entry.key, *key)) return &node->entry;
    if (node == group.last) return nullptr;
  }
}

bool CDS_Map::Add(const ScriptValue *key, const ScriptValue *value) {
  const uint32_t hash = DS_MapKeyHash(key);
  if (FindHashed(hash, key) != nullptr) return false;
  Append(hash, key, value);
  return true;
}

void CDS_Map::Set(const ScriptValue *key, const ScriptValue *value, ScriptValue *previous) {
  const uint32_t hash = DS_MapKeyHash(key);
  DS_MapEntry *entry = FindHashed(hash, key);
  if (entry != nullptr) {
    if (previous != nullptr) DS_CopyValue(previous, &entry->value);
    DS_CopyValue(&entry->key, key);
    DS_CopyValue(&entry->value, value);
    return;
  }
  if (previous != nullptr) DS_CopyValue(previous, value);
  Append(hash, key, value);
}

bool CDS_Map::Replace(const ScriptValue *key, const ScriptValue *value) {
  const uint32_t hash = DS_MapKeyHash(key);
  DS_MapEntry *entry = FindHashed(hash, key);
  if (entry != nullptr) {
    DS_CopyValue(&entry->value, value);
    return true;
  }
  Append(hash, key, value);
  return false;
}

bool CDS_Map::Delete(const ScriptValue *key) {
  DS_MapEntry *entry = Find(key);
  if (entry == nullptr) return false;
  DS_MapNode *node = reinterpret_cast<DS_MapNode *>(reinterpret_cast<char *>(entry) - offsetof(DS_MapNode, entry));
  Unlink(node);
  GiveBack(node);
  return true;
}

DS_MapEntry *CDS_Map::FindFirst() const { return m_first != nullptr ? &m_first->entry : nullptr; }

DS_MapEntry *CDS_Map::FindLast() const { return m_last != nullptr ? &m_last->entry : nullptr; }

// The key match of next and previous: the whole kind word, and exact bytes.
static bool SameKeyExactly(const ScriptValue *stored, const ScriptValue *key) {
  if (stored->kind != key->kind) return false;
  switch (key->kind) {
  case KIND_REAL: return stored->real == key->real;
  case KIND_INT64: return stored->v64 == key->v64;
  case KIND_STRING:
    return std::strcmp(stored->str != nullptr ? stored->str : "", key->str != nullptr ? key->str : "") == 0;
  default: return false;
  }
}

DS_MapEntry *CDS_Map::FindNext(const ScriptValue *key) const {
  for (DS_MapNode *node = FirstNode(); node != nullptr; node = NextNode(node)) {
    if (!SameKeyExactly(&node->m_pObj->key, key)) continue;
    DS_MapNode *next = NextNode(node);
    return next != nullptr ? next->m_pObj : nullptr;
  }
  return nullptr;
}

DS_MapEntry *CDS_Map::FindPrevious(const ScriptValue *key) const {
  DS_MapNode *previous = nullptr;
  for (DS_MapNode *node = FirstNode(); node != nullptr; node = NextNode(node)) {
    if (SameKeyExactly(&node->m_pObj->key, key)) return previous != nullptr ? previous->m_pObj : nullptr;
    previous = node;
  }
  return nullptr;
}

void CDS_Map::Clear() {
  if (m_busy) return;
  m_busy = true;
  // Nested structures go first, all of them, before any entry is freed: a
  // structure named twice is destroyed once.
  for (DS_MapNode *node = FirstNode(); node != nullptr; node = NextNode(node)) DS_DestroyNested(&node->m_pObj->value);
  FreeEntries();
  m_busy = false;
}

void CDS_Map::Copy(const CDS_Map *source) {
  if (source == this) return;
  FreeEntries();
  m_mayRepeatKeys = source->m_mayRepeatKeys;
  for (DS_MapNode *node = source->FirstNode(); node != nullptr; node = source->NextNode(node))
    Append(static_cast<uint32_t>(node->m_ID), &node->entry.key, &node->entry.value);
}

// ---------------------------------------------------------------------------
// Text form

static const char kHexDigits[] = "0123456789ABCDEF";

static void AppendTextField(std::string &out, const char *text) {
  if (text == nullptr) return;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; ++p) {
    out += kHexDigits[*p >> 4];
    out += kHexDigits[*p & 15];
  }
}

static void AppendNumberField(std::string &out, const ScriptValue *value) {
  uint64_t bits = static_cast<uint64_t>(value->v64);
  if ((value->kind & KIND_MASK) == KIND_INT32) bits &= 0xFFFFFFFFu;
  // From the most significant byte down, stopping once the rest are zero.
  for (int i = 7; i >= 0; --i) {
    if ((bits & ((i == 7 ? ~0ull : (2ull << (8 * i + 7)) - 1))) == 0) break;
    uint8_t byte = static_cast<uint8_t>(bits >> (8 * i));
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 15];
  }
}

static void AppendField(std::string &out, const ScriptValue *value) {
  if (DS_IsString(value))
    AppendTextField(out, value->str);
  else
    AppendNumberField(out, value);
}

char *CDS_Map::WriteText() const {
  std::string out;
  for (DS_MapNode *node = FirstNode(); node != nullptr; node = NextNode(node)) {
    const DS_MapEntry *entry = node->m_pObj;
    if (!out.empty()) out += ',';
    out += static_cast<char>('0' + (DS_IsString(&entry->key) ? 1 : 0) + (DS_IsString(&entry->value) ? 2 : 0));
    out += ':';
    AppendField(out, &entry->key);
    out += ':';
    AppendField(out, &entry->value);
  }
  char *text = static_cast<char *>(MemoryManager_Alloc(out.size() + 1, __FILE__, __LINE__, MEMORY_ZERO_FILL));
  std::memcpy(text, out.c_str(), out.size() + 1);
  return text;
}

static int FieldDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads one field ending at NUL, ',' or ':' into value, as a string or as the
// 8 bytes of a real; n digits give n / 2 bytes, so an empty field (also one
// cut away at the end of the text) is an empty string or real 0. False for a
// field the writer cannot have produced: a character that is no digit, or a
// number of more than 8 bytes.
static bool ReadField(const char *&cursor, bool isText, ScriptValue *value) {
  const char *start = cursor;
  while (*cursor != 0 && *cursor != ',' && *cursor != ':') ++cursor;
  size_t length = static_cast<size_t>(cursor - start);
  for (size_t i = 0; i < length; ++i)
    if (FieldDigit(start[i]) < 0) return false;
  size_t bytes = length / 2;
  if (isText) {
    char *text = static_cast<char *>(MemoryManager_Alloc(bytes + 1, __FILE__, __LINE__, MEMORY_ZERO_FILL));
    for (size_t i = 0; i < bytes; ++i)
      text[i] = static_cast<char>(FieldDigit(start[2 * i]) * 16 + FieldDigit(start[2 * i + 1]));
    SetReal(*value, 0);
    DS_SetKindWord(value, KIND_STRING);
    value->str = text;
    return true;
  }
  if (bytes > 8) return false;
  uint64_t bits = 0;
  for (size_t i = 0; i < bytes; ++i) {
    uint64_t byte = static_cast<uint64_t>(FieldDigit(start[2 * i]) * 16 + FieldDigit(start[2 * i + 1]));
    bits |= byte << (8 * (7 - i));
  }
  SetReal(*value, 0);
  value->v64 = static_cast<int64_t>(bits);
  return true;
}

bool CDS_Map::ReadText(const char *text) {
  // The whole text is parsed before the map changes, so a text that is no
  // map text leaves it as it was. A record cut short by the end of the text
  // reads its missing fields as empty.
  std::vector<DS_MapEntry> entries;
  bool ok = true;
  const char *cursor = text != nullptr ? text : "";
  while (*cursor != 0) {
    int digit = *cursor - '0';
    if (digit < 0 || digit > 3 || (cursor[1] != ':' && cursor[1] != 0)) {
      ok = false;
      break;
    }
    cursor += cursor[1] == ':' ? 2 : 1;
    entries.push_back(DS_MapEntry{MakeReal(0), MakeReal(0)});
    DS_MapEntry &entry = entries.back();
    if (!ReadField(cursor, (digit & 1) != 0, &entry.key) || *cursor == ',') {
      ok = false;
      break;
    }
    if (*cursor == ':') ++cursor;
    if (!ReadField(cursor, (digit & 2) != 0, &entry.value) || *cursor == ':') {
      ok = false;
      break;
    }
    if (*cursor == ',') ++cursor;
  }
  if (!ok) {
    for (DS_MapEntry &entry : entries) {
      FreeValue(entry.key);
      FreeValue(entry.value);
    }
    return false;
  }
  FreeEntries();
  // The strings read move into the nodes: only reals and strings were read, so
  // no array remembers where its value was.
  for (const DS_MapEntry &entry : entries) {
    const uint32_t hash = DS_MapKeyHash(&entry.key);
    if (!m_mayRepeatKeys && FindHashed(hash, &entry.key) != nullptr) {
      m_mayRepeatKeys = true;
      DropIndex();
    }
    DS_MapNode *node = TakeNode(hash);
    node->entry = entry;
    Link(node);
  }
  return true;
}
