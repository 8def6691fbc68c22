// A game that uses every table the loader reads, shared by the damage tests
// and the loader's fuzz run as their starting archive.
#pragma once

#include "ArchiveSounds.h"
#include "ArchiveWriter.h"

namespace qfarchive {

// The parts refer to each other by index into their lists, so adding, removing or reordering an
// entry means checking every index that points into that list.
inline Game FullGame() {
  Game g;
  g.header.name = "damaged";
  g.header.roomOrder = {0};
  g.options.constants = {{"VersionMajor", "1"}};
  // Two entries are needed: the sprite's frames use 0 and 1, and the background and the font both
  // use 1.
  g.pageEntries.resize(2);
  g.pageEntries[1].page = 0;
  g.textures = {{0, MakeRawImage(1, 1, {0xFFFFFFFF})}};
  Sprite s;
  s.name = "spr";
  s.width = 3;
  s.height = 2;
  s.frames = {0, 1};
  // Six mask bytes match the 3 by 2 sprite, so a change of width or height has to change this size
  // too.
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
  // The copy takes the event of objA along, so both objects run code 1. Parent 0 is objA itself,
  // which makes objC its child.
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
  // Two entries cover the code indices in use: the script and the timeline moment name 0, the
  // object events name 1.
  g.code = {{"c0", std::vector<uint32_t>(8, 0)}, {"c1", std::vector<uint32_t>(4, 0)}};
  g.variables = {{"v", {{0, 0}, {0, 2}, {0, 4}}}};
  g.functions = {{"f", {{1, 0}}}};
  g.strings = {"s"};
  Room r;
  r.name = "room0";
  r.caption = "Room";
  r.backgrounds = {RoomBackground{}};
  r.backgrounds[0].words[2] = 0; // the background "bg"
  r.views = {RoomView{}};
  RoomInstance in;
  // Object 1 is objC, so the room holds an instance of the child rather than the parent.
  in.object = 1;
  r.instances = {in};
  r.tiles = {RoomTile{}};
  g.rooms = {r};
  Font f;
  f.name = "fnt";
  f.faceName = "Face";
  f.entry = 1;
  FontGlyph a2;
  a2.character = 'A';
  a2.width = a2.height = a2.advance = 1;
  // Copied before the kerning is set, so B has the size of A and is the only glyph with a kerning
  // pair.
  FontGlyph b2 = a2;
  b2.character = 'B';
  b2.kerning = {{'A', -1}};
  f.glyphs = {a2, b2};
  g.fonts = {f};
  Shader sh;
  sh.name = "sh";
  sh.texts[2] = "void main() { gl_Position = vec4(0.0); }";
  sh.texts[3] = "void main() { gl_FragColor = vec4(1.0); }";
  sh.attributes = {"in_Position"};
  sh.blockVersion = 2;
  // Blocks of four, zero and one bytes put an empty block between two filled ones.
  sh.blocks = {{1, 2, 3, 4}, {}, {5}};
  g.shaders = {sh};
  Path p;
  p.name = "path";
  p.kind = 1;
  p.points = {{0, 0, 100}, {10, 5, 50}};
  g.paths = {p};
  ExtensionPackage x;
  x.name = "ext";
  x.folder = "ext";
  ExtensionFile xf;
  xf.fileName = "ext.so";
  xf.initFunction = "ext_init";
  xf.kind = 1;
  ExtensionFunction fn;
  fn.name = "ext_call";
  fn.externalName = "ext_call";
  fn.id = 1;
  fn.argumentTypes = {1, 2};
  xf.functions = {fn};
  x.files = {xf};
  g.extensions = {x};
  return g;
}

// Sounds for the full game: two assets (one without a file name), two audio
// groups and the data of the first sound.
inline SoundTables FullSounds() {
  SoundTables t;
  SoundAsset a;
  a.name = "snd";
  a.fileName = "snd.wav";
  // The copy brings the file name along, so it has to be cleared for this sound to have none. Its
  // audio index 1 picks the second, empty data block.
  SoundAsset b = a;
  b.name = "snd_music";
  b.fileName.clear();
  b.kind = 102;
  b.audioIndex = 1;
  t.sounds = {a, b};
  t.withGroups = true;
  t.groups = {"audiogroup_default", "music"};
  t.audio = {MakeWavImage(64), {}};
  return t;
}

} // namespace qfarchive
