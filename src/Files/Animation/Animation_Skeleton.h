// The skeleton animation layer: skeleton data read from JSON text, texture
// atlases read from atlas text, and the posed state built on them (bones
// with world transforms, slots, skins, attachments, animation tracks with
// mixes, bounding polygons). World coordinates grow downward.
//
// Skeleton files are outside input: the readers check every name and index
// they resolve, and a file they refuse leaves nothing behind but the reason.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace skel {

// --------------------------------------------------------------------- atlas
struct AtlasPage {
  std::string name;
  int width = 0, height = 0;
  int texture = -1; // texture id given by the page hook, -1 none
};

struct AtlasRegion {
  std::string name;
  int page = 0; // index into the atlas's pages
  int x = 0, y = 0, width = 0, height = 0;
  float u = 0, v = 0, u2 = 0, v2 = 0;
  float offsetX = 0, offsetY = 0;
  int originalWidth = 0, originalHeight = 0;
  int index = -1;
  bool rotate = false;
};

struct Atlas {
  std::vector<AtlasPage> pages;
  std::vector<AtlasRegion> regions;
  const AtlasRegion *FindRegion(const std::string &name) const;
  const AtlasPage *PageOf(const AtlasRegion &region) const {
    return region.page >= 0 && region.page < static_cast<int>(pages.size()) ? &pages[region.page] : nullptr;
  }
};

// Makes the texture of a page while its atlas is read (folder: the atlas's
// folder, to which the page name is relative); sets width, height, texture.
using PageTextureHook = void (*)(AtlasPage *page, const std::string &path);

// Reads atlas text; null with the reason in *error for text it cannot read.
std::unique_ptr<Atlas> Atlas_Read(const char *text, size_t length, const std::string &folder, PageTextureHook hook,
                                  std::string *error);

// ---------------------------------------------------------------------- data
enum AttachmentType {
  ATTACHMENT_REGION = 0,
  ATTACHMENT_BOUNDING_BOX = 1,
  ATTACHMENT_MESH = 2,
  ATTACHMENT_SKINNED_MESH = 3
};

// Region corners as the offsets and uvs hold them: bottom left, upper left,
// upper right, bottom right.
struct Attachment {
  std::string name;
  int type = ATTACHMENT_REGION;
  // The region drawn from (region, mesh and skinned mesh); its atlas outlives the attachment.
  const AtlasRegion *region = nullptr;
  const AtlasPage *page = nullptr;
  float r = 1, g = 1, b = 1, a = 1;
  // Region.
  float x = 0, y = 0, scaleX = 1, scaleY = 1, rotation = 0, width = 0, height = 0;
  float offset[8] = {};
  float uvs[8] = {};
  // Mesh and bounding box: x, y pairs in the bone's space. Skinned mesh: per
  // vertex a bone count, then that many (bone, x, y, weight), flattened into
  // `bones` (count, indices...) and `weights` (x, y, weight triples).
  std::vector<float> vertices;
  std::vector<int> bones;
  std::vector<float> weights;
  std::vector<float> regionUVs, meshUVs;
  std::vector<int> triangles;

  // Recomputes the region's corner offsets from position, scale, rotation and size.
  void UpdateOffset();
  // Region uvs from the region's texture coordinates.
  void SetRegionUVs(float u, float v, float u2, float v2, bool rotate);
  // Mesh uvs from the region's texture coordinates.
  void UpdateMeshUVs();
};

struct BoneData {
  std::string name;
  int parent = -1;
  float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
  bool inheritScale = true, inheritRotation = true;
};

struct SlotData {
  std::string name;
  int bone = 0;
  float r = 1, g = 1, b = 1, a = 1;
  std::string attachment; // setup attachment name
  bool hasAttachment = false;
};

struct Skin {
  std::string name;
  struct Entry {
    int slot;
    std::string name;
    Attachment *attachment;
  };
  std::vector<Entry> entries;
  Attachment *Find(int slot, const std::string &name) const;
};

enum CurveType { CURVE_LINEAR = 0, CURVE_STEPPED = 1, CURVE_BEZIER = 2 };

struct Curve {
  int type = CURVE_LINEAR;
  float cx1 = 0, cy1 = 0, cx2 = 1, cy2 = 1;
  // The eased share of the way from one key to the next.
  float Apply(float percent) const;
};

enum TimelineType { TIMELINE_ROTATE, TIMELINE_TRANSLATE, TIMELINE_SCALE, TIMELINE_ATTACHMENT, TIMELINE_COLOUR };

struct Timeline {
  int type = TIMELINE_ROTATE;
  int target = 0; // bone or slot index
  std::vector<float> times;
  std::vector<float> values;      // 1, 2 or 4 per key
  std::vector<std::string> names; // attachment keys
  std::vector<char> hasName;      // attachment keys: 0 clears the slot
  std::vector<Curve> curves;      // one per key, toward the next
};

