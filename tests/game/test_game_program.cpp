// The real program with the real archive on the test X server: it starts,
// draws the board (read back from its window), answers keys sent through
// XTest (the arrows move the piece, space pauses and resumes) and ends with
// code 0 on escape.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/TestSupport.h"

extern char **environ;

namespace {

constexpr int kWidth = 640, kHeight = 648;

// A picture of the window: dark pixels are what the game draws in black on
// its light background.
struct Shot {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
  bool Dark(int x, int y) const {
    uint32_t p = rgb[static_cast<size_t>(y * width + x)];
    return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 110;
  }
  bool Light(int x, int y) const {
    uint32_t p = rgb[static_cast<size_t>(y * width + x)];
    return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) > 3 * 200;
  }
  int DarkIn(int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += Dark(x, y);
    return n;
  }
};

class ProgramTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(qftest::UseTestDisplay(&why)) << why;
    // The game's window is found by its size and given the keyboard: two of
    // these tests at once on the shared X server would find and drive each
    // other's game, so they take turns.
    m_turn = open((qftest::BinaryDir() + "/game-window.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(m_turn, 0);
    ASSERT_EQ(flock(m_turn, LOCK_EX), 0);
    m_display = XOpenDisplay(nullptr);
    ASSERT_NE(m_display, nullptr);
    int event, error, major, minor;
    ASSERT_TRUE(XTestQueryExtension(m_display, &event, &error, &major, &minor));
    ASSERT_TRUE(XCompositeQueryExtension(m_display, &event, &error));
  }
  void TearDown() override {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_display != nullptr) XCloseDisplay(m_display);
    if (m_turn >= 0) close(m_turn);
  }

  void Start(std::vector<std::string> options = {}) {
    std::string program = qftest::BinaryDir() + "/game/veltribox";
    m_log = m_dir.File("out.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char *> argv = {const_cast<char *>(program.c_str())};
    for (std::string &o : options) argv.push_back(&o[0]);
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0) << program;
    posix_spawn_file_actions_destroy(&actions);
  }

  // Waits for the condition, up to the given time.
  static bool Within(double seconds, const std::function<bool()> &condition) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (std::chrono::steady_clock::now() < end) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
  }

  // Other test programs share the display, and their windows may go while
  // the tree is walked: an error about a window gone is no failure here.
  static int IgnoreGoneWindow(Display *, XErrorEvent *) { return 0; }

  // The game's window: a viewable window of the room's size. The server
  // keeps a copy of it of its own from then on: the other test programs'
  // windows open at the same place on the shared display, and a window read
  // from the screen would show them wherever they cover it.
  Window FindWindow(Window w) {
    int (*previous)(Display *, XErrorEvent *) = XSetErrorHandler(IgnoreGoneWindow);
    const Window found = FindWindowUnder(w);
    XSync(m_display, False);
    XSetErrorHandler(previous);
    if (found != 0) {
      XCompositeRedirectWindow(m_display, found, CompositeRedirectAutomatic);
      XSync(m_display, False);
    }
    return found;
  }
  Window FindWindowUnder(Window w) {
    XWindowAttributes a;
    if (XGetWindowAttributes(m_display, w, &a) && a.map_state == IsViewable && a.width == kWidth &&
        a.height == kHeight)
      return w;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(m_display, w, &root, &parent, &children, &n)) {
      for (unsigned int i = 0; i < n && found == 0; ++i) found = FindWindowUnder(children[i]);
      if (children != nullptr) XFree(children);
    }
    return found;
  }

  // The window's own copy, read whole.
  Shot Take() {
    Shot s;
    const Pixmap copy = XCompositeNameWindowPixmap(m_display, m_window);
    XImage *image = XGetImage(m_display, copy, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    XFreePixmap(m_display, copy);
    if (image == nullptr) return s;
    s.width = kWidth;
    s.height = kHeight;
    s.rgb.resize(static_cast<size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) s.rgb[static_cast<size_t>(y * kWidth + x)] = XGetPixel(image, x, y) & 0xFFFFFF;
    XDestroyImage(image);
    return s;
  }

  // The grid: its lines every 54 pixels over the light board.
  static bool BoardShown(const Shot &s) {
    if (s.width == 0) return false;
    for (int k = 0; k <= 8; ++k) {
      int x = k * 54;
      if (!s.Dark(x, 300) || !s.Dark(x, 500)) return false;
    }
    for (int k = 1; k < 12; ++k)
      if (!s.Dark(200, k * 54) || !s.Dark(400, k * 54)) return false;
    return s.Light(27 + 54 * 7, 27 + 54 * 6);
  }
  // The help column's title, centred on (513, 27).
  static bool TitleShown(const Shot &s) {
    return s.width != 0 && s.DarkIn(453, 15, 573, 40) > 60 && s.DarkIn(440, 0, 450, 12) == 0;
  }
  // The columns of the board whose cells hold a drawn number.
  static std::vector<int> NumberColumns(const Shot &s) {
    std::vector<int> out;
    for (int c = 0; c < 8; ++c) {
      int dark = 0;
      for (int r = 0; r < 12; ++r) dark += s.DarkIn(c * 54 + 6, r * 54 + 6, c * 54 + 48, r * 54 + 48);
      if (dark > 8) out.push_back(c);
    }
    return out;
  }

  // Holds the key down until its effect is seen, then lets it go. A key
  // pressed and released within one step reads as released only, so a hold
  // of a fixed time would be lost to a frame longer than it.
  // The keys go to the window that has the focus: the game's, once the
  // server has made it so.
  bool KeyUntil(KeySym sym, double seconds, const std::function<bool()> &seen) {
    const bool focused = Within(seconds, [&] {
      XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(m_display, &focus, &revert);
      return focus == m_window;
    });
    if (!focused) return false;
    KeyCode code = XKeysymToKeycode(m_display, sym);
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XSync(m_display, False);
    const bool ok = Within(seconds, seen);
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    // A press that the server stamps with the time of the release before
    // it reads as the key's auto-repeat: the release is stamped (the
    // server has handled it) before the pause that parts it from the next
    // press, however long the server takes to get to it.
    XSync(m_display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    return ok;
  }
  // The column of the piece's first number, or -1 with no number drawn.
  int PieceColumn() {
    std::vector<int> now = NumberColumns(Take());
    return now.empty() ? -1 : now.front();
  }
  bool Ended(int *status) { return waitpid(m_pid, status, WNOHANG) == m_pid; }

  Display *m_display = nullptr;
  Window m_window = 0;
  pid_t m_pid = -1;
  qftest::TempDir m_dir;
  int m_turn = -1;
  std::string m_log;
};

TEST_F(ProgramTest, PlaysInAWindowAndEndsOnEscape) {
  Start();
  ASSERT_TRUE(Within(20, [&] { return (m_window = FindWindow(DefaultRootWindow(m_display))) != 0; }))
      << qftest::ReadFile(m_log);
  ASSERT_TRUE(Within(10, [&] {
    Shot s = Take();
    return BoardShown(s) && TitleShown(s);
  })) << qftest::ReadFile(m_log);

  // The window is titled with the game's name, and the console output,
  // redirected to a file, has its start-up lines there while the game runs.
  char *title = nullptr;
  ASSERT_TRUE(XFetchName(m_display, m_window, &title));
  EXPECT_STREQ(title, "VELTRIBOX");
  XFree(title);
  EXPECT_TRUE(Within(5, [&] { return qftest::ReadFile(m_log).find("Entering main loop.\n") != std::string::npos; }))
      << qftest::ReadFile(m_log);
  EXPECT_EQ(waitpid(m_pid, nullptr, WNOHANG), 0); // still running

  // The arrows move the piece a column at a time; after each key is let go
  // the piece stays where the one press put it.
  std::vector<int> before = NumberColumns(Take());
  ASSERT_FALSE(before.empty());
  const int start = before.front();
  ASSERT_TRUE(KeyUntil(XK_Left, 10, [&] { return PieceColumn() == start - 1; }));
  EXPECT_EQ(PieceColumn(), start - 1);
  ASSERT_TRUE(KeyUntil(XK_Right, 10, [&] { return PieceColumn() == start; }));
  ASSERT_TRUE(KeyUntil(XK_Right, 10, [&] { return PieceColumn() == start + 1; }));
  EXPECT_EQ(PieceColumn(), start + 1);

  // Space: the pause room, with its text at (240, 320) and no board.
  ASSERT_TRUE(KeyUntil(XK_space, 10, [&] {
    Shot s = Take();
    return s.width != 0 && !BoardShown(s) && !TitleShown(s) && s.DarkIn(190, 305, 290, 335) > 40;
  }));
  ASSERT_TRUE(KeyUntil(XK_space, 10, [&] {
    Shot s = Take();
    return BoardShown(s) && TitleShown(s);
  }));
  EXPECT_EQ(PieceColumn(), start + 1);

  int status = -1;
  ASSERT_TRUE(KeyUntil(XK_Escape, 10, [&] { return Ended(&status); })) << qftest::ReadFile(m_log);
  m_pid = -1;
  ASSERT_TRUE(WIFEXITED(status)) << qftest::ReadFile(m_log);
  EXPECT_EQ(WEXITSTATUS(status), 0) << qftest::ReadFile(m_log);

  std::string out = qftest::ReadFile(m_log);
  size_t at = 0;
  for (const char *line : {"RunnerLoadGame: game.unx", "Create Window", "Init Graphics", "LoadGameData()",
                           "PrepareGame()", "Run_Start", "StartGame()", "Entering main loop."}) {
    size_t found = out.find(line, at);
    EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << out;
    if (found != std::string::npos) at = found;
  }
}

// The compiled game's units are native: the report lists the frame's stages
// and nothing else (built-ins called from native code are not measured).
TEST_F(ProgramTest, ProfileDumpListsOnlyStagesForTheCompiledGame) {
  const std::string report = m_dir.File("profile.txt");
  Start({"-profiledump", report, "0"});
  ASSERT_TRUE(Within(20, [&] { return (m_window = FindWindow(DefaultRootWindow(m_display))) != 0; }))
      << qftest::ReadFile(m_log);
  ASSERT_TRUE(Within(10, [&] { return BoardShown(Take()); })) << qftest::ReadFile(m_log);
  int status = -1;
  ASSERT_TRUE(KeyUntil(XK_Escape, 10, [&] { return Ended(&status); }));
  m_pid = -1;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const std::string text = qftest::ReadFile(report);
  EXPECT_EQ(text.rfind("game.unx (Linux)\nFrame Count:", 0), 0u) << text;
  const size_t table = text.find("CALL ");
  ASSERT_NE(table, std::string::npos) << text;
  std::vector<std::string> rows;
  for (size_t at = text.find('\n', table) + 1; at < text.size();) {
    const size_t end = text.find('\n', at);
    rows.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_FALSE(rows.empty()) << text;
  bool step = false;
  for (const std::string &row : rows) {
    EXPECT_EQ(row[0], '[') << "not a stage: " << row;
    step = step || row.rfind("[DoAStep]", 0) == 0;
  }
  EXPECT_TRUE(step) << text;
  EXPECT_NE(qftest::ReadFile(m_log).find("Dumping profile data to " + report), std::string::npos);
}

} // namespace
