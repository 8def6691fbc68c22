// Helpers shared by the test programs: temporary folders and the test X server.
#pragma once

#include <atomic>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace qftest {

// A fresh folder under the system's temporary folder, removed with its contents
// when the object goes.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &Path() const { return m_path; }
  std::string File(const std::string &name) const { return m_path + "/" + name; }
  void Write(const std::string &name, const std::string &bytes) const;
  std::string Read(const std::string &name) const;

private:
  std::string m_path;
};

// Points DISPLAY at the X server started for this test run. Returns false,
// with the reason in `why`, when there is none.
bool UseTestDisplay(std::string *why = nullptr);

// Destroys every live container of every ds table, so that handles start
// again from the lowest free slot.
void DestroyAllContainers();

// The build folder of this test run (where the programs, the tools' outputs
// and the fixtures' files are).
std::string BinaryDir();

// Sends every byte on the socket; false when the connection refuses some.
bool SendAll(int fd, const std::string &bytes);

// The lines of a string, without their line ends (a last line end ends no
// further line).
std::vector<std::string> LinesOf(const std::string &text);

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string &path);

// While it lives, no file of this process may grow past `bytes`: a write
// beyond fails (EFBIG) instead of raising SIGXFSZ. Root is not exempt, so it
// makes a failed write where permissions cannot.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
  rlimit m_old;
  void (*m_oldHandler)(int);
};

// Clicks at (x, y) in an X window after the given time, from a connection of
// its own, unless it is let go first: it answers a modal box that should have
// ended by itself, so that a test of that fails instead of waiting for ever.
class ClickLater {
public:
  ClickLater(unsigned long window, int x, int y, double seconds);
  ~ClickLater();
  ClickLater(const ClickLater &) = delete;
  ClickLater &operator=(const ClickLater &) = delete;

private:
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

} // namespace qftest
