// Files written one byte (or one character) at a time through the built-ins,
// with seeks back, past the end and reads between: what the game measures
// and what lands on the disk at close are the bytes written and no more,
// however much room the file took while it grew.
#include "FilesTest.h"

#include <string>

namespace filestest {
namespace {

using ByteWrites = FilesTest;

// The byte a case writes at its i-th write.
int WriteByteAt(int i) { return (i * 37 + 11) % 256; }

// A model of a file written at a position: a write past the end fills the
// gap with zero bytes.
void ModelWrite(std::string *file, size_t at, char byte) {
  if (file->size() < at + 1) file->resize(at + 1, '\0');
  (*file)[at] = byte;
}

TEST_F(ByteWrites, BinaryFilesWrittenByteByByte) {
  struct Case {
    const char *what;
    std::string before; // the file on disk first ("" none)
    int mode;
    int count;     // bytes written from the start, one at a time
    int rewindTo;  // then a seek here and
    int overwrite; // this many bytes written over the old ones,
    int beyond;    // a seek this far past the end and one byte
  };
  const Case cases[] = {
      {"a new file", "", 1, 5000, -1, 0, 0},
      {"sizes around each doubling", "", 1, 1025, -1, 0, 0},
      {"written over after a seek back", "", 1, 3000, 17, 40, 0},
      {"a write past the end leaves zeros", "", 1, 700, -1, 0, 300},
      {"an existing file written over in part", std::string(4000, 'k'), 2, 1000, -1, 0, 0},
      {"an existing file made longer", std::string(600, 'k'), 2, 2500, 100, 3, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "bytes.bin";
    if (!c.before.empty()) WriteSave(name, c.before);
    std::string model = c.before;
    const double id = Real("file_bin_open", {name, c.mode});
    ASSERT_GT(id, 0);
    int k = 0;
    for (int i = 0; i < c.count; ++i, ++k) {
      Call("file_bin_write_byte", {id, WriteByteAt(k)});
      ModelWrite(&model, static_cast<size_t>(i), static_cast<char>(WriteByteAt(k)));
      if (i % 997 == 0) {
        ASSERT_EQ(Real("file_bin_size", {id}), static_cast<double>(model.size())) << i;
      }
    }
    if (c.rewindTo >= 0) {
      Call("file_bin_seek", {id, c.rewindTo});
      for (int i = 0; i < c.overwrite; ++i, ++k) {
        Call("file_bin_write_byte", {id, WriteByteAt(k)});
        ModelWrite(&model, static_cast<size_t>(c.rewindTo + i), static_cast<char>(WriteByteAt(k)));
      }
      EXPECT_EQ(Real("file_bin_position", {id}), c.rewindTo + c.overwrite);
    }
    if (c.beyond > 0) {
      const size_t at = model.size() + static_cast<size_t>(c.beyond);
      Call("file_bin_seek", {id, static_cast<double>(at)});
      Call("file_bin_write_byte", {id, 200});
      ModelWrite(&model, at, static_cast<char>(200));
    }
    EXPECT_EQ(Real("file_bin_size", {id}), static_cast<double>(model.size()));
    // Nothing reaches the disk before the close.
    EXPECT_EQ(ReadSave(name), c.before);
    if (c.mode == 2) {
      // Read back, the reads end where the written bytes end.
      Call("file_bin_seek", {id, 0});
      std::string read;
      for (size_t i = 0; i < model.size(); ++i) read.push_back(static_cast<char>(Real("file_bin_read_byte", {id})));
      EXPECT_EQ(read, model);
      TakeConsole();
      EXPECT_EQ(Real("file_bin_read_byte", {id}), 0);
      EXPECT_TRUE(Said("Error reading byte."));
    }
    Call("file_bin_close", {id});
    EXPECT_EQ(ReadSave(name), model);
    Call("file_delete", {name});
  }
}

TEST_F(ByteWrites, ARewrittenFileHoldsOnlyWhatFollowsTheRewrite) {
  const double id = Real("file_bin_open", {"again.bin", 1});
  ASSERT_GT(id, 0);
  for (int i = 0; i < 3000; ++i) Call("file_bin_write_byte", {id, WriteByteAt(i)});
  Call("file_bin_rewrite", {id});
  EXPECT_EQ(ReadSave("again.bin").size(), 3000u); // the old contents went at the rewrite
  std::string model;
  for (int i = 0; i < 70; ++i) {
    Call("file_bin_write_byte", {id, i});
    model.push_back(static_cast<char>(i));
  }
  EXPECT_EQ(Real("file_bin_size", {id}), 70);
  Call("file_bin_close", {id});
  EXPECT_EQ(ReadSave("again.bin"), model);
}

// One character at a time: a lone LF becomes CR LF even when the string
// before it ended with CR, as every string is written on its own.
std::string TextOfOneCharacters(int count, std::string *model) {
  static const char kChars[] = "ab\ncd\r\nef \t9";
  std::string written;
  for (int i = 0; i < count; ++i) {
    const char c = kChars[i % (sizeof kChars - 1)];
    written.push_back(c);
    if (c == '\n') model->push_back('\r');
    model->push_back(c);
  }
  return written;
}

TEST_F(ByteWrites, TextFilesWrittenACharacterAtATime) {
  struct Case {
    const char *what;
    std::string before; // "" none
    bool append;
    int count;
  };
  const Case cases[] = {
      {"a new file", "", false, 6000},
      {"an emptied file", "old lines\r\n", false, 1500},
      {"appended to", "old lines\r\n", true, 2049},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "chars.txt";
    if (!c.before.empty()) WriteSave(name, c.before);
    std::string model = c.append ? c.before : "";
    const std::string written = TextOfOneCharacters(c.count, &model);
    const double id = Real(c.append ? "file_text_open_append" : "file_text_open_write", {name});
    ASSERT_GT(id, 0);
    for (char ch : written) Call("file_text_write_string", {id, std::string(1, ch)});
    // A line and a number after them, as a game ends its file.
    Call("file_text_writeln", {id});
    Call("file_text_write_real", {id, 2.5});
    model += "\r\n2.5 ";
    EXPECT_EQ(ReadSave(name), c.before);
    Call("file_text_close", {id});
    EXPECT_EQ(ReadSave(name), model);
    // Read back line by line, the last line ends at the file's end.
    const double in = Real("file_text_open_read", {name});
    ASSERT_GT(in, 0);
    std::string lines;
    while (Real("file_text_eof", {in}) == 0) lines += Text("file_text_readln", {in});
    Call("file_text_close", {in});
    EXPECT_EQ(lines, model);
    Call("file_delete", {name});
  }
}

} // namespace
} // namespace filestest
