// json_encode and json_decode as game code calls them: the exact text of
// the encoder, the wrapping of the decoder, and the handles nested
// structures take.
#include "HttpTest.h"

#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function_FileJson.h"
#include "Files/Support/Support_Data_Structures.h"

namespace {

using httptest::Arg;
using httptest::HttpTest;

class Json : public HttpTest {
protected:
  void SetUp() override {
    HttpTest::SetUp();
    // Leftover containers would shift the handles; the nesting test below counts on the first new
    // map getting handle 0.
    qftest::DestroyAllContainers();
  }
  // A null result string comes back as "", so a test can't tell the two apart through this helper.
  std::string Encode(const Arg &handle) {
    Arg result = Call(F_JsonEncode, {handle});
    EXPECT_EQ(KindOf(result.v), static_cast<int>(KIND_STRING));
    return result.v.str != nullptr ? result.v.str : "";
  }
  double Decode(const Arg &value) { return CallReal(F_JsonDecode, {value}); }
  // Returns a pointer into the map's own entry, good only while that map lives and keeps the
  // entry. A missing map and a missing key both give null, which lets a test assert absence with a
  // single call.
  static const ScriptValue *Member(int map, const char *key) {
    CDS_Map *m = DS_GetMap(map);
    if (m == nullptr) return nullptr;
    ScriptValue k = MakeString(key);
    DS_MapEntry *e = m->Find(&k);
    FreeValue(k);
    return e != nullptr ? &e->value : nullptr;
  }
  // The map must be live, since the lookup isn't checked. The key is freed here, while value stays
  // the caller's to free, as the tests do with their grid and null text.
  static void Put(int map, const char *key, const ScriptValue &value) {
    ScriptValue k = MakeString(key);
    DS_GetMap(map)->Add(&k, &value);
    FreeValue(k);
  }
  // Builds a real whose kind word also carries a mark, which is what tells a container's handle
  // from an ordinary number.
  static ScriptValue Marked(double handle, uint32_t mark) {
    ScriptValue v = MakeReal(handle);
    DS_SetKindWord(&v, KIND_REAL | mark);
    return v;
  }
};

TEST_F(Json, EncodingGivesTheLibrarysSpacedText) {
  int empty = DS_MapCreate();
  EXPECT_EQ(Encode(static_cast<double>(empty)), "{ }");

  int one = DS_MapCreate();
  Put(one, "a", MakeReal(1));
  EXPECT_EQ(Encode(static_cast<double>(one)), "{ \"a\": 1.000000 }");
  EXPECT_EQ(Encode(one + 0.9), "{ \"a\": 1.000000 }"); // the handle is truncated

  int list = DS_ListCreate();
  DS_ListAddReal(list, 1);
  DS_ListAddString(list, "x");
  int nested = DS_MapCreate();
  Put(nested, "l", Marked(list, KIND_MARK_LIST));
  EXPECT_EQ(Encode(static_cast<double>(nested)), "{ \"l\": [ 1.000000, \"x\" ] }");
  int plain = DS_MapCreate();
  // The same list handle as above but without the mark, so the encoder is expected to write it as
  // a number.
  Put(plain, "l", MakeReal(list));
  EXPECT_EQ(Encode(static_cast<double>(plain)), "{ \"l\": " + std::to_string(list) + ".000000 }");

  int kinds = DS_MapCreate();
  ScriptValue grid = MakeUndefined();
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      // Gives 1, 2, 3, 4 in row order, for example 1*2+0+1 = 3 at row 1, column 0. The expected
      // text shows the two rows run together into one flat array.
      ScriptValue item = MakeReal(r * 2 + c + 1);
      SetArrayElement(grid, item, PackArrayIndex(r, c));
    }
  Put(kinds, "a", grid);
  FreeValue(grid);
  Put(kinds, "u", MakeUndefined());
  ScriptValue nullText = MakeString(nullptr);
  Put(kinds, "t", nullText);
  FreeValue(nullText);
  // No map has the handle 12345, so this marked member is expected to come out as null.
  Put(kinds, "m", Marked(12345, KIND_MARK_MAP));
  std::string text = Encode(static_cast<double>(kinds));
  // Each member is searched for by itself, so the test doesn't depend on the order in which the
  // map lists them.
  EXPECT_NE(text.find("\"a\": [ 1.000000, 2.000000, 3.000000, 4.000000 ]"), std::string::npos) << text;
  EXPECT_NE(text.find("\"u\": { }"), std::string::npos) << text;
  EXPECT_NE(text.find("\"t\": \"\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"m\": null"), std::string::npos) << text;
}

