// Binary files: the 31 ids, the open modes, byte reads and writes, and where
// a written file lands.
#include "FilesTest.h"

namespace filestest {
namespace {

using BinaryFiles = FilesTest;

TEST_F(BinaryFiles, ThirtyOneOpensThenTheRefusalAndAFreedIdIsReused) {
  WriteSave("f.bin", "x");
  for (int i = 1; i <= 31; ++i) ASSERT_EQ(Real("file_bin_open", {"f.bin", 0}), i);
  TakeConsole();
  EXPECT_EQ(Real("file_bin_open", {"f.bin", 0}), -1);
  EXPECT_TRUE(Said("Cannot open another file (maximum exceeded)."));
  Call("file_bin_close", {5});
  EXPECT_EQ(Real("file_bin_open", {"f.bin", 0}), 5);
}

TEST_F(BinaryFiles, ModeOneReachesTheDiskAtClose) {
  double id = Real("file_bin_open", {"deep/new.bin", 1});
  ASSERT_GT(id, 0);
  EXPECT_TRUE(SaveHas("deep"));
  EXPECT_FALSE(SaveHas("deep/new.bin"));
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
  EXPECT_EQ(Real("file_bin_position", {id}), 1);
  Call("file_bin_write_byte", {id, 'X'});
  Call("file_bin_close", {id});
  EXPECT_EQ(ReadSave("rw.bin"), "aXc");
}

TEST_F(BinaryFiles, RewriteEmptiesTheFileAndMakesItWriteOnly) {
  WriteSave("rw.bin", "abc");
  double id = Real("file_bin_open", {"rw.bin", 2});
  Call("file_bin_seek", {id, 2});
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
  Call("file_bin_write_byte", {rw, 'A'});
  Call("file_bin_close", {rw});
  EXPECT_EQ(ReadSave("level.bin"), "LAL");
  EXPECT_EQ(ReadBundle("level.bin"), "LVL");

  WriteBundle("w.bin", "WWW");
  double w = Real("file_bin_open", {"w.bin", 1});
  Call("file_bin_write_byte", {w, 'n'});
  Call("file_bin_close", {w});
  EXPECT_EQ(ReadSave("w.bin"), "n");
  EXPECT_EQ(ReadBundle("w.bin"), "WWW");

  WriteBundle("re.bin", "RRR");
  double re = Real("file_bin_open", {"re.bin", 0});
  Call("file_bin_rewrite", {re});
  Call("file_bin_write_byte", {re, 'q'});
  Call("file_bin_close", {re});
  EXPECT_EQ(ReadSave("re.bin"), "q");
  EXPECT_EQ(ReadBundle("re.bin"), "RRR");
}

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

} // namespace
} // namespace filestest

namespace filestest {
namespace {

TEST_F(BinaryFiles, ANameThatIsNoTextOpensNothing) {
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(Real("file_bin_open", {5, mode}), -1);
    EXPECT_EQ(Real("file_bin_open", {"", mode}), -1);
  }
}

} // namespace
} // namespace filestest
