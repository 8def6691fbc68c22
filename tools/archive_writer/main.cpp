// qfarchive DESCRIPTION OUTPUT: writes the game archive that a description
// file gives (see ArchiveDescription.h for the form).
#include "ArchiveDescription.h"
#include "ArchiveWriter.h"

#include <cstdio>
#include <fstream>
#include <sstream>

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DESCRIPTION OUTPUT\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "qfarchive: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  qfarchive::Game game;
  std::string error;
  if (!qfarchive::ParseDescription(text.str(), &game, &error)) {
    std::fprintf(stderr, "qfarchive: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  if (!qfarchive::WriteArchiveFile(game, argv[2], &error)) {
    std::fprintf(stderr, "qfarchive: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
