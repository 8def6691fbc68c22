// Writes game archives ("game.unx") from a description built in code. Tests
// make their fixtures with it and the build makes the game's own archive.
//
// Every offset in the archive counts from its first byte; texts (names,
// source texts, constants) all live in the string chunk, each record being a
// u32 length, the text and its NUL, with offsets pointing at the text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qfarchive {

// A reference into a table of the description: -1 means none.
using Index = int32_t;

struct TexturePageEntry {
  int16_t x = 0, y = 0, width = 0, height = 0;
  int16_t xOffset = 0, yOffset = 0, cropWidth = 0, cropHeight = 0;
  int16_t untrimmedWidth = 0, untrimmedHeight = 0;
  int16_t page = 0; // texture page number (position in the texture list)
};

struct Texture {
  uint32_t flags = 0;
  std::vector<uint8_t> data; // "RAW ", PNG or "PVR!" bytes
};

// A "RAW " image of 32-bit pixels; rgba holds width*height words, byte order
// R, G, B, A in memory (little-endian 0xAABBGGRR).
std::vector<uint8_t> MakeRawImage(uint32_t width, uint32_t height, const std::vector<uint32_t> &rgba);

struct Header {
  uint8_t flags = 0; // byte 0 of word 0 (bit 0: built without debugging)
  uint8_t dataVersion = 14;
  std::string name = "game";
  std::string config = "Default";
  uint32_t lastInstanceId = 100000;
  uint32_t lastTileId = 10000000;
  int32_t gameId = 0;
  uint32_t kept6to9[4] = {0, 0, 0, 0}; // words 6-9 (word 9 is the room order count below version 8)
  std::string projectName = "game";
  uint32_t windowWidth = 800, windowHeight = 480;
  uint32_t infoFlags = 2;
  uint32_t word18 = 0;
  uint32_t kept19to22[4] = {0, 0, 0, 0};
  int32_t word23 = 0;
  std::string displayName; // empty: offset 0
  uint64_t value26 = 0;
  uint64_t value28 = 0;
  uint32_t steamAppId = 0;
  uint32_t debuggerPort = 6502;
  std::vector<int32_t> roomOrder;
};

struct Options {
  bool newLayout = true;
  int32_t newLayoutVersion = 2; // word 1 of the new layout
  // Options the runtime reads.
  bool fullScreen = false, newAudio = false, showCursor = true, resetDisplay = false;
  bool everyErrorFatal = false, uninitialisedVariables = false;
  uint32_t windowColour = 0xFFFFFF;
  // Words kept by the runtime but not read: every other word of the old
  // layout (index = old word), and the new layout's extra flag bits.
  std::map<int, uint32_t> otherOldWords;
  uint32_t otherFlagBits = 0; // OR-ed into new word 2
  std::vector<std::pair<std::string, std::string>> constants;
};

struct Action {
  int32_t codeIndex = -1; // code-index form
  std::string text;       // source-text form
  bool hasText = false;   // false: the text offset is 0
};

struct Event {
  int32_t type = 0, subtype = 0;
  Action action;
};

struct Object {
  std::string name;
  int32_t sprite = -1;
  uint32_t spriteWordBits = 0; // OR-ed into the sprite word (bit 31 mark)
  bool visible = true, solid = false, persistent = false;
  int32_t depth = 0, parent = -1, mask = -1;
  bool usesPhysics = false, sensor = false, awake = true, kinematic = false;
  int32_t shape = 0, collisionGroup = 0;
  float density = 0.5f, restitution = 0.1f, linearDamping = 0.1f, angularDamping = 0.1f, friction = 0.2f;
  std::vector<std::pair<float, float>> points;
  std::vector<Event> events;
};

struct RoomInstance {
  int32_t x = 0, y = 0, object = 0, id = 100001, creationCode = -1;
  float xscale = 1, yscale = 1;
  uint32_t colour = 0xFFFFFFFF;
  float angle = 0;
};

