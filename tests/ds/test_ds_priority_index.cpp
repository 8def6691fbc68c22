// Priority queues long enough to be indexed answer as the plain scan of
// their arrays does: long random sequences of every ds_priority built-in
// against a reference that scans, and removal orders worked out by hand.
#include "DsTest.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"

namespace dstest {
namespace {

// The queue as an unordered pair of arrays searched in full by every find,
// every removal moving the last entry into the emptied position.
class ScanQueue {
public:
  ScanQueue() = default;
  ScanQueue(const ScanQueue &) = delete;
  ScanQueue &operator=(const ScanQueue &other) {
    if (this == &other) return *this;
    Clear();
    for (size_t i = 0; i < other.m_values.size(); ++i) Add(other.m_values[i], other.m_priorities[i]);
    return *this;
  }
  ~ScanQueue() { Clear(); }

  int Size() const { return static_cast<int>(m_values.size()); }
  void Add(const ScriptValue &value, const ScriptValue &priority) {
    m_values.push_back(MakeReal(0));
    m_priorities.push_back(MakeReal(0));
    DS_CopyValue(&m_values.back(), &value);
    DS_CopyValue(&m_priorities.back(), &priority);
  }
  void Clear() {
    for (ScriptValue &v : m_values) FreeValue(v);
    for (ScriptValue &v : m_priorities) FreeValue(v);
    m_values.clear();
    m_priorities.clear();
  }
  int MinAt() const {
    int a = 0;
    for (int i = 1; i < Size(); ++i)
      if (DS_CompareValues(&m_priorities[i], &m_priorities[a]) < 0) a = i;
    return a;
  }
  int MaxAt() const {
    int a = 0;
    for (int i = 1; i < Size(); ++i)
      if (DS_CompareValues(&m_priorities[i], &m_priorities[a]) > 0) a = i;
    return a;
  }
  int ValueAt(const ScriptValue &value) const {
    for (int i = 0; i < Size(); ++i)
      if (DS_CompareValues(&m_values[i], &value) == 0) return i;
    return -1;
  }
  // A copy of the value at a position, or undefined for none.
  Val Value(int at) const { return at < 0 || at >= Size() ? U() : Copied(m_values[at]); }
  Val Priority(int at) const { return at < 0 ? U() : Copied(m_priorities[at]); }
  // The value taken out, real 0 for none.
  Val Take(int at) {
    if (at < 0 || at >= Size()) return R(0);
    Val taken = Copied(m_values[at]);
    FreeValue(m_values[at]);
    FreeValue(m_priorities[at]);
    m_values[at] = m_values.back();
    m_priorities[at] = m_priorities.back();
    m_values.pop_back();
    m_priorities.pop_back();
    return taken;
  }
  void Change(int at, const ScriptValue &priority) {
    if (at >= 0) DS_CopyValue(&m_priorities[at], &priority);
  }
  std::string Text() const {
    CMemoryStream stream;
    stream.WriteInt32(DS_VERSION_PRIORITY);
    stream.WriteInt32(Size());
    for (const ScriptValue &p : m_priorities) DS_WriteValue(&stream, &p);
    for (const ScriptValue &v : m_values) DS_WriteValue(&stream, &v);
    char *text = DS_StreamText(&stream);
    std::string shown = text != nullptr ? text : "";
    MemoryManager_Free(text);
    return shown;
  }
  void Read(const std::string &text) {
    CMemoryStream stream;
    if (!DS_OpenText(&stream, text.c_str(), DS_VERSION_PRIORITY)) return;
    Clear();
    const int32_t count = stream.ReadInt32();
    m_values.assign(count, MakeReal(0));
    m_priorities.assign(count, MakeReal(0));
    for (ScriptValue &p : m_priorities) DS_ReadValue(&p, &stream, false);
    for (ScriptValue &v : m_values) DS_ReadValue(&v, &stream, false);
  }

private:
  static Val Copied(const ScriptValue &v) {
    Val copy;
    DS_CopyValue(&copy.v, &v);
    return copy;
  }
  std::vector<ScriptValue> m_values, m_priorities;
};

// Whole kind word and payload: reals by their bits, strings by their bytes.
bool Same(const Val &a, const Val &b) {
  if (a.v.kind != b.v.kind) return false;
  if (a.v.kind == KIND_STRING) {
    if (a.v.str == nullptr || b.v.str == nullptr) return a.v.str == b.v.str;
    return std::strcmp(a.v.str, b.v.str) == 0;
  }
  if ((a.v.kind & KIND_MASK) == KIND_UNDEFINED) return true;
  return a.v.v64 == b.v.v64;
}

Val NullString() {
  Val v;
  v.v.kind = KIND_STRING;
  v.v.str = nullptr;
  return v;
}

// What the priorities of one run are drawn from.
enum Mix { MIX_TIES, MIX_CLOSE, MIX_FLOATS, MIX_STRINGS, MIX_KINDS, MIX_COUNT };

class PriorityDraw {
public:
  PriorityDraw(std::mt19937 &random, Mix mix) : m_random(random), m_mix(mix) {}

