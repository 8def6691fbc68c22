// The resource family's registration: its names, counts, order and aliases
// as the start-up registers them, whatever the header chunk; the older
// layout for game data of an earlier format; the stub built-ins.
#include "res_fixture.h"

#include "Files/Function/Function_Resource.h"
#include "Files/Quillfire.h"
#include "support/family_tables.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using restest::ResGame;

// Rows that the script, path, timeline, object and room built-ins fill;
// they are checked by name and count only.
bool FilledElsewhere(const std::string &name) {
  // Searching backwards from position 0 can match only at the very start of the name, so this is a
  // prefix test. A name that merely contains "path_" further on does not count.
  for (const char *prefix : {"script_", "path_", "timeline_", "object_", "room_"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

// One registry entry as a test sees it. The name is kept as a string of its own, so comparing or
// printing it does not depend on the registry's pointer.
struct Registered {
  std::string name;
  BuiltinFunction function;
  int args;
  bool placeholder;
};

// The outputs start as null and zero, so an index for which nothing is filled in gives an empty
// entry instead of undefined values. A null name becomes an empty string, because a std::string
// cannot be built from null.
Registered At(int index) {
  const char *name = nullptr;
  BuiltinFunction f = nullptr;
  int count = 0;
  GetBuiltinInfo(index, &name, &f, &count);
  return {name != nullptr ? name : "", f, count, IsBuiltinPlaceholder(index)};
}

// Answers null for an unknown name, after recording the failure. Two unknown names would therefore
// compare equal, so callers that compare functions have to rule out null as well.
BuiltinFunction FunctionOf(const char *name) {
  int index = -1;
  EXPECT_TRUE(FindFunctionIndex(name, &index)) << name;
  return index >= 0 ? At(index).function : nullptr;
}

class Registration : public ResGame {
protected:
  // Compares the running registry with the expected table. The built-ins must already be
  // registered when it is called. A failed ASSERT here leaves this helper but not the test that
  // called it.
  void ExpectTheFormat800Table() {
    using qftest::families::kResource;
    constexpr int n = sizeof kResource / sizeof kResource[0];
    ASSERT_EQ(n, 184);
    int first = -1;
    // The position of the first table name anchors the comparison: row i must stand at first + i.
    // A name that is missing, added or moved inside the family therefore shows up as mismatches
    // from that place on.
    ASSERT_TRUE(FindFunctionIndex(kResource[0].name, &first));
    for (int i = 0; i < n; ++i) {
      const Registered r = At(first + i);
      EXPECT_EQ(r.name, kResource[i].name) << "position " << i;
      EXPECT_EQ(r.args, kResource[i].args) << kResource[i].name;
      // Every name outside the five prefixes must have a real function behind it. Names with those
      // prefixes are still checked for position and argument count.
      if (!FilledElsewhere(r.name)) {
        EXPECT_FALSE(r.placeholder) << r.name << " has no function";
      }
    }
    // These four names belong to the older layout and must be absent from this one.
    int unused = -1;
    for (const char *older :
         {"sprite_add_alpha", "sprite_replace_alpha", "background_add_alpha", "background_replace_alpha"})
      EXPECT_FALSE(FindFunctionIndex(older, &unused)) << older;
  }
};

TEST_F(Registration, TheStartUpRegistersEveryNameInOrderWithTheCountsOfFormat800) {
  Start(BaseGame());
  ExpectTheFormat800Table();
}

TEST_F(Registration, AnOlderHeaderChunkStillGetsTheCountsOfFormat800) {
  // The header chunk does not choose the layout; the archive format does. With "GEN7" the counts
  // are still 6 for sprite_add and 3 for background_add, where the older layout has 8 and 4.
  StartWithHeader(BaseGame(), "GEN7");
  ExpectTheFormat800Table();
  int index = -1;
  ASSERT_TRUE(FindFunctionIndex("sprite_add", &index));
  EXPECT_EQ(BuiltinArgCount(index), 6);
  ASSERT_TRUE(FindFunctionIndex("background_add", &index));
  EXPECT_EQ(BuiltinArgCount(index), 3);
}

TEST_F(Registration, AliasesShareOneFunction) {
  Start(BaseGame());
  const char *const pairs[][2] = {{"sprite_name", "sprite_get_name"},
                                  {"background_name", "background_get_name"},
                                  {"sound_name", "sound_get_name"},
                                  {"font_name", "font_get_name"},
                                  {"background_create_color", "background_create_colour"}};
  for (const auto &p : pairs) {
    // Without this check, two names that both lack a function would pass as sharing one.
    EXPECT_NE(FunctionOf(p[0]), nullptr) << p[0];
    EXPECT_EQ(FunctionOf(p[0]), FunctionOf(p[1])) << p[0] << " / " << p[1];
  }
  // Different built-ins never share one.
  EXPECT_NE(FunctionOf("sprite_get_width"), FunctionOf("sprite_get_height"));
}

// Game data of an earlier format: thirteen counts differ and the alpha
// loaders stand where the later creators stand.
TEST_F(Registration, AnEarlierFormatRegistersTheOlderLayout) {
  Start(BaseGame());
  const int oldFormat = g_ArchiveFormat;
  // The registry is emptied and then only the resource family is registered, so the total below
  // counts this family alone. The format has to be set before the registration call, which picks
  // the layout from it, and is put back straight after so that the rest of the test runs with the
  // loaded game's value.
  FreeBuiltins();
  g_ArchiveFormat = 700;
  InitResourceFunctions();
  g_ArchiveFormat = oldFormat;
  // The older layout drops five names and adds four: 184 - 5 + 4 = 183.
  EXPECT_EQ(g_BuiltinCount, 183);
  struct Row {
    const char *name;
    int args;
  };
  // The first thirteen rows are names found in both layouts with different counts. The last four
  // are the alpha loaders, which exist only in the older one.
  const Row changed[] = {{"sprite_add", 8},
                         {"sprite_create_from_screen", 10},
                         {"sprite_add_from_screen", 5},
                         {"sprite_create_from_surface", 11},
                         {"sprite_add_from_surface", 6},
                         {"sprite_replace", 9},
                         {"background_create_color", 4},
                         {"background_create_colour", 4},
                         {"background_replace", 5},
                         {"background_create_from_screen", 7},
                         {"background_create_from_surface", 8},
                         {"background_create_gradient", 6},
                         {"background_add", 4},
                         {"sprite_add_alpha", 6},
                         {"sprite_replace_alpha", 7},
                         {"background_add_alpha", 2},
                         {"background_replace_alpha", 3}};
  for (const Row &r : changed) {
    int index = -1;
    ASSERT_TRUE(FindFunctionIndex(r.name, &index)) << r.name;
    EXPECT_EQ(BuiltinArgCount(index), r.args) << r.name;
    EXPECT_FALSE(IsBuiltinPlaceholder(index)) << r.name;
  }
  int index = -1;
  for (const char *gone : {"sprite_add_sprite", "sprite_replace_sprite", "sprite_save_strip",
                           "background_add_background", "background_replace_background"})
    EXPECT_FALSE(FindFunctionIndex(gone, &index)) << gone;
  // The alpha loaders take the places of the creators they stand in for.
  ASSERT_TRUE(FindFunctionIndex("sprite_replace", &index));
  // The neighbours are checked up to the delete function, which proves that exactly two names
  // stand between it and sprite_replace. The background family has the same shape after
  // background_add.
  EXPECT_EQ(At(index + 1).name, "sprite_add_alpha");
  EXPECT_EQ(At(index + 2).name, "sprite_replace_alpha");
  EXPECT_EQ(At(index + 3).name, "sprite_delete");
  ASSERT_TRUE(FindFunctionIndex("background_add", &index));
  EXPECT_EQ(At(index + 1).name, "background_add_alpha");
  EXPECT_EQ(At(index + 2).name, "background_replace_alpha");
  EXPECT_EQ(At(index + 3).name, "background_delete");
  // The game ends with the whole registry as the start-up made it.
  FreeBuiltins();
  InitQFLFunctions();
}

TEST_F(Registration, StubsAnswerTheirFixedValues) {
  Start(BaseGame());
  // The last field tells whether the stub prints a line. The four sprite and background copiers
  // print one and answer -1; the cache and texture-page calls answer 0 silently.
  struct Stub {
    const char *name;
    std::vector<restest::Arg> args;
    double answer;
    bool line;
  };
  const Stub stubs[] = {
      {"sprite_add_sprite", {0}, -1, true},          {"sprite_replace_sprite", {0, 0}, -1, true},
      {"background_add_background", {0}, -1, true},  {"background_replace_background", {0, 0}, -1, true},
      {"sprite_set_cache_size", {0, 100}, 0, false}, {"sprite_set_cache_size_ext", {0, 1, 100}, 0, false},
      {"font_set_cache_size", {0, 100}, 0, false},   {"sprite_get_tpe", {0, 0}, 0, false},
  };
  for (const Stub &s : stubs) {
    // Emptying the console before each call keeps one stub's output from being counted for the
    // next. The printed text is compared whole, so it must have no line break at its end.
    TakeConsole();
    EXPECT_EQ(Real(s.name, s.args), s.answer) << s.name;
    EXPECT_EQ(TakeConsole(), s.line ? "unsupported function" : "") << s.name;
    EXPECT_EQ(LastError(), "") << s.name;
  }
}

} // namespace
