// The priority queue container: values with priorities in an unordered pair
// of arrays, found by the order of DS_CompareValues with ties going to the
// lowest position, and an index beside the arrays that finds the same entry
// in logarithmic time; a second index over the values finds the first
// position holding a value.
//
// Why the index can answer for the scan: the scan keeps the entry it holds
// unless a later one compares below it (above it, for the maximum).
// - Any unmarked real compares below every other kind, and nothing else
//   compares below a real, so with reals present the minimum is the scan of
//   the reals alone. Without reals the scan stays on position 0 when that
//   priority is not a string with bytes, and otherwise follows the strings,
//   which strcmp orders strictly.
// - Any string compares above a real, and a real never above a string, so
//   with strings present and no other kinds the maximum is the scan of the
//   strings alone. The other kinds compare above everything in both
//   directions: with one present only the scan knows the maximum.
// - Reals compare as floats, equal within DS_Precision: not an order near
//   that tolerance. Let m be the least float and s the next distinct one.
//   Float subtraction rounds monotonically, so when s - m is not within the
//   precision no float above m is either; then every entry compares above
//   m and m below every one, and the scan ends on the lowest position
//   holding m, whatever the closeness of the floats above. Equal floats
//   compare 0, or 1 both ways (no precision, infinities), and neither takes
//   the minimum from an earlier entry. The maximum is the mirror, except
//   that equal floats must compare 0 there. A NaN compares 1 both ways
//   with every real and can hold the scan anywhere: no index answer then.
// - A value compares 0 only with a real within the precision, an equal
//   string with bytes or the same pointer. The floats within the precision
//   of a value's float stand together around it, again by monotonic
//   rounding: the index walks them and takes the lowest position.
// Every other case is left to the scan. Nothing here depends on the
// precision between finds, so ds_set_precision needs no rebuilding.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <set>
#include <vector>

#include "Files/Support/Support_Data_Structures.h"
#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"

namespace {

// Queues shorter than this are scanned: a handful of comparisons costs less
// than keeping an index.
constexpr int32_t kIndexFrom = 8;
// What an index answers when the position is not certain.
constexpr int32_t kAskTheScan = -2;
constexpr int32_t kNoEntry = -1;
// A value lookup walks the distinct floats within the precision of the
// value; beyond this many (a precision wide against the floats held) the
// scan is as quick.
constexpr int kMostFloatsWalked = 16;

// Which part of an index an entry (a priority or a value) belongs to, by
// the kind rules of DS_CompareValues.
enum PriorityClass : uint8_t {
  CLASS_REAL,   // an unmarked real, not NaN in single precision
  CLASS_NAN,    // an unmarked real that is NaN in single precision
  CLASS_STRING, // a string with bytes
  CLASS_OTHER,  // anything else: null strings, marked reals, integers, pointers, arrays...
};

PriorityClass ClassOf(const ScriptValue *entry) {
  if (DS_IsReal(entry)) return std::isnan(static_cast<float>(entry->real)) ? CLASS_NAN : CLASS_REAL;
  if (DS_IsString(entry) && entry->str != nullptr) return CLASS_STRING;
  return CLASS_OTHER;
}

// Whether DS_CompareValues calls two reals with these floats equal.
bool WithinPrecision(float a, float b) {
  const float d = a - b;
  return DS_Precision > std::fabs(static_cast<double>(d));
}

// The position is the tie rule. A moved entry takes a lower position in
// place when its neighbours stay in order.
struct RealKey {
  float key;
  mutable int32_t position;
};
struct RealOrder {
  bool operator()(const RealKey &a, const RealKey &b) const {
    return a.key < b.key || (a.key == b.key && a.position < b.position);
  }
};
struct StringKey {
  const char *bytes; // the entry's own string
  mutable int32_t position;
};
struct StringOrder {
  bool operator()(const StringKey &a, const StringKey &b) const {
    const int c = std::strcmp(a.bytes, b.bytes);
    return c < 0 || (c == 0 && a.position < b.position);
  }
};

using RealSet = std::set<RealKey, RealOrder>;
using StringSet = std::set<StringKey, StringOrder>;

// Moves the entry at it to a lower position `to`: in place when the entry
// before it stays before it (nothing after it can hold its key at a higher
// position, since it came from the last one), else taken out and put back.
template <typename Set, typename Key>
typename Set::iterator MoveDown(Set &set, typename Set::iterator it, int32_t to) {
  if (it == set.begin()) {
    it->position = to;
    return it;
  }
  Key moved = *it;
  moved.position = to;
  if (set.key_comp()(*std::prev(it), moved)) {
    it->position = to;
    return it;
  }
  auto node = set.extract(it);
  node.value().position = to;
  return set.insert(std::move(node)).position;
}

} // namespace

