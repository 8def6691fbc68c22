// A library that leaves a marker file (named by QF_EXT_MARKER) the moment it
// is loaded, so a test can tell that it never was.
#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void LeaveMarker() {
  const char *path = std::getenv("QF_EXT_MARKER");
  if (path == nullptr || path[0] == '\0') return;
  if (FILE *f = std::fopen(path, "w")) {
    std::fputs("loaded\n", f);
    std::fclose(f);
  }
}

} // namespace

extern "C" double marker_value() { return 7; }
