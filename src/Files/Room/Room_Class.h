// CRoom: one room of the game. Data rooms come from the archive (or from
// room_add, room_duplicate and room_assign) and are never run; entering a
// room makes a running copy, which owns the live instances, tiles and views.
#pragma once

#include "Files/Object/Object.h"
#include "Platform/cARRAY.h"

#include <cstdint>
#include <vector>

class CCode;
class CPhysicsWorld;
class IBuffer;

struct RoomBackground {
  bool visible = false;
  bool foreground = false;
  int32_t index = -1;
  float x = 0.0f, y = 0.0f;
  bool htiled = true, vtiled = true;
  float hspeed = 0.0f, vspeed = 0.0f;
  float xscale = 1.0f, yscale = 1.0f;
  int32_t blend = 0xFFFFFF;
  float alpha = 1.0f;

  void Reset() { *this = RoomBackground(); }
  void Serialise(IBuffer &buffer) const;
  void Deserialise(IBuffer &buffer);
};

struct RoomView {
  bool visible = false;
  float xview = 0.0f, yview = 0.0f, wview = 640.0f, hview = 480.0f;
  int32_t xport = 0, yport = 0, wport = 640, hport = 480;
  float angle = 0.0f;
  int32_t hborder = 32, vborder = 32;
  int32_t hspeed = -1, vspeed = -1;
  int32_t object = -1;
  int32_t surface_id = -1;

  // Every field but surface_id back to its default.
  void Reset() {
    int32_t surface = surface_id;
    *this = RoomView();
    surface_id = surface;
  }
  void Serialise(IBuffer &buffer) const;
  void Deserialise(IBuffer &buffer);
};

struct RoomTile {
  float x, y;
  int32_t background;
  int32_t left, top, width, height;
  float depth;
  int32_t id;
  float xscale, yscale;
  int32_t blend;
  float alpha;
  bool visible;

  void Serialise(IBuffer &buffer) const;
  void Deserialise(IBuffer &buffer);
  bool Covers(float px, float py) const;
};

// The instances and tiles a room starts with, as read from the room's record.
struct RoomInstanceRecord {
  int32_t x, y, object, id;
  int32_t code; // index in the code table (0: none)
  float xscale, yscale;
  uint32_t colour; // blend in the low 24 bits, alpha 0..255 on top
  float angle;
};
struct RoomTileRecord {
  int32_t x, y, background, left, top, width, height, depth, id;
  float xscale, yscale;
  uint32_t colour;
};

constexpr int ROOM_BACKGROUNDS = 8;
constexpr int ROOM_VIEWS = 8;

class CRoom : public CRoomInstances {
public:
  CRoom();
  ~CRoom();
  CRoom(const CRoom &) = delete;
  CRoom &operator=(const CRoom &) = delete;

  void Reset();
  // Fills the room from a "ROOM" record at `offset` of the archive image;
  // false, with the failure recorded, for a record that does not fit.
  bool LoadFromChunk(uint32_t offset, const uint8_t *image);
  void SetName(const char *text);
  const char *GetName() const { return m_name; }
  void SetPhysicsWorld(CPhysicsWorld *world) { m_physicsWorld = world; }

  // --- accessors ---------------------------------------------------------------
  RoomView *GetView(int v) { return (v >= 0 && v < ROOM_VIEWS) ? &m_views[v] : nullptr; }
  RoomBackground *GetBackground(int b) { return (b >= 0 && b < ROOM_BACKGROUNDS) ? &m_backgrounds[b] : nullptr; }
  int GetWidth() const { return m_width; }
  void SetWidth(int w) { m_width = w; }
  int GetHeight() const { return m_height; }
  void SetHeight(int h) { m_height = h; }
  int GetSpeed() const { return m_speed; }
  void SetSpeed(int s) { m_speed = s; }
  const char *GetCaption() const { return m_caption; }
  void SetCaption(const char *text);
  // Replaces the creation-code text (a copy; none clears it).
  void SetCode(const char *text);
  int GetColour() const { return m_colour; }
  void SetColour(int c) { m_colour = c; }
  bool ShowColour() const { return m_showColour; }
  void SetShowColour(bool b) { m_showColour = b; }
  bool GetViewsEnabled() const { return m_viewsEnabled; }
  void SetViewsEnabled(bool b) { m_viewsEnabled = b; }
  bool GetClearViewBackground() const { return m_clearViewBackground; }
  bool GetClearDisplay() const { return m_clearDisplay; }
  CPhysicsWorld *GetPhysicsWorld() const { return m_physicsWorld; }
  bool HasPhysics() const { return m_physics; }
  CCode *GetCreationCode() const { return m_creationCode; }
  const char *GetCreationCodeText() const { return m_creationCodeText; }
  int GetNewInstanceCount() const { return m_newInstanceCount; }
  int GetNewInstanceId(int i) const { return (i >= 0 && i < m_newInstanceCount) ? m_newInstanceIds[i] : -1; }
  void FreeNewInstanceIds();
  const std::vector<RoomInstanceRecord> &GetInstanceRecords() const { return m_instanceRecords; }
  const std::vector<RoomTileRecord> &GetTileRecords() const { return m_tileRecords; }