struct RoomTile {
  int32_t x = 0, y = 0, background = 0, left = 0, top = 0, width = 16, height = 16, depth = 1000000, id = 10000001;
  float xscale = 1, yscale = 1;
  uint32_t colour = 0xFFFFFFFF;
};

struct RoomBackground {
  int32_t words[10] = {0, 0, -1, 0, 0, 1, 1, 0, 0, 0};
};
struct RoomView {
  int32_t words[14] = {0, 0, 0, 640, 480, 0, 0, 640, 480, 32, 32, -1, -1, -1};
};

struct Room {
  std::string name, caption;
  int32_t width = 640, height = 480, speed = 30;
  bool persistent = false, showColour = true;
  int32_t colour = 0xC0C0C0;
  int32_t creationCode = -1; // code-index form
  std::string creationText;  // source-text form (used when hasCreationText)
  bool hasCreationText = false;
  uint32_t flags = 0;
  std::vector<RoomBackground> backgrounds;
  std::vector<RoomView> views;
  std::vector<RoomInstance> instances;
  std::vector<RoomTile> tiles;
  bool physics = false;
  float gravityX = 0, gravityY = 10, pixelsToMetres = 0.1f;
};

struct Sprite {
  std::string name;
  int32_t width = 1, height = 1;
  int32_t bboxLeft = 0, bboxRight = 0, bboxBottom = 0, bboxTop = 0;
  bool transparent = true, smooth = false, preload = true, precise = true;
  int32_t bboxMode = 0, xOrigin = 0, yOrigin = 0;
  std::vector<Index> frames;               // texture page entries, -1: offset 0
  std::vector<std::vector<uint8_t>> masks; // each width*height bytes 0/1
  // Extended form (frame count -1): kind >= 0 writes version, kind and the
  // payload from byte 68 on.
  int32_t extendedKind = -1;
  int32_t extendedVersion = 1;
  std::vector<uint8_t> extendedPayload;
};

struct Background {
  std::string name;
  bool transparent = false, smooth = false, preload = true;
  Index entry = -1;
};

struct FontGlyph {
  uint16_t character = 0;
  int16_t x = 0, y = 0, width = 0, height = 0, advance = 0, offset = 0;
  std::vector<std::pair<int16_t, int16_t>> kerning;
};

struct Font {
  std::string name, faceName;
  int32_t size = 12;
  bool bold = false, italic = false;
  uint16_t first = 32;
  uint8_t charset = 0, antialias = 1;
  int32_t last = 127;
  Index entry = -1;
  float xscale = 1, yscale = 1;
  std::vector<FontGlyph> glyphs;
};

struct Moment {
  int32_t time = 0;
  Action action;
};

struct Timeline {
  std::string name;
  std::vector<Moment> moments;
};

struct Script {
  std::string name;
  int32_t codeIndex = 0; // code-index form
  std::string text;      // source-text form, when hasText
  bool hasText = false;
};

struct CodeEntry {
  std::string name;
  std::vector<uint32_t> words;
};

// A place in the bytecode that refers to a name: the instruction at word
// `word` of code entry `entry`; the word after it is patched at load.
struct CodeRef {
  Index entry = 0;
  int32_t word = 0;
  uint32_t topBits = 0; // variable references: bits 29-31 kept by the loader
};

struct NameRefs {
  std::string name;
  std::vector<CodeRef> refs;
};

// A "SHDR" record: eight source texts in vertex and fragment pairs (the
// second pair, texts[2] and texts[3], is the GLSL the runtime compiles; an
// empty string is written as offset 0) and the attribute names.
struct Shader {
  std::string name;
  int32_t kind = 1;
  std::string texts[8];
  std::vector<std::string> attributes;
  // -1: no block table; else its version (1: four data blocks, 2: six),
  // each block a {offset, size} of bytes written after the record.
  int32_t blockVersion = -1;
  std::vector<std::vector<uint8_t>> blocks;
};