// One of a queue's arrays, priorities or values, in order.
class DS_PriorityIndex {
public:
  // Indexes the entry appended at the end of the array.
  void Append(const ScriptValue *entry) {
    m_class.push_back(CLASS_OTHER);
    m_realAt.emplace_back();
    m_stringAt.emplace_back();
    Set(static_cast<int32_t>(m_class.size()) - 1, entry);
  }

  // Indexes the entry of a position that holds none in the index.
  void Set(int32_t position, const ScriptValue *entry) {
    const PriorityClass c = ClassOf(entry);
    m_class[position] = c;
    switch (c) {
    case CLASS_REAL:
      m_realAt[position] = m_reals.insert(RealKey{static_cast<float>(entry->real), position}).first;
      break;
    case CLASS_STRING: m_stringAt[position] = m_strings.insert(StringKey{entry->str, position}).first; break;
    case CLASS_NAN: ++m_nans; break;
    case CLASS_OTHER: ++m_others; break;
    }
  }

  // Takes the position's entry out; the position then holds none.
  void Unset(int32_t position) {
    switch (m_class[position]) {
    case CLASS_REAL: m_reals.erase(m_realAt[position]); break;
    case CLASS_STRING: m_strings.erase(m_stringAt[position]); break;
    case CLASS_NAN: --m_nans; break;
    case CLASS_OTHER: --m_others; break;
    }
    m_class[position] = CLASS_OTHER;
  }

  // The last entry moves into the emptied position `to`, as the arrays move
  // it, and the last position goes.
  void RemoveAt(int32_t to) {
    Unset(to);
    const int32_t last = static_cast<int32_t>(m_class.size()) - 1;
    if (to != last) {
      const uint8_t c = m_class[last];
      m_class[to] = c;
      if (c == CLASS_REAL) m_realAt[to] = MoveDown<RealSet, RealKey>(m_reals, m_realAt[last], to);
      if (c == CLASS_STRING) m_stringAt[to] = MoveDown<StringSet, StringKey>(m_strings, m_stringAt[last], to);
    }
    m_class.pop_back();
    m_realAt.pop_back();
    m_stringAt.pop_back();
  }

  // The position the scan for the minimum ends on, or kAskTheScan. first is
  // the priority at position 0.
  int32_t MinPosition(const ScriptValue *first) const {
    if (m_nans > 0) return kAskTheScan;
    if (!m_reals.empty()) {
      const auto least = m_reals.begin();
      auto above = std::next(least);
      if (above != m_reals.end() && above->key == least->key)
        above = m_reals.upper_bound(RealKey{least->key, INT32_MAX});
      if (above != m_reals.end() && WithinPrecision(above->key, least->key)) return kAskTheScan;
      return least->position;
    }
    if (ClassOf(first) != CLASS_STRING) return 0;
    return m_strings.begin()->position;
  }

  // The position the scan for the maximum ends on, or kAskTheScan.
  int32_t MaxPosition() const {
    if (m_others > 0) return kAskTheScan;
    if (!m_strings.empty()) {
      auto top = std::prev(m_strings.end());
      if (top != m_strings.begin() && std::strcmp(std::prev(top)->bytes, top->bytes) == 0)
        top = m_strings.lower_bound(StringKey{top->bytes, INT32_MIN});
      return top->position;
    }
    if (m_nans > 0 || m_reals.empty()) return kAskTheScan;
    auto top = std::prev(m_reals.end());
    const float key = top->key;
    if (top != m_reals.begin() && std::prev(top)->key == key) {
      // Equal floats keep the earliest only when they compare 0.
      if (!WithinPrecision(key, key)) return kAskTheScan;
      top = m_reals.lower_bound(RealKey{key, INT32_MIN});
    }
    if (top != m_reals.begin() && WithinPrecision(key, std::prev(top)->key)) return kAskTheScan;
    return top->position;
  }

