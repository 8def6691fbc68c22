// Text files and the single legacy file: reading by line and by value,
// writing with CR LF line ends, the ids, and where each file lives.
#include "FilesTest.h"

#include <sys/stat.h>

namespace filestest {
namespace {

using TextFiles = FilesTest;

// file_text_read_string stops in front of the line end and leaves it unread, so eoln turns to 1
// and readln then answers just CR LF. At the end of the file the text reads give an empty string
// and the real gives 0, without a failure.
TEST_F(TextFiles, ReadsAStringALineEndAndTheNextLine) {
  WriteSave("t.txt", "abc\r\ndef");
  double id = Real("file_text_open_read", {"t.txt"});
  ASSERT_EQ(id, 1);
  EXPECT_EQ(Real("file_text_eoln", {id}), 0);
  EXPECT_EQ(Text("file_text_read_string", {id}), "abc");
  EXPECT_EQ(Real("file_text_eoln", {id}), 1);
  EXPECT_EQ(Text("file_text_readln", {id}), "\r\n");
  EXPECT_EQ(Real("file_text_eof", {id}), 0);
  EXPECT_EQ(Text("file_text_read_string", {id}), "def");
  EXPECT_EQ(Real("file_text_eof", {id}), 1);
  EXPECT_EQ(Text("file_text_read_string", {id}), "");
  EXPECT_EQ(Text("file_text_readln", {id}), "");
  EXPECT_EQ(Real("file_text_read_real", {id}), 0);
  Call("file_text_close", {id});
}

// Leading blanks and line ends are skipped and the position stops right after the number, so xyz
// is left from the first text. When no number is there the answer is 0 and nothing is consumed:
// the next read still gets xyz.
TEST_F(TextFiles, ReadRealTakesTheLongestNumberAndMovesPastIt) {
  double id = Real("file_text_open_from_string", {"  12.5xyz"});
  EXPECT_EQ(Real("file_text_read_real", {id}), 12.5);
  EXPECT_EQ(Text("file_text_read_string", {id}), "xyz");
  Call("file_text_close", {id});
  id = Real("file_text_open_from_string", {"xyz"});
  EXPECT_EQ(Real("file_text_read_real", {id}), 0);
  EXPECT_EQ(Text("file_text_read_string", {id}), "xyz");
  Call("file_text_close", {id});
  // The CR LF and the blank are passed over before 7; -2e1 is read with its exponent, giving -20.
  id = Real("file_text_open_from_string", {"\r\n 7 -2e1"});
  EXPECT_EQ(Real("file_text_read_real", {id}), 7);
  EXPECT_EQ(Real("file_text_read_real", {id}), -20);
  Call("file_text_close", {id});
}

// The numbered files write 3.5 followed by a blank, turn a lone LF into CR LF and leave an
// existing CR LF single. The legacy file pads the number to ten characters with four decimals,
// adds no blank after it, and keeps LF as it is, also for file_writeln.
TEST_F(TextFiles, WritesUseCrLfAndTheirNumberForms) {
  double id = Real("file_text_open_write", {"sub/w.txt"});
  ASSERT_GT(id, 0);
  Call("file_text_write_real", {id, 3.5});
  Call("file_text_write_string", {id, "a\nb\r\nc"});
  Call("file_text_write_string", {id, ""});
  Call("file_text_writeln", {id});
  EXPECT_FALSE(SaveHas("sub/w.txt")); // on disk at the close
  Call("file_text_close", {id});
  EXPECT_EQ(ReadSave("sub/w.txt"), "3.5 a\r\nb\r\nc\r\n");

  Call("file_open_write", {"legacy.txt"});
  Call("file_write_real", {3.5});
  Call("file_write_string", {"x\ny"});
  Call("file_writeln");
  Call("file_close");
  EXPECT_EQ(ReadSave("legacy.txt"), "    3.5000x\ny\n");
}

// Text opened from a string keeps its byte order mark, unlike a file read from a store. The last
// line has no line end and is answered without one.
TEST_F(TextFiles, FromStringReadsLineByLineAndWritesNothing) {
  double id = Real("file_text_open_from_string", {"\xEF\xBB\xBFone\ntwo"});
  EXPECT_EQ(Text("file_text_readln", {id}), "\xEF\xBB\xBFone\n");
  EXPECT_EQ(Text("file_text_readln", {id}), "two");
  Call("file_text_close", {id});
  EXPECT_EQ(Real("file_text_open_from_string", {5}), -1);
  EXPECT_TRUE(Said("ERROR!!! :: wrong type for filename\n"));
}

TEST_F(TextFiles, AByteOrderMarkOfAFileIsSkipped) {
  WriteSave("bom.txt", "\xEF\xBB\xBFhi");
  double id = Real("file_text_open_read", {"bom.txt"});
  EXPECT_EQ(Text("file_text_read_string", {id}), "hi");
  Call("file_text_close", {id});
}

// Ids run from 1 to 31 and the legacy file takes none of them: it still reads after all are in
// use. A closed id is handed out again, so the open after closing 5 gets 5.
TEST_F(TextFiles, ThirtyOneIdsBesideTheLegacyFile) {
  WriteSave("l.txt", "legacy");
  Call("file_open_read", {"l.txt"});
  for (int i = 1; i <= 31; ++i) ASSERT_EQ(Real("file_text_open_from_string", {"x"}), i);
  // Drops what was printed so far, so that the next check sees the refused open's message.
  TakeConsole();
  EXPECT_EQ(Real("file_text_open_write", {"more.txt"}), -1);
  EXPECT_TRUE(Said("Cannot open another file (maximum exceeded)."));
  EXPECT_EQ(Text("file_read_string"), "legacy");
  Call("file_text_close", {5});
  EXPECT_EQ(Real("file_text_open_read", {"l.txt"}), 5);
}

TEST_F(TextFiles, OpenReadFailuresAndWrongIds) {
  EXPECT_EQ(Real("file_text_open_read", {"none.txt"}), -1);
  EXPECT_TRUE(Said("ERROR!!! :: Failed to open file: none.txt\n"));
  EXPECT_EQ(Real("file_text_open_read", {5}), -1);
  EXPECT_TRUE(Said("ERROR!!! :: wrong type for filename\n"));

  double w = Real("file_text_open_write", {"w.txt"});
  // One id open for writing and one for reading, so the table can use each of them in the wrong
  // direction.
  double r = Real("file_text_open_from_string", {"r"});
  TakeConsole();
  struct WrongId {
    const char *builtin;
    std::vector<Arg> args;
    const char *message;
  };
  // An id of the wrong direction, one never opened (9) and one out of range (0 or 32) all get the
  // same message from the read and write calls. Only file_text_close tells them apart: it reports
  // 0 and 32 but stays silent for 9.
  const WrongId cases[] = {
      {"file_text_read_string", {w}, "File is not opened for reading."},
      {"file_text_readln", {w}, "File is not opened for reading."},
      {"file_text_read_real", {w}, "File is not opened for reading."},
      {"file_text_eof", {0}, "File is not opened for reading."},
      {"file_text_eoln", {32}, "File is not opened for reading."},
      {"file_text_write_string", {r, "x"}, "File not opened for writing."},
      {"file_text_write_real", {r, 1}, "File not opened for writing."},
      {"file_text_writeln", {9}, "File not opened for writing."},
      {"file_text_close", {0}, "Trying to close text file that has not been opened."},
      {"file_text_close", {32}, "Trying to close text file that has not been opened."},
  };
  for (const WrongId &c : cases) {
    SCOPED_TRACE(c.builtin);
    Call(c.builtin, c.args);
    EXPECT_TRUE(Said(c.message));
  }
  Call("file_text_close", {9}); // a closed id in range says nothing
  // An empty console here also relies on `Said` having taken the loop's messages.
  EXPECT_EQ(TakeConsole(), "");
}

// Appending first copies the bundle file into the save area and then writes at the end of that
// copy, which is why the bundle still holds only its first line.
TEST_F(TextFiles, AppendOfABundleOnlyFileStartsFromItsContents) {
  // No save folder exists for it yet: the folder is made before the copy.
  WriteBundle("logs/run.txt", "first\r\n");
  double id = Real("file_text_open_append", {"logs/run.txt"});
  ASSERT_GT(id, 0);
  Call("file_text_write_string", {id, "second"});
  Call("file_text_close", {id});
  EXPECT_EQ(ReadSave("logs/run.txt"), "first\r\nsecond");
  EXPECT_EQ(ReadBundle("logs/run.txt"), "first\r\n");
}

// With a save copy present the bundle's text plays no part: one plus CR LF is the whole result.
TEST_F(TextFiles, AppendOfASaveFileKeepsItsContents) {
  WriteSave("a.txt", "one");
  WriteBundle("a.txt", "bundle");
  double id = Real("file_text_open_append", {"a.txt"});
  Call("file_text_writeln", {id});
  Call("file_text_close", {id});
  EXPECT_EQ(ReadSave("a.txt"), "one\r\n");
}

// The legacy string read consumes the CR that ends it but not the LF, so after ab the next read
// gets an empty string and only then does cd follow. file_readln takes the line end whole. The
// real skips its leading blank and leaves the blank before rest for the next read.
TEST_F(TextFiles, TheLegacyFileReadsFromTheStoresWithItsLineEndQuirk) {
  WriteSave("cr.txt", "ab\r\ncd\r\n 2.5 rest");
  Call("file_open_read", {"cr.txt"});
  EXPECT_EQ(Text("file_read_string"), "ab");
  EXPECT_EQ(Text("file_read_string"), ""); // the LF left behind by the CR
  EXPECT_EQ(Text("file_readln"), "cd\r\n");
  EXPECT_EQ(Real("file_read_real"), 2.5);
  EXPECT_EQ(Real("file_eof"), 0);
  EXPECT_EQ(Text("file_readln"), " rest");
  EXPECT_EQ(Real("file_eof"), 1);
  Call("file_close");
  // A bundle-only file is read from the bundle.
  WriteBundle("b.txt", "from bundle");
  Call("file_open_read", {"b.txt"});
  EXPECT_EQ(Text("file_read_string"), "from bundle");
  Call("file_close");
}

// A file of that name in the working folder is not found, and the write lands in the save area
// instead.
TEST_F(TextFiles, TheLegacyFileNeverUsesTheWorkingFolder) {
  m_work.Write("cwd.txt", "working folder");
  Call("file_open_read", {"cwd.txt"});
  TakeConsole();
  // With no file open, file_eof answers 0 as well as reporting, so 0 alone does not mean there is
  // more to read.
  EXPECT_EQ(Real("file_eof"), 0);
  EXPECT_TRUE(Said("File is not opened for reading."));
  Call("file_open_write", {"cwd2.txt"});
  Call("file_write_string", {"w"});
  Call("file_close");
  EXPECT_EQ(ReadSave("cwd2.txt"), "w");
  EXPECT_EQ(FileBytes(m_work.File("cwd2.txt")), "");
}

// An existing save file is extended, a to ab; a missing one is created together with both levels
// of its folder.
TEST_F(TextFiles, TheLegacyAppendKeepsTheSaveFileAndMakesItsFolder) {
  WriteSave("l/app.txt", "a");
  Call("file_open_append", {"l/app.txt"});
  Call("file_write_string", {"b"});
  Call("file_close");
  EXPECT_EQ(ReadSave("l/app.txt"), "ab");
  Call("file_open_append", {"new/dir/app.txt"});
  Call("file_writeln");
  Call("file_close");
  EXPECT_EQ(ReadSave("new/dir/app.txt"), "\n");
}

// Opening a missing file for reading prints nothing; the failure shows only at the next call. The
// wording differs by call: file_read_string says "File not opened", file_eof says "File is not
// opened".
TEST_F(TextFiles, LegacyMisuseIsReported) {
  Call("file_open_write", {""});
  EXPECT_TRUE(Said("Error opening file for writing."));
  Call("file_open_append", {""});
  EXPECT_TRUE(Said("Error opening file for appending."));
  Call("file_read_string");
  EXPECT_TRUE(Said("File not opened for reading."));
  Call("file_write_string", {"x"});
  EXPECT_TRUE(Said("File not opened for writing."));
  Call("file_open_read", {"missing.txt"});
  EXPECT_EQ(TakeConsole(), "");
  Call("file_eof");
  EXPECT_TRUE(Said("File is not opened for reading."));
}

} // namespace
} // namespace filestest