  // --- instances ---------------------------------------------------------------
  CInstance *CreateInstance(float x, float y, int object);
  void AddInstance(CInstance *instance);
  void RemoveMarked();
  void DeleteInstance(CInstance *instance);
  void UpdateActivation();
  void ClearActiveInstances();
  void ClearInactiveInstances();
  void DumpActiveList();

  // --- tiles ---------------------------------------------------------------------
  int GetTileCount() const { return m_tileCount; }
  RoomTile *GetTile(int i) { return (i >= 0 && i < m_tileCount) ? m_tiles.GetPtr(i) : nullptr; }
  int GetTileCapacity() const { return m_tiles.GetLength(); }
  int AddTile(const RoomTile &tile);
  int FindTile(int id);
  void DeleteTile(int i);
  void SortTilesIfNeeded();
  void TileLayerHide(float depth);
  void TileLayerShow(float depth);
  void TileLayerDelete(float depth);
  void TileLayerShift(float depth, float dx, float dy);
  int TileLayerFind(float depth, float x, float y);
  void TileLayerDeleteAt(float depth, float x, float y);
  void TileLayerDepth(float depth, float newDepth);

  // --- copies, run-time records and the saved form ---------------------------------
  void CopyFrom(CRoom *source, bool makeInstances);
  void CreateEmptyRecord();
  int AddInstanceRecord(float x, float y, int object);
  int AddTileRecord(int background, int left, int top, int width, int height, int x, int y, int depth, float xscale,
                    float yscale, uint32_t colour);
  void ClearTiles();
  void ClearInstanceRecords() {}
  void SetOwnsRecord(bool b) { m_ownsRecord = b; }
  void Serialise(IBuffer &buffer);
  // False for a damaged record (a count the bytes cannot hold, bytes that
  // end early); what was read stays in the room.
  bool Deserialise(IBuffer &buffer, bool addToMap);

  void ScrollBackgrounds();

private:
  void ClearTileArray();

  int32_t m_lastTileHit = -1;
  CRoom *m_self;
  char *m_caption = nullptr;
  int32_t m_speed = 0, m_width = 0, m_height = 0;
  int32_t m_colour = 0;
  bool m_showColour = false;
  RoomBackground m_backgrounds[ROOM_BACKGROUNDS];
  bool m_viewsEnabled = false;
  bool m_clearViewBackground = true;
  bool m_clearDisplay = true;
  RoomView m_views[ROOM_VIEWS];
  char *m_creationCodeText = nullptr;
  CCode *m_creationCode = nullptr;
  bool m_physics = false;
  int32_t m_gravityX = 0, m_gravityY = 0;
  float m_pixelsToMetres = 0.0f;
  // g_InstanceMarkCount when the removal of marked instances last walked m_active.
  uint64_t m_sweptMarks = UINT64_MAX;
  int32_t *m_newInstanceIds = nullptr;
  int32_t m_newInstanceCount = 0;
  // The room's record: whether it has one, and whether its instance and tile
  // lists are present (a list the archive gives empty counts as absent).
  bool m_hasRecord = false;
  bool m_hasInstanceList = false;
  bool m_hasTileList = false;
  int32_t m_recordSpeed = 30;
  CPhysicsWorld *m_physicsWorld = nullptr;
  int32_t m_tileCount = 0;
  cARRAY_STRUCTURE<RoomTile> m_tiles;
  std::vector<RoomTileRecord> m_tileRecords;
  std::vector<RoomInstanceRecord> m_instanceRecords;
  char *m_name = nullptr;
  bool m_ownsRecord = false;
};
