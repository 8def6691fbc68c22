// Archives made by the writer load into every table, field for field.
#include "ArchiveFixture.h"

#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Font/Font_Main.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/Option_Main.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/TimeLine/TimeLine_Main.h"

#include <cstring>

namespace {

using qftest::ArchiveTest;
using namespace qfarchive;

// Each test describes a game as plain structs, has the writer turn it into archive bytes, loads
// those and compares the run-time tables with the description. This function supplies the header
// most of them start from. Load and LoadBytes leave printed text in m_output, and calls out of the
// loader are seen through m_record. The tables, options and bytecode flag are process globals, so
// a test sets the values it depends on before loading and puts back those that would disturb a
// later test.
Game BasicGame() {
  Game g;
  g.header.name = "Veltri";
  g.header.config = "Release";
  g.header.projectName = "veltribox";
  g.header.displayName = "VELTRIBOX";
  g.header.gameId = 4242;
  g.header.windowWidth = 1024;
  g.header.windowHeight = 600;
  g.header.infoFlags = 0x22;
  g.header.steamAppId = 77;
  g.header.debuggerPort = 7000;
  g.header.lastInstanceId = 100123;
  g.header.lastTileId = 10000456;
  g.header.roomOrder = {2, 0, 1};
  return g;
}

TEST_F(ArchiveTest, HeaderFieldsReachTheRunState) {
  Game g = BasicGame();
  ASSERT_TRUE(Load(g)) << m_output;
  EXPECT_EQ(g_DataVersion, 14);
  EXPECT_STREQ(g_ConfigName, "Release");
  EXPECT_STREQ(g_ProjectName, "veltribox");
  EXPECT_STREQ(g_DisplayName, "VELTRIBOX");
  EXPECT_EQ(g_GameId, 4242);
  EXPECT_EQ(g_WindowWidth, 1024);
  EXPECT_EQ(g_WindowHeight, 600);
  EXPECT_EQ(g_InfoFlags, 0x22u);
  // The application surface starts out with the width of the window.
  EXPECT_EQ(g_AppSurfaceWidth, 1024);
  EXPECT_EQ(g_SteamAppId, 77u);
  EXPECT_EQ(g_DebuggerPort, 7000);
  EXPECT_EQ(g_ArchiveFormat, 800);
  EXPECT_EQ(m_record.lastInstanceId, 100123u);
  EXPECT_EQ(m_record.lastTileId, 10000456u);
  EXPECT_EQ(m_record.roomOrderAt, (std::vector<uint32_t>{2, 0, 1}));
  EXPECT_NE(m_output.find("Get Header Information\n"), std::string::npos);
  EXPECT_NE(m_output.find("Process Chunk: GEN8"), std::string::npos);
}

// What a load must leave behind for one data version: whether the window size comes from the
// header, and the debugger port afterwards.
struct VersionCase {
  int version;
  bool windowRead;
  int port;
};

class HeaderVersions : public ArchiveTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(HeaderVersions, RoomOrderAndWindowFollowTheDataVersion) {
  const VersionCase c = GetParam();
  Game g = BasicGame();
  g.header.dataVersion = static_cast<uint8_t>(c.version);
  g.header.debuggerPort = 7100;
  // These differ from the header's 1024 by 600 and port 7100, so a field that was not read can be
  // told from one that was.
  g_WindowWidth = 800;
  g_WindowHeight = 480;
  g_DebuggerPort = 6502;
  ASSERT_TRUE(Load(g)) << m_output;
  EXPECT_EQ(g_DataVersion, c.version);
  EXPECT_EQ(m_record.roomOrderAt, (std::vector<uint32_t>{2, 0, 1}));
  EXPECT_EQ(g_WindowWidth, c.windowRead ? 1024 : 800);
  EXPECT_EQ(g_DebuggerPort, c.port);
}

// Version 7 leaves the window at 800 and version 9 takes the header's 1024. The port keeps its
// preset 6502 up to 13, becomes the header's 7100 at 14, and is 0 at 15.
INSTANTIATE_TEST_SUITE_P(Data, HeaderVersions,
                         ::testing::Values(VersionCase{7, false, 6502}, VersionCase{9, true, 6502},
                                           VersionCase{10, true, 6502}, VersionCase{13, true, 6502},
                                           VersionCase{14, true, 7100}, VersionCase{15, true, 0}));

TEST_F(ArchiveTest, NewLayoutOptionsAndConstants) {
  Game g = BasicGame();
  g.options.newLayout = true;
  g.options.newAudio = true;
  g.options.everyErrorFatal = true;
  g.options.uninitialisedVariables = true;
  g.options.showCursor = false;
  g.options.windowColour = 0x123456;
  // The version constants are also parsed as numbers: "3beta" gives 3 from its leading digit, and
  // "14" gives 14. "Speed" is kept only as text.
  g.options.constants = {{"VersionMajor", "3beta"}, {"VersionMinor", "14"}, {"Speed", "2.5"}};
  // The choice survives from earlier loads, so it is cleared here to show that the options turned
  // it on.
  Runner_SetNewAudio(false);
  ASSERT_TRUE(Load(g)) << m_output;
  EXPECT_TRUE(Runner_NewAudio());
  EXPECT_TRUE(g_Options.everyErrorFatal);
  EXPECT_TRUE(g_Options.uninitialisedVariables);
  EXPECT_FALSE(g_Options.showCursor);
  EXPECT_EQ(g_Options.windowColour, 0x123456u);
  EXPECT_EQ(m_record.colours, (std::vector<uint32_t>{0x123456}));
  ASSERT_EQ(g_Options.constantCount, 3);
  EXPECT_STREQ(g_Options.constantNames[2], "Speed");
  EXPECT_STREQ(g_Options.constantValues[2], "2.5");
  EXPECT_EQ(g_Options.versionMajor, 3);
  EXPECT_EQ(g_Options.versionMinor, 14);
  Runner_SetNewAudio(false);
}

TEST_F(ArchiveTest, OldLayoutOptionsTakeAnyNonZeroWord) {
  Game g = BasicGame();
  g.options.newLayout = false;
  g.options.otherOldWords[33] = 5; // not written: the option itself decides
  g.options.uninitialisedVariables = true;
  g.options.fullScreen = true;
  g.options.constants = {{"A", "1"}};
  ASSERT_TRUE(Load(g)) << m_output;
  EXPECT_TRUE(g_Options.uninitialisedVariables);
  EXPECT_TRUE(g_Options.fullScreen);
  EXPECT_TRUE(g_Options.showCursor);
  ASSERT_EQ(g_Options.constantCount, 1);
  EXPECT_STREQ(g_Options.constantNames[0], "A");
}

TEST_F(ArchiveTest, NewLayoutOfAnotherVersionIsRefusedAsAWhole) {
  Game g = BasicGame();
  g.options.newLayoutVersion = 3;
  g.options.showCursor = false;
  g.options.constants = {{"A", "1"}};
  // The load itself succeeds. The hidden cursor and the constant in the archive are both ignored,
  // so a layout of an unexpected version is not applied in part.
  ASSERT_TRUE(Load(g)) << m_output;
  EXPECT_TRUE(g_Options.showCursor);
  EXPECT_EQ(g_Options.constantCount, 0);
}

// A parent of -1 means none; otherwise it is the index of another object in the same game.
Object MakeObject(const std::string &name, int parent, std::vector<Event> events = {}) {
  Object o;
  o.name = name;
  o.parent = parent;
  o.events = std::move(events);
  return o;
}

// Only the code index of the action is filled in, since that is what the tests use to recognise an
// event after loading.
Event MakeEvent(int type, int subtype, int code) {
  Event e;
  e.type = type;
  e.subtype = subtype;
  e.action.codeIndex = code;
  return e;
}

TEST_F(ArchiveTest, ObjectsWithParentsEventsAndGaps) {
  Game g = BasicGame();
  g.objects = {MakeObject("objBase", -1, {MakeEvent(0, 0, 4), MakeEvent(3, 2, 5)}), MakeObject("gap", -1),
               MakeObject("objChild", 0, {MakeEvent(7, 10, 6), MakeEvent(2, 11, 7)})};
  g.objects[0].sprite = 3;
  // The top bit shares a word with the sprite index. The loader has to split them: index 3 for the
  // object, and the bit alone in ObjectSpriteMark.
  g.objects[0].spriteWordBits = 0x80000000u;
  g.objects[0].depth = -20;
  g.objects[0].solid = true;
  g.objects[0].visible = false;
  g.objects[2].mask = 1;
  g.objects[2].persistent = true;
  // The flags run parallel to the objects. A gap keeps its index, so objChild stays at 2 and its
  // neighbours do not move up.
  g.objectGaps = {false, true, false};
  ObjectSpriteMark = 0;
  ASSERT_TRUE(Load(g)) << m_output;
  EXPECT_EQ(g_ObjectCount, 3);
  EXPECT_FALSE(Object_Exists(1));
  EXPECT_STREQ(Object_GetName(1), "<undefined>");
  CObject *base = Object_Get(0), *child = Object_Get(2);
  ASSERT_NE(base, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_STREQ(base->GetName(), "objBase");
  EXPECT_EQ(base->GetSpriteIndex(), 3);
  EXPECT_EQ(ObjectSpriteMark, static_cast<int32_t>(0x80000000u));
  EXPECT_EQ(base->GetDepth(), -20);
  EXPECT_TRUE(base->GetSolid());
  EXPECT_FALSE(base->GetVisible());
  EXPECT_EQ(child->GetParentIndex(), 0);
  EXPECT_EQ(child->GetParent(), base);
  EXPECT_EQ(child->GetMaskIndex(), 1);
  EXPECT_TRUE(child->GetPersistent());
  ASSERT_NE(base->GetOwnEvent(3, 2), nullptr);
  EXPECT_EQ(base->GetOwnEvent(3, 2)->GetCodeIndex(), 5);
  EXPECT_EQ(base->GetOwnEvent(3, 0), nullptr);
  // The list reaches up to the highest subtype in use: an event of subtype 2 gives three slots, of
  // which slot 0 is empty, as the null above shows.
  EXPECT_EQ(base->GetEventList(3).count, 3);
  EXPECT_EQ(child->GetOwnEvent(7, 10)->GetCodeIndex(), 6);
  EXPECT_EQ(child->GetOwnEvent(2, 11)->GetCodeIndex(), 7);
  EXPECT_EQ(Object_Find("objChild"), 2);
  EXPECT_EQ(Object_Find("objchild"), -1);
  EXPECT_EQ(Object_Add(), 3);
  EXPECT_STREQ(Object_GetName(3), "__newobject3");
  EXPECT_TRUE(Object_Delete(3));
  // Index 3 was just freed but is not handed out again; new objects continue with 4.
  EXPECT_EQ(Object_Add(), 4);
  EXPECT_TRUE(Object_Delete(0));
  // Deleting the parent clears the child's pointer, which would otherwise dangle, but the child
  // still remembers index 0.
  EXPECT_EQ(child->GetParent(), nullptr);
  EXPECT_EQ(child->GetParentIndex(), 0);
}

TEST_F(ArchiveTest, ObjectIterationVisitsBucketsInOrder) {
  Game g = BasicGame();
  g.objects.resize(518);
  g.objectGaps.assign(518, true);
  // 5 and 517 are 512 apart and come out next to each other, ahead of 6, as they do when both fall
  // into the same bucket. Plain index order would give 5, 6, 517.
  for (int i : {5, 517, 6}) {
    g.objects[i] = MakeObject("o" + std::to_string(i), -1);
    g.objectGaps[i] = false;
  }
  g.objects[517].name = g.objects[6].name = "twin";
  ASSERT_TRUE(Load(g)) << m_output;
  std::vector<int> seen;
  for (ObjectHashIterator it = ObjectHash_IteratorBegin(g_ObjectTable); CObject *o = ObjectHash_IteratorValue(&it);
       ObjectHash_IteratorNext(&it))
    seen.push_back(o->GetIndex());
  EXPECT_EQ(seen, (std::vector<int>{5, 517, 6}));
  // With two objects of the same name the one met first in the iteration wins, so the answer is
  // 517 and not the lower index 6.
  EXPECT_EQ(Object_Find("twin"), 517);
  EXPECT_EQ(Object_Get(-1), nullptr);
}

TEST_F(ArchiveTest, ObjectPhysicsFollowsTheDataVersion) {
  // Version 5 has no physics data, 8 has the basic fields and the points, and 9 adds friction and
  // the kinematic flag.
  for (int version : {5, 8, 9}) {
    Game g = BasicGame();
    g.header.dataVersion = static_cast<uint8_t>(version);
    Object o = MakeObject("phys", -1, {MakeEvent(0, 0, 1)});
    o.usesPhysics = true;
    o.friction = 0.7f;
    o.kinematic = true;
    o.points = {{1, 2}, {3, 4}};
    g.objects = {o};
    ASSERT_TRUE(Load(g)) << m_output;
    CObjectPhysics *p = Object_Get(0)->GetPhysics();
    EXPECT_EQ(p->usesPhysics, version >= 6) << version;
    EXPECT_EQ(p->pointCount, version >= 6 ? 2 : 0) << version;
    // Below version 9 the friction is not taken from the archive, and the object has 0.2 instead
    // of the written 0.7.
    EXPECT_FLOAT_EQ(p->friction, version >= 9 ? 0.7f : 0.2f) << version;
    EXPECT_EQ(p->kinematic, version >= 9) << version;
    if (version >= 6) {
      // Points lie flat as x, y pairs, so element 3 is the y of the second point (3, 4).
      EXPECT_FLOAT_EQ(p->points[3], 4.0f);
    }
    // The event must be found in every version, however many physics fields the record carries.
    EXPECT_EQ(Object_Get(0)->GetOwnEvent(0, 0)->GetCodeIndex(), 1) << version;
  }
}

TEST_F(ArchiveTest, ScriptsByIndex) {
  Game g = BasicGame();
  Script a, b;
  a.name = "scr_move";
  a.codeIndex = 3;
  b.name = "scr_draw";
  b.codeIndex = 9;
  g.scripts = {a, a, b};
  // The gap holds a complete script, so a loader that ignored the gap flag would make index 1
  // exist.
  g.scripts[1].name = "gap";
  g.scriptGaps = {false, true, false};
  ASSERT_TRUE(Load(g)) << m_output;
  EXPECT_EQ(g_ScriptCount, 3);
  EXPECT_TRUE(Script_Exists(0));
  EXPECT_FALSE(Script_Exists(1));
  EXPECT_FALSE(Script_Exists(3));
  EXPECT_STREQ(Script_GetName(2), "scr_draw");
  EXPECT_STREQ(Script_GetName(1), "<undefined>");
  EXPECT_EQ(Script_Data(2)->GetCodeIndex(), 9);
  EXPECT_EQ(Script_Find("scr_move"), 0);
  EXPECT_EQ(Script_Find("SCR_MOVE"), -1);
  char *text = Script_Data(0)->GetText();
  EXPECT_STREQ(text, "");
  // The text is an allocation handed to the caller, even when it is empty, and goes back through
  // the memory manager.
  MemoryManager_Free(text);
  EXPECT_TRUE(Script_Prepare());
}

// The frames are indices into the page entries, with -1 for a frame that has none. A mask has one
// byte per pixel, row after row; the writer packs it into bits.
Sprite MakeSprite(int w, int h, std::vector<Index> frames, std::vector<std::vector<uint8_t>> masks) {
  Sprite s;
  s.name = "spr";
  s.width = w;
  s.height = h;
  s.frames = std::move(frames);
  s.masks = std::move(masks);
  return s;
}

TEST_F(ArchiveTest, SpritesWithMasksAndBoundingBoxes) {
  Game g = BasicGame();
  g.pageEntries.resize(3);
  // The x values 0, 10 and 20 mark the entries, so a test can tell which one a frame was given.
  for (int i = 0; i < 3; ++i) g.pageEntries[i].x = static_cast<int16_t>(10 * i);
  // A 9-pixel row takes two bytes; pixel 8 is bit 7 of the second.
  std::vector<uint8_t> mask(9 * 2, 0);
  // Byte 8 is the last pixel of the first row and byte 9 the first pixel of the second. Together
  // they show whether the padding bits at the end of a packed row are skipped.
  mask[8] = 1;
  mask[9 + 0] = 1;
  Sprite one = MakeSprite(9, 2, {0, 1}, {mask});
  one.name = "spr_one";
  one.bboxLeft = 1;
  one.bboxRight = 7;
  one.bboxTop = 0;
  one.bboxBottom = 1;
  one.bboxMode = 2;
  one.xOrigin = 4;
  one.yOrigin = 1;
  // Three masks for three frames make them separate per frame, while the sprite above shares one
  // mask between two frames.
  Sprite sep = MakeSprite(4, 4, {2, -1, 0},
                          {std::vector<uint8_t>(16, 1), std::vector<uint8_t>(16, 0), std::vector<uint8_t>(16, 1)});
  sep.name = "spr_sep";
  Sprite none = MakeSprite(4, 4, {}, {});
  none.name = "spr_none";
  none.xOrigin = none.yOrigin = 2;
  g.sprites = {one, sep, none, none};
  g.spriteGaps = {false, false, false, true};
  ASSERT_TRUE(Load(g)) << m_output;
  ASSERT_EQ(g_SpriteCount, 4);
  EXPECT_FALSE(Sprite_Exists(3));
  EXPECT_EQ(Sprite_Data(3), nullptr);
  EXPECT_STREQ(Sprite_GetName(3), "<undefined>");
  CSprite *s = Sprite_Data(0);
  EXPECT_STREQ(s->GetName(), "spr_one");
  EXPECT_EQ(s->GetIndex(), 0);
  EXPECT_EQ(s->GetWidth(), 9);
  EXPECT_EQ(s->GetFrameCount(), 2);
  EXPECT_EQ(s->GetBBox()->left, 1);
  EXPECT_EQ(s->GetBBox()->right, 7);
  EXPECT_EQ(s->GetBBox()->top, 0);
  EXPECT_EQ(s->GetBBox()->bottom, 1);
  EXPECT_EQ(s->GetBBoxMode(), 2);
  EXPECT_FALSE(s->SeparateMasks());
  EXPECT_EQ(s->GetMaskCount(), 1);
  const SpriteMask *m = s->GetMask(0);
  ASSERT_NE(m, nullptr);
  // In memory the mask is unpacked again to a byte per pixel: 9 by 2 gives 18, not the 4 bytes of
  // the packed rows.
  EXPECT_EQ(m->size, 18);
  EXPECT_EQ(m->data[8], 1);
  EXPECT_EQ(m->data[7], 0);
  EXPECT_EQ(m->data[9], 1);
  EXPECT_EQ(s->GetEntry(1)->x, 10);
  EXPECT_EQ(s->GetEntry(-1)->x, 10); // frame -1 is the last
  CSprite *t = Sprite_Data(1);
  EXPECT_TRUE(t->SeparateMasks());
  EXPECT_EQ(t->GetMaskCount(), 3);
  // This frame was written with entry -1 and has no picture, though its mask is still counted.
  EXPECT_EQ(t->GetEntry(1), nullptr);
  // A texture handle is the address of the page entry. Frame -1 wraps to the last frame, here 2.
  EXPECT_EQ(t->GetTexture(-1), reinterpret_cast<intptr_t>(t->GetEntry(2)));
  CSprite *u = Sprite_Data(2);
  EXPECT_FALSE(u->MasksBuilt());
  // The farthest corner from the centred origin (2, 2) is about 2.83 away, giving 3. For the 4 by
  // 4 sprite below with its origin in the corner it is about 5.66, giving 6.
  EXPECT_EQ(u->GetRadius(), 3);
  EXPECT_EQ(Sprite_Data(1)->GetRadius(), 6);
  EXPECT_EQ(Sprite_Find("spr_sep"), 1);
}

TEST_F(ArchiveTest, SpriteTableRunTimeOperations) {
  Game g = BasicGame();
  g.pageEntries.resize(1);
  g.sprites = {MakeSprite(4, 4, {0}, {std::vector<uint8_t>(16, 1)})};
  ASSERT_TRUE(Load(g)) << m_output;
  int copy = Sprite_Duplicate(0);
  EXPECT_EQ(copy, 1);
  EXPECT_STREQ(Sprite_GetName(1), "__newsprite1");
  EXPECT_EQ(Sprite_Data(1)->GetEntry(0), Sprite_Data(0)->GetEntry(0)); // shares the archive entries
  EXPECT_TRUE(Sprite_Data(1)->MasksBuilt());
  EXPECT_TRUE(Sprite_Delete(1));
  EXPECT_FALSE(Sprite_Exists(1));
  // The freed slot 1 is left alone and the new sprite goes to the end.
  EXPECT_EQ(Sprite_New(), 2);
  // Assigning can fill a deleted slot again, whereas index 9 below lies outside the table and is
  // refused.
  EXPECT_TRUE(Sprite_Assign(1, 0));
  EXPECT_EQ(Sprite_GetName(1), nullptr); // refilled slot without a name
  // The search passes the refilled slot, whose name is null, and the old name is gone with the
  // deleted sprite.
  EXPECT_EQ(Sprite_Find("__newsprite1"), -1);
  EXPECT_FALSE(Sprite_Assign(9, 0));
  CSprite *s = Sprite_Data(0);
  Sprite_SetBBox(s, {1, 1, 2, 2});
  EXPECT_EQ(s->GetBBox()->right, 0); // automatic mode ignores it
  // Once the mode is 2 the same rectangle is accepted, so the mode has to be set before the box.
  Sprite_SetBBoxMode(s, 2);
  Sprite_SetBBox(s, {1, 1, 2, 2});
  EXPECT_EQ(s->GetBBox()->right, 2);
}

TEST_F(ArchiveTest, PreciseCollisionAgainstTheMask) {
  Game g = BasicGame();
  g.pageEntries.resize(1);
  std::vector<uint8_t> mask(16, 0);
  // The index is x + y * width, so 1 + 2 * 4 gives byte 9, the only solid pixel.
  mask[1 + 2 * 4] = 1; // pixel (1, 2)
  g.sprites = {MakeSprite(4, 4, {0}, {mask})};
  ASSERT_TRUE(Load(g)) << m_output;
  CSprite *s = Sprite_Data(0);
  SpriteRect box = {100, 100, 103, 103};
  // The sprite stands at (100, 100) unscaled, so the point (101, 102) falls on mask pixel (1, 2).
  // One step to the right, in the next check, misses it.
  EXPECT_TRUE(s->CollisionPoint(0, box, 100, 100, 1, 1, 0, 101, 102));
  EXPECT_FALSE(s->CollisionPoint(0, box, 100, 100, 1, 1, 0, 102, 102));
  // Frame -1 wraps to the single frame, and a value this close to zero still gives the unrotated
  // answer.
  EXPECT_TRUE(s->CollisionPoint(-1, box, 100, 100, 1, 1, 0.00005f, 101, 102));
  // The rectangle is one column wide and reaches below the sprite's box; the part inside covers
  // the solid pixel.
  EXPECT_TRUE(s->CollisionRectangle(0, box, 100, 100, 1, 1, 0, {101, 101, 101, 105}));
  // This one overlaps the sprite's box but starts at column 102, so only the mask can tell that
  // nothing is hit.
  EXPECT_FALSE(s->CollisionRectangle(0, box, 100, 100, 1, 1, 0, {102, 100, 110, 110}));
}

TEST_F(ArchiveTest, BackgroundsTakeTheirSizeFromTheEntry) {
  Game g = BasicGame();
  g.pageEntries.resize(1);
  g.pageEntries[0].untrimmedWidth = 320;
  g.pageEntries[0].untrimmedHeight = 200;
  Background a, b;
  a.name = "bg_sky";
  a.entry = 0;
  a.transparent = true;
  b.name = "bg_none";
  g.backgrounds = {a, b, b};
  g.backgroundGaps = {false, false, true};
  ASSERT_TRUE(Load(g)) << m_output;
  ASSERT_EQ(g_BackgroundCount, 3);
  CBackground *sky = Background_Data(0);
  EXPECT_EQ(sky->GetWidth(), 320);
  EXPECT_EQ(sky->GetHeight(), 200);
  EXPECT_TRUE(sky->GetTransparent());
  EXPECT_TRUE(sky->GetPreload());
  EXPECT_EQ(sky->GetTexture(), reinterpret_cast<intptr_t>(sky->GetEntry()));
  // Without a page entry there is no source for the size, so it is 0 and the texture is -1.
  EXPECT_EQ(Background_Data(1)->GetWidth(), 0);
  EXPECT_EQ(Background_Data(1)->GetTexture(), -1);
  EXPECT_FALSE(Background_Exists(2));
  EXPECT_EQ(Background_Find("bg_none"), 1);
  EXPECT_FALSE(Background_Assign(5, 0));
  // The source, slot 2, is a gap and cannot be copied. The next call shows that the same gap is
  // accepted as the destination.
  EXPECT_FALSE(Background_Assign(1, 2));
  EXPECT_TRUE(Background_Assign(2, 0));
  EXPECT_EQ(Background_Data(2)->GetWidth(), 320);
  EXPECT_EQ(Background_GetName(2), nullptr);
  EXPECT_EQ(Background_New(), 3);
  EXPECT_STREQ(Background_GetName(3), "__newbackground3");
  EXPECT_TRUE(Background_Delete(3));
  EXPECT_STREQ(Background_GetName(3), "<undefined>");
}

Moment MakeMoment(int time, int code) {
  Moment m;
  m.time = time;
  m.action.codeIndex = code;
  return m;
}

TEST_F(ArchiveTest, TimelinesHaveSortedMoments) {
  Game g = BasicGame();
  Timeline t;
  t.name = "tl_intro";
  // The moments are out of order and time 20 appears twice. After loading there are two, at 10 and
  // 20.
  t.moments = {MakeMoment(20, 2), MakeMoment(10, 1), MakeMoment(20, 3)};
  Timeline u;
  u.name = "tl_two";
  Timeline v;
  v.name = "tl_three";
  g.timelines = {t, u, v, v};
  g.timelineGaps = {false, false, false, true};
  ASSERT_TRUE(Load(g)) << m_output;
  ASSERT_EQ(TimeLine_Count(), 4);
  CTimeLine *tl = TimeLine_Data(0);
  ASSERT_EQ(tl->GetCount(), 2);
  EXPECT_EQ(tl->GetTime(0), 10);
  EXPECT_EQ(tl->GetTime(1), 20);
  EXPECT_EQ(reinterpret_cast<CEvent *>(tl->GetEvent(1))->GetCodeIndex(), 2); // the first moment at 20 wins
  // The result is a position in the sorted list, not a time. After 15.5 comes position 1, time 20;
  // past the last moment it is the count, 2.
  EXPECT_EQ(tl->FindNextMoment(15.5), 1);
  EXPECT_EQ(tl->FindNextMoment(25), 2);
  // Nothing lies before 9, hence -1. A moment exactly at the given time counts, so 20 finds
  // position 1.
  EXPECT_EQ(tl->FindLastMomentBefore(9), -1);
  EXPECT_EQ(tl->FindLastMomentBefore(20), 1);
  tl->AddScript(30, 4);
  // Insertion keeps the order: 10, 20 and 30 become 5, 10, 20 and 30.
  tl->AddScript(5, 6);
  EXPECT_EQ(tl->GetCount(), 4);
  EXPECT_EQ(tl->GetTime(0), 5);
  EXPECT_EQ(tl->GetTime(3), 30);
  EXPECT_TRUE(CTimeLine::IsScriptEntry(tl->GetEvent(0)));
  EXPECT_EQ(CTimeLine::ScriptOfEntry(tl->GetEvent(3)), 4);
  tl->SetScript(10, 7);
  // An entry holds either an event's address or a script packed as index * 2 + 1. The low bit
  // tells them apart, and script 7 becomes 15. Setting time 10 replaces its event, so the count
  // stays at 4.
  EXPECT_EQ(tl->GetEvent(1), 7 * 2 + 1);
  EXPECT_EQ(tl->GetCount(), 4);
  // There is no moment at exactly 15, so nothing is removed; neighbouring times are not matched.
  tl->DeleteMoment(15);
  EXPECT_EQ(tl->GetCount(), 4);
  tl->DeleteMoment(10);
  EXPECT_EQ(tl->GetCount(), 3);
  EXPECT_EQ(tl->GetTime(1), 20);
  EXPECT_STREQ(TimeLine_GetName(3), "<undefined>");
  EXPECT_EQ(TimeLine_Find("tl_three"), 2);
  EXPECT_TRUE(TimeLine_Delete(1));
  // The deleted slot stays empty; the later time lines keep their indices.
  EXPECT_EQ(TimeLine_Count(), 4);
  EXPECT_FALSE(TimeLine_Exists(1));
  EXPECT_STREQ(TimeLine_GetName(1), "<undefined>");
  EXPECT_STREQ(TimeLine_GetName(2), "tl_three");
  EXPECT_EQ(TimeLine_Find("tl_three"), 2);
  EXPECT_EQ(TimeLine_Find("tl_two"), -1);
  // The empty slot 1 is not reused, and the new time line takes index 4.
  EXPECT_EQ(TimeLine_Add(), 4);
  EXPECT_STREQ(TimeLine_GetName(4), "__newtimeline4");
  EXPECT_TRUE(TimeLine_Prepare());
}

TEST_F(ArchiveTest, CodeStringsAndReferencesArePatchedInPlace) {
  Game g = BasicGame();
  g.code = {{"gml_Script_a", std::vector<uint32_t>(8, 0)}, {"gml_Object_b", std::vector<uint32_t>(6, 0)}};
  g.strings = {"hello", "world"};
  // Chains go backwards as well as forwards.
  g.variables = {{"score", {{1, 4, 0xA0000000u}, {0, 2, 0x20000000u}, {1, 0, 0}}}, {"unused", {}}};
  g.functions = {{"show_message", {{0, 6}, {0, 0}}}};
  int before = UserVariableCount();
  RegisterBuiltins(42, "show_message");
  qfarchive::Written w = Write(g);
  ASSERT_TRUE(LoadBytes(w.bytes)) << m_output;
  EXPECT_TRUE(g_ArchiveHasBytecode);
  EXPECT_EQ(g_CodeEntryCount, 2);
  const char *name = nullptr;
  const uint8_t *code = nullptr;
  uint32_t length = 0;
  ASSERT_TRUE(Code_GetEntry(1, &name, &code, &length));
  EXPECT_STREQ(name, "gml_Object_b");
  EXPECT_EQ(length, 24u);
  uint32_t score = static_cast<uint32_t>(FindVariable("score"));
  EXPECT_GE(score, 100000u);
  // The id is combined with the bits already there, so 0xA0000000 survives next to it. Writing the
  // bare id would lose them.
  EXPECT_EQ(ArchiveU32(code + 4 * 5), 0xA0000000u | score);
  EXPECT_EQ(ArchiveU32(code + 4 * 1), score);
  ASSERT_TRUE(Code_GetEntry(0, &name, &code, &length));
  EXPECT_EQ(ArchiveU32(code + 4 * 3), 0x20000000u | score);
  // The references at words 6 and 0 end up in words 7 and 1. Both receive 42, the index under
  // which the built-in was registered.
  EXPECT_EQ(ArchiveU32(code + 4 * 7), 42u);
  EXPECT_EQ(ArchiveU32(code + 4 * 1), 42u);
  EXPECT_FALSE(Code_GetEntry(2, &name, &code, &length));
  EXPECT_EQ(g_StringCount, 2);
  EXPECT_STREQ(String_Get(1), "world");
  EXPECT_EQ(String_Get(2), nullptr);
  EXPECT_GE(FindVariable("unused"), 100000); // a name without references still becomes a variable
  EXPECT_GE(UserVariableCount(), before);
  // The flag is global and would make a later test appear to have bytecode.
  g_ArchiveHasBytecode = false;
}

TEST_F(ArchiveTest, ScriptsComeFirstWhenFunctionsAreBound) {
  Game g = BasicGame();
  // The built-in has the same name as script 1, so the patched value shows which of the two was
  // looked up first.
  RegisterBuiltins(3, "show_message");
  Script s;
  s.name = "show_message";
  g.scripts = {Script{}, s};
  g.scripts[0].name = "other";
  g.code = {{"c", std::vector<uint32_t>(4, 0)}};
  g.functions = {{"show_message", {{0, 2}}}};
  ASSERT_TRUE(Load(g)) << m_output;
  const char *name;
  const uint8_t *code;
  uint32_t length;
  ASSERT_TRUE(Code_GetEntry(0, &name, &code, &length));
  // Scripts are numbered from 100000, so script 1 gives 100001; the built-in would have given 3.
  // Byte 12 is word 3, the one after the instruction at word 2.
  EXPECT_EQ(ArchiveU32(code + 12), 100001u);
  g_ArchiveHasBytecode = false;
}

TEST_F(ArchiveTest, UnknownFunctionEndsTheGame) {
  Game g = BasicGame();
  g.code = {{"c", std::vector<uint32_t>(4, 0)}};
  g.functions = {{"no_such_function", {{0, 0}}}};
  EXPECT_FALSE(Load(g));
  // Bytecode cannot run with a call left unbound, so the load asks for an exit with code 1 and
  // names the function in the error.
  EXPECT_EQ(m_record.exits, (std::vector<int>{1}));
  EXPECT_NE(std::string(Runner_LoadError()).find("no_such_function"), std::string::npos);
  g_ArchiveHasBytecode = false;
}

TEST_F(ArchiveTest, TexturesReplacePageNumbers) {
  Game g = BasicGame();
  g.pageEntries.resize(3);
  g.pageEntries[0].page = 1;
  g.pageEntries[1].page = 0;
  g.pageEntries[2].page = -1;
  g.textures = {{0, MakeRawImage(2, 2, {0xFF0000FF, 0, 0, 0})}, {1, MakeRawImage(1, 1, {0})}};
  qfarchive::Written w = Write(g);
  ASSERT_TRUE(LoadBytes(w.bytes)) << m_output;
  EXPECT_EQ(m_record.texturesMade, 2);
  // The records are looked at inside the loaded image, at the offsets the writer noted, because
  // the loader overwrites the page number in place. The leading colons pick the run-time type over
  // the writer's.
  auto entry = [&](int i) { return reinterpret_cast<::TexturePageEntry *>(g_ArchiveImage + w.records["TPAG"][i]); };
  // The fixture's textures are numbered from 1000, so page 1 becomes 1001 and page 0 becomes 1000.
  // An entry with page -1 keeps that value.
  EXPECT_EQ(entry(0)->texture, 1001);
  EXPECT_EQ(entry(1)->texture, 1000);
  EXPECT_EQ(entry(2)->texture, -1);
  EXPECT_NE(m_output.find("what!!!!\n"), std::string::npos);
}

TEST_F(ArchiveTest, UnknownChunkFailsTheLoadAtItsEnd) {
  Game g = BasicGame();
  g.rawChunks = {{"ZZZZ", {1, 2, 3, 4}}, {"QQQQ", {}}};
  g.chunkOrder = {"GEN8", "ZZZZ", "QQQQ", "OPTN", "SCPT"};
  Script s;
  s.name = "after";
  g.scripts = {s};
  EXPECT_FALSE(Load(g));
  // The tag is read as a little-endian word, so the first letter is the lowest byte. The last
  // letter is made unsigned before the shift, and the message prints the whole word as a signed
  // number.
  uint32_t tag = 'Z' | 'Z' << 8 | 'Z' << 16 | static_cast<uint32_t>('Z') << 24;
  EXPECT_NE(m_output.find("unknown Chunk ZZZZ:" + std::to_string(static_cast<int>(tag)) + "\n"), std::string::npos);
  EXPECT_EQ(m_output.find("unknown Chunk QQQQ"), std::string::npos); // size 0: not reported
  EXPECT_NE(m_output.find("Process Chunk: QQQQ   0\n"), std::string::npos);
  EXPECT_TRUE(Script_Exists(0)); // the rest was still read
  // The failure shows only in the result and the printed text; no load error is recorded.
  EXPECT_STREQ(Runner_LoadError(), "");
}

TEST_F(ArchiveTest, EmptyContainerIsAccepted) {
  // Just the tag and a length of zero, with no chunk after them.
  EXPECT_TRUE(LoadBytes({'F', 'O', 'R', 'M', 0, 0, 0, 0}));
  EXPECT_EQ(g_SpriteCount, 0);
}

TEST_F(ArchiveTest, ChunkReadersCanBeFilledIn) {
  // The reader is a plain function pointer and cannot capture, so the counter has to be static.
  static int calls = 0;
  calls = 0;
  ChunkReader font = [](const uint8_t *, uint32_t, uint8_t *) {
    ++calls;
    return true;
  };
  Game g = BasicGame();
  g.fonts = {Font{}};
  g.fonts[0].name = "fnt";
  ASSERT_TRUE(Load(g)) << m_output;
  EXPECT_EQ(calls, 0); // passed over without a reader
  ASSERT_TRUE(Runner_SetChunkReader("FONT", font));
  ASSERT_TRUE(Load(g)) << m_output;
  EXPECT_EQ(calls, 1);
  Runner_SetChunkReader("FONT", FONT_Load); // the table's own reader, for the tests after this one
  // A reader can be set only for a tag the table already knows; others are refused.
  EXPECT_FALSE(Runner_SetChunkReader("NOPE", font));
}

TEST_F(ArchiveTest, DebugFileTables) {
  qfarchive::DebugInfo info;
  info.sources = {"a = 1;", "b = 2;"};
  info.lineTables = {{0, 1}, {}};
  info.instanceTexts = {"x = 1;", "y = 2;", "z = 3;"};
  std::vector<uint8_t> bytes = qfarchive::WriteDebugFile(info);
  ASSERT_TRUE(LoadDebugInfo(bytes.data(), static_cast<uint32_t>(bytes.size())));
  ASSERT_NE(g_DebugSourceOffsets, nullptr);
  EXPECT_EQ(g_DebugInstanceCount, 3);
  uint32_t entry = ArchiveU32(g_DebugSourceOffsets + 4);
  // Sources take two steps: the table's second word leads to a record, whose first word is the
  // offset of the text. Instance texts take one, straight from the table's third word. The offsets
  // count from the start of the file.
  EXPECT_STREQ(reinterpret_cast<const char *>(bytes.data() + ArchiveU32(bytes.data() + entry)), "b = 2;");
  EXPECT_STREQ(reinterpret_cast<const char *>(bytes.data() + ArchiveU32(g_DebugInstanceTexts + 8)), "z = 3;");
  // These point into the local byte vector, so they are cleared before it is destroyed.
  g_DebugSourceOffsets = g_DebugLineTables = g_DebugInstanceTexts = nullptr;
  g_DebugImage = nullptr;
  g_DebugInstanceCount = 0;
}

} // namespace