  // The first position whose entry DS_CompareValues calls equal to value,
  // kNoEntry, or kAskTheScan. Only reals, strings with bytes and pointers
  // compare 0 with anything; a NaN or an infinity not even with itself.
  int32_t EqualPosition(const ScriptValue *value) const {
    if (DS_IsString(value)) {
      if (value->str == nullptr) return kNoEntry;
      const auto found = m_strings.lower_bound(StringKey{value->str, INT32_MIN});
      return found != m_strings.end() && std::strcmp(found->bytes, value->str) == 0 ? found->position : kNoEntry;
    }
    if (value->kind == KIND_PTR) return m_others > 0 ? kAskTheScan : kNoEntry;
    if (!DS_IsReal(value)) return kNoEntry;
    const float key = static_cast<float>(value->real);
    if (std::isnan(key)) return kNoEntry;
    // Float subtraction rounds monotonically: the floats within the
    // precision of key stand together, on both sides of it.
    int32_t first = INT32_MAX;
    int walked = 0;
    const auto from = m_reals.lower_bound(RealKey{key, INT32_MIN});
    for (auto up = from; up != m_reals.end() && WithinPrecision(up->key, key);
         up = m_reals.upper_bound(RealKey{up->key, INT32_MAX})) {
      if (++walked > kMostFloatsWalked) return kAskTheScan;
      if (up->position < first) first = up->position;
    }
    for (auto down = from; down != m_reals.begin();) {
      const auto below = std::prev(down);
      if (!WithinPrecision(below->key, key)) break;
      if (++walked > kMostFloatsWalked) return kAskTheScan;
      down = m_reals.lower_bound(RealKey{below->key, INT32_MIN});
      if (down->position < first) first = down->position;
    }
    return first == INT32_MAX ? kNoEntry : first;
  }

private:
  RealSet m_reals;
  StringSet m_strings;
  int32_t m_nans = 0;
  int32_t m_others = 0;
  // By position: the class, and the entry's node in its set.
  std::vector<uint8_t> m_class;
  std::vector<RealSet::iterator> m_realAt;
  std::vector<StringSet::iterator> m_stringAt;
};

CDS_Priority::CDS_Priority()
    : m_count(0), m_valueCapacity(0), m_values(nullptr), m_priorityCapacity(0), m_priorities(nullptr) {}

CDS_Priority::~CDS_Priority() { Clear(); }

void CDS_Priority::Add(const ScriptValue *value, const ScriptValue *priority) {
  if (m_count >= m_valueCapacity) {
    int32_t capacity = m_count + 16;
    DS_ResizeValues(&m_values, capacity, __FILE__, __LINE__);
    DS_ResizeValues(&m_priorities, capacity, __FILE__, __LINE__);
    m_valueCapacity = m_priorityCapacity = capacity;
  }
  DS_CopyValue(&m_values[m_count], value);
  DS_CopyValue(&m_priorities[m_count], priority);
  if (m_index != nullptr) m_index->Append(&m_priorities[m_count]);
  if (m_valueIndex != nullptr) m_valueIndex->Append(&m_values[m_count]);
  ++m_count;
}

bool CDS_Priority::Indexed() const {
  if (m_index == nullptr && m_count >= kIndexFrom) {
    m_index = new DS_PriorityIndex();
    for (int32_t i = 0; i < m_count; ++i) m_index->Append(&m_priorities[i]);
  }
  return m_index != nullptr;
}

bool CDS_Priority::ValuesIndexed() const {
  if (m_valueIndex == nullptr && m_count >= kIndexFrom) {
    m_valueIndex = new DS_PriorityIndex();
    for (int32_t i = 0; i < m_count; ++i) m_valueIndex->Append(&m_values[i]);
  }
  return m_valueIndex != nullptr;
}

void CDS_Priority::DropIndexes() {
  delete m_index;
  m_index = nullptr;
  ValuesChanged();
}

void CDS_Priority::ValuesChanged() {
  delete m_valueIndex;
  m_valueIndex = nullptr;
}

int CDS_Priority::ScanMinIndex() const {
  int a = 0;
  for (int i = 1; i < m_count; ++i)
    if (DS_CompareValues(&m_priorities[i], &m_priorities[a]) < 0) a = i;
  return a;
}

int CDS_Priority::ScanMaxIndex() const {
  int a = 0;
  for (int i = 1; i < m_count; ++i)
    if (DS_CompareValues(&m_priorities[i], &m_priorities[a]) > 0) a = i;
  return a;
}

int CDS_Priority::FindMinIndex() const {
  const int position = Indexed() ? m_index->MinPosition(&m_priorities[0]) : kAskTheScan;
  return position != kAskTheScan ? position : ScanMinIndex();
}

int CDS_Priority::FindMaxIndex() const {
  const int position = Indexed() ? m_index->MaxPosition() : kAskTheScan;
  return position != kAskTheScan ? position : ScanMaxIndex();
}

ScriptValue *CDS_Priority::FindMin() const { return m_count == 0 ? nullptr : &m_values[FindMinIndex()]; }

ScriptValue *CDS_Priority::FindMax() const { return m_count == 0 ? nullptr : &m_values[FindMaxIndex()]; }

void CDS_Priority::RemoveAt(int position) {
  int last = m_count - 1;
  if (m_index != nullptr) m_index->RemoveAt(position);
  if (m_valueIndex != nullptr) m_valueIndex->RemoveAt(position);
  FreeValue(m_values[position]);
  FreeValue(m_priorities[position]);
  if (position != last) {
    // The last entry moves into the hole whole; its old slots keep nothing.
    m_values[position] = m_values[last];
    m_priorities[position] = m_priorities[last];
    DS_RehomeOwners(&m_values[position], 1, reinterpret_cast<uintptr_t>(&m_values[last]));
    DS_RehomeOwners(&m_priorities[position], 1, reinterpret_cast<uintptr_t>(&m_priorities[last]));
  }
  DS_SetKindWord(&m_values[last], KIND_REAL);
  m_values[last].v64 = 0;
  DS_SetKindWord(&m_priorities[last], KIND_REAL);
  m_priorities[last].v64 = 0;
  --m_count;
}

