// Maps as they grow from a few entries to many: the visiting order stays
// bucket by bucket (each bucket in the order its entries came), whatever the
// map keeps track of, and a small map holds only what it needs.
#include "DsTest.h"

#include "Platform/MemoryManager.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace dstest {
namespace {

class DsMapGrowth : public DsTest {
protected:
  CDS_Map *MapOf(double m) { return DS_MapTable.Get(static_cast<int>(m)); }

  // The keys as ds_map_find_first / ds_map_find_next hand them out.
  std::vector<std::string> Visited(double m) {
    std::vector<std::string> keys;
    Val key = Call("ds_map_find_first", {R(m)});
    while (!key.IsUndefined() && keys.size() < 100000) {
      keys.push_back(key.Text());
      key = Call("ds_map_find_next", {R(m), key});
    }
    return keys;
  }
};

// The order of a map built the plain way: an entry goes to the end of bucket
// (hash AND mask), and the buckets are visited from 0 up.
struct GrowthReferenceMap {
  uint32_t mask;
  std::vector<std::pair<uint32_t, std::string>> entries; // bucket, key; in the order added

  void Add(const std::string &key) {
    Val k = S(key.c_str());
    entries.emplace_back(DS_MapKeyHash(&k.v) & mask, key);
  }
  void Delete(const std::string &key) {
    entries.erase(std::find_if(entries.begin(), entries.end(), [&](const auto &e) { return e.second == key; }));
  }
  std::vector<std::string> Order() const {
    std::vector<std::pair<uint32_t, std::string>> sorted = entries;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::string> keys;
    for (const auto &e : sorted) keys.push_back(e.second);
    return keys;
  }
};

TEST_F(DsMapGrowth, VisitingOrderStaysBucketByBucketAsTheMapGrows) {
  // 4096 buckets (the plain create) and 16, where many keys share a bucket
  // and their order inside it shows.
  for (int buckets : {4096, 16}) {
    const double m = buckets == 4096 ? NewMap() : Call("ds_map_create", {R(buckets)}).Real();
    GrowthReferenceMap reference{static_cast<uint32_t>(buckets - 1), {}};
    const int stages[] = {1, 2, 3, 5, 9, 16, 17, 40, 100, 300, 1000, 5000};
    int added = 0;
    for (int stage : stages) {
      for (; added < stage; ++added) {
        const std::string key = "key" + std::to_string(added * 7919 % 10007);
        Call("ds_map_add", {R(m), S(key.c_str()), R(added)});
        reference.Add(key);
      }
      ASSERT_EQ(Visited(m), reference.Order()) << buckets << " buckets, " << stage << " keys";
    }
    // Deleting every third key and adding some of them again puts those at
    // the end of their buckets.
    for (int i = 0; i < added; i += 3) {
      const std::string key = "key" + std::to_string(i * 7919 % 10007);
      Call("ds_map_delete", {R(m), S(key.c_str())});
      reference.Delete(key);
    }
    ASSERT_EQ(Visited(m), reference.Order()) << buckets << " buckets, after deletes";
    for (int i = 0; i < added; i += 6) {
      const std::string key = "key" + std::to_string(i * 7919 % 10007);
      Call("ds_map_add", {R(m), S(key.c_str()), R(-i)});
      reference.Add(key);
    }
    ASSERT_EQ(Visited(m), reference.Order()) << buckets << " buckets, after adding again";
    EXPECT_TRUE(Call("ds_map_size", {R(m)}).IsReal(static_cast<double>(reference.entries.size())));
    // Every key is still found with its value, whatever groups hold it.
    EXPECT_TRUE(Call("ds_map_find_value", {R(m), S("key0")}).IsReal(0));
    EXPECT_TRUE(Call("ds_map_find_value", {R(m), S(("key" + std::to_string(1 * 7919 % 10007)).c_str())}).IsReal(1));
    EXPECT_TRUE(Call("ds_map_find_last", {R(m)}).IsText(reference.Order().back().c_str()));
    Call("ds_map_destroy", {R(m)});
  }
}

TEST_F(DsMapGrowth, WriteAndReadKeepTheOrderOfALargeMap) {
  const double m = NewMap();
  GrowthReferenceMap reference{4095, {}};
  for (int i = 0; i < 3000; ++i) {
    const std::string key = "w" + std::to_string(i);
    Call("ds_map_add", {R(m), S(key.c_str()), R(i)});
    reference.Add(key);
  }
  const Val text = Call("ds_map_write", {R(m)});
  const double r = NewMap();
  Call("ds_map_read", {R(r), text});
  EXPECT_EQ(Visited(r), reference.Order());
  EXPECT_TRUE(Call("ds_map_write", {R(r)}).IsText(text.Text().c_str()));
  EXPECT_TRUE(Call("ds_map_find_value", {R(r), S("w2999")}).IsReal(2999));
  // Read again into a map that had grown: the old entries go, the order holds.
  Call("ds_map_read", {R(r), S("1:6964:40,1:737461747573:3FF0")});
  EXPECT_EQ(Visited(r), (std::vector<std::string>{"id", "status"}));
  // A copy into a map of 16 buckets visits in that map's own bucket order.
  const double small = Call("ds_map_create", {R(16)}).Real();
  Call("ds_map_copy", {R(small), R(m)});
  GrowthReferenceMap sixteen{15, {}};
  for (const std::string &key : reference.Order()) sixteen.Add(key);
  EXPECT_EQ(Visited(small), sixteen.Order());
  // Cleared, the big map is as small as a new one and fills again.
  Call("ds_map_clear", {R(m)});
  EXPECT_EQ(MapOf(m)->GroupCount(), 1);
  Call("ds_map_add", {R(m), S("status"), R(1)});
  Call("ds_map_add", {R(m), S("id"), R(2)});
  EXPECT_TRUE(Call("ds_map_write", {R(m)}).IsText("1:6964:40,1:737461747573:3FF0"));
}

TEST_F(DsMapGrowth, AKeyReadTwiceIntoALargeMapIsFoundFirstInTheVisitingOrder) {
  // 300 keys in 16 buckets, and the key "k" twice: first with 1.0, then 2.0.
  std::string text;
  for (int i = 0; i < 300; ++i) {
    if (i == 100) text += "1:6B:3FF0,";
    if (i == 200) text += "1:6B:40,";
    std::string key = "r" + std::to_string(i), hex;
    for (char c : key) {
      static const char digits[] = "0123456789ABCDEF";
      hex += digits[static_cast<unsigned char>(c) >> 4];
      hex += digits[c & 15];
    }
    text += "1:" + hex + ":" + (i == 0 ? "" : "40") + ",";
  }
  text.pop_back();
  const double m = Call("ds_map_create", {R(16)}).Real();
  Call("ds_map_read", {R(m), S(text.c_str())});
  EXPECT_TRUE(Call("ds_map_size", {R(m)}).IsReal(302));
  EXPECT_TRUE(Call("ds_map_find_value", {R(m), S("k")}).IsReal(1));
  Call("ds_map_delete", {R(m), S("k")});
  EXPECT_TRUE(Call("ds_map_find_value", {R(m), S("k")}).IsReal(2));
  EXPECT_TRUE(Call("ds_map_find_value", {R(m), S("r299")}).IsReal(2));
  EXPECT_TRUE(Call("ds_map_find_value", {R(m), S("r0")}).IsReal(0));
  // Copied, the repeated key stays found first in the copy too.
  const double c = Call("ds_map_create", {R(16)}).Real();
  Call("ds_map_read", {R(m), S(text.c_str())});
  Call("ds_map_copy", {R(c), R(m)});
  EXPECT_TRUE(Call("ds_map_find_value", {R(c), S("k")}).IsReal(1));
}

TEST_F(DsMapGrowth, ASmallMapHoldsOnlyWhatItNeeds) {
  // Everything the map's own blocks take, its entries' strings included,
  // as the memory manager counts it, plus the map record. A map made and
  // destroyed first leaves the handle table grown.
  Call("ds_map_destroy", {R(NewMap())});
  const int64_t before = MemoryManager_TotalBytes();
  const double m = NewMap();
  for (int i = 0; i < 16; ++i) {
    const std::string key = "key" + std::to_string(i);
    Call("ds_map_add", {R(m), S(key.c_str()), R(i)});
  }
  const int64_t used = MemoryManager_TotalBytes() - before + static_cast<int64_t>(sizeof(CDS_Map));
  EXPECT_LE(used, 2048) << "a map of 16 keys";
  EXPECT_LE(MapOf(m)->GroupCount(), 16);
  // A large map comes to one group per bucket.
  for (int i = 16; i < 20000; ++i) {
    const std::string key = "key" + std::to_string(i);
    Call("ds_map_add", {R(m), S(key.c_str()), R(i)});
  }
  EXPECT_EQ(MapOf(m)->GroupCount(), 4096);
  EXPECT_TRUE(Call("ds_map_find_value", {R(m), S("key19999")}).IsReal(19999));
  Call("ds_map_destroy", {R(m)});
  EXPECT_EQ(MemoryManager_TotalBytes(), before);
}

// A large map finds its keys through an index by hash, which grows with the
// map and moves its slots up as keys are deleted. Keys of the same hash,
// and keys whose hashes differ only in the lowest bit, are told apart by the
// keys themselves.
TEST_F(DsMapGrowth, ALargeMapFindsEveryKeyAsItGrowsAndShrinks) {
  // Pairs of one hash, and pairs of hashes one apart in the lowest bit.
  const std::pair<const char *, const char *> pairs[] = {{"rugkkbnqhkjl", "bqftanvtcr"},
                                                         {"chgajqycvyo", "edpxrzbqp"},
                                                         {"itqymxfvimhn", "yvrbrqolxq"},
                                                         {"ykopbylpkdmk", "ezwwbugf"}};
  for (int p = 0; p < 4; ++p) {
    Val a = S(pairs[p].first), b = S(pairs[p].second);
    const uint32_t ha = DS_MapKeyHash(&a.v), hb = DS_MapKeyHash(&b.v);
    if (p < 2)
      ASSERT_EQ(ha, hb) << pairs[p].first;
    else
      ASSERT_EQ(ha ^ hb, 1u) << pairs[p].first;
  }
  const double m = NewMap();
  // Each key's value, and its bucket and when it was last added: the
  // visiting order.
  std::map<std::string, int> reference;
  std::map<std::string, std::pair<uint32_t, int>> placed;
  int added = 0;
  const auto add = [&](const std::string &key, int value) {
    const bool fresh = reference.emplace(key, value).second;
    EXPECT_EQ(Call("ds_map_add", {R(m), S(key.c_str()), R(value)}).Real() != 0, fresh) << key;
    Val k = S(key.c_str());
    if (fresh) placed[key] = {DS_MapKeyHash(&k.v) & 4095u, added++};
  };
  const auto remove = [&](const std::string &key) {
    reference.erase(key);
    placed.erase(key);
    Call("ds_map_delete", {R(m), S(key.c_str())});
  };
  const auto check = [&](const char *stage) {
    ASSERT_TRUE(Call("ds_map_size", {R(m)}).IsReal(static_cast<double>(reference.size()))) << stage;
    for (const auto &[key, value] : reference)
      ASSERT_TRUE(Call("ds_map_find_value", {R(m), S(key.c_str())}).IsReal(value)) << stage << ": " << key;
  };
  // The first of each pair before the index is made, the second after it
  // has grown.
  for (int p = 0; p < 4; ++p) add(pairs[p].first, 1000000 + p);
  for (int i = 0; i < 90000; ++i) add("g" + std::to_string(i), i);
  for (int p = 0; p < 4; ++p) add(pairs[p].second, 2000000 + p);
  check("grown");
  // Each key of a pair deleted in turn: the other is still found, the
  // deleted one is not, and it comes back.
  for (int p = 0; p < 4; ++p) {
    for (const char *gone : {pairs[p].first, pairs[p].second}) {
      const char *other = gone == pairs[p].first ? pairs[p].second : pairs[p].first;
      const int value = reference[gone];
      remove(gone);
      EXPECT_TRUE(Call("ds_map_find_value", {R(m), S(gone)}).IsUndefined()) << gone;
      EXPECT_FALSE(Call("ds_map_exists", {R(m), S(gone)}).Real() != 0) << gone;
      EXPECT_TRUE(Call("ds_map_find_value", {R(m), S(other)}).IsReal(reference[other])) << other;
      add(gone, value);
    }
  }
  // Every third key deleted, absent keys deleted, then keys added again
  // and new ones past where the index grew.
  for (int i = 0; i < 90000; i += 3) remove("g" + std::to_string(i));
  for (int i = 0; i < 1000; ++i) remove("absent" + std::to_string(i));
  check("thinned");
  for (int i = 0; i < 90000; i += 6) add("g" + std::to_string(i), -i);
  for (int i = 90000; i < 140000; ++i) add("g" + std::to_string(i), i);
  check("grown again");
  std::vector<std::pair<std::pair<uint32_t, int>, std::string>> sorted;
  for (const auto &[key, at] : placed) sorted.emplace_back(at, key);
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> order;
  for (const auto &entry : sorted) order.push_back(entry.second);
  // ds_map_find_next walks from the first entry: the map's list is read
  // here instead.
  std::vector<std::string> visited;
  for (const DS_MapNode *node = MapOf(m)->FirstNode(); node != nullptr; node = MapOf(m)->NextNode(node))
    visited.emplace_back(node->entry.key.str);
  EXPECT_EQ(visited, order);
}

} // namespace
} // namespace dstest