  Val Priority() {
    switch (m_mix) {
    case MIX_TIES: return R(Below(6) * (Below(4) == 0 ? 0.25 : 1.0) - 2);
    case MIX_CLOSE: return Close();
    case MIX_FLOATS: return Below(3) == 0 ? Special() : Close();
    case MIX_STRINGS: return Below(3) == 0 ? R(Below(5)) : Text();
    default: {
      switch (Below(6)) {
      case 0: return Text();
      case 1: return Other();
      case 2: return Special();
      default: return Close();
      }
    }
    }
  }

  Val Value() {
    const int which = Below(20);
    if (which == 0) return Special();
    if (which == 1) return Other();
    if (which < 8) return S(("v" + std::to_string(Below(12))).c_str());
    return R(Below(40) + (Below(5) == 0 ? 1e-9 : 0.0));
  }

  int Below(int n) { return static_cast<int>(m_random() % static_cast<unsigned>(n)); }

private:
  // Ties, gaps under the precisions a run sets, and gaps at their edges.
  Val Close() {
    static const double kSteps[] = {1e-9, 3e-9, 1e-8, 0.25, 0.5, 0.3, 1};
    return R(Below(8) * kSteps[Below(7)] + (Below(2) ? 0.0 : 0.1));
  }
  // Equal only as floats, signed zeros, subnormals and the ends of float.
  Val Special() {
    const double inf = std::numeric_limits<double>::infinity();
    static const double kSpecial[] = {16777216, 16777217, 0.1, 0.1 + 1e-12, 0.0, -0.0, 1e-40, 1e-46, 1e39, -1e39};
    switch (Below(14)) {
    case 10: return R(inf);
    case 11: return R(-inf);
    case 12: return R(std::numeric_limits<double>::quiet_NaN());
    case 13: return R(3.4028234663852886e38);
    default: return R(kSpecial[Below(10)]);
    }
  }
  Val Text() {
    static const char *const kTexts[] = {"", "a", "b", "ab", "B", "a"};
    return S(kTexts[Below(6)]);
  }
  // The kinds that compare as greater in both directions, and pointers.
  Val Other() {
    static int s_target[2];
    switch (Below(6)) {
    case 0: return U();
    case 1: return I64(5);
    case 2: return Marked(1, KIND_MARK_MAP);
    case 3: return P(&s_target[Below(2)]);
    case 4: return NullString();
    default: return R(Below(3));
    }
  }

