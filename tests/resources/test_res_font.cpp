// The font built-ins in a started game: queries, fonts from files and from
// sprite frames, whose characters come from the archive's character table
// and, past its end, from the code points themselves.
#include "res_fixture.h"

#include "Files/Font/Font_Main.h"

#include <gtest/gtest.h>

namespace {

using restest::Arg;
using restest::BuiltGame;

class Fonts : public BuiltGame {
protected:
  // Font 0 from the archive; the character table maps c to c + 1000.
  void Build(qfarchive::Game &game) override {
    qfarchive::Font font;
    font.name = "fnt_main";
    font.faceName = "Sans";
    font.size = 14;
    font.bold = true;
    font.first = 32;
    font.last = 126;
    game.fonts = {font};
    for (int c = 0; c < 256; ++c) game.fontCharacters.push_back(static_cast<uint16_t>(c + 1000));
  }
  void Started() override {
    const std::vector<uint8_t> png = restest::StripPng({0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, 6, 8);
    WriteSave("glyphs.png", std::string(png.begin(), png.end()));
    m_sprite = Real("sprite_add", {"glyphs.png", 4, 0, 0, 0, 0});
    ASSERT_GE(m_sprite, 0);
  }
  static bool Has(double font, int code) {
    CFontQF *f = Font_Get(static_cast<int>(font));
    return f != nullptr && f->FindGlyph(code) != nullptr;
  }
  double m_sprite = -1;
};

TEST_F(Fonts, QueriesOfAnArchiveFontAndOfMissingOnes) {
  struct Case {
    const char *query;
    double answer;
  };
  const Case cases[] = {{"font_exists", 1},     {"font_get_size", 14},  {"font_get_bold", 1},
                        {"font_get_italic", 0}, {"font_get_first", 32}, {"font_get_last", 126}};
  for (const Case &c : cases) {
    EXPECT_EQ(Real(c.query, {0}), c.answer) << c.query;
    EXPECT_EQ(Real(c.query, {5}), c.query == std::string("font_exists") ? 0 : -1) << c.query;
  }
  EXPECT_EQ(Text("font_get_name", {0}), "fnt_main");
  EXPECT_EQ(Text("font_name", {0}), "fnt_main");
  EXPECT_EQ(Text("font_get_fontname", {0}), "Sans");
  EXPECT_EQ(Text("font_get_name", {5}), "<undefined>");
  EXPECT_EQ(Text("font_get_fontname", {5}), "");
}

TEST_F(Fonts, FontsFromFilesAlwaysTakeASlot) {
  TakeConsole();
  const double f = Real("font_add", {"no_such_font.ttf", 10, 0.5, 0.49, 32, 90});
  EXPECT_EQ(f, 1);
  EXPECT_EQ(Real("font_exists", {f}), 1);
  EXPECT_EQ(Real("font_get_bold", {f}), 1); // at least a half
  EXPECT_EQ(Real("font_get_italic", {f}), 0);
  EXPECT_EQ(Text("font_get_name", {f}), "__newfont1");
  EXPECT_EQ(Real("font_replace", {f, "no_such_font.ttf", 12, 0, 1, 32, 90}), 1);
  EXPECT_EQ(Real("font_get_italic", {f}), 1);
  EXPECT_EQ(Real("font_delete", {f}), 1);
  EXPECT_EQ(Real("font_exists", {f}), 0);
  EXPECT_EQ(Real("font_delete", {f}), 0);
  EXPECT_EQ(LastError(), "Trying to delete non-existing font.");
  EXPECT_EQ(Real("font_add", {"no_such_font.ttf", 10, 0, 0, 32, 90}), f + 1); // the index is not reused
}

TEST_F(Fonts, SpriteFontsNearTheEndOfTheCharacterTable) {
  const double f = Real("font_add_sprite", {m_sprite, 254, 1, 2});
  ASSERT_GE(f, 1);
  EXPECT_EQ(LastError(), "");
  // Frames 0 and 1 take the table's entries 254 and 255; the frames past the
  // table's end take the code points 256 and 257.
  EXPECT_TRUE(Has(f, 1254));
  EXPECT_TRUE(Has(f, 1255));
  EXPECT_TRUE(Has(f, 256));
  EXPECT_TRUE(Has(f, 257));
  EXPECT_FALSE(Has(f, 254));
  EXPECT_FALSE(Has(f, 1256));
  // The replacing form takes the code points themselves.
  EXPECT_EQ(Real("font_replace_sprite", {f, m_sprite, 65, 0, 0}), 1);
  EXPECT_TRUE(Has(f, 65));
  EXPECT_TRUE(Has(f, 68));
  EXPECT_FALSE(Has(f, 1065));
  // The ext forms take their characters from the map, one per frame.
  const double ext = Real("font_add_sprite_ext", {m_sprite, "xyz", 0, 0});
  EXPECT_TRUE(Has(ext, 'x'));
  EXPECT_TRUE(Has(ext, 'z'));
  EXPECT_EQ(Real("font_replace_sprite_ext", {ext, m_sprite, "pq", 0, 0}), 1);
  EXPECT_TRUE(Has(ext, 'q'));
  EXPECT_FALSE(Has(ext, 'x'));
}

TEST_F(Fonts, ReportsInTheirOrder) {
  struct Row {
    const char *builtin;
    std::vector<Arg> args;
    const char *message;
  };
  const Row rows[] = {
      {"font_add_sprite", {9, 32, 0, 0}, "Trying to create font from non-existing sprite."},
      {"font_add_sprite_ext", {9, "ab", 0, 0}, "Trying to create font from non-existing sprite."},
      {"font_replace", {5, "x.ttf", 10, 0, 0, 32, 90}, "Trying to replace non-existing font."},
      // A missing font and a missing sprite: only the font is reported.
      {"font_replace_sprite", {5, 9, 32, 0, 0}, "Trying to replace non-existing font."},
      {"font_replace_sprite_ext", {5, 9, "ab", 0, 0}, "Trying to replace non-existing font."},
      {"font_replace_sprite", {0, 9, 32, 0, 0}, "Trying to replace font from non-existing sprite."},
      {"font_replace_sprite_ext", {0, 9, "ab", 0, 0}, "Trying to replace font from non-existing sprite."},
      {"font_delete", {5}, "Trying to delete non-existing font."},
  };
  const int fonts = Font_Count();
  for (const Row &r : rows) {
    EXPECT_EQ(Real(r.builtin, r.args), 0) << r.builtin;
    EXPECT_EQ(LastError(), r.message) << r.builtin;
  }
  EXPECT_EQ(Font_Count(), fonts);
  EXPECT_EQ(Text("font_get_name", {0}), "fnt_main");
}

} // namespace
