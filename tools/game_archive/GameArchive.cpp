/*
 * Builds the game's archive description in memory and hands it to the archive writer. Write calls
 * Describe, which clears the Game, fills in header, objects, rooms and script, then leaves the
 * font to AddFont. The parts refer to one another by position in their vectors: rooms name objects
 * by index, the font names a page entry, and the entry names a texture. The order of the push_back
 * calls is therefore part of the data.
 */
#include "GameArchive.h"

#include "FontBake.h"

#include <cstdint>
#include <vector>

namespace qfgame {

namespace {

// Event types and the key codes the handlers answer.
constexpr int kCreate = 0, kDestroy = 1, kAlarm = 2, kStep = 3, kDraw = 8, kKeyPress = 9;

// Only the code index of the action is set; its other fields keep their defaults. For kKeyPress
// the subtype is the key code, while the other events here pass 0.
qfarchive::Event On(int type, int subtype, int codeIndex) {
  qfarchive::Event e;
  e.type = type;
  e.subtype = subtype;
  e.action.codeIndex = codeIndex;
  return e;
}

qfarchive::Object MakeObject(const char *name, std::vector<qfarchive::Event> events) {
  qfarchive::Object o;
  o.name = name;
  o.sprite = -1;
  o.parent = -1;
  o.visible = true;
  o.solid = false;
  o.events = std::move(events);
  return o;
}

// The object argument is a position in game->objects, and the room starts with exactly one
// instance of it. Ids must differ between rooms and stay within the header's lastInstanceId.
qfarchive::Room MakeRoom(const char *name, int object, int x, int y, int id) {
  qfarchive::Room r;
  r.name = name;
  r.caption = "VELTRIBOX";
  r.width = kRoomWidth;
  r.height = kRoomHeight;
  r.speed = kRoomSpeed;
  r.showColour = true;
  r.colour = kBackgroundColour;
  qfarchive::RoomInstance inst;
  inst.x = x;
  inst.y = y;
  inst.object = object;
  inst.id = id;
  r.instances.push_back(inst);
  return r;
}

// Font 0: DejaVu Sans of about 20 pixels, every printable ASCII character,
// each glyph a cell of the full line so the text sits on one baseline.
bool AddFont(const std::string &fontFile, qfarchive::Game *game, std::string *error) {
  qffontbake::BakeOptions options;
  options.pixelSize = kFontPixels;
  options.atlasWidth = 256;
  options.padding = 1;
  options.rgba = true;
  options.shape = qffontbake::BoxShape::LineCell;
  qffontbake::BakedAtlas atlas;
  if (!qffontbake::Bake(fontFile, qffontbake::CodeRange(32, 126), options, &atlas)) {
    *error = "cannot render the font " + fontFile + ": " + atlas.error;
    return false;
  }
  std::vector<uint32_t> pixels(static_cast<size_t>(atlas.width) * atlas.height);
  // Four bytes per texel hold because options.rgba is set. Red lands in the lowest byte and alpha
  // in the highest, so a white texel with coverage 128 becomes 0x80FFFFFF.
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint8_t *t = &atlas.texels[i * 4];
    pixels[i] = static_cast<uint32_t>(t[0]) | static_cast<uint32_t>(t[1]) << 8 | static_cast<uint32_t>(t[2]) << 16 |
                static_cast<uint32_t>(t[3]) << 24;
  }
  qfarchive::Texture texture;
  texture.data = qfarchive::MakeRawImage(static_cast<uint32_t>(atlas.width), static_cast<uint32_t>(atlas.height),
                                         pixels);
  game->textures.push_back(texture);

  qfarchive::TexturePageEntry entry;
  // The entry spans the whole atlas from its origin, so the glyph positions can be copied below
  // without any shift.
  entry.width = entry.cropWidth = entry.untrimmedWidth = static_cast<int16_t>(atlas.width);
  entry.height = entry.cropHeight = entry.untrimmedHeight = static_cast<int16_t>(atlas.height);
  entry.page = static_cast<int16_t>(game->textures.size() - 1);
  game->pageEntries.push_back(entry);

  qfarchive::Font font;
  font.name = "fntVeltribox";
  font.faceName = "DejaVu Sans";
  font.size = kFontPixels;
  font.first = 32;
  font.last = 126;
  font.antialias = 1;
  font.entry = static_cast<qfarchive::Index>(game->pageEntries.size() - 1);
  // Every glyph carries its own character code, so nothing here depends on its place in the list.
  // The yOffset is dropped because a LineCell box starts at the top of the line.
  for (const qffontbake::BakedGlyph &g : atlas.glyphs) {
    qfarchive::FontGlyph glyph;
    glyph.character = static_cast<uint16_t>(g.code);
    glyph.x = static_cast<int16_t>(g.x);
    glyph.y = static_cast<int16_t>(g.y);
    glyph.width = static_cast<int16_t>(g.width);
    glyph.height = static_cast<int16_t>(g.height);
    glyph.advance = static_cast<int16_t>(g.advance);
    glyph.offset = static_cast<int16_t>(g.xOffset);
    font.glyphs.push_back(glyph);
  }
  game->fonts.push_back(font);
  return true;
}

} // namespace

bool Describe(const std::string &fontFile, qfarchive::Game *game, std::string *error) {
  *game = qfarchive::Game{};
  qfarchive::Header &h = game->header;
  h.name = "VELTRIBOX";
  h.projectName = "VELTRIBOX";
  h.displayName = "VELTRIBOX";
  h.windowWidth = kRoomWidth;
  h.windowHeight = kRoomHeight;
  // Equals the highest instance id handed to MakeRoom below; raise it when adding an instance with
  // a larger id.
  h.lastInstanceId = 100002;
  h.roomOrder = {0, 1};

  // Object indices and code indices are the compiled game's.
  game->objects.push_back(MakeObject(
      "objTablero", {On(kCreate, 0, 1), On(kDestroy, 0, 2), On(kStep, 0, 3), On(kDraw, 0, 4), On(kKeyPress, 39, 5),
                     On(kKeyPress, 37, 6), On(kKeyPress, 32, 7), On(kKeyPress, 27, 8), On(kKeyPress, 13, 9)}));
  game->objects.push_back(MakeObject(
      "objTetromino", {On(kCreate, 0, 10), On(kDestroy, 0, 11), On(kAlarm, 0, 12), On(kStep, 0, 13), On(kDraw, 0, 14),
                       On(kKeyPress, 40, 15), On(kKeyPress, 39, 16), On(kKeyPress, 38, 17), On(kKeyPress, 37, 18)}));
  game->objects.push_back(MakeObject("objPausa", {On(kDraw, 0, 19), On(kKeyPress, 32, 20)}));

  // Object 0 is objTablero and object 2 is objPausa, by the push order above. objTetromino, index
  // 1, is placed in neither room.
  game->rooms.push_back(MakeRoom("rmJuego", 0, kBoardX, kBoardY, 100001));
  game->rooms.push_back(MakeRoom("rmPausa", 2, 0, 0, 100002));

  qfarchive::Script script;
  script.name = "scrChoque";
  script.codeIndex = 0;
  game->scripts.push_back(script);

  // The font comes last, so when this fails the Game already holds the objects, rooms and script.
  return AddFont(fontFile, game, error);
}

// A failed description returns before the writer is called, so the output path is not touched in
// that case.
bool Write(const std::string &fontFile, const std::string &outputPath, std::string *error) {
  qfarchive::Game game;
  if (!Describe(fontFile, &game, error)) return false;
  return qfarchive::WriteArchiveFile(game, outputPath, error);
}

} // namespace qfgame
