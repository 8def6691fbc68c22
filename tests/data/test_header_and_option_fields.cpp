// Header and option fields whose place depends on the data version or the
// layout: the room order of every version, the display name a game without
// one shows, the new layout's cursor flag among its neighbours, and the
// window that -inawindow keeps.
#include "ArchiveFixture.h"

#include "Files/Option/Option_Main.h"
#include "Files/Runner/Runner_Form.h"

#include <vector>

namespace {

using qfarchive::Game;
using qftest::ArchiveTest;

Game FieldsGame(int version) {
  Game g;
  g.header.dataVersion = static_cast<uint8_t>(version);
  g.header.roomOrder = {3, 1, 0, 2};
  g.rooms.resize(4);
  return g;
}

// The room order sits at a word of its own for each data version; the
// rooms get the order the writer put there.
TEST_F(ArchiveTest, RoomOrderIsReadAtEachVersionsWord) {
  for (int version : {0, 7, 8, 9, 10, 11, 12, 13, 14, 15}) {
    SCOPED_TRACE("data version " + std::to_string(version));
    m_record.roomOrderAt.clear();
    ASSERT_TRUE(Load(FieldsGame(version))) << m_output;
    EXPECT_EQ(m_record.roomOrderAt, (std::vector<uint32_t>{3, 1, 0, 2}));
  }
}

TEST_F(ArchiveTest, GameWithoutDisplayNameShowsTheProductsName) {
  Header_Free();
  Game g = FieldsGame(14);
  g.header.displayName = "";
  ASSERT_TRUE(Load(g)) << m_output;
  EXPECT_STREQ(g_DisplayName, "Made with Quillfire: Vandle");
  // Below version 10 the header has no display name at all.
  Header_Free();
  Game old = FieldsGame(9);
  old.header.displayName = "Unread";
  ASSERT_TRUE(Load(old)) << m_output;
  EXPECT_STREQ(g_DisplayName, "Made with Quillfire: Vandle");
}

// The new layout's flag word: the cursor is bit 4, whatever its neighbours
// (bits 3 and 5) hold.
TEST_F(ArchiveTest, NewLayoutCursorFlagIsBitFour) {
  struct Case {
    bool showCursor;
    uint32_t neighbours;
  } cases[] = {{true, 0}, {true, (1u << 3) | (1u << 5)}, {false, 0}, {false, (1u << 3) | (1u << 5)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("cursor ") + (c.showCursor ? "shown" : "hidden") + ", neighbours " +
                 std::to_string(c.neighbours));
    Game g = FieldsGame(14);
    g.options.newLayout = true;
    g.options.showCursor = c.showCursor;
    g.options.otherFlagBits = c.neighbours;
    ASSERT_TRUE(Load(g)) << m_output;
    EXPECT_EQ(g_Options.showCursor, c.showCursor);
  }
}

TEST_F(ArchiveTest, InAWindowKeepsAFullScreenGameInAWindow) {
  for (bool newLayout : {true, false}) {
    SCOPED_TRACE(newLayout ? "new layout" : "old layout");
    Game g = FieldsGame(14);
    g.options.newLayout = newLayout;
    g.options.fullScreen = true;
    g_InAWindow = false;
    ASSERT_TRUE(Load(g)) << m_output;
    EXPECT_TRUE(g_Options.fullScreen);
    g_InAWindow = true;
    ASSERT_TRUE(Load(g)) << m_output;
    EXPECT_FALSE(g_Options.fullScreen);
    g_InAWindow = false;
  }
}

} // namespace
