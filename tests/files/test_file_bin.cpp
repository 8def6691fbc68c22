// Binary files: the 31 ids, the open modes, byte reads and writes, and where
// a written file lands.
#include "FilesTest.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace filestest {
namespace {

using BinaryFiles = FilesTest;

// Ids run from 1 to 31 and a full table answers -1. Closing 5 while the other thirty stay open
// leaves a single free slot, so the next open has to return 5.
TEST_F(BinaryFiles, ThirtyOneOpensThenTheRefusalAndAFreedIdIsReused) {
  WriteSave("f.bin", "x");
  for (int i = 1; i <= 31; ++i) ASSERT_EQ(Real("file_bin_open", {"f.bin", 0}), i);
  TakeConsole();
  EXPECT_EQ(Real("file_bin_open", {"f.bin", 0}), -1);
  EXPECT_TRUE(Said("Cannot open another file (maximum exceeded)."));
  Call("file_bin_close", {5});
  EXPECT_EQ(Real("file_bin_open", {"f.bin", 0}), 5);
}

// Opening creates the missing folder at once, but the file itself appears only at the close.
TEST_F(BinaryFiles, ModeOneReachesTheDiskAtClose) {
  double id = Real("file_bin_open", {"deep/new.bin", 1});
  ASSERT_GT(id, 0);
  EXPECT_TRUE(SaveHas("deep"));
  EXPECT_FALSE(SaveHas("deep/new.bin"));
  // Values are rounded, halves going to the even number, and cut to their low eight bits: 300 is
  // 256 + 44 and lands as 0x2c, 2.5 as 2 and 3.5 as 4.
  Call("file_bin_write_byte", {id, 300});
  Call("file_bin_write_byte", {id, 2.5});
  Call("file_bin_write_byte", {id, 3.5});
  // A write-only file cannot be read.
  TakeConsole();
  EXPECT_EQ(Real("file_bin_read_byte", {id}), 0);
  EXPECT_TRUE(Said("Error reading byte."));
  Call("file_bin_close", {id});
  EXPECT_EQ(ReadSave("deep/new.bin"), std::string("\x2c\x02\x04", 3));
}

TEST_F(BinaryFiles, ModeZeroReadsAndWritesNothing) {
  WriteSave("r.bin", std::string("\x01\xff", 2));
  double id = Real("file_bin_open", {"r.bin", 0});
  Call("file_bin_write_byte", {id, 9});
  // Taking the console also empties it, so the message checked further down can only come from the
  // reads, the third of which is past the two bytes.
  EXPECT_EQ(TakeConsole().find("ERROR"), std::string::npos);
  EXPECT_EQ(Real("file_bin_read_byte", {id}), 1);
  EXPECT_EQ(Real("file_bin_read_byte", {id}), 255);
  EXPECT_EQ(Real("file_bin_read_byte", {id}), 0);
  EXPECT_TRUE(Said("Error reading byte."));
  Call("file_bin_close", {id});
  EXPECT_EQ(ReadSave("r.bin"), std::string("\x01\xff", 2));
}

TEST_F(BinaryFiles, AMissingFileInModeZeroFails) {
  EXPECT_EQ(Real("file_bin_open", {"none.bin", 0}), -1);
  EXPECT_TRUE(Said("Error opening binary file none.bin\n"));
}

TEST_F(BinaryFiles, ModeThreeIsPositionedAndMeasuredButNotReadOrWritten) {
  WriteSave("m3.bin", "abcd");
  double id = Real("file_bin_open", {"m3.bin", 3});
  ASSERT_GT(id, 0);
  EXPECT_EQ(Real("file_bin_size", {id}), 4);
  Call("file_bin_seek", {id, 2});
  EXPECT_EQ(Real("file_bin_position", {id}), 2);
  TakeConsole();
  // Two bytes still lie ahead of position 2, so this read fails because of the mode and not
  // because the file ended.
  EXPECT_EQ(Real("file_bin_read_byte", {id}), 0);
  EXPECT_TRUE(Said("Error reading byte."));
  Call("file_bin_write_byte", {id, 65});
  Call("file_bin_close", {id});
  EXPECT_EQ(ReadSave("m3.bin"), "abcd");
}

TEST_F(BinaryFiles, ModeTwoReadsWritesAndSizeKeepsThePosition) {
  WriteSave("rw.bin", "abc");
  double id = Real("file_bin_open", {"rw.bin", 2});
  EXPECT_EQ(Real("file_bin_read_byte", {id}), 'a');
  EXPECT_EQ(Real("file_bin_size", {id}), 3);
  // The read moved the position to 1 and measuring left it there, so X replaces b.
  EXPECT_EQ(Real("file_bin_position", {id}), 1);
  Call("file_bin_write_byte", {id, 'X'});
  Call("file_bin_close", {id});
  EXPECT_EQ(ReadSave("rw.bin"), "aXc");
}

TEST_F(BinaryFiles, RewriteEmptiesTheFileAndMakesItWriteOnly) {
  WriteSave("rw.bin", "abc");
  double id = Real("file_bin_open", {"rw.bin", 2});
  Call("file_bin_seek", {id, 2});
  // Seeking to 2 first makes the reset visible: the rewrite brings position and size to 0, and z
  // then becomes the entire file.
  Call("file_bin_rewrite", {id});
  EXPECT_EQ(Real("file_bin_position", {id}), 0);
  EXPECT_EQ(Real("file_bin_size", {id}), 0);
  Call("file_bin_write_byte", {id, 'z'});
  TakeConsole();
  EXPECT_EQ(Real("file_bin_read_byte", {id}), 0);
  EXPECT_TRUE(Said("Error reading byte."));
  Call("file_bin_close", {id});
  EXPECT_EQ(ReadSave("rw.bin"), "z");
}

TEST_F(BinaryFiles, BundleOnlyFilesAreWrittenToTheSaveAreaAndTheBundleStays) {
  WriteBundle("level.bin", "LVL");
  double rw = Real("file_bin_open", {"level.bin", 2});
  ASSERT_GT(rw, 0);
  EXPECT_EQ(Real("file_bin_read_byte", {rw}), 'L');
  // Mode 2 starts from the bundle's bytes. Reading L moved the position to 1, so A replaces V and
  // the whole of LAL goes to the save area.
  Call("file_bin_write_byte", {rw, 'A'});
  Call("file_bin_close", {rw});
  EXPECT_EQ(ReadSave("level.bin"), "LAL");
  EXPECT_EQ(ReadBundle("level.bin"), "LVL");

  WriteBundle("w.bin", "WWW");
  // Mode 1 carries nothing over from the bundle, so the saved file is the single byte n and not
  // nWW.
  double w = Real("file_bin_open", {"w.bin", 1});
  Call("file_bin_write_byte", {w, 'n'});
  Call("file_bin_close", {w});
  EXPECT_EQ(ReadSave("w.bin"), "n");
  EXPECT_EQ(ReadBundle("w.bin"), "WWW");

  WriteBundle("re.bin", "RRR");
  double re = Real("file_bin_open", {"re.bin", 0});
  // The rewrite turns a handle opened for reading into a writable one, and its bytes go to the
  // save area too.
  Call("file_bin_rewrite", {re});
  Call("file_bin_write_byte", {re, 'q'});
  Call("file_bin_close", {re});
  EXPECT_EQ(ReadSave("re.bin"), "q");
  EXPECT_EQ(ReadBundle("re.bin"), "RRR");
}

// The ids lie below the range (0, -1), above it (32, 40) or inside it but not open (1, 3). Call
// also yields 0 when a built-in sets no result, so the message is what proves the refusal.
TEST_F(BinaryFiles, BadIdsAreReported) {
  struct BadId {
    const char *builtin;
    std::vector<Arg> args;
    const char *message;
  };
  const BadId cases[] = {
      {"file_bin_close", {0}, "Trying to close unopened file."},
      {"file_bin_close", {32}, "Trying to close unopened file."},
      {"file_bin_close", {3}, "Trying to close unopened file."},
      {"file_bin_rewrite", {1}, "Trying to rewrite unopened file."},
      {"file_bin_position", {1}, "File is not opened."},
      {"file_bin_size", {-1}, "File is not opened."},
      {"file_bin_seek", {40, 0}, "File is not opened."},
      {"file_bin_read_byte", {1}, "File is not opened."},
      {"file_bin_write_byte", {1, 1}, "File is not opened."},
  };
  for (const BadId &c : cases) {
    SCOPED_TRACE(c.builtin);
    EXPECT_EQ(Real(c.builtin, c.args), 0);
    EXPECT_TRUE(Said(c.message));
  }
}

// A rewrite straight after the open has nothing to write back: the old file
// stays whole until the close brings the new bytes, and a new file is not
// on disk, nor listed, before its close.
TEST_F(BinaryFiles, RewriteOfAHandleThatWroteNothingReplacesNothing) {
  struct Case {
    const char *name;
    int mode;
  } cases[] = {{"keep1.bin", 1}, {"keep2.bin", 2}, {"keep0.bin", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WriteSave(c.name, "old bytes");
    double id = Real("file_bin_open", {c.name, c.mode});
    ASSERT_GT(id, 0);
    Call("file_bin_rewrite", {id});
    EXPECT_EQ(ReadSave(c.name), "old bytes");
    Call("file_bin_write_byte", {id, 'n'});
    Call("file_bin_write_byte", {id, 'w'});
    // The new bytes stay with the handle until the close, so the disk still shows all nine old
    // ones here.
    EXPECT_EQ(ReadSave(c.name), "old bytes");
    Call("file_bin_close", {id});
    EXPECT_EQ(ReadSave(c.name), "nw");
  }
  // Bytes written before a rewrite still reach the disk at the rewrite.
  double id = Real("file_bin_open", {"early.bin", 1});
  Call("file_bin_write_byte", {id, 'e'});
  // With e pending, the rewrite writes it out first; l later replaces it at the close instead of
  // following it.
  Call("file_bin_rewrite", {id});
  EXPECT_EQ(ReadSave("early.bin"), "e");
  Call("file_bin_write_byte", {id, 'l'});
  Call("file_bin_close", {id});
  EXPECT_EQ(ReadSave("early.bin"), "l");
}

TEST_F(BinaryFiles, AFileOpenForWritingIsNotListedBeforeItsClose) {
  WriteSave("other.dat", "x");
  for (bool rewrite : {false, true}) {
    SCOPED_TRACE(rewrite ? "rewritten" : "as opened");
    double id = Real("file_bin_open", {"fresh.dat", 1});
    ASSERT_GT(id, 0);
    if (rewrite) Call("file_bin_rewrite", {id});
    Call("file_bin_write_byte", {id, 7});
    EXPECT_EQ(Text("file_find_first", {"fresh*", 0}), "");
    Call("file_find_close");
    // This pattern would match fresh.dat as well, so finding other.dat and then nothing shows that
    // the search works and the open file is absent from it.
    EXPECT_EQ(Text("file_find_first", {"*.dat", 0}), "other.dat");
    EXPECT_EQ(Text("file_find_next"), "");
    Call("file_find_close");
    EXPECT_FALSE(SaveHas("fresh.dat"));
    Call("file_bin_close", {id});
    EXPECT_EQ(Text("file_find_first", {"fresh*", 0}), "fresh.dat");
    Call("file_find_close");
    EXPECT_EQ(ReadSave("fresh.dat"), std::string("\x07", 1));
    // The second round needs fresh.dat gone, or its checks before the close would find the first
    // round's file.
    ASSERT_EQ(Real("file_delete", {"fresh.dat"}), 1);
  }
}

// A game killed between its rewrite and its close: the old file is whole.
// The first kills come while the writer waits between the two (told through a
// pipe), the rest at seeded moments over the whole open, rewrite, write and
// close, after which the file is the old or the new one, whole.
TEST_F(BinaryFiles, AKillBetweenRewriteAndCloseLeavesTheOldFileWhole) {
  // The two contents differ in both letter and length, so a truncated or mixed file equals
  // neither.
  const std::string oldBytes(2000, 'o');
  const std::string newBytes(3000, 'n');
  WriteSave("kill.bin", oldBytes);
  auto writeNew = [&](int ready) {
    double id = Real("file_bin_open", {"kill.bin", 1});
    Call("file_bin_rewrite", {id});
    for (char ch : newBytes) Call("file_bin_write_byte", {id, static_cast<int>(ch)});
    // With a pipe end given, the child reports that the rewrite and all its writes are done, then
    // sleeps, so it cannot reach the close before the kill. With -1 it runs straight through.
    if (ready >= 0) {
      const char byte = 'r';
      if (write(ready, &byte, 1) != 1) _exit(3);
      pause();
    }
    Call("file_bin_close", {id});
  };
  // A fixed seed repeats the same delays on every run, though scheduling still shifts where each
  // kill lands.
  std::mt19937 random(9112);
  constexpr int kWaitingKills = 3, kTimedKills = 12;
  for (int trial = 0; trial < kWaitingKills + kTimedKills; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    WriteSave("kill.bin", oldBytes);
    const bool waiting = trial < kWaitingKills;
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // The child inherits a copy of any buffered output and could print it a second time, so the
    // buffers are emptied before the fork.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeEnds[0]);
      // Ends the child after a minute if the parent never kills it; otherwise pause could hold it
      // forever.
      alarm(60);
      writeNew(waiting ? pipeEnds[1] : -1);
      // _exit skips the exit handlers and keeps the child from returning into the test runner as a
      // second copy of it.
      _exit(0);
    }
    // With the parent's write end closed, a child that dies early makes the read below return 0
    // instead of blocking.
    close(pipeEnds[1]);
    if (waiting) {
      char byte = 0;
      EXPECT_EQ(read(pipeEnds[0], &byte, 1), 1);
    } else {
      // The delay is under 50 milliseconds, so the kill may come before the open, in the middle of
      // the work or after the close.
      usleep(static_cast<useconds_t>(random() % 50000));
    }
    close(pipeEnds[0]);
    kill(child, SIGKILL);
    int status = 0;
    // Waiting before the file is read ensures the child can no longer change it. A child that had
    // already finished is still collected here, which is why only the waiting trials require death
    // by signal.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string now = ReadSave("kill.bin");
    if (waiting) {
      EXPECT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(now.size(), oldBytes.size());
      // Compared inside EXPECT_TRUE so that a failure does not print thousands of bytes.
      EXPECT_TRUE(now == oldBytes);
    } else {
      EXPECT_TRUE(now == oldBytes || now == newBytes) << now.size() << " bytes";
    }
  }
}

} // namespace
} // namespace filestest

namespace filestest {
namespace {

// The 5 is passed as a real, not as text, and must be refused in the writing modes as well as in
// the reading one.
TEST_F(BinaryFiles, ANameThatIsNoStringOpensNothing) {
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(Real("file_bin_open", {5, mode}), -1);
    EXPECT_EQ(Real("file_bin_open", {"", mode}), -1);
  }
}

} // namespace
} // namespace filestest
