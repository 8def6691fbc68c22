// The in-memory registry, ini files, the command line's parameters, the
// environment, and the refusal to start programs.
#include "FilesTest.h"

#include "Files/Function/Function_File.h"
#include "Files/Run/Run_CommandLine.h"

#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>

namespace filestest {
namespace {

using Registry = FilesTest;
using IniFiles = FilesTest;
using Parameters = FilesTest;

// A real is kept only as text with six decimals, so 1/3 comes back as exactly 0.333333 and the
// digits beyond are lost. Reading a text as a real takes its leading number: "12abc" gives 12 and
// "abc" gives 0.
TEST_F(Registry, RealsAreStoredAsTheirTextAndKeysIgnoreCase) {
  Call("registry_write_real", {"Third", 1.0 / 3.0});
  EXPECT_EQ(Real("registry_read_real", {"third"}), 0.333333);
  EXPECT_EQ(Text("registry_read_string", {"THIRD"}), "0.333333");
  Call("registry_write_string", {"mixed", "12abc"});
  EXPECT_EQ(Real("registry_read_real", {"Mixed"}), 12);
  Call("registry_write_string", {"mixed", "abc"});
  EXPECT_EQ(Real("registry_read_real", {"mixed"}), 0);
  EXPECT_EQ(Real("registry_exists", {"MIXED"}), 1);
  EXPECT_EQ(Real("registry_exists", {"never"}), 0);
  EXPECT_EQ(Text("registry_read_string", {"never"}), "");
  EXPECT_EQ(Real("registry_read_real", {"never"}), 0);
  // A key that is not a string is refused outright: the real 5 is not turned into the key "5".
  Call("registry_write_string", {5, "no key"});
  EXPECT_EQ(Real("registry_exists", {"5"}), 0);
}

// Values written with the _ext forms cannot be read back through them, and the plain key "k" keeps
// "v" despite the _ext write to the same key and the change of root.
TEST_F(Registry, OtherRootsAnswerNothing) {
  Call("registry_write_string", {"k", "v"});
  Call("registry_write_string_ext", {"root", "k", "w"});
  Call("registry_write_real_ext", {"root", "k", 2});
  Call("registry_set_root", {1});
  EXPECT_EQ(Text("registry_read_string_ext", {"root", "k"}), "");
  EXPECT_EQ(Real("registry_read_real_ext", {"root", "k"}), 0);
  EXPECT_EQ(Real("registry_exists_ext", {"root", "k"}), 0);
  EXPECT_EQ(Text("registry_read_string", {"k"}), "v");
}

// Closing returns the very text that went to the file: a section line, then the value in quotes
// with six decimals, lines ending in \r\n. The second open has to get 1.5 back from that file.
// Unlike registry keys, section and key names are matched by case, so "K" and "S" are not found.
TEST_F(IniFiles, ARealRoundTripsThroughTheFile) {
  Call("ini_open", {"cfg/game.ini"});
  Call("ini_write_real", {"s", "k", 1.5});
  std::string text = Text("ini_close");
  EXPECT_NE(text.find("[s]\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("k=\"1.500000\"\r\n"), std::string::npos) << text;
  EXPECT_EQ(ReadSave("cfg/game.ini"), text);
  Call("ini_open", {"cfg/game.ini"});
  EXPECT_EQ(Real("ini_read_real", {"s", "k", 0}), 1.5);
  EXPECT_EQ(Real("ini_key_exists", {"s", "k"}), 1);
  EXPECT_EQ(Real("ini_key_exists", {"s", "K"}), 0);
  EXPECT_EQ(Real("ini_section_exists", {"S"}), 0);
  Call("ini_close");
}

TEST_F(IniFiles, ReadStringDefaultsAndWrongArguments) {
  Call("ini_open_from_string", {"[a]\r\nb=\"1,5\"\r\n"});
  // A real default is cut toward zero before it becomes text: 7.9 gives "7", and -2.9 gives "-2"
  // where rounding down would give "-3".
  EXPECT_EQ(Text("ini_read_string", {"a", "missing", 7.9}), "7");
  EXPECT_EQ(Text("ini_read_string", {"a", "missing", -2.9}), "-2");
  EXPECT_EQ(Text("ini_read_string", {"a", "missing", "dflt"}), "dflt");
  EXPECT_EQ(Text("ini_read_string", {"a", "b", "dflt"}), "1,5");
  // The number ends at the comma, so "1,5" reads as 1.
  EXPECT_EQ(Real("ini_read_real", {"a", "b", 0}), 1);
  // The default's type is checked even though the key exists: a text default gives 0 and a
  // message, not the stored 1.
  EXPECT_EQ(Real("ini_read_real", {"a", "b", "text"}), 0);
  EXPECT_TRUE(Said("ini_read_real wrong type of arguments"));
  Call("ini_read_string", {"a", 5, "x"});
  EXPECT_TRUE(Said("ini_read_string wrong type of arguments"));
  Call("ini_write_string", {"a", "b", 5});
  EXPECT_TRUE(Said("Wrong argument types for ini_write_string"));
  Call("ini_write_real", {"a", "b", "x"});
  EXPECT_TRUE(Said("Wrong argument types for ini_write_real"));
  Call("ini_close");
}

TEST_F(IniFiles, AnIniFromATextIsNeverWritten) {
  Call("ini_open_from_string", {""});
  Call("ini_write_string", {"x", "y", "z"});
  std::string text = Text("ini_close");
  EXPECT_NE(text.find("y=\"z\""), std::string::npos) << text;
  EXPECT_EQ(Text("file_find_first", {"*", 0}), "");
}

// Writes stay in memory until the ini is closed or flushed. This one section, key and value
// together act as a command: the pending text reaches the file while the ini stays open, and the
// three words never become an entry.
TEST_F(IniFiles, TheFlushCommandWritesAtOnceAndStoresNothing) {
  Call("ini_open", {"f.ini"});
  Call("ini_write_string", {"s", "k", "v"});
  EXPECT_FALSE(SaveHas("f.ini"));
  Call("ini_write_string", {"SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"});
  EXPECT_NE(ReadSave("f.ini").find("k=\"v\""), std::string::npos);
  EXPECT_EQ(Real("ini_section_exists", {"SYSTEM_COMMAND"}), 0);
  Call("ini_close");
  EXPECT_EQ(ReadSave("f.ini").find("SYSTEM_COMMAND"), std::string::npos);
}

TEST_F(IniFiles, AnUnchangedIniLeavesItsFileAloneAndDeletesMakeItDirty) {
  WriteSave("u.ini", "[a]\nk=1\nj=2\n[b]\nx=1\n");
  Call("ini_open", {"u.ini"});
  Call("ini_close");
  // A rewrite would show here, since written values get quotes and \r\n line ends while this text
  // has neither.
  EXPECT_EQ(ReadSave("u.ini"), "[a]\nk=1\nj=2\n[b]\nx=1\n");
  Call("ini_open", {"u.ini"});
  // Nothing is written to the ini in this round, so the deletes alone must cause the save at
  // close.
  Call("ini_key_delete", {"a", "k"});
  Call("ini_section_delete", {"b"});
  Call("ini_close");
  std::string text = ReadSave("u.ini");
  EXPECT_EQ(text.find("k="), std::string::npos) << text;
  EXPECT_EQ(text.find("[b]"), std::string::npos) << text;
  EXPECT_NE(text.find("j="), std::string::npos) << text;
}

// Both opens name the same file, so the order shows: were the second read done before the first
// ini is saved, "n" would be missing and the default 0 would come back instead of 4.
TEST_F(IniFiles, OpeningASecondIniWritesTheFirstBeforeReading) {
  Call("ini_open", {"same.ini"});
  Call("ini_write_real", {"s", "n", 4});
  Call("ini_open", {"same.ini"});
  EXPECT_EQ(Real("ini_read_real", {"s", "n", 0}), 4);
  Call("ini_close");
}

// With no copy in the save area the bundle's file supplies the values; the changed ini goes to the
// save area and the bundle's bytes stay as they were.
TEST_F(IniFiles, ABundleIniIsReadAndWrittenToTheSaveArea) {
  WriteBundle("b.ini", "[s]\nk=\"5\"\n");
  Call("ini_open", {"b.ini"});
  EXPECT_EQ(Real("ini_read_real", {"s", "k", 0}), 5);
  Call("ini_write_real", {"s", "k", 6});
  Call("ini_close");
  EXPECT_EQ(ReadBundle("b.ini"), "[s]\nk=\"5\"\n");
  EXPECT_NE(ReadSave("b.ini").find("k=\"6.000000\""), std::string::npos);
}

TEST_F(IniFiles, UseWithoutAnOpenIni) {
  EXPECT_EQ(Text("ini_close"), "");
  EXPECT_EQ(TakeConsole(), "");
  struct NoIni {
    const char *builtin;
    std::vector<Arg> args;
    const char *message;
  };
  // Reads, writes and existence checks share one message; only the two deletes have their own.
  const NoIni cases[] = {
      {"ini_read_string", {"a", "b", "c"}, "Trying to read from undefined INI file"},
      {"ini_read_real", {"a", "b", 1}, "Trying to read from undefined INI file"},
      {"ini_write_string", {"a", "b", "c"}, "Trying to read from undefined INI file"},
      {"ini_write_real", {"a", "b", 1}, "Trying to read from undefined INI file"},
      {"ini_key_exists", {"a", "b"}, "Trying to read from undefined INI file"},
      {"ini_section_exists", {"a"}, "Trying to read from undefined INI file"},
      {"ini_key_delete", {"a", "b"}, "Trying to change undefined INI file"},
      {"ini_section_delete", {"a"}, "Trying to change undefined INI file"},
  };
  for (const NoIni &c : cases) {
    SCOPED_TRACE(c.builtin);
    Call(c.builtin, c.args);
    EXPECT_TRUE(Said(c.message));
  }
  // The caller's default still comes back when no ini is open.
  EXPECT_EQ(Real("ini_read_real", {"a", "b", 3}), 3);
}

TEST_F(IniFiles, OpenWithARealIsAFatalReport) {
  Call("ini_open", {5});
  EXPECT_TRUE(Said("invalid parameter"));
  // The refused open left no ini behind, so closing has nothing to return.
  EXPECT_EQ(Text("ini_close"), "");
}

// FileBin_CloseAll also saves a changed ini that the game never closed.
TEST_F(IniFiles, TheShutdownWritesAnIniLeftOpen) {
  Call("ini_open", {"unclosed.ini"});
  Call("ini_write_string", {"save", "level", "3"});
  FileBin_CloseAll();
  EXPECT_NE(ReadSave("unclosed.ini").find("level=\"3\""), std::string::npos);
}

// Each test starts with two tokens, "-game" and "game.unx". They are parsed after the base set-up
// and freed before the base tear-down.
class CommandLine : public Parameters {
protected:
  void SetUp() override {
    Parameters::SetUp();
    CommandLine_Parse("-game game.unx");
  }
  void TearDown() override {
    CommandLine_FreeParameters();
    Parameters::TearDown();
  }
};

TEST_F(CommandLine, TokensAreReadByRoundedIndex) {
  EXPECT_EQ(Real("parameter_count"), 2);
  EXPECT_EQ(Text("parameter_string", {0}), "-game");
  EXPECT_EQ(Text("parameter_string", {1}), "game.unx");
  // Halves round to the even index: 0.5 becomes 0, while 1.5 becomes 2, which is past the last of
  // two tokens and gives the empty string.
  EXPECT_EQ(Text("parameter_string", {0.5}), "-game");
  EXPECT_EQ(Text("parameter_string", {1.5}), "");
  EXPECT_EQ(Text("parameter_string", {2}), "");
  EXPECT_EQ(Text("parameter_string", {-1}), "");
}

TEST_F(CommandLine, ABlankInsideAnArgumentMakesTwoTokens) {
  // Parsing again replaces the fixture's tokens, so the count is 4 and not 6. Index 1.5 again
  // rounds to 2, which now holds "-game".
  CommandLine_Parse("two words -game game.unx");
  EXPECT_EQ(Real("parameter_count"), 4);
  EXPECT_EQ(Text("parameter_string", {1}), "words");
  EXPECT_EQ(Text("parameter_string", {1.5}), "-game");
}

TEST_F(Parameters, TheEnvironmentIsRead) {
  EXPECT_EQ(Text("environment_get_variable", {"HOME"}), m_home.Path());
  // Clears the name first, in case the environment running the tests happens to set it.
  unsetenv("QF_SURELY_UNSET");
  EXPECT_EQ(Text("environment_get_variable", {"QF_SURELY_UNSET"}), "");
}

// The command would create the marker file if it ran, so a missing marker shows that neither call
// started it, directly or through a shell.
TEST_F(Parameters, NoProgramIsStarted) {
  const std::string marker = m_work.File("started");
  const std::string command = "touch " + marker;
  EXPECT_EQ(Real("execute_program", {command, "", 1}), -1);
  EXPECT_TRUE(Said(("Cannot execute " + command + "\n").c_str()));
  EXPECT_EQ(Real("execute_shell", {command, ""}), -1);
  EXPECT_TRUE(Said(("Cannot execute " + command + "\n").c_str()));
  EXPECT_EQ(Real("execute_program", {"/bin/sh", ("-c '" + command + "'"), 0}), -1);
  // Nothing runs, now or later, and no child was left behind.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(FileBytes(marker), "");
  // An empty read is not proof enough, because touch makes an empty file; stat has to fail as
  // well.
  struct stat st;
  EXPECT_NE(stat(marker.c_str(), &st), 0);
}

} // namespace
} // namespace filestest