TEST_F(Json, MapsThatAreNoneOrContainThemselvesGiveTheEmptyString) {
  EXPECT_EQ(Encode(-1.0), "");
  EXPECT_EQ(Encode(99.0), "");
  int gone = DS_MapCreate();
  DS_MapDestroy(gone);
  EXPECT_EQ(Encode(static_cast<double>(gone)), "");
  int self = DS_MapCreate();
  // The map holds a marked handle to itself, so following it would never end; the encoder has to
  // stop and say so.
  Put(self, "me", Marked(self, KIND_MARK_MAP));
  TakeConsole();
  EXPECT_EQ(Encode(static_cast<double>(self)), "");
  EXPECT_NE(TakeConsole().find("JSON encoding stopped"), std::string::npos);
  // Removes the entry that points back at the map, so that no cycle outlives the test.
  DS_GetMap(self)->Clear();
}

TEST_F(Json, ANumberDecodesAsTheTextOfTwoDecimals) {
  int map = static_cast<int>(Decode(3.0));
  ASSERT_GE(map, 0);
  const ScriptValue *v = Member(map, "default");
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(KindOf(*v), static_cast<int>(KIND_STRING));
  EXPECT_STREQ(v->str, "3.00");
}

TEST_F(Json, StringsThatAreNoObjectAreWrapped) {
  struct Case {
    const char *text;
    const char *member; // the text of "default"; null when it is a list
  } cases[] = {{"hello", "hello"}, {"", ""}, {"   ", "   "}, {" 12 ", " 12 "}, {"[1,2", "[1,2"}};
  for (const Case &c : cases) {
    int map = static_cast<int>(Decode(c.text));
    ASSERT_GE(map, 0) << c.text;
    const ScriptValue *v = Member(map, "default");
    ASSERT_NE(v, nullptr) << c.text;
    ASSERT_EQ(KindOf(*v), static_cast<int>(KIND_STRING)) << c.text;
    EXPECT_STREQ(v->str, c.member);
  }
}

TEST_F(Json, AnArrayBecomesAMarkedList) {
  int map = static_cast<int>(Decode("[1,2]"));
  const ScriptValue *v = Member(map, "default");
  ASSERT_NE(v, nullptr);
  // The whole word is compared, so a real without the list mark would fail here.
  EXPECT_EQ(KindWordOf(*v), KIND_REAL | KIND_MARK_LIST);
  CDS_List *list = DS_ListTable.Get(static_cast<int>(v->real));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Size(), 2);
  EXPECT_EQ(list->GetValue(0)->real, 1);
  EXPECT_EQ(list->GetValue(1)->real, 2);

  // Blanks around the array don't matter, and a null element is kept as the real 0. In an object,
  // by contrast, a null member is left out, as the next test shows.
  int nulls = static_cast<int>(Decode(" [null] "));
  const ScriptValue *n = Member(nulls, "default");
  ASSERT_NE(n, nullptr);
  CDS_List *holding = DS_ListTable.Get(static_cast<int>(n->real));
  ASSERT_NE(holding, nullptr);
  ASSERT_EQ(holding->Size(), 1);
  EXPECT_EQ(KindOf(*holding->GetValue(0)), static_cast<int>(KIND_REAL));
  EXPECT_EQ(holding->GetValue(0)->real, 0);
}

TEST_F(Json, ObjectsLeaveNullsOutAndNestFirst) {
  int map = static_cast<int>(Decode("{ \"a\": null, \"b\": true }"));
  ASSERT_GE(map, 0);
  EXPECT_EQ(DS_GetMap(map)->Size(), 1);
  EXPECT_EQ(Member(map, "a"), nullptr);
  ASSERT_NE(Member(map, "b"), nullptr);
  EXPECT_EQ(Member(map, "b")->real, 1);

  // Starts the handles over, because the checks below name maps 0 and 1 outright.
  qftest::DestroyAllContainers();
  EXPECT_EQ(Decode("{ \"a\": { \"b\": 1 } }"), 1); // the inner map takes handle 0
  // Handle 1 is the outer map, the one Decode just returned; its member "a" leads to map 0.
  const ScriptValue *inner = Member(1, "a");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(KindWordOf(*inner), KIND_REAL | KIND_MARK_MAP);
  EXPECT_EQ(inner->real, 0);
  ASSERT_NE(Member(0, "b"), nullptr);
  EXPECT_EQ(Member(0, "b")->real, 1);
}

TEST_F(Json, WhatNeitherWrappingParsesAndWhatIsNoStringGiveMinusOne) {
  EXPECT_EQ(Decode("\"word\" and more words"), -1);
  EXPECT_EQ(Decode("{ \"a\": }"), -1);
  EXPECT_EQ(Decode(httptest::Undefined()), -1);
  EXPECT_EQ(Decode(Arg(MakeString(nullptr))), -1);
  // Walks every slot of the table, so a map created and then abandoned during a failed decode
  // would be found.
  for (int i = 0; i < DS_MapTable.count; ++i) EXPECT_EQ(DS_MapTable.Get(i), nullptr) << "no map is left behind";
}

TEST_F(Json, ALongStringIsWrappedWhole) {
  // Long enough that a fixed buffer or a cut along the way would show in the comparison.
  std::string text(100000, 'w');
  int map = static_cast<int>(Decode(text));
  const ScriptValue *v = Member(map, "default");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::string(v->str), text);
}

} // namespace
