/*
 * Feeds ini text to the reader and checks what can be looked up and what is written back. Text
 * enters through Open, OpenFromString or LoadSave_OpenIni and becomes linked lists of sections and
 * keys with the newest at the head. Serialise turns the lists back into text with CRLF line ends
 * and quoted values. For a file opened by name it is also the flush: it hands the text to the
 * write-back and clears the dirty state only if that succeeds. The text it returns belongs to the
 * caller, who releases it with MemoryManager_Free.
 */
#include "Files/Base/IniFile.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "save_area_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

using qftest::SaveAreaTest;

// The text is copied before its buffer is freed, so callers can compare it without owning memory.
std::string SerialiseText(IniFile &ini) {
  char *text = ini.Serialise();
  std::string s = text;
  MemoryManager_Free(text);
  return s;
}

// Walks from the head of the list, so the result shows list order, not file order: a text with [a]
// before [b] gives "b;a;".
std::string SectionOrder(const IniFile &ini) {
  std::string order;
  for (IniSection *s = ini.Sections(); s; s = s->next) order += std::string(s->name) + ";";
  return order;
}

// The opener hands over the file's bytes and the way back: a flush writes
// the text back under the file's name, and a failed write keeps it dirty.
TEST(IniOpen, BytesInWriteBackOut) {
  // Being static, these can be used by the lambda without a capture, so it still converts to a
  // plain function pointer. They outlive one run of the test, hence the resets.
  static std::string written, name;
  static bool accept;
  written.clear();
  name.clear();
  accept = false;
  auto back = [](const char *file, const void *bytes, int count) {
    name = file;
    written.assign(static_cast<const char *>(bytes), static_cast<size_t>(count));
    return accept;
  };
  const char text[] = "[s]\nk=v\n";
  IniFile ini;
  // The count of 9 is the eight characters of the text plus its terminating null.
  ASSERT_TRUE(ini.Open("opts.ini", reinterpret_cast<const uint8_t *>(text), 9, false, back));
  EXPECT_STREQ(ini.ReadString("s", "k", ""), "v");
  EXPECT_STREQ(ini.FileName(), "opts.ini");
  ini.WriteString("s", "k", "w");
  // Called only for its flush; the returned text is released at once.
  MemoryManager_Free(ini.Serialise());
  EXPECT_EQ(name, "opts.ini");
  EXPECT_EQ(written, "[s]\r\nk=\"w\"\r\n");
  EXPECT_TRUE(ini.IsDirty()); // refused: still to be written
  accept = true;
  // No key changes between the two calls: the dirty state left by the refused write is enough to
  // make this one write again.
  MemoryManager_Free(ini.Serialise());
  EXPECT_FALSE(ini.IsDirty());
  // No file: nothing parsed, and the name is kept for the first flush.
  IniFile none;
  EXPECT_FALSE(none.Open("new.ini", nullptr, 0, false, back));
  EXPECT_FALSE(none.Open(nullptr, nullptr, 0, false, back));
  // The second Open passed a null name, and that replaces whatever the first one kept.
  EXPECT_EQ(none.FileName(), nullptr);
}

TEST(IniParse, SectionsKeysQuotesAndTrailingBlanks) {
  IniFile ini;
  ASSERT_TRUE(ini.OpenFromString("[a]\r\nx=1\r\n[b]\r\ny = \"two words  \"\r\n"));
  EXPECT_EQ(SectionOrder(ini), "b;a;");
  // Blanks at the end of a value are trimmed even when they stand inside the quotes.
  EXPECT_STREQ(ini.ReadString("b", "y", "none"), "two words");
  EXPECT_EQ(ini.ReadInt("a", "x", -1), 1);
  EXPECT_EQ(SerialiseText(ini), "[b]\r\ny=\"two words\"\r\n[a]\r\nx=\"1\"\r\n");
  EXPECT_EQ(ini.TextLength(), static_cast<int>(SerialiseText(ini).size()));
}

