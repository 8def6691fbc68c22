// Maps as JSON and the device-bound map file.
#include "DsTest.h"

#include <cstdlib>
#include <string>

#include "Files/Base/Base64.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Files/Support/Support_DS_Json.h"
#include "Platform/MemoryManager.h"
#include "support/TestSupport.h"

namespace dstest {
namespace {

std::string Encode(int map) {
  char *text = nullptr;
  if (!JsonEncodeMap(map, &text)) return "<none>";
  std::string out = text;
  FreeString(text);
  return out;
}

TEST_F(DsTest, JsonEncodingOfMapsAndTheirNesting) {
  int m = static_cast<int>(NewMap());
  EXPECT_EQ(Encode(m), "{ }");
  Call("ds_map_add", {R(m), S("a"), R(1)});
  EXPECT_EQ(Encode(m), "{ \"a\": 1.000000 }");
  int l = static_cast<int>(NewList());
  Call("ds_list_add", {R(l), R(2), S("x/y")});
  // ds_map_add_list marks the value as a list, so its elements are written out. The plain add on
  // the next line stores the same handle, 0, as a mere number, hence "plain": 0.000000.
  Call("ds_map_add_list", {R(m), S("list"), R(l)});
  Call("ds_map_add", {R(m), S("plain"), R(l)});
  // The real key 2.7 is cut to "2", not rounded to "3", and the two rows of the array come out as
  // one flat list.
  Call("ds_map_add", {R(m), R(2.7), Array({{1, 2}, {3, 4}})});
  std::string text = Encode(m);
  EXPECT_NE(text.find("\"list\": [ 2.000000, \"x\\/y\" ]"), std::string::npos) << text;
  EXPECT_NE(text.find("\"plain\": 0.000000"), std::string::npos) << text;
  EXPECT_NE(text.find("\"2\": [ 1.000000, 2.000000, 3.000000, 4.000000 ]"), std::string::npos) << text;
  EXPECT_EQ(Encode(-1), "<none>");
  EXPECT_EQ(Encode(40), "<none>");
}

TEST_F(DsTest, JsonEncodingOfAMapInsideItselfStopsWithAnError) {
  int m = static_cast<int>(NewMap());
  int l = static_cast<int>(NewList());
  Call("ds_map_add_list", {R(m), S("l"), R(l)});
  Call("ds_list_add", {R(l), R(m)});
  // The mark closes the circle: map to list to the same map. Without it, the list would hold just
  // a number.
  Call("ds_list_mark_as_map", {R(l), R(0)});
  char *text = nullptr;
  EXPECT_FALSE(JsonEncodeMap(m, &text));
  // On failure the output pointer stays null, so there is nothing to free.
  EXPECT_EQ(text, nullptr);
  EXPECT_NE(TakeConsole().find("contains itself"), std::string::npos);
  // The same list named twice side by side is no cycle.
  int n = static_cast<int>(NewMap());
  // A cycle means meeting a container that is still being written. One that was finished under
  // "one" may be written again under "two".
  int shared = static_cast<int>(NewList());
  Call("ds_map_add_list", {R(n), S("one"), R(shared)});
  Call("ds_map_add_list", {R(n), S("two"), R(shared)});
  EXPECT_EQ(Encode(n).find("<none>"), std::string::npos);
}

TEST_F(DsTest, JsonEncodingRefusesNestingDeeperThanAThousand) {
  // Builds `depth` maps, each holding the next under "n", and returns the outermost. The loop
  // starts at 1 because the first map already counts, so the two calls below sit exactly on the
  // limit and one past it.
  auto chain = [](int depth) {
    int first = DS_MapCreate(), previous = first;
    for (int i = 1; i < depth; ++i) {
      int next = DS_AllocMapIndex(CDS_Map::Create(1));
      Val key = S("n"), value = Marked(next, KIND_MARK_MAP);
      DS_GetMap(previous)->Add(&key.v, &value.v);
      previous = next;
    }
    return first;
  };
  EXPECT_NE(Encode(chain(1000)), "<none>");
  EXPECT_EQ(TakeConsole().find("JSON encoding stopped"), std::string::npos);
  EXPECT_EQ(Encode(chain(1001)), "<none>");
  EXPECT_NE(TakeConsole().find("JSON encoding stopped"), std::string::npos);
}

TEST_F(DsTest, JsonDecodingBuildsNestedStructures) {
  EXPECT_EQ(JsonDecodeToMap("{ \"a\": { \"b\": 1 } }", -1), 1); // the inner map takes handle 0 first
  CDS_Map *inner = DS_MapTable.Get(0);
  ASSERT_NE(inner, nullptr);
  EXPECT_TRUE(Call("ds_map_find_value", {R(0), S("b")}).IsReal(1));
  // The outer map holds the inner one's handle as a real with the map mark, the form that encoding
  // follows into nested maps.
  EXPECT_EQ(DS_MapTable.Get(1)->FindFirst()->value.kind, KIND_REAL | KIND_MARK_MAP);

  int m = JsonDecodeToMap("{ \"n\": null, \"t\": true, \"s\": \"x\", \"l\": [null, 2, [3]] }", -1);
  ASSERT_GE(m, 0);
  // A null in an object leaves the key out, while a null in an array becomes real 0, which keeps
  // the later elements at their own index.
  EXPECT_TRUE(Call("ds_map_exists", {R(m), S("n")}).IsReal(0));
  EXPECT_TRUE(Call("ds_map_find_value", {R(m), S("t")}).IsReal(1));
  EXPECT_TRUE(Call("ds_map_find_value", {R(m), S("s")}).IsText("x"));
  int l = static_cast<int>(Call("ds_map_find_value", {R(m), S("l")}).Real());
  EXPECT_TRUE(Call("ds_list_find_value", {R(l), R(0)}).IsReal(0));
  EXPECT_TRUE(Call("ds_list_find_value", {R(l), R(1)}).IsReal(2));
  EXPECT_EQ(DS_ListTable.Get(l)->GetValue(2)->kind, KIND_REAL | KIND_MARK_LIST);

  EXPECT_EQ(JsonDecodeToMap("not json", -1), -1);
  EXPECT_EQ(JsonDecodeToMap("[1, 2]", -1), -1);
  // Given an existing map, the entries go into it and the answer is -1 all the same, so here -1
  // does not mean failure.
  EXPECT_EQ(JsonDecodeToMap("{ \"more\": 5 }", m), -1);
  EXPECT_TRUE(Call("ds_map_find_value", {R(m), S("more")}).IsReal(5));
}

class DsSecure : public DsTest {
protected:
  void SetUp() override {
    DsTest::SetUp();
    // Copied into a string because the pointer from getenv may not survive the setenv that
    // follows.
    m_oldHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    setenv("HOME", m_dir.Path().c_str(), 1);
    g_GameProjectNameHook = [] { return "DsSecureTest"; };
    // Comes after HOME and the project name are set, so that no save prefix from before stays in
    // use.
    Platform_ResetSavePrefix();
  }
  void TearDown() override {
    g_GameProjectNameHook = nullptr;
    setenv("HOME", m_oldHome.c_str(), 1);
    // Reset again once the old values are back, so later tests do not write into this directory.
    Platform_ResetSavePrefix();
    DsTest::TearDown();
  }
  // The length comes from `size`, so zero bytes are kept. A missing file gives "", just like an
  // empty one.
  std::string SavedFile(const char *name) {
    int size = 0;
    uint8_t *bytes = LoadSaveAreaFile(name, &size);
    std::string out = bytes != nullptr ? std::string(reinterpret_cast<char *>(bytes), static_cast<size_t>(size)) : "";
    MemoryManager_Free(bytes);
    return out;
  }
  void WriteSaved(const char *name, const std::string &bytes) {
    SaveFile(name, bytes.data(), static_cast<int>(bytes.size()));
  }