struct Animation {
  std::string name;
  float duration = 0;
  std::vector<Timeline> timelines;
};

struct SkeletonData {
  std::vector<BoneData> bones;
  std::vector<SlotData> slots;
  std::vector<std::unique_ptr<Skin>> skins;
  Skin *defaultSkin = nullptr;
  std::vector<std::unique_ptr<Animation>> animations;
  std::vector<std::unique_ptr<Attachment>> attachments; // every attachment of every skin

  int FindBone(const std::string &name) const;
  int FindSlot(const std::string &name) const;
  Skin *FindSkin(const std::string &name) const;
  Animation *FindAnimation(const std::string &name) const;
};

// Reads skeleton JSON over an atlas; null with the reason in *error. Lines
// about what is read but not used (events are ignored; constraints and
// other timeline kinds are skipped) go to the console.
std::unique_ptr<SkeletonData> SkeletonData_Read(const char *text, size_t length, const Atlas *atlas,
                                                std::string *error);

// ------------------------------------------------------------------ skeleton
struct Bone {
  const BoneData *data;
  int parent;
  float x, y, rotation, scaleX, scaleY;
  float m00 = 1, m01 = 0, m10 = 0, m11 = 1;
  float worldX = 0, worldY = 0, worldRotation = 0, worldScaleX = 1, worldScaleY = 1;
};

struct Slot {
  const SlotData *data;
  int bone;
  float r, g, b, a;
  Attachment *attachment = nullptr;
};

class Skeleton {
public:
  explicit Skeleton(SkeletonData *data);
  SkeletonData *data;
  std::vector<Bone> bones;
  std::vector<Slot> slots;
  std::vector<int> drawOrder;
  Skin *skin = nullptr;
  float r = 1, g = 1, b = 1, a = 1;
  float x = 0, y = 0;
  bool flipX = false, flipY = false;

  Bone *Root() { return bones.empty() ? nullptr : &bones[0]; }
  int FindBone(const std::string &name) const;
  int FindSlot(const std::string &name) const;
  void UpdateWorldTransform();
  void SetBonesToSetupPose();
  void SetSlotsToSetupPose();
  // False, nothing changed, for a skin the data lacks. Slots of the old skin
  // keep their attachments only where the new skin has the same names.
  bool SetSkinByName(const std::string &name);
  // The attachment of a slot and name: the skin's, else the default skin's.
  Attachment *GetAttachment(int slot, const std::string &name) const;
  // World x, y pairs of an attachment on a slot's bone into out (resized).
  void WorldVertices(const Slot &slot, const Attachment &attachment, std::vector<float> *out) const;
};

// ----------------------------------------------------------------- animation
void Animation_Apply(const Animation &animation, Skeleton *skeleton, float time, bool loop, float alpha);

class AnimationStateData {
public:
  explicit AnimationStateData(SkeletonData *data) : data(data) {}
  SkeletonData *data;
  struct Mix {
    const Animation *from, *to;
    float duration;
  };
  std::vector<Mix> mixes;
  void SetMix(const Animation *from, const Animation *to, float duration);
  float GetMix(const Animation *from, const Animation *to) const;
};

struct TrackEntry {
  Animation *animation = nullptr;
  bool loop = true;
  float time = 0;
  // Mixing out of the previous animation.
  Animation *previous = nullptr;
  bool previousLoop = true;
  float previousTime = 0;
  float mixTime = 0, mixDuration = 0;
};

class AnimationState {
public:
  // Tracks are numbered by game code: beyond this many they are refused.
  static constexpr int kMaxTracks = 1024;
  explicit AnimationState(AnimationStateData *data) : data(data) {}
  AnimationStateData *data;
  std::vector<std::unique_ptr<TrackEntry>> tracks; // null entries: empty tracks
  void *rendererObject = nullptr;
  void (*listener)(AnimationState *state, int track, int type) = nullptr;

  TrackEntry *SetAnimation(int track, Animation *animation, bool loop);
  void ClearTrack(int track);
  TrackEntry *GetCurrent(int track) const {
    return track >= 0 && track < static_cast<int>(tracks.size()) ? tracks[track].get() : nullptr;
  }
  void Update(float delta);
  void Apply(Skeleton *skeleton) const;
};

// -------------------------------------------------------------------- bounds
class SkeletonBounds {
public:
  std::vector<std::vector<float>> polygons; // x, y pairs
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  void Update(const Skeleton &skeleton);
  bool ContainsPoint(float x, float y) const;
  bool IntersectsSegment(float x1, float y1, float x2, float y2) const;
  static bool PolygonContainsPoint(const std::vector<float> &polygon, float x, float y);
  static bool PolygonIntersectsSegment(const std::vector<float> &polygon, float x1, float y1, float x2, float y2);
};

} // namespace skel
