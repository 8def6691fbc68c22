#include "Platform/NameIndex.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

// A table of names as the registries keep them: positions into a growing
// array, null for an entry without a name.
struct Table {
  std::vector<std::string> names;
  std::vector<bool> unnamed;
  void Add(const std::string &name) {
    names.push_back(name);
    unnamed.push_back(false);
  }
  void AddUnnamed() {
    names.emplace_back();
    unnamed.push_back(true);
  }
  int Count() const { return static_cast<int>(names.size()); }
  auto At() const {
    return [this](int i) -> const char * {
      return unnamed[static_cast<size_t>(i)] ? nullptr : names[static_cast<size_t>(i)].c_str();
    };
  }
  // What a walk of the table finds: the first entry of the name, or the last.
  int Walk(const std::string &name, bool newest) const {
    int found = -1;
    for (int i = 0; i < Count(); ++i) {
      if (unnamed[static_cast<size_t>(i)] || names[static_cast<size_t>(i)] != name) continue;
      found = i;
      if (!newest) break;
    }
    return found;
  }
};

template <bool Newest> void ExpectAsWalk(NameIndex<Newest> &index, const Table &table, const std::string &name) {
  EXPECT_EQ(index.Find(name.c_str(), table.Count(), table.At()), table.Walk(name, Newest)) << name;
}

TEST(NameIndex, FindsTheFirstOrTheNewestOfARepeatedName) {
  Table table;
  for (const char *name : {"alpha", "beta", "alpha", "gamma", "beta", "alpha"}) table.Add(name);
  NameIndex<false> first;
  NameIndex<true> newest;
  for (const char *name : {"alpha", "beta", "gamma", "delta", ""}) {
    ExpectAsWalk(first, table, name);
    ExpectAsWalk(newest, table, name);
  }
  EXPECT_EQ(first.Find("alpha", table.Count(), table.At()), 0);
  EXPECT_EQ(newest.Find("alpha", table.Count(), table.At()), 5);
  EXPECT_EQ(first.Find(nullptr, table.Count(), table.At()), -1);
  first.Forget();
  newest.Forget();
}

TEST(NameIndex, TakesInEntriesAddedBetweenLookUpsAcrossGrowth) {
  // Look-ups between additions, as the compiler adds each new variable name
  // it does not find; the slots grow many times on the way. `newest` is
  // what a walk from the end would find.
  Table table;
  NameIndex<true> index(4);
  std::unordered_map<std::string, int> newest;
  const auto expected = [&newest](const std::string &name) {
    auto it = newest.find(name);
    return it == newest.end() ? -1 : it->second;
  };
  for (int i = 0; i < 5000; ++i) {
    const std::string name = "v" + std::to_string(i % 3001);
    ASSERT_EQ(index.Find(name.c_str(), table.Count(), table.At()), expected(name)) << i;
    table.Add(name);
    newest[name] = i;
    if (i % 97 == 0) {
      const std::string earlier = "v" + std::to_string(i / 2);
      EXPECT_EQ(index.Find(earlier.c_str(), table.Count(), table.At()), expected(earlier)) << i;
    }
  }
  for (int i = 0; i < 3001; i += 7) ExpectAsWalk(index, table, "v" + std::to_string(i));
  ExpectAsWalk(index, table, "v3001");
  index.Forget();
}

TEST(NameIndex, SkipsUnnamedEntries) {
  Table table;
  table.AddUnnamed();
  table.Add("x");
  table.AddUnnamed();
  table.Add("x");
  NameIndex<false> first;
  NameIndex<true> newest;
  EXPECT_EQ(first.Find("x", table.Count(), table.At()), 1);
  EXPECT_EQ(newest.Find("x", table.Count(), table.At()), 3);
  EXPECT_EQ(first.Find("", table.Count(), table.At()), -1);
  first.Forget();
  newest.Forget();
}

TEST(NameIndex, ATableChangedOtherThanAtItsEndIsIndexedAfresh) {
  Table table;
  for (const char *name : {"a", "b", "c", "d"}) table.Add(name);
  NameIndex<false> index;
  EXPECT_EQ(index.Find("c", table.Count(), table.At()), 2);

  // Emptied and filled again to a larger count: only Forget tells.
  table = Table();
  for (const char *name : {"d", "c", "b", "a", "e"}) table.Add(name);
  index.Forget();
  for (const char *name : {"a", "b", "c", "d", "e"}) ExpectAsWalk(index, table, name);

  // A table that shrank is seen without being told.
  table.names.resize(2);
  table.unnamed.resize(2);
  EXPECT_EQ(index.Find("a", table.Count(), table.At()), -1);
  EXPECT_EQ(index.Find("c", table.Count(), table.At()), 1);
  index.Forget();
}

} // namespace