  // TearDown puts HOME back before this member is destroyed, so HOME does not outlast the
  // directory it names.
  qftest::TempDir m_dir;
  std::string m_oldHome;
};

TEST_F(DsSecure, HeaderIsEightyLowerCaseHexDigitsAndStable) {
  char *a = SecureSaveHeader();
  char *b = SecureSaveHeader();
  ASSERT_EQ(std::string(a).size(), 80u);
  EXPECT_STREQ(a, b);
  for (const char *p = a; *p != 0; ++p) EXPECT_TRUE((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f')) << *p;
  EXPECT_TRUE(SecureHeaderMatches(a));
  // Changes the last digit to one that surely differs; the match must fail, so comparing a leading
  // part alone is not enough.
  a[79] = a[79] == '0' ? '1' : '0';
  EXPECT_FALSE(SecureHeaderMatches(a));
  // Each call hands out its own block, and the caller frees it.
  MemoryManager_Free(a);
  MemoryManager_Free(b);
}

TEST_F(DsSecure, SaveAndLoadRoundTrip) {
  double m = NewMap();
  Call("ds_map_add", {R(m), S("score"), R(42)});
  Call("ds_map_add", {R(m), S("name"), S("ada")});
  double l = NewList();
  Call("ds_list_add", {R(l), R(1), R(2)});
  Call("ds_map_add_list", {R(m), S("items"), R(l)});
  Call("ds_map_secure_save", {R(m), S("save.dat")});

  std::string file = SavedFile("save.dat");
  ASSERT_GT(file.size(), 80u);
  char *header = SecureSaveHeader();
  EXPECT_EQ(file.substr(0, 80), header);
  MemoryManager_Free(header);
  // The base64 part is the JSON text and one zero byte.
  std::string encoded = file.substr(80);
  // Base64 yields at most 3 bytes for 4 characters, so this length is ample. The filler is not
  // zero, so the zero byte checked below must come from the decoded data.
  std::string decoded(encoded.size(), '\x7f');
  Base64_Decode(encoded.c_str(), static_cast<int>(decoded.size()), &decoded[0], false);
  char *json = nullptr;
  ASSERT_TRUE(JsonEncodeMap(static_cast<int>(m), &json));
  // One more than the JSON's length, to take in the closing zero byte.
  EXPECT_EQ(decoded.substr(0, std::string(json).size() + 1), std::string(json) + std::string(1, '\0'));
  FreeString(json);

  Val loaded = Call("ds_map_secure_load", {S("save.dat")});
  ASSERT_GE(loaded.Real(), 0);
  EXPECT_NE(loaded.Real(), m);
  EXPECT_TRUE(Call("ds_map_find_value", {loaded, S("score")}).IsReal(42));
  EXPECT_TRUE(Call("ds_map_find_value", {loaded, S("name")}).IsText("ada"));
  int items = static_cast<int>(Call("ds_map_find_value", {loaded, S("items")}).Real());
  // The nested list is rebuilt under a handle of its own; it does not refer back to the saved
  // list.
  EXPECT_NE(items, static_cast<int>(l));
  EXPECT_TRUE(Call("ds_list_find_value", {R(items), R(1)}).IsReal(2));
}

TEST_F(DsSecure, AlteredShortOrMissingFilesLoadAsMinusOne) {
  double m = NewMap();
  Call("ds_map_add", {R(m), S("k"), R(1)});
  Call("ds_map_secure_save", {R(m), S("good.dat")});
  std::string good = SavedFile("good.dat");
  // First, middle and last digit of the header: a change in any of them must make the load fail.
  for (size_t position : {size_t(0), size_t(40), size_t(79)}) {
    std::string bad = good;
    bad[position] = bad[position] == 'a' ? 'b' : 'a';
    WriteSaved("bad.dat", bad);
    EXPECT_TRUE(Call("ds_map_secure_load", {S("bad.dat")}).IsReal(-1)) << position;
  }
  // 60 bytes are fewer than the 80 of a header, so the load must notice the length.
  WriteSaved("short.dat", good.substr(0, 60));
  EXPECT_TRUE(Call("ds_map_secure_load", {S("short.dat")}).IsReal(-1));
  // The header is right here, so it is the content that has to be refused.
  WriteSaved("notjson.dat", good.substr(0, 80) + "bm90IGpzb24=");
  EXPECT_TRUE(Call("ds_map_secure_load", {S("notjson.dat")}).IsReal(-1));
  EXPECT_TRUE(Call("ds_map_secure_load", {S("missing.dat")}).IsReal(-1));
  // All these failures answer -1 without an error on the console, so a game can test for them.
  EXPECT_EQ(TakeConsole().find("ERROR"), std::string::npos);
}

TEST_F(DsSecure, SavingANonMapWritesAnEmptyMap) {
  // Handle 12 names no map. The save still writes a file, one that loads as an empty map, and
  // reports no bad handle.
  Call("ds_map_secure_save", {R(12), S("empty.dat")});
  EXPECT_FALSE(SawBadHandle());
  Val loaded = Call("ds_map_secure_load", {S("empty.dat")});
  ASSERT_GE(loaded.Real(), 0);
  EXPECT_TRUE(Call("ds_map_empty", {loaded}).IsReal(1));
}

TEST_F(DsSecure, SelfNestedMapKeepsTheOldFile) {
  double m = NewMap();
  Call("ds_map_add", {R(m), S("v"), R(1)});
  Call("ds_map_secure_save", {R(m), S("keep.dat")});
  std::string before = SavedFile("keep.dat");
  // The map now contains itself and cannot be encoded, so the second save has no text to write.
  Call("ds_map_add_map", {R(m), S("self"), R(m)});
  Call("ds_map_secure_save", {R(m), S("keep.dat")});
  // Compared byte for byte: a failed save must leave the earlier file whole, neither emptied nor
  // cut short.
  EXPECT_EQ(SavedFile("keep.dat"), before);
}

} // namespace
} // namespace dstest