TEST(IniParse, CasesTable) {
  // A null expected value means the key must not exist. The rows pin these rules: an empty value
  // stores no key, ; or # ends an unquoted value ("5# note" gives "5"), keys before the first
  // section are dropped, a UTF-8 byte order mark is skipped, text after a closing quote is
  // ignored, an unclosed quote ends with its line, the later of two equal keys wins, and blanks
  // inside section brackets belong to the name.
  struct Case {
    const char *text, *section, *key, *expected;
  } cases[] = {
      {"[s]\nk=v\n; comment line\nz=3\n", "s", "z", "3"},
      {"[s]\nk=v\n# comment line\nz=3\n", "s", "k", "v"},
      {"[s]\nx=\nz=3\n", "s", "x", nullptr},
      {"[s]\nx=\nz=3\n", "s", "z", "3"},
      {"[s]\nv = 5 ; note\n", "s", "v", "5"},
      {"[s]\nv = 5# note\n", "s", "v", "5"},
      {"early=1\n[s]\nlate=2\n", "s", "early", nullptr},
      {"early=1\n[s]\nlate=2\n", "s", "late", "2"},
      {"\xEF\xBB\xBF[bom]\nk=1\n", "bom", "k", "1"},
      {"[s]\nq='single \"inner\"' rest ignored\nn=2", "s", "q", "single \"inner\""},
      {"[s]\nq='single' rest\nn=2", "s", "n", "2"},
      {"[s]\nopen=\"no close\nn=2", "s", "open", "no close"},
      {"[s]\nx= ;comment\n", "s", "x", nullptr},
      {"[s]\r\ntabs\t=\tv\t\t\r\n", "s", "tabs", "v"},
      {"[s]\nk=1\nk=2\n", "s", "k", "2"},
      {"[ spaced name ]\nk=1", " spaced name ", "k", "1"},
      {"[s]\nlast=end", "s", "last", "end"},
  };
  for (const Case &c : cases) {
    IniFile ini;
    ASSERT_TRUE(ini.OpenFromString(c.text)) << c.text;
    IniKey *k = ini.FindKey(c.section, c.key);
    if (c.expected == nullptr)
      EXPECT_EQ(k, nullptr) << c.text;
    else {
      // An assertion that leaves the test, because the next line dereferences the key.
      ASSERT_NE(k, nullptr) << c.text;
      EXPECT_STREQ(k->value, c.expected) << c.text;
    }
  }
}

TEST(IniParse, MalformedTextsEndQuietly) {
  const char *texts[] = {"", "no sections at all", "[unclosed", "[s]\nno equals here", "[s]\nk=1\n[broken"};
  for (const char *t : texts) {
    IniFile ini;
    EXPECT_TRUE(ini.OpenFromString(t));
    // Only the last text has a complete key before the broken part, so it alone gives 1; the
    // others fall back to the default 7.
    EXPECT_EQ(ini.ReadInt("s", "k", 7), std::string(t) == "[s]\nk=1\n[broken" ? 1 : 7) << t;
  }
}

TEST(IniParse, ReadDefaultsAndReals) {
  IniFile ini;
  ini.OpenFromString("[n]\nr=2.5\ni=12abc\n");
  EXPECT_FLOAT_EQ(ini.ReadReal("n", "r", 0.0f), 2.5f);
  // Leading digits are enough for a number: "12abc" reads as 12.
  EXPECT_EQ(ini.ReadInt("n", "i", 0), 12);
  EXPECT_STREQ(ini.ReadString("n", "missing", "dflt"), "dflt");
  EXPECT_STREQ(ini.ReadString("missing", "r", "dflt"), "dflt");
  EXPECT_FLOAT_EQ(ini.ReadReal("n", "missing", 1.25f), 1.25f);
  EXPECT_EQ(ini.ReadInt(nullptr, "i", 3), 3);
}

TEST(IniWrite, WritesDeletesAndReverseOrder) {
  IniFile ini;
  // With no text loaded there is nothing to parse, yet the object can still be written to.
  EXPECT_FALSE(ini.Parse());
  EXPECT_TRUE(ini.WriteString("first", "a", "1"));
  // A null value stores the key with an empty string, whereas an empty value in parsed text stores
  // no key.
  EXPECT_TRUE(ini.WriteString("second", "b", nullptr));
  EXPECT_TRUE(ini.WriteString("first", "c", "3"));
  EXPECT_TRUE(ini.WriteString("first", "a", "one"));
  EXPECT_FALSE(ini.WriteString(nullptr, "a", "1"));
  EXPECT_FALSE(ini.WriteString("first", nullptr, "1"));
  // New entries go to the front, so second precedes first and c precedes a. Rewriting a changed
  // its value but not its place.
  EXPECT_EQ(SerialiseText(ini), "[second]\r\nb=\"\"\r\n[first]\r\nc=\"3\"\r\na=\"one\"\r\n");
  EXPECT_TRUE(ini.DeleteKey("first", "c"));
  EXPECT_FALSE(ini.DeleteKey("first", "c"));
  EXPECT_FALSE(ini.DeleteKey("none", "c"));
  EXPECT_TRUE(ini.DeleteSection("second"));
  EXPECT_FALSE(ini.DeleteSection("second"));
  EXPECT_EQ(SerialiseText(ini), "[first]\r\na=\"one\"\r\n");
}

