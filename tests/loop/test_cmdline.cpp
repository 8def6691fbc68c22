// The command line: tokens, options, the parameter table and the restart
// command line.
#include "Files/Code/Code_Globals.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Run/Run_Global.h"
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds text to the command line parser and checks what it leaves in globals: the parameter table,
// the option record, the Run_ strings and a few process-wide flags. CommandLine_BuildInitial and
// Runner_BuildRestartCommandLine write Run_CommandLine, and most tests parse that string again to
// see that it yields the intended tokens. Because this state outlives a test, the fixture clears
// it before and after each one, and the table tests also reset what their rows compare.
class CommandLineTest : public ::testing::Test {
protected:
  void SetUp() override {
    MemoryManager_Init();
    ForgetOptions();
    Run_Restart = false;
  }
  void TearDown() override {
    ForgetOptions();
    // The -oldexec option turns this off and ForgetOptions leaves it alone, so it is put back here
    // for the tests that follow.
    g_UseVM = true;
  }
  // No command line read, and the flags its options set as a process starts.
  static void ForgetOptions() {
    CommandLine_FreeAll();
    g_CommandLine = CommandLineOptions{};
    g_ErrorDialogsEnabled = true;
    g_HeadlessRun = false;
    g_IsLaunchedGame = false;
    g_VMTrace = false;
  }
  static std::vector<std::string> Parameters() {
    std::vector<std::string> out;
    for (int i = 0; i < CommandLine_ParameterCount(); ++i) out.push_back(CommandLine_Parameter(i));
    return out;
  }
  // Keeps an unset string apart from an empty one: "qfplayer:" must give "", while a line without
  // it must give "<null>".
  static std::string Text(const char *t) { return t ? t : "<null>"; }
};

struct ParseCase {
  const char *line;
  std::vector<std::string> tokens;
  const char *gameFile;
};

TEST_F(CommandLineTest, TokensAndGameFileTable) {
  // Quotes group text anywhere in a token, so my" "game.unx is one name. Outside quotes the bytes
  // C3 A9 split a token as a space does; inside quotes they are kept. The literals break off after
  // \xA9 because a following b would be read as another hex digit. When -game is repeated the last
  // one wins, and without a value it gives an empty name.
  const ParseCase cases[] = {
      {"-game game.unx", {"-game", "game.unx"}, "game.unx"},
      {"a b -game game.unx", {"a", "b", "-game", "game.unx"}, "game.unx"},
      {"-game \"my game.unx\"", {"-game", "my game.unx"}, "my game.unx"},
      {"-game my\" \"game.unx", {"-game", "my game.unx"}, "my game.unx"},
      {"-game first.unx -game game.unx", {"-game", "first.unx", "-game", "game.unx"}, "game.unx"},
      {"  \t-game\tx.unx  ", {"-game", "x.unx"}, "x.unx"},
      {"-game a\xC3\xA9"
       "b",
       {"-game", "a", "b"},
       "a"},
      {"-game \"a\xC3\xA9"
       "b\"",
       {"-game", "a\xC3\xA9"
                 "b"},
       "a\xC3\xA9"
       "b"},
      {"-game", {"-game"}, ""},
  };
  for (const ParseCase &c : cases) {
    SCOPED_TRACE(c.line);
    // The first two rows expect the same name, so a name left over from one row could hide a
    // failure in the next.
    FreeString(Run_GameFile);
    Run_GameFile = nullptr;
    CommandLine_Parse(c.line);
    EXPECT_EQ(Parameters(), c.tokens);
    EXPECT_EQ(Text(Run_GameFile), c.gameFile);
  }
}

TEST_F(CommandLineTest, InitialCommandLine) {
  char prog[] = "prog", a[] = "a", b[] = "b";
  char *none[] = {prog};
  CommandLine_BuildInitial(1, none);
  EXPECT_STREQ(Run_CommandLine, "-game game.unx");
  CommandLine_Parse(Run_CommandLine);
  EXPECT_EQ(CommandLine_ParameterCount(), 2);
  EXPECT_STREQ(CommandLine_Parameter(0), "-game");
  // Two parameters make 0 and 1 the valid indices; an index past the end or below zero gives an
  // empty string, not null.
  EXPECT_STREQ(CommandLine_Parameter(2), "");
  EXPECT_STREQ(CommandLine_Parameter(-1), "");

  char *two[] = {prog, a, b};
  CommandLine_BuildInitial(3, two);
  EXPECT_STREQ(Run_CommandLine, "a b -game game.unx");
}

