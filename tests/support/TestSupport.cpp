/*
 * Provides the surroundings the tests run in: temporary folders, a display, a file size limit,
 * emptied ds tables, a delayed mouse click, and small socket and text helpers. TempDir,
 * FileSizeLimit and ClickLater do their work in the constructor and undo or end it in the
 * destructor, so their scope decides how long the effect lasts.
 */
#include "support/TestSupport.h"

#include "Files/Function/Function_Data_Structures.h"

#include <csignal>
#include <sys/socket.h>
#include <X11/Xlib.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qftest {

std::string BinaryDir() { return QF_TEST_BINARY_DIR; }

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place, so it needs a writable string that ends in
  // them.
  std::string pattern = (std::filesystem::temp_directory_path() / "qftest-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form does not throw for a failed removal, which matters in a destructor; the
  // error is ignored.
  std::filesystem::remove_all(m_path, ec);
}

void TempDir::Write(const std::string &name, const std::string &bytes) const {
  std::filesystem::path p = File(name);
  // A name may hold folders: writing "a/b.txt" makes a first.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::Read(const std::string &name) const { return ReadFile(File(name)); }

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that did not open adds nothing, so a missing file and an empty one both give "".
  s << in.rdbuf();
  return s.str();
}

bool UseTestDisplay(std::string *why) {
  // QF_XVFB_FILE wins over DISPLAY. If it is set but its file is empty or unreadable, the answer
  // is false even when DISPLAY exists.
  const char *file = std::getenv("QF_XVFB_FILE");
  if (file == nullptr) {
    if (std::getenv("DISPLAY") != nullptr) return true;
    if (why) *why = "no QF_XVFB_FILE and no DISPLAY";
    return false;
  }
  std::string display = ReadFile(file);
  while (!display.empty() && (display.back() == '\n' || display.back() == ' ')) display.pop_back();
  if (display.empty()) {
    if (why) *why = std::string("the test X server did not start (") + file + ")";
    return false;
  }
  setenv("DISPLAY", display.c_str(), 1);
  return true;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  getrlimit(RLIMIT_FSIZE, &m_old);
  // Ignored before the limit drops, because the default action of SIGXFSZ ends the process.
  m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = m_old;
  // Lowering just the soft limit leaves the hard one alone, so the destructor can raise it again
  // without privileges.
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &m_old);
  std::signal(SIGXFSZ, m_oldHandler);
}

namespace {

// Empties each slot before the container goes: destroying a map or list also
// destroys what it nests, which must find its own slot already empty.
template <class Table, class Free> void EmptyTable(Table &table, Free free) {
  for (int i = 0; i < table.count; ++i) {
    auto *item = table.items[i];
    table.items[i] = nullptr;
    free(item);
  }
}

} // namespace

void DestroyAllContainers() {
  // Deleting null does nothing, so empty slots need no test of their own.
  auto remove = [](auto *item) { delete item; };
  EmptyTable(DS_StackTable, remove);
  EmptyTable(DS_QueueTable, remove);
  EmptyTable(DS_PriorityTable, remove);
  EmptyTable(DS_GridTable, remove);
  EmptyTable(DS_MapTable, [](CDS_Map *map) { CDS_Map::Destroy(map); });
  EmptyTable(DS_ListTable, remove);
}

} // namespace qftest

namespace qftest {

// The thread starts during construction and reads m_done, so m_done must stay declared before
// m_thread in the class.
ClickLater::ClickLater(unsigned long window, int x, int y, double seconds)
    : m_thread([this, window, x, y, seconds] {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        // Waiting in steps of 20 ms lets the destructor end the thread soon, rather than after the
        // full time.
        while (!m_done && std::chrono::steady_clock::now() < end)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (m_done) return;
        Display *d = XOpenDisplay(nullptr);
        if (d == nullptr) return;
        for (int type : {ButtonPress, ButtonRelease}) {
          XEvent e{};
          e.xbutton.type = type;
          e.xbutton.window = window;
          e.xbutton.button = 1;
          e.xbutton.x = x;
          e.xbutton.y = y;
          e.xbutton.same_screen = True;
          XSendEvent(d, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
        }
        // Closing the connection also sends out the queued events, so no separate flush is needed.
        XCloseDisplay(d);
      }) {}

ClickLater::~ClickLater() {
  // The flag goes up before the join; the other way round, the join would wait out the whole
  // delay.
  m_done = true;
  m_thread.join();
}

bool SendAll(int fd, const std::string &bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take fewer bytes than offered, so the loop goes on from the count so far.
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE.
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::vector<std::string> LinesOf(const std::string &text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    // Steps over the line end, so "a\n\nb\n" gives "a", "" and "b", and the search stops at the
    // end of the text.
    at = end + 1;
  }
  return lines;
}

} // namespace qftest