// A "PATH" record: control points {x, y, speed}.
struct PathPoint {
  float x = 0, y = 0, speed = 100;
};
struct Path {
  std::string name;
  int32_t kind = 0; // 0 straight, 1 smooth
  bool closed = false;
  int32_t precision = 4;
  std::vector<PathPoint> points;
};

// "EXTN": packages of files of functions; an empty string is written as offset 0.
struct ExtensionFunction {
  std::string name, externalName;
  uint32_t id = 0, callType = 0, resultType = 0;
  std::vector<uint32_t> argumentTypes;
};
struct ExtensionFile {
  std::string fileName, finalFunction, initFunction;
  uint32_t kind = 0;
  std::vector<ExtensionFunction> functions;
};
struct ExtensionPackage {
  std::string folder, name, third;
  std::vector<ExtensionFile> files;
};

struct RawChunk {
  std::string tag; // four characters
  std::vector<uint8_t> data;
};

// The description of one archive. Tables are written in `chunkOrder`; tags of
// `rawChunks` may appear in it too. Tags not known here and not given as raw
// chunks are skipped.
struct Game {
  Header header;
  Options options;
  std::vector<Object> objects;  // index = object index
  std::vector<bool> objectGaps; // true at i: offset 0 for object i
  std::vector<Room> rooms;
  std::vector<Sprite> sprites;
  std::vector<bool> spriteGaps;
  std::vector<Background> backgrounds;
  std::vector<bool> backgroundGaps;
  std::vector<Font> fonts;
  std::vector<uint16_t> fontCharacters; // the FONT chunk's 256 characters; empty: 0 .. 255
  std::vector<Shader> shaders;
  std::vector<bool> shaderGaps;
  std::vector<Timeline> timelines;
  std::vector<bool> timelineGaps;
  std::vector<Path> paths; // "PATH" is written only when there are paths
  std::vector<bool> pathGaps;
  std::vector<ExtensionPackage> extensions; // "EXTN" likewise
  std::vector<bool> extensionGaps;
  std::vector<Script> scripts;
  std::vector<bool> scriptGaps;
  std::vector<CodeEntry> code; // written only when not empty or withCodeChunk
  bool withCodeChunk = false;
  std::vector<NameRefs> variables;
  std::vector<NameRefs> functions;
  std::vector<std::string> strings; // string constants of the bytecode, in order
  std::vector<TexturePageEntry> pageEntries;
  std::vector<Texture> textures;
  std::vector<RawChunk> rawChunks;
  std::vector<std::string> chunkOrder = DefaultChunkOrder();

  static std::vector<std::string> DefaultChunkOrder();
};

struct ChunkInfo {
  std::string tag;
  uint32_t offset = 0; // of the tag
  uint32_t size = 0;   // of the data
};

struct Written {
  std::vector<uint8_t> bytes;
  std::vector<ChunkInfo> chunks;
  // Absolute offsets of records, by table, so tests can aim at a field.
  std::map<std::string, std::vector<uint32_t>> records;

  const ChunkInfo *Chunk(const std::string &tag) const;
};

Written WriteArchive(const Game &game, std::string *error = nullptr);
bool WriteArchiveFile(const Game &game, const std::string &path, std::string *error);

// The debug file ("*.zndebug") beside an archive: per code entry its source
// text and its line table, and the instance creation code texts.
struct DebugInfo {
  std::vector<std::string> sources;
  std::vector<std::vector<uint32_t>> lineTables;
  std::vector<std::string> instanceTexts;
};
std::vector<uint8_t> WriteDebugFile(const DebugInfo &info);

// Little-endian helpers for tests that patch written bytes.
uint32_t ReadU32(const std::vector<uint8_t> &bytes, uint32_t offset);
void PatchU32(std::vector<uint8_t> &bytes, uint32_t offset, uint32_t value);

} // namespace qfarchive