TEST_F(SaveAreaTest, IniReadsSaveAreaThenBundleAndFlushesToSaveArea) {
  WriteBundle("cfg.ini", "[s]\nk=bundle\n");
  {
    IniFile ini;
    testing::internal::CaptureStdout();
    // The last argument asks for the contents to be printed. No save file exists yet, so the
    // bundle's copy is read.
    EXPECT_TRUE(LoadSave_OpenIni(&ini, "cfg.ini", true));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("cfg.ini file contents: [s]\nk=bundle\n"), std::string::npos);
    EXPECT_STREQ(ini.ReadString("s", "k", ""), "bundle");
    EXPECT_FALSE(ini.IsDirty());
  }
  // From here both places hold the file, and the save area's copy must win.
  WriteSave("cfg.ini", "[s]\nk=save\n");
  IniFile ini;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(LoadSave_OpenIni(&ini, "cfg.ini", false));
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("file contents"), std::string::npos);
  EXPECT_STREQ(ini.ReadString("s", "k", ""), "save");

  // The flush command writes the file though nothing else changed.
  EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
  // The quotes and CRLF show that the file was rewritten from the lists, not left as it was.
  EXPECT_EQ(ReadSave("cfg.ini"), "[s]\r\nk=\"save\"\r\n");
  EXPECT_FALSE(ini.IsDirty());
  EXPECT_EQ(ini.FindSection("SYSTEM_COMMAND"), nullptr);
  // Other keys of the command section store nothing.
  EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "OTHER", "NOW"));
  EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "LATER"));
  EXPECT_EQ(ini.FindSection("SYSTEM_COMMAND"), nullptr);
}

TEST_F(SaveAreaTest, IniMissingFileStartsEmptyAndIsCreatedOnFlush) {
  IniFile ini;
  // False means only that no file was found; the object stays usable and remembers the name for
  // the flush below.
  EXPECT_FALSE(LoadSave_OpenIni(&ini, "dir/new.ini", false));
  EXPECT_EQ(ini.Sections(), nullptr);
  EXPECT_EQ(ini.ReadInt("a", "b", 9), 9);
  ini.WriteString("a", "b", "2");
  MemoryManager_Free(ini.Serialise());
  EXPECT_EQ(ReadSave("dir/new.ini"), "[a]\r\nb=\"2\"\r\n");
  // The folders are made inside the save area only, never beside the name in the working folder.
  EXPECT_FALSE(std::filesystem::exists(m_work.File("dir")));
}

TEST_F(SaveAreaTest, IniNameLeavingSaveAreaIsNeverWritten) {
  IniFile ini;
  EXPECT_FALSE(LoadSave_OpenIni(&ini, "../../escape.ini", false));
  ini.WriteString("a", "b", "1");
  MemoryManager_Free(ini.Serialise());
  EXPECT_TRUE(ini.IsDirty()); // the write failed, so the change is still pending
  EXPECT_EQ(qftest::ReadFile(m_home.Path() + "/escape.ini"), "");
}

} // namespace

namespace {

// One pass of parsing and writing, which reverses the order of the sections and of the keys in
// them.
std::string SerialiseOf(const std::string &text) {
  IniFile ini;
  ini.OpenFromString(text.c_str());
  return SerialiseText(ini);
}

// What is written reads back the same: parsing reverses the lists, so two
// passes give the first text again.
TEST(IniParse, RandomTextsParseAndSerialiseConsistently) {
  // Mostly characters that mean something to the parser, so that short random texts often reach
  // its edge cases.
  const char alphabet[] = "[]=\"'#; \t\r\nabkv1";
  uint32_t seed = 4242;
  auto next = [&seed]() {
    // A fixed seed and wrapping 32-bit arithmetic repeat the same texts on each run. The upper
    // half is used because the low bits of such a generator repeat quickly.
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  int checked = 0;
  for (int round = 0; round < 500; ++round) {
    std::string text;
    int n = static_cast<int>(next() % 60);
    // The size less one leaves out the terminating null, which would cut the text short when
    // passed as a C string.
    for (int i = 0; i < n; ++i) text += alphabet[next() % (sizeof alphabet - 1)];
    IniFile ini;
    ASSERT_TRUE(ini.OpenFromString(text.c_str()));
    std::string first = SerialiseText(ini);
    EXPECT_EQ(static_cast<int>(first.size()), ini.TextLength()) << text;
    bool quoteInValue = false;
    for (IniSection *s = ini.Sections(); s; s = s->next)
      for (IniKey *k = s->keys; k; k = k->next)
        if (std::strchr(k->value, '"')) quoteInValue = true;
    // Values are written between double quotes, so one inside a value could end it early when read
    // back. Such texts get only the length check.
    if (quoteInValue) continue;
    EXPECT_EQ(SerialiseOf(SerialiseOf(first)), first) << text;
    ++checked;
  }
  // Keeps the test from passing with nearly all rounds skipped.
  EXPECT_GT(checked, 100);
}

} // namespace
