// qfgamearchive FONT OUTPUT: writes the archive of VELTRIBOX, its font
// rendered from the font file FONT.
#include "GameArchive.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FONT OUTPUT\n", argv[0]);
    return 2;
  }
  std::string error;
  if (!qfgame::Write(argv[1], argv[2], &error)) {
    std::fprintf(stderr, "qfgamearchive: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
