// The Linux layer: the URL opener, the OS version, the OpenGL description,
// the client size, the file search and the misc names it carries.
#include "PlatformTest.h"

#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function_File.h"
#include "Files/Function/Linux/Zuno_FunctionsM.h"
#include "Files/IO/IO_Main.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Platform/Linux/TFormM.h"
#include "support/TestSupport.h"

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using platformtest::PlatformTest;
using platformtest::Str;

namespace {

// This test program is its own recording opener: started with the variable
// below set, it writes its argument list (argv[0] included, which a script
// could not see) to the named file, one argument a line, and ends.
const char *const kRecordVariable = "QF_TEST_RECORD_OPENER";

// The constructor of a global runs before main, so a copy started as the opener writes its record
// and ends before any test begins. In the normal run the variable is unset at this point and the
// constructor returns at once.
struct RecordingOpener {
  RecordingOpener() {
    const char *file = std::getenv(kRecordVariable);
    if (file == nullptr) return;
    // Linux gives the arguments here separated by zero bytes, which become line ends below.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string lines;
    for (char c : all) lines += c == '\0' ? '\n' : c;
    std::string partial = std::string(file) + ".part";
    {
      // The inner block closes the stream, so all bytes are written before the rename. The rename
      // makes the record appear under its final name in one go, and AwaitRecord never reads half
      // of it.
      std::ofstream out(partial, std::ios::binary);
      out << lines;
    }
    std::rename(partial.c_str(), file);
    // Ends at once, without running static destructors or going on to main.
    _exit(0);
  }
};
const RecordingOpener g_RecordingOpener;

std::string SelfPath() {
  char path[4096];
  // readlink adds no zero byte, so one place is kept free for the terminator set below.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n < 0) return "";
  path[n] = '\0';
  return path;
}

// Waits up to five seconds for the opener's record; "" when none came.
std::string AwaitRecord(const std::string &file, double seconds = 5.0) {
  // The steady clock keeps the time limit right even if the system time is changed during the
  // wait.
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    std::string text = qftest::ReadFile(file);
    if (!text.empty()) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

class UrlOpen : public PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    m_self = SelfPath();
    ASSERT_FALSE(m_self.empty());
    m_oldOpener = g_UrlOpenerPath;
    // The opener path points into m_self, so that string must stay unchanged until TearDown puts
    // the old pointer back.
    g_UrlOpenerPath = m_self.c_str();
    m_record = m_records.File("record");
    // The child inherits this variable, which is what turns it into the recorder.
    setenv(kRecordVariable, m_record.c_str(), 1);
  }
  void TearDown() override {
    unsetenv(kRecordVariable);
    g_UrlOpenerPath = m_oldOpener;
    PlatformTest::TearDown();
  }
  // What the opener received for one call, "" when nothing was started.
  std::string Opened(const char *builtin, std::vector<ScriptValue> args, double wait = 5.0) {
    // A record left by an earlier call would otherwise be taken for this one's.
    std::remove(m_record.c_str());
    EXPECT_EQ(Real(builtin, std::move(args)), 0);
    // Kept now, because a later built-in call replaces the last error.
    m_error = Error();
    return AwaitRecord(m_record, wait);
  }
  std::string m_self, m_record, m_error;
  const char *m_oldOpener = nullptr;
  qftest::TempDir m_records;
};

const char *const kMissing =
    "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included file.";

