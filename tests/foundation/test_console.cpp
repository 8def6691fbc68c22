/*
 * Checks the console that gathers its output in a growing text buffer, and the global console's
 * path to standard output and to a debugger hook. Formatted output passes through a scratch buffer
 * of fixed size, while Append takes its text as it is.
 */
#include "Platform/Console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(ErrStreamConsole, GrowsByPieceAndKeepsAllText) {
  TErrStreamConsole c;
  EXPECT_EQ(c.Capacity(), 102400);
  std::string piece(1000, 'x');
  for (int i = 0; i < 102; ++i) c.Output("%s", piece.c_str());
  EXPECT_EQ(c.Capacity(), 102400);
  c.Output("%s", piece.c_str());
  // The 103rd piece no longer fits. The buffer grows by 2024 bytes, the 1000 of the piece plus
  // 1024 spare.
  EXPECT_EQ(c.Capacity(), 104424);
  EXPECT_EQ(std::strlen(c.GetText()), 103000u);
  for (int i = 0; i < 3; ++i) c.Output("%s", piece.c_str());
  EXPECT_EQ(std::strlen(c.GetText()), 106000u);
  EXPECT_GE(c.Capacity(), 106002);
}

TEST(ErrStreamConsole, OneOutputIsCutAtScratchSize) {
  TErrStreamConsole c;
  std::string big(20000, 'y');
  c.Output("%s", big.c_str());
  // The scratch buffer holds 16384 bytes, one of them the terminator.
  EXPECT_EQ(std::strlen(c.GetText()), 16383u);
}

TEST(ErrStreamConsole, AppendIsVerbatim) {
  TErrStreamConsole c;
  c.Append("100%s done");
  EXPECT_STREQ(c.GetText(), "100%s done");
}

TEST(Console, ShowMessageWithoutWindowLogs) {
  testing::internal::CaptureStdout();
  ShowMessage("hello");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "ShowMessage: hello\n");
}

TEST(Console, MirrorsToDebuggerWhenWanted) {
  // Being static, the string can be used by the hook without a capture.
  static std::string mirrored;
  mirrored.clear();
  g_DebugAppendOutputHook = [](const char *t) { mirrored += t; };
  DebugOutputWanted = true;
  testing::internal::CaptureStdout();
  DebugConsole.Output("line %d\n", 7);
  std::string out = testing::internal::GetCapturedStdout();
  // Both globals are put back so that later tests don't mirror their output.
  DebugOutputWanted = false;
  g_DebugAppendOutputHook = nullptr;
  EXPECT_EQ(out, "line 7\n");
  EXPECT_EQ(mirrored, "line 7\n");
}

} // namespace