TEST_F(CommandLineTest, OverlongArgumentsNeverOverrunTheBuffer) {
  std::string big(5000, 'x');
  char prog[] = "prog";
  std::vector<char *> argv = {prog, big.data(), big.data()};
  CommandLine_BuildInitial(3, argv.data());
  std::string line = Run_CommandLine;
  EXPECT_LT(line.size(), static_cast<size_t>(COMMANDLINE_ENTRY_CAPACITY));
  // The second argument is dropped whole instead of being cut, and the default game still fits:
  // 5000 characters plus 15 for " -game game.unx".
  EXPECT_EQ(line, big + " -game game.unx");
  // A token longer than the token buffer is cut, and more than 100 tokens
  // stay out of the table.
  std::string many;
  for (int i = 0; i < 150; ++i) many += "t ";
  many += std::string(6000, 'y');
  CommandLine_Parse(many.c_str());
  EXPECT_EQ(CommandLine_ParameterCount(), COMMANDLINE_MAX_PARAMETERS);
  // The parser reads on after the table is full, so the last token seen is the run of 6000 y's,
  // cut to leave one byte for the terminator.
  EXPECT_EQ(std::string(CommandLine_Token()).size(), static_cast<size_t>(COMMANDLINE_TOKEN_CAPACITY - 1));
}

struct FlagCase {
  const char *line;
  bool debugMode, headless, noErrors, trace, useVM;
  int overlay;
  const char *launchArgs;
};

TEST_F(CommandLineTest, OptionFlagsTable) {
  const FlagCase cases[] = {
      {"-debug -game g.unx", true, false, false, false, true, 2, "<null>"},
      {"-game g.unx -debug", false, false, false, false, true, 0, "<null>"},
      {"-headless -game g.unx", false, true, false, false, true, 0, "<null>"},
      {"-noerrors -game g.unx", false, false, true, false, true, 0, "<null>"},
      {"-trace -oldexec -audiodebug", false, false, false, true, false, 0x10, "<null>"},
      {"-debug -audiodebug", true, false, false, false, true, 0x12, "<null>"},
      {"qfplayer://level=3/ -game g.unx", false, false, false, false, true, 0, "level=3"},
      {"qfplayer:abc", false, false, false, false, true, 0, "abc"},
      {"qfplayer:", false, false, false, false, true, 0, ""},
      {"-Debug -HEADLESS", false, false, false, false, true, 0, "<null>"},
  };
  for (const FlagCase &c : cases) {
    SCOPED_TRACE(c.line);
    CommandLine_FreeAll();
    g_CommandLine = CommandLineOptions{};
    g_ErrorDialogsEnabled = true;
    g_HeadlessRun = false;
    g_VMTrace = false;
    CommandLine_Parse(c.line);
    EXPECT_EQ(g_CommandLine.debugMode, c.debugMode);
    EXPECT_EQ(g_HeadlessRun, c.headless);
    EXPECT_EQ(g_CommandLine.headlessExit, c.headless);
    EXPECT_EQ(g_CommandLine.headlessNoSplash, c.headless);
    EXPECT_EQ(g_CommandLine.noErrors, c.noErrors);
    EXPECT_EQ(!g_ErrorDialogsEnabled, c.noErrors);
    EXPECT_EQ(g_VMTrace, c.trace);
    // This flag is not reset between rows, yet the row after -oldexec expects true, so each parse
    // has to restore the default itself.
    EXPECT_EQ(g_UseVM, c.useVM);
    EXPECT_EQ(g_CommandLine.debugOverlay, c.overlay);
    EXPECT_EQ(Text(Run_LaunchArgs), c.launchArgs);
  }
}