// A name that exists in the save area or the bundle is opened as a file, even "C:thing", which
// looks like a protocol. A file URI given by the script is refused in either letter case, and
// "-x:y" is refused although it has a colon.
TEST_F(UrlOpen, TheOpenerGetsTheUrlAsItsNameAndItsArgument) {
  WriteSave("page.html", "<p>");
  WriteSave("C:thing", "x");
  WriteBundle("shipped.html", "<p>");
  std::string savePath = SaveDir() + "page.html";
  std::string drivePath = SaveDir() + "C:thing";
  char bundle[4096];
  // The opener gets the bundle file's path with symbolic links resolved, so the expected path is
  // resolved too.
  ASSERT_NE(realpath((m_work.Path() + "/assets/shipped.html").c_str(), bundle), nullptr);
  const struct {
    const char *input;
    std::string url; // "" when nothing may be opened
    const char *error;
  } cases[] = {
      {"page.html", "file:/" + savePath, ""},
      {"shipped.html", std::string("file:/") + bundle, ""},
      {"missing.html", "", kMissing},
      {"C:thing", "file:/" + drivePath, ""},
      {"FILE:/etc/passwd", "", "file URI protocol not support."},
      {"file:/etc/passwd", "", "file URI protocol not support."},
      {"mailto:someone@example.com", "mailto:someone@example.com", ""},
      {"http://example.com/a?b=c", "http://example.com/a?b=c", ""},
      {"-x:y", "", kMissing},
  };
  for (const auto &c : cases) {
    // Rows that expect nothing wait only 0.3 seconds, since no record will arrive to end the wait
    // early.
    std::string got = Opened("url_open", {Str(c.input)}, c.url.empty() ? 0.3 : 5.0);
    // The URL appears twice because the opener receives it as argv[0] and again as argv[1].
    std::string expected = c.url.empty() ? "" : c.url + "\n" + c.url + "\n";
    EXPECT_EQ(got, expected) << c.input;
    EXPECT_EQ(m_error, c.error) << c.input;
  }
}

// With -1, waitpid asks about any child. ECHILD means that none exists, neither running nor ended
// and unreaped, so opening URLs leaves no zombies behind.
TEST_F(UrlOpen, NoChildIsLeftToReap) {
  EXPECT_FALSE(Opened("url_open", {Str("http://a.example/")}).empty());
  int status = 0;
  errno = 0;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(UrlOpen, TheOtherFormsOpenTheirFirstArgument) {
  EXPECT_EQ(Opened("url_open_ext", {Str("http://b.example/"), Str("_blank")}),
            "http://b.example/\nhttp://b.example/\n");
  EXPECT_EQ(Opened("url_open_full", {Str("http://c.example/"), Str("_blank"), Str("x")}),
            "http://c.example/\nhttp://c.example/\n");
}

// The calls with wrong arguments must start nothing, so an empty record is expected along with the
// error. url_get_domain answers "localhost" even for a number.
TEST_F(UrlOpen, ArgumentErrors) {
  EXPECT_EQ(Opened("url_open", {}, 0.2), "");
  EXPECT_EQ(m_error, "Illegal argument count");
  EXPECT_EQ(Opened("url_open", {MakeReal(3)}, 0.2), "");
  EXPECT_EQ(m_error, "Illegal argument type");
  EXPECT_EQ(Text("url_get_domain", {MakeReal(0)}), "localhost");
}

// A failed start is not reported to the script: the result is 0, the error text is empty and no
// child remains.
TEST_F(UrlOpen, AnOpenerThatCannotStartEndsQuietly) {
  g_UrlOpenerPath = "/nonexistent/opener";
  EXPECT_EQ(Real("url_open", {Str("http://d.example/")}), 0);
  EXPECT_EQ(Error(), "");
  int status = 0;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
}

// A stand-in lsb_release on PATH that counts its starts.
class OsVersion : public PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    const char *path = std::getenv("PATH");
    m_oldPath = path != nullptr ? path : "";
    // The version is remembered after the first query, so it is forgotten both before and after
    // each test.
    Platform_ForgetOSVersion();
  }
  void TearDown() override {
    setenv("PATH", m_oldPath.c_str(), 1);
    Platform_ForgetOSVersion();
    PlatformTest::TearDown();
  }
  // The text passes through the shell's printf, so callers write "\\t" and "\\n" in C++ and the
  // script prints a real tab and line end. Each start also appends a line to "starts", which
  // Starts counts.
  void StandIn(const std::string &output) {
    std::string script = "#!/bin/sh\necho run >> '" + m_bin.File("starts") + "'\nprintf '" + output + "'\n";
    m_bin.Write("lsb_release", script);
    // Without the execute permission the file could not be run as a command.
    ASSERT_EQ(chmod(m_bin.File("lsb_release").c_str(), 0755), 0);
    setenv("PATH", (m_bin.Path() + ":" + m_oldPath).c_str(), 1);
  }
  double Read() {
    // 99 is none of the expected answers, so a getter that leaves the value alone is noticed.
    ScriptValue v = MakeReal(99);
    EXPECT_TRUE(g_BuiltinVariableHooks.platformGet(PLATV_OS_VERSION, &v));
    return v.real;
  }
  int Starts() {
    std::string text = qftest::ReadFile(m_bin.File("starts"));
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
  }
  std::string m_oldPath;
  qftest::TempDir m_bin;
};

