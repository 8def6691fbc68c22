// A game that uses every table the loader reads, shared by the damage tests
// and the loader's fuzz run as their starting archive.
#pragma once

#include "ArchiveWriter.h"

namespace qfarchive {

inline Game FullGame() {
  Game g;
  g.header.name = "damaged";
  g.header.roomOrder = {0};
  g.options.constants = {{"VersionMajor", "1"}};
  g.pageEntries.resize(2);
  g.pageEntries[1].page = 0;
  g.textures = {{0, MakeRawImage(1, 1, {0xFFFFFFFF})}};
  Sprite s;
  s.name = "spr";
  s.width = 3;
  s.height = 2;
  s.frames = {0, 1};
  s.masks = {std::vector<uint8_t>(6, 1)};
  g.sprites = {s};
  Background b;
  b.name = "bg";
  b.entry = 1;
  g.backgrounds = {b};
  Script sc;
  sc.name = "scr";
  sc.codeIndex = 0;
  g.scripts = {sc};
  Object a;
  a.name = "objA";
  Event e;
  e.type = 3;
  e.subtype = 0;
  e.action.codeIndex = 1;
  a.events = {e};
  Object c = a;
  c.name = "objC";
  c.parent = 0;
  g.objects = {a, c};
  Timeline t;
  t.name = "tl";
  Moment m;
  m.time = 5;
  m.action.codeIndex = 0;
  t.moments = {m};
  g.timelines = {t};
  g.code = {{"c0", std::vector<uint32_t>(8, 0)}, {"c1", std::vector<uint32_t>(4, 0)}};
  g.variables = {{"v", {{0, 0}, {0, 2}, {0, 4}}}};
  g.functions = {{"f", {{1, 0}}}};
  g.strings = {"s"};
  return g;
}

} // namespace qfarchive