TEST_F(CommandLineTest, PerParseOptionsResetOthersStay) {
  CommandLine_Parse("-noaudio -inawindow -record r.dat -noerrors -steam -exit back.unx -profiledump p.txt 5");
  EXPECT_TRUE(g_CommandLine.noAudio);
  EXPECT_TRUE(g_CommandLine.inAWindow);
  EXPECT_TRUE(g_CommandLine.recordInput);
  EXPECT_EQ(Text(g_CommandLine.recordFile), "r.dat");
  EXPECT_EQ(Text(Run_ExitGame), "back.unx");
  EXPECT_EQ(Text(g_CommandLine.profileDumpFile), "p.txt");
  EXPECT_EQ(g_CommandLine.profileDumpInterval, 5);
  // The second parse names none of the earlier options. Audio, window and recording settings fall
  // back to their defaults, while noErrors, noExternalCalls and the exit game carry over; the
  // parameter table is replaced, not extended.
  CommandLine_Parse("-game next.unx");
  EXPECT_FALSE(g_CommandLine.noAudio);
  EXPECT_FALSE(g_CommandLine.inAWindow);
  EXPECT_FALSE(g_CommandLine.recordInput);
  EXPECT_TRUE(g_CommandLine.noErrors);
  EXPECT_TRUE(g_CommandLine.noExternalCalls);
  EXPECT_EQ(Text(Run_ExitGame), "back.unx");
  EXPECT_EQ(Parameters(), (std::vector<std::string>{"-game", "next.unx"}));
  // A null string resets the per-parse options and leaves the table alone.
  CommandLine_Parse(nullptr);
  EXPECT_EQ(CommandLine_ParameterCount(), 2);
}

struct RestartCase {
  const char *next;
  const char *back; // null: none
  bool restarts;
  std::vector<std::string> tokens;
};

TEST_F(CommandLineTest, RestartCommandLineTable) {
  std::string longPath(5000, 'p');
  // Paths with spaces must come back as single tokens. A double quote inside a path would close
  // its token early and turn the rest into options, so such a path, in either field, refuses the
  // restart. A path of 5000 characters is refused too, not shortened.
  const RestartCase cases[] = {
      {"/games/two.unx", nullptr, true, {"-game", "/games/two.unx"}},
      {"/my games/two.unx", "/home/a b/one.unx", true, {"-game", "/my games/two.unx", "-exit", "/home/a b/one.unx"}},
      {"/x\" -debug -game \"/evil.unx", nullptr, false, {}},
      {"/ok.unx", "/back\" -headless \"", false, {}},
      {longPath.c_str(), nullptr, false, {}},
  };
  for (const RestartCase &c : cases) {
    SCOPED_TRACE(c.next);
    CommandLine_FreeAll();
    g_IsLaunchedGame = false;
    Run_Restart = false;
    // The builder takes over both strings: it must leave the pointers null whether or not it
    // accepts them.
    Run_NextGame = DupString(c.next);
    Run_ReturnGame = c.back ? DupString(c.back) : nullptr;
    Runner_BuildRestartCommandLine();
    EXPECT_EQ(Run_Restart, c.restarts);
    EXPECT_EQ(Run_NextGame, nullptr);
    EXPECT_EQ(Run_ReturnGame, nullptr);
    if (!c.restarts) {
      // A refusal leaves no partly built line behind.
      EXPECT_EQ(Run_CommandLine, nullptr);
      continue;
    }
    // A return game is what marks the next game as launched from another one.
    EXPECT_EQ(g_IsLaunchedGame, c.back != nullptr);
    CommandLine_Parse(Run_CommandLine);
    EXPECT_EQ(Parameters(), c.tokens);
    EXPECT_FALSE(g_CommandLine.debugMode);
  }
}

TEST_F(CommandLineTest, NoNextGameKeepsTheCommandLine) {
  char prog[] = "prog";
  char *argv[] = {prog};
  CommandLine_BuildInitial(1, argv);
  // Run_NextGame is null here, so the builder must neither ask for a restart nor touch the line
  // already built.
  Runner_BuildRestartCommandLine();
  EXPECT_FALSE(Run_Restart);
  EXPECT_STREQ(Run_CommandLine, "-game game.unx");
}

} // namespace