// The second read is answered from the remembered number, so the command has started only once.
TEST_F(OsVersion, TheReleaseLineGivesTheNumberAndTheCommandRunsOnce) {
  StandIn("Release:\\t20.04\\n");
  EXPECT_DOUBLE_EQ(Read(), 20.04);
  EXPECT_DOUBLE_EQ(Read(), 20.04);
  EXPECT_EQ(Starts(), 1);
}

// Lines before the release line are passed over. No output gives -1, while a release line without
// a number gives 0.
TEST_F(OsVersion, OutputsTable) {
  const struct {
    const char *output;
    double value;
  } cases[] = {
      {"No LSB modules are available.\\nRelease:\\t14.04\\n", 14.04},
      {"Release:\\t11\\n", 11},
      {"", -1},
      {"Release:\\tn/a\\n", 0},
  };
  for (const auto &c : cases) {
    // Without this, later rows would get the number remembered from the row before.
    Platform_ForgetOSVersion();
    StandIn(c.output);
    EXPECT_DOUBLE_EQ(Read(), c.value) << c.output;
  }
}

TEST_F(OsVersion, WithoutTheCommandTheAnswerIsMinusOne) {
  setenv("PATH", m_bin.Path().c_str(), 1);
  EXPECT_EQ(Read(), -1);
}

// The game window under the test X server.
class LayerWindow : public PlatformTest {
protected:
  // The window is opened after IO_Init, and TearDown destroys it before IO_End.
  void SetUp() override {
    PlatformTest::SetUp();
    std::string why;
    ASSERT_TRUE(qftest::UseTestDisplay(&why)) << why;
    IO_Init();
    ASSERT_EQ(OpenGameWindow(320, 200), 1);
  }
  void TearDown() override {
    DestroyGLWindow();
    IO_End();
    PlatformTest::TearDown();
  }
};

// Checks against the window's own record as well as 320 by 200, the size asked for in SetUp.
TEST_F(LayerWindow, BrowserSizeIsTheClientSize) {
  ScriptValue w = MakeReal(0), h = MakeReal(0);
  ASSERT_TRUE(g_BuiltinVariableHooks.platformGet(PLATV_BROWSER_WIDTH, &w));
  ASSERT_TRUE(g_BuiltinVariableHooks.platformGet(PLATV_BROWSER_HEIGHT, &h));
  EXPECT_EQ(w.real, GLWindow_Info().width);
  EXPECT_EQ(h.real, GLWindow_Info().height);
  EXPECT_EQ(w.real, 320);
  EXPECT_EQ(h.real, 200);
}

// Two calls give two handles, and both maps must still be there afterwards with a non-empty text
// under each key.
TEST_F(LayerWindow, OsInfoIsANewMapOfTheGlStringsEachCall) {
  double first = Real("os_get_info");
  double second = Real("os_get_info");
  EXPECT_NE(first, second);
  for (double handle : {first, second}) {
    CDS_Map *map = DS_GetMap(static_cast<int>(handle));
    ASSERT_NE(map, nullptr);
    for (const char *key : {"gl_vendor_string", "gl_renderer_string", "gl_version_string"}) {
      const char *text = DS_MapFindText(map, key);
      ASSERT_NE(text, nullptr) << key;
      EXPECT_GT(std::strlen(text), 0u) << key;
      EXPECT_LT(std::strlen(text), 2048u) << key;
    }
  }
  EXPECT_EQ(Error(), "");
}