namespace filestest {
namespace {

// The legacy opens are not checked through an answer here, so each is followed by a write or read
// whose report shows that no file was opened.
TEST_F(TextFiles, ANameThatIsNoStringOpensNothing) {
  EXPECT_EQ(Real("file_text_open_write", {5}), -1);
  EXPECT_EQ(Real("file_text_open_append", {5}), -1);
  EXPECT_EQ(Real("file_text_open_write", {""}), -1);
  Call("file_open_write", {5});
  Call("file_write_string", {"x"});
  EXPECT_TRUE(Said("File not opened for writing."));
  Call("file_open_read", {5});
  Call("file_read_string");
  EXPECT_TRUE(Said("File not opened for reading."));
}

} // namespace
} // namespace filestest

namespace filestest {
namespace {

// When the bundle copy cannot be made, the append answers -1 instead of going on with an empty
// file, which would lose the bundle's text.
TEST_F(TextFiles, AFailedCopyOfTheBundleFileIsAFailedAppend) {
  WriteBundle("blocked.txt", "bundle");
  ASSERT_EQ(mkdir(SavePath("blocked.txt").c_str(), 0755), 0); // a folder where the copy would go
  EXPECT_EQ(Real("file_text_open_append", {"blocked.txt"}), -1);
  EXPECT_TRUE(Said("ERROR!!! :: Failed to open file: "));
  EXPECT_EQ(ReadBundle("blocked.txt"), "bundle");
}

} // namespace
} // namespace filestest
