// Damaged and random texts for every read built-in: a read either leaves the
// container exactly as it was or yields one whose text reads back to itself.
#include "DsTest.h"

#include <random>
#include <string>

namespace dstest {
namespace {

struct Kind {
  const char *create;
  const char *write;
  const char *read;
  const char *fill; // a built-in that adds a value: (handle, value)
  int32_t version;
};

const Kind kKinds[] = {
    {"ds_stack_create", "ds_stack_write", "ds_stack_read", "ds_stack_push", 101},
    {"ds_queue_create", "ds_queue_write", "ds_queue_read", "ds_queue_enqueue", 201},
    {"ds_list_create", "ds_list_write", "ds_list_read", "ds_list_add", 301},
    {"ds_priority_create", "ds_priority_write", "ds_priority_read", nullptr, 501},
    {"ds_grid_create", "ds_grid_write", "ds_grid_read", nullptr, 601},
};

std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Le32(int32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i)
    out[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  return out;
}

class DsRandomTexts : public DsTest {
protected:
  double Create(const Kind &kind) {
    if (kind.version == 601) return Call(kind.create, {R(2), R(2)}).Real();
    return Call(kind.create).Real();
  }
  void Fill(const Kind &kind, double handle) {
    if (kind.fill != nullptr) {
      Call(kind.fill, {R(handle), R(1), S("two"), Array({{3}})});
    } else if (kind.version == 501) {
      Call("ds_priority_add", {R(handle), S("v"), R(2)});
    } else {
      Call("ds_grid_set", {R(handle), R(1), R(1), S("cell")});
    }
  }
  // Reads text into a filled container and checks the property above; true
  // when the read changed the container.
  bool Check(const Kind &kind, const std::string &text) {
    double handle = Create(kind);
    Fill(kind, handle);
    std::string before = Call(kind.write, {R(handle)}).Text();
    Call(kind.read, {R(handle), S(text.c_str())});
    std::string after = Call(kind.write, {R(handle)}).Text();
    if (after != before) {
      double again = Create(kind);
      Call(kind.read, {R(again), S(after.c_str())});
      EXPECT_EQ(Call(kind.write, {R(again)}).Text(), after) << kind.read << " " << text;
    }
    DestroyAllContainers();
    return after != before;
  }
};

// One value in the value form, of a random kind; arrays nest a little.
std::string RandomValue(std::mt19937 &random, int depth) {
  static const uint32_t kinds[] = {0, 0, 1, 1, 2, 3, 5, 6, 8, 0x80000000u, 0x40000001u, 0x40000002u};
  uint32_t kind = kinds[random() % (depth < 2 ? 12 : 2)];
  std::string out = Le32(static_cast<int32_t>(kind));
  if (kind == 0) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(random() % 256);
  } else if (kind == 1) {
    int length = static_cast<int>(random() % 4);
    out += Le32(length);
    for (int i = 0; i < length; ++i) out += static_cast<char>('a' + random() % 26);
  } else if (kind == 2) {
    int rows = static_cast<int>(random() % 3);
    out += Le32(rows);
    for (int r = 0; r < rows; ++r) {
      int length = static_cast<int>(random() % 3);
      out += Le32(length);
      for (int i = 0; i < length; ++i) out += RandomValue(random, depth + 1);
    }
  }
  return out;
}

std::string RandomValues(std::mt19937 &random, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += RandomValue(random, 0);
  return out;
}

// A well-formed body of the kind, then now and then a damage: cut short, or
// a count or a byte changed.
std::string RandomBody(const Kind &kind, std::mt19937 &random) {
  std::string body = Le32(kind.version);
  int n = static_cast<int>(random() % 4);
  switch (kind.version) {
  case 201: {
    int capacity = n + static_cast<int>(random() % 3), tail = static_cast<int>(random() % (capacity + 1));
    int head = static_cast<int>(random() % (tail + 1));
    body += Le32(tail) + Le32(head) + Le32(capacity) + RandomValues(random, capacity);
    break;
  }
  case 501: body += Le32(n) + RandomValues(random, 2 * n); break;
  case 601: {
    int w = static_cast<int>(random() % 3), h = static_cast<int>(random() % 3);
    body += Le32(w) + Le32(h) + RandomValues(random, w * h);
    break;
  }
  default: body += Le32(n) + RandomValues(random, n); break;
  }
  switch (random() % 4) {
  case 0: body.resize(random() % (body.size() + 1)); break;
  case 1: body[4 + random() % (body.size() - 4)] = static_cast<char>(random() % 256); break;
  default: break;
  }
  return body;
}

TEST_F(DsRandomTexts, RandomBodiesBehindTheRightVersion) {
  std::mt19937 random(20261215);
  for (const Kind &kind : kKinds) {
    int changed = 0;
    for (int round = 0; round < 200; ++round) changed += Check(kind, Hex(RandomBody(kind, random))) ? 1 : 0;
    // Well-formed and cut bodies mostly read; a count or an index broken by
    // a changed byte does not.
    EXPECT_GT(changed, 60) << kind.read;
    EXPECT_LT(changed, 190) << kind.read;
  }
}

TEST_F(DsRandomTexts, TruncatedAndFlippedWrittenTexts) {
  std::mt19937 random(7);
  for (const Kind &kind : kKinds) {
    double handle = Create(kind);
    Fill(kind, handle);
    std::string good = Call(kind.write, {R(handle)}).Text();
    DestroyAllContainers();
    for (int round = 0; round < 100; ++round) {
      std::string flipped = good;
      size_t at = random() % flipped.size();
      flipped[at] = "0123456789ABCDEFxz"[random() % 18];
      Check(kind, flipped);
    }
    // A cut inside the version reads nothing; cut right after it the text
    // holds an empty container. Every cut that reads passes Check.
    for (size_t cut = 0; cut < good.size(); cut += 2) {
      bool changed = Check(kind, good.substr(0, cut));
      if (cut < 8) {
        EXPECT_FALSE(changed) << kind.read << " cut at " << cut;
      } else if (cut == 8) {
        EXPECT_TRUE(changed) << kind.read << " cut at " << cut;
      }
    }
    EXPECT_FALSE(Check(kind, good)) << kind.read; // the same contents again
  }
}

TEST_F(DsRandomTexts, RandomMapTexts) {
  std::mt19937 random(99);
  const char alphabet[] = "0123:,,::ABCDEF6789";
  for (int round = 0; round < 400; ++round) {
    std::string text;
    int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) text += alphabet[random() % (sizeof alphabet - 1)];
    double m = NewMap();
    Call("ds_map_add", {R(m), S("keep"), R(1)});
    std::string before = Call("ds_map_write", {R(m)}).Text();
    Call("ds_map_read", {R(m), S(text.c_str())});
    std::string after = Call("ds_map_write", {R(m)}).Text();
    if (after != before) {
      double again = NewMap();
      Call("ds_map_read", {R(again), S(after.c_str())});
      EXPECT_EQ(Call("ds_map_write", {R(again)}).Text(), after) << text;
    }
    DestroyAllContainers();
  }
}

} // namespace
} // namespace dstest