// The pointer carries the number of the X window itself, not the address of an object, so it is
// compared with GameWindow as an integer.
TEST_F(LayerWindow, WindowHandleIsAPointerToTheWindowAfterOneLine) {
  TakeConsole();
  ScriptValue v = Call("window_handle");
  EXPECT_EQ(KindOf(v), static_cast<int>(KIND_PTR));
  EXPECT_EQ(reinterpret_cast<unsigned long>(v.ptr), GameWindow);
  EXPECT_NE(GameWindow, 0ul);
  EXPECT_EQ(TakeConsole(), "Window is " + std::to_string(GameWindow) + "\n");
  FreeValue(v);
}

TEST_F(PlatformTest, TheMissingServicesOfTheMiscFamilyAnswerRealZero) {
  const struct {
    const char *name;
    std::vector<ScriptValue> args;
  } cases[] = {
      {"window_device", {}},      {"set_program_priority", {MakeReal(2)}}, {"set_application_title", {Str("t")}},
      {"clipboard_has_text", {}}, {"clipboard_set_text", {Str("t")}},      {"clipboard_get_text", {}},
  };
  for (const auto &c : cases) {
    ScriptValue v = Call(c.name, c.args);
    EXPECT_EQ(KindOf(v), static_cast<int>(KIND_REAL)) << c.name;
    EXPECT_EQ(v.real, 0) << c.name;
    FreeValue(v);
  }
}

// ---------------------------------------------------------------- file search

class FindFiles : public PlatformTest {
protected:
  // The names are copied into strings before Clear, because the list's own entries are not to be
  // used after it.
  std::vector<std::string> Find(const std::string &first, const std::string &second) {
    FileFindList list{};
    Platform_FindFiles(&list, first.c_str(), second.c_str(), 0);
    std::vector<std::string> names;
    for (int i = 0; i < list.count; ++i) names.push_back(list.names[i]);
    list.Clear();
    return names;
  }
};

// a.txt is in both folders but is listed once. The save area gives a.txt and b.txt in sorted order
// though b.txt was written first, and the bundle adds only c.txt.
TEST_F(FindFiles, TheSaveAreaComesFirstAndEachNameOnce) {
  WriteSave("b.txt", "");
  WriteSave("a.txt", "");
  WriteBundle("a.txt", "");
  WriteBundle("c.txt", "");
  std::vector<std::string> expected = {"a.txt", "b.txt", "c.txt"};
  EXPECT_EQ(Find(SaveDir() + "*.txt", m_work.Path() + "/assets/*.txt"), expected);
}

// In ISO-8859-1 the bytes FC and DF are the letters ü and ß, which become C3 BC and C3 9F in
// UTF-8. LANG is changed between the two searches, so it must be read anew for each.
TEST_F(FindFiles, NamesAreConvertedFromTheLocaleCharacterSet) {
  const char *old = std::getenv("LANG");
  std::string kept = old != nullptr ? old : "";
  setenv("LANG", "de_DE.ISO-8859-1", 1);
  WriteSave("gr\xFC\xDF.txt", "");
  std::vector<std::string> found = Find(SaveDir() + "*.txt", "");
  unsetenv("LANG");
  std::vector<std::string> unchanged = Find(SaveDir() + "*.txt", "");
  // If LANG was not set at the start, it simply stays unset.
  if (old != nullptr) setenv("LANG", kept.c_str(), 1);
  std::vector<std::string> expected = {"gr\xC3\xBC\xC3\x9F.txt"};
  EXPECT_EQ(found, expected);
  // Without LANG the names go through as UTF-8, which this one is not.
  EXPECT_TRUE(unchanged.empty());
}

// Tries three ways out: a relative parent path, a parent step behind an allowed folder, and the
// full path of an unrelated folder that does contain a file.
TEST_F(FindFiles, NothingOutsideTheTwoFoldersIsListed) {
  WriteSave("inside.txt", "");
  qftest::TempDir outside;
  outside.Write("outside.txt", "");
  EXPECT_TRUE(Find("../*", "../*").empty());
  EXPECT_TRUE(Find(SaveDir() + "../*", m_work.Path() + "/assets/../*").empty());
  EXPECT_TRUE(Find(outside.Path() + "/*", outside.Path() + "/*").empty());
}

} // namespace