  std::mt19937 &m_random;
  Mix m_mix;
};

class DsPriorityIndex : public DsTest {
protected:
  // One long run: every built-in on two queues, each beside its reference,
  // with answers and text forms compared after every step.
  void Run(unsigned seed, Mix mix, int steps) {
    std::mt19937 random(seed);
    PriorityDraw draw(random, mix);
    const double handles[2] = {NewPriority(), NewPriority()};
    ScanQueue refs[2];
    static const double kPrecisions[] = {1e-8, 1e-8, 0.5, 0.25, 1e-3, 0, -0.5, 2};
    int fill = 60; // how full the run drifts towards; changes now and then
    for (int step = 0; step < steps; ++step) {
      const int which = draw.Below(8) == 0 ? 1 : 0;
      const double q = handles[which];
      ScanQueue &ref = refs[which];
      if (draw.Below(200) == 0) fill = draw.Below(150);
      const int op = draw.Below(100);
      std::string what;
      Val got, want;
      if (op < 30) {
        if (ref.Size() > fill && draw.Below(2) == 0) continue;
        Val value = draw.Value(), priority = draw.Priority();
        what = "add";
        Call("ds_priority_add", {R(q), value, priority});
        ref.Add(value.v, priority.v);
      } else if (op < 42) {
        what = "delete_min";
        got = Call("ds_priority_delete_min", {R(q)});
        want = ref.Take(ref.Size() > 0 ? ref.MinAt() : -1);
      } else if (op < 50) {
        what = "delete_max";
        got = Call("ds_priority_delete_max", {R(q)});
        want = ref.Take(ref.Size() > 0 ? ref.MaxAt() : -1);
      } else if (op < 58) {
        what = "find_min";
        got = Call("ds_priority_find_min", {R(q)});
        want = ref.Value(ref.Size() > 0 ? ref.MinAt() : -1);
      } else if (op < 66) {
        what = "find_max";
        got = Call("ds_priority_find_max", {R(q)});
        want = ref.Value(ref.Size() > 0 ? ref.MaxAt() : -1);
      } else if (op < 72) {
        Val value = draw.Value();
        what = "find_priority";
        got = Call("ds_priority_find_priority", {R(q), value});
        want = ref.Priority(ref.ValueAt(value.v));
      } else if (op < 80) {
        Val value = draw.Value(), priority = draw.Priority();
        what = "change_priority";
        Call("ds_priority_change_priority", {R(q), value, priority});
        ref.Change(ref.ValueAt(value.v), priority.v);
      } else if (op < 86) {
        Val value = draw.Value();
        what = "delete_value";
        Call("ds_priority_delete_value", {R(q), value});
        ref.Take(ref.ValueAt(value.v));
      } else if (op < 89) {
        what = "size and empty";
        got = Call("ds_priority_size", {R(q)});
        want = R(ref.Size());
        EXPECT_TRUE(Call("ds_priority_empty", {R(q)}).IsReal(ref.Size() == 0 ? 1 : 0));
      } else if (op < 92) {
        // Read back its own text, or the other queue's, or another kind's.
        what = "read";
        const int from = draw.Below(3);
        const std::string text = from == 2 ? std::string("6500000000000000") : refs[from].Text();
        Call("ds_priority_read", {R(q), S(text.c_str())});
        ref.Read(text);
      } else if (op < 94) {
        what = "copy";
        Call("ds_priority_copy", {R(q), R(handles[1 - which])});
        ref = refs[1 - which];
      } else if (op < 95) {
        what = "clear";
        if (draw.Below(4) == 0) {
          Call("ds_priority_clear", {R(q)});
          ref.Clear();
        }
      } else {
        what = "set_precision";
        Call("ds_set_precision", {R(kPrecisions[draw.Below(8)])});
      }
      ASSERT_TRUE(Same(got, want)) << "seed " << seed << " mix " << mix << " step " << step << " " << what << ": "
                                   << Shown(got) << " against " << Shown(want);
      ASSERT_EQ(Call("ds_priority_write", {R(q)}).Text(), ref.Text())
          << "seed " << seed << " mix " << mix << " step " << step << " after " << what;
    }
    for (int k = 0; k < 2; ++k) {
      // Emptied from both ends, every answer still the scan's.
      while (refs[k].Size() > 0) {
        const bool low = draw.Below(2) == 0;
        Val got = Call(low ? "ds_priority_delete_min" : "ds_priority_delete_max", {R(handles[k])});
        Val want = refs[k].Take(low ? refs[k].MinAt() : refs[k].MaxAt());
        ASSERT_TRUE(Same(got, want)) << "seed " << seed << " mix " << mix << " emptying: " << Shown(got)
                                     << " against " << Shown(want);
      }
      EXPECT_TRUE(Call("ds_priority_size", {R(handles[k])}).IsReal(0));
    }
    DS_SetPrecision(1e-8);
  }
};

TEST_F(DsPriorityIndex, RandomSequencesAnswerAsTheScan) {
  for (unsigned seed = 1; seed <= 8; ++seed)
    for (int mix = 0; mix < MIX_COUNT; ++mix) {
      Run(seed * 7919u + static_cast<unsigned>(mix), static_cast<Mix>(mix), 2500);
      if (HasFatalFailure()) return;
      DestroyAllContainers();
    }
}

// Adds the values "a", "b", ... with these priorities in turn.
struct OrderCase {
  const char *what;
  std::vector<double> priorities; // of "a", "b", "c", ...
  const char *takes;              // the built-ins in turn: n delete_min, x delete_max
  const char *order;              // the values they give
};

class DsPriorityOrder : public DsTest {
protected:
  double Filled(const std::vector<double> &priorities) {
    double q = NewPriority();
    for (size_t i = 0; i < priorities.size(); ++i) {
      const std::string value(1, static_cast<char>('a' + i));
      Call("ds_priority_add", {R(q), S(value.c_str()), R(priorities[i])});
    }
    return q;
  }
  std::string Taken(double q, const char *takes) {
    std::string order;
    for (const char *t = takes; *t != 0; ++t)
      order += Call(*t == 'n' ? "ds_priority_delete_min" : "ds_priority_delete_max", {R(q)}).Text();
    return order;
  }
  // The text of a queue holding these entries at these positions.
  std::string TextOf(const std::vector<std::pair<double, const char *>> &entries) {
    double q = NewPriority();
    for (const auto &e : entries) Call("ds_priority_add", {R(q), S(e.second), R(e.first)});
    std::string text = Call("ds_priority_write", {R(q)}).Text();
    Call("ds_priority_destroy", {R(q)});
    return text;
  }
};

TEST_F(DsPriorityOrder, RemovalOrderFollowsPositionsAfterMoves) {
  const OrderCase cases[] = {
      // Each removal moves the last entry forward, so later ties come out
      // by the positions they were moved to.
      {"ties taken from the low end", {2, 1, 2, 1, 3, 1, 2, 3, 1, 2}, "nnnnnnnnnn", "bdifagjceh"},
      {"ties taken from the high end", {2, 1, 2, 1, 3, 1, 2, 3, 1, 2}, "xxxxxxxxxx", "ehacgjidfb"},
      // i, moved to the first position, ties with e and goes before it.
      {"a moved tie goes first", {5, 1, 1, 1, 2, 3, 4, 4, 2}, "xnnnnn", "abcdie"},
      {"both ends in turn", {3, 3, 1, 9, 9, 1, 5, 5, 5, 0}, "xnxnxnxnxn", "djecgfhaib"},
  };
  for (const OrderCase &c : cases) {
    double q = Filled(c.priorities);
    EXPECT_EQ(Taken(q, c.takes), c.order) << c.what;
    Call("ds_priority_destroy", {R(q)});
  }
}

TEST_F(DsPriorityOrder, MixedChangesLeaveTheArraysInTheirOrder) {
  double q = Filled({5, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8});
  Call("ds_priority_change_priority", {R(q), S("f"), R(1)});
  Call("ds_priority_delete_value", {R(q), S("b")}); // l moves to b's position
  Call("ds_priority_add", {R(q), S("m"), R(1)});
  Call("ds_priority_change_priority", {R(q), S("c"), R(0)});
  EXPECT_TRUE(Call("ds_priority_delete_max", {R(q)}).IsText("l"));
  EXPECT_TRUE(Call("ds_priority_delete_min", {R(q)}).IsText("c"));
  Call("ds_priority_delete_value", {R(q), S("a")});
  EXPECT_EQ(Call("ds_priority_write", {R(q)}).Text(),
            TextOf({{3, "j"}, {1, "m"}, {5, "k"}, {1, "d"}, {5, "e"}, {1, "f"}, {2, "g"}, {6, "h"}, {5, "i"}}));
  // Read back, the positions and so the ties survive.
  Val text = Call("ds_priority_write", {R(q)});
  double r = NewPriority();
  Call("ds_priority_read", {R(r), text});
  EXPECT_EQ(Taken(r, "nnnnnnnnn"), "mdfgjeikh");
  EXPECT_EQ(Taken(q, "nnnnnnnnn"), "mdfgjeikh");
}

TEST_F(DsPriorityOrder, ClosePrioritiesAndPrecisionChanges) {
  // 0, 6e-9, 1.2e-8, ... : each within 1e-8 of the next, not of the one
  // after; the scan's chain decides, not the least float.
  std::vector<double> chain;
  for (int i = 9; i >= 0; --i) chain.push_back(i * 6e-9);
  double q = Filled(chain);
  EXPECT_TRUE(Call("ds_priority_find_min", {R(q)}).IsText("i"));
  EXPECT_TRUE(Call("ds_priority_find_max", {R(q)}).IsText("a"));
  // At 0.5 the whole chain is one tie: the first position wins both ends.
  Call("ds_set_precision", {R(0.5)});
  EXPECT_TRUE(Call("ds_priority_find_min", {R(q)}).IsText("a"));
  EXPECT_TRUE(Call("ds_priority_find_max", {R(q)}).IsText("a"));
  // Without a precision equal floats compare above each other: the maximum
  // moves on to the last of them, the minimum stays on the first.
  double same = Filled({7, 7, 7, 7, 7, 7, 7, 7, 7});
  Call("ds_set_precision", {R(0)});
  EXPECT_TRUE(Call("ds_priority_find_min", {R(same)}).IsText("a"));
  EXPECT_TRUE(Call("ds_priority_find_max", {R(same)}).IsText("i"));
  Call("ds_set_precision", {R(1e-8)});
  EXPECT_TRUE(Call("ds_priority_find_max", {R(same)}).IsText("a"));
  // 16777216 and 16777217 are one float: a tie.
  double floats = Filled({16777217, 16777216, 3, 16777216, 4, 5, 6, 7, 8});
  EXPECT_EQ(Taken(floats, "xxx"), "abd");
}

} // namespace
} // namespace dstest