void CDS_Priority::DeleteMin(ScriptValue *out) {
  FreeValue(*out);
  SetReal(*out, 0);
  if (m_count == 0) return;
  int a = FindMinIndex();
  DS_CopyValue(out, &m_values[a]);
  RemoveAt(a);
}

void CDS_Priority::DeleteMax(ScriptValue *out) {
  FreeValue(*out);
  SetReal(*out, 0);
  if (m_count == 0) return;
  int a = FindMaxIndex();
  DS_CopyValue(out, &m_values[a]);
  RemoveAt(a);
}

int CDS_Priority::FindValueIndex(const ScriptValue *value) const {
  const int position = ValuesIndexed() ? m_valueIndex->EqualPosition(value) : kAskTheScan;
  if (position != kAskTheScan) return position;
  for (int i = 0; i < m_count; ++i)
    if (DS_CompareValues(&m_values[i], value) == 0) return i;
  return kNoEntry;
}

ScriptValue *CDS_Priority::FindPriority(const ScriptValue *value) const {
  const int i = FindValueIndex(value);
  return i >= 0 ? &m_priorities[i] : nullptr;
}

void CDS_Priority::ChangePriority(const ScriptValue *value, const ScriptValue *priority) {
  const int i = FindValueIndex(value);
  if (i < 0) return;
  if (m_index != nullptr) m_index->Unset(i);
  DS_CopyValue(&m_priorities[i], priority);
  if (m_index != nullptr) m_index->Set(i, &m_priorities[i]);
}

void CDS_Priority::DeleteValue(const ScriptValue *value) {
  const int i = FindValueIndex(value);
  if (i >= 0) RemoveAt(i);
}

void CDS_Priority::Clear() {
  DropIndexes();
  DS_FreeValueBlock(m_values, m_valueCapacity);
  DS_FreeValueBlock(m_priorities, m_priorityCapacity);
  m_valueCapacity = m_priorityCapacity = 0;
  m_count = 0;
}

void CDS_Priority::Copy(const CDS_Priority *source) {
  if (source == this) return;
  Clear();
  m_values = DS_AllocValues(source->m_valueCapacity, __FILE__, __LINE__);
  m_priorities = DS_AllocValues(source->m_priorityCapacity, __FILE__, __LINE__);
  m_valueCapacity = source->m_valueCapacity;
  m_priorityCapacity = source->m_priorityCapacity;
  for (int32_t i = 0; i < m_valueCapacity; ++i) DS_CopyValue(&m_values[i], &source->m_values[i]);
  for (int32_t i = 0; i < m_priorityCapacity; ++i) DS_CopyValue(&m_priorities[i], &source->m_priorities[i]);
  m_count = source->m_count;
}

char *CDS_Priority::WriteText() const {
  CMemoryStream stream;
  stream.WriteInt32(DS_VERSION_PRIORITY);
  stream.WriteInt32(m_count);
  for (int32_t i = 0; i < m_count; ++i) DS_WriteValue(&stream, &m_priorities[i]);
  for (int32_t i = 0; i < m_count; ++i) DS_WriteValue(&stream, &m_values[i]);
  return DS_StreamText(&stream);
}

bool CDS_Priority::ReadText(const char *text, bool legacy) {
  CMemoryStream stream;
  int32_t count = 0;
  if (!DS_OpenText(&stream, text, DS_VERSION_PRIORITY)) return false;
  // Each entry is a priority and a value.
  if (!DS_ReadCount(&stream, 2 * DS_SmallestValueSize(legacy), &count)) return false;
  CDS_Priority read;
  read.m_values = DS_AllocValues(count, __FILE__, __LINE__);
  read.m_priorities = DS_AllocValues(count, __FILE__, __LINE__);
  read.m_valueCapacity = read.m_priorityCapacity = count;
  for (int32_t i = 0; i < count; ++i)
    if (!DS_ReadValue(&read.m_priorities[i], &stream, legacy)) return false;
  for (int32_t i = 0; i < count; ++i)
    if (!DS_ReadValue(&read.m_values[i], &stream, legacy)) return false;
  Clear();
  m_values = read.m_values;
  m_priorities = read.m_priorities;
  m_valueCapacity = m_priorityCapacity = count;
  m_count = count;
  read.m_values = read.m_priorities = nullptr;
  read.m_valueCapacity = read.m_priorityCapacity = 0;
  return true;
}
