// CSkeletonInstance: the posed skeleton of one instance or one draw call.
// Time advances only through poses, by whole frames, forward and modulo
// the animation's length.
#include "Files/Animation/SkeletonAnimation_Class.h"

#include "Platform/Console.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Object/Object.h"
#include "Files/Room/Room.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Support/Support.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// The event type and number Pose hands to PerformInstanceEvent, to run the instance's "Animation
// Update" code before the world transforms are computed.
constexpr int kOtherEvent = 7;
constexpr int kAnimationUpdate = 58;

// Counts the SkeletonUseScope objects alive. While it is above zero, SkeletonInstance_Release puts
// states in s_Waiting instead of deleting them.
int s_UseDepth = 0;
std::vector<CSkeletonInstance *> s_Waiting;

// Building a std::string from a null pointer is undefined, so names from callers pass through here
// and null becomes an empty string.
std::string Name(const char *name) { return name != nullptr ? std::string(name) : std::string(); }

// Truncation toward zero that holds values beyond the integers at their ends.
int32_t ClampedInt(float v) {
  // NaN is the one value that differs from itself. It becomes 0, so the casts below never see it.
  if (!(v == v)) return 0;
  // 2147483520 is the largest float below 2^31. From there up the result is INT32_MAX, because
  // casting a float beyond the integer range is undefined. Inside the range the fraction is
  // dropped: 3.7 gives 3 and -3.7 gives -3.
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Does nothing. Setup installs it so that the animation state has a listener to call.
void Skeleton_StateListener(skel::AnimationState *, int, int) {}

} // namespace

// ------------------------------------------------------------ deferred frees

SkeletonUseScope::SkeletonUseScope() { ++s_UseDepth; }

// Scopes nest, for instance when a draw call starts inside another, so the waiting states are
// deleted when the count is back at zero and not at the end of an inner scope.
SkeletonUseScope::~SkeletonUseScope() {
  if (--s_UseDepth > 0) return;
  // Deleting may not free more, but take the list first all the same.
  std::vector<CSkeletonInstance *> waiting;
  waiting.swap(s_Waiting);
  for (CSkeletonInstance *s : waiting) delete s;
}

// Takes over the pointer; null is ignored. Under a scope the state stays whole and usable until
// the outermost scope ends, which is what lets Pose carry on after its event has asked for the
// state to be freed.
void SkeletonInstance_Release(CSkeletonInstance *instance) {
  if (instance == nullptr) return;
  if (s_UseDepth > 0) {
    // A state may be released twice during one call. Listing it once keeps the scope's destructor
    // from deleting it twice.
    if (std::find(s_Waiting.begin(), s_Waiting.end(), instance) == s_Waiting.end()) s_Waiting.push_back(instance);
    return;
  }
  delete instance;
}

// ------------------------------------------------------------------- setup

CSkeletonInstance::CSkeletonInstance(CSkeletonSprite *owner) : sprite(owner) {
  // Paired with the Release in the destructor. The skeleton points into the sprite's data, so the
  // sprite has to outlive this state. Setup's result is not kept: when the data cannot be posed,
  // IsReady stays false and the other methods return early.
  sprite->Retain();
  Setup(sprite->data.get());
}

CSkeletonInstance::~CSkeletonInstance() {
  // Free comes before Release, because this may be the sprite's last user and the skeleton still
  // refers to the sprite's data until it is freed.
  Free();
  sprite->Release();
}

// Starts from nothing each time, so calling it on a state in use drops its tracks, skin and
// run-time attachments. Data without bones is refused, since Root() is used right away and by
// every pose.
bool CSkeletonInstance::Setup(skel::SkeletonData *d) {
  Free();
  if (d == nullptr || d->bones.empty()) return false;
  data = d;
  skeleton = std::make_unique<skel::Skeleton>(d);
  // Must be read before the first pose: Pose overwrites the root's scale with the instance's scale
  // times these values, so the setup scale could not be recovered from the root later.
  baseScaleX = skeleton->Root()->scaleX;
  baseScaleY = skeleton->Root()->scaleY;
  stateData = std::make_unique<skel::AnimationStateData>(d);
  // The state keeps working with stateData through a plain pointer, so stateData is made first
  // and, in Free, destroyed after it.
  state = std::make_unique<skel::AnimationState>(stateData.get());
  state->rendererObject = this;
  state->listener = Skeleton_StateListener;
  // A null name picks the first animation for track 0. Without animations the field stays null,
  // GetFrameCount gives 0 and poses move the skeleton without advancing time.
  if (!d->animations.empty()) SetAnimation(nullptr);
  SetSkin(nullptr);
  bounds = std::make_unique<skel::SkeletonBounds>();
  return true;
}

// Users go before what they point to: the state before its mix data, the skeleton before the
// run-time attachments its slots may hold, and those before the atlases with their regions and
// pages. The skeleton data belongs to the sprite, so its pointer is just cleared. Calling this
// twice does no harm.
void CSkeletonInstance::Free() {
  state.reset();
  stateData.reset();
  bounds.reset();
  skeleton.reset();
  attachments.clear();
  attachmentAtlases.clear();
  m_made.clear();
  animation = nullptr;
  data = nullptr;
}

// Rebuilds the source's state by name on the same skeleton data instead of copying pointers, since
// the source's run-time attachments die with the source. The order matters: SetSkin resets the
// slots, so it comes before the slot attachments, and the run-time attachments must exist before
// SetAttachment can find them.
void CSkeletonInstance::CopyFrom(const CSkeletonInstance &other) {
  if (!other.IsReady() || !Setup(other.data)) return;
  for (size_t i = 0; i < other.state->tracks.size(); ++i) {
    const skel::TrackEntry *e = other.state->tracks[i].get();
    if (e != nullptr && e->animation != nullptr) SetAnimationExt(e->animation->name.c_str(), static_cast<int>(i));
  }
  SetSkin(other.GetSkinName().c_str());
  for (size_t i = 0; i < other.attachments.size(); ++i) {
    const skel::Attachment &a = *other.attachments[i];
    // attachments, attachmentAtlases and m_made run in parallel, so one index gives the
    // attachment, its region and its page.
    const Made &m = other.m_made[i];
    const skel::AtlasRegion &r = other.attachmentAtlases[i]->regions[0];
    CreateAttachmentFromRegion(a.name.c_str(), m.pageName.c_str(), m.texture, m.width, m.height, r.u, r.v, r.u2, r.v2,
                               a.x, a.y, a.scaleX, a.scaleY, a.rotation);
  }
  for (size_t i = 0; i < data->slots.size(); ++i) {
    const skel::Slot &s = other.skeleton->slots[i];
    if (s.attachment != nullptr) SetAttachment(data->slots[i].name.c_str(), s.attachment->name.c_str());
  }
  // Both states pose the same skeleton data, so the mix table can be taken over as it is.
  stateData->mixes = other.stateData->mixes;
  drawCollision = other.drawCollision;
  const skel::Bone *root = other.skeleton->bones.data();
  // Pose returns early when the placement is unchanged and there is no instance, which would leave
  // the copy without world transforms and bounds. Setting x to something other than the target
  // forces the full pose: 12 becomes -12, and 0 becomes 1.
  skeleton->x = -other.skeleton->x;
  if (skeleton->x == other.skeleton->x) skeleton->x = 1.0f; // 0 and -0 compare equal
  Pose(other.frame, other.skeleton->x, other.skeleton->y, root->scaleX, root->scaleY, root->rotation, nullptr);
}

// -------------------------------------------------------------------- pose

int CSkeletonInstance::GetFrameCount() const {
  if (animation == nullptr) return 0;
  const float speed = Room_Current() != nullptr ? static_cast<float>(Room_Current()->GetSpeed()) : 30.0f;
  return ClampedInt(speed * animation->duration + 0.5f);
}

// Brings the skeleton to frame f at the given placement. An unchanged placement returns at once
// when instance is null, so repeated collision tests cost one pose. With an instance the event
// still runs and the transforms are computed again, because game code may move bones.
void CSkeletonInstance::Pose(int f, float x, float y, float xs, float ys, float angle, CInstance *instance) {
  if (!IsReady()) return;
  skel::Bone &root = *skeleton->Root();
  const float sx = std::fabs(xs * baseScaleX), sy = std::fabs(ys * baseScaleY);
  const bool same = f == frame && x == skeleton->x && y == skeleton->y && sx == root.scaleX && sy == root.scaleY &&
                    angle == root.rotation;
  if (same && instance == nullptr) return;
  if (!same) {
    const int n = GetFrameCount();
    if (n > 0) {
      // Time runs forward, so a lower frame is reached by going round the loop. With 30 frames,
      // going from 28 to 2 makes a 32 and advances 4/30 of the duration; going from 5 to 4
      // advances 29/30. The 64-bit type keeps the addition from overflowing.
      int64_t a = f % n;
      const int64_t b = frame % n;
      if (b > a) a += n;
      state->Update(static_cast<float>(a - b) / static_cast<float>(n) * animation->duration);
      state->Apply(skeleton.get());
    }
    frame = f;
    skeleton->x = x;
    skeleton->y = y;
    // The sign of the scale goes into the flip and its size into the root bone: xs -2 with a base
    // scale of 1 gives a flip and a scale of 2.
    skeleton->flipX = xs * baseScaleX < 0;
    skeleton->flipY = ys * baseScaleY < 0;
    // Written after Apply, so that an animation that moves the root bone cannot undo the
    // instance's own scale and angle.
    root.scaleX = sx;
    root.scaleY = sy;
    root.rotation = angle;
  }
  // Game code may move bones here, or replace this state: it stays alive
  // until the draw or collision call that posed it returns.
  if (instance != nullptr) PerformInstanceEvent(instance, instance, kOtherEvent, kAnimationUpdate);
  // Comes after the event so that bones moved there count in this same pose. The bounds come last,
  // since their polygons follow the world transforms.
  skeleton->UpdateWorldTransform();
  bounds->Update(*skeleton);
}

// Turns a time into the nearest whole frame and poses that. For a duration of 2 seconds and 60
// frames, t 0.5 is a share of 0.25, which gives 15.5 and so frame 15. A time past the end gives a
// frame past the count, which Pose wraps. A missing animation or zero duration gives frame 0 and
// avoids dividing by zero.
void CSkeletonInstance::PoseAtTime(float t, float x, float y, float xs, float ys, float angle) {
  if (!IsReady()) return;
  const float duration = animation != nullptr ? animation->duration : 0.0f;
  const float share = duration > 0 ? t / duration : 0.0f;
  const int f = ClampedInt(static_cast<float>(GetFrameCount()) * share + 0.5f);
  Pose(f, x, y, xs, ys, angle, nullptr);
}

// --------------------------------------------------------- tracks and skins

void CSkeletonInstance::SetAnimationExt(const char *name, int track) {
  if (!IsReady()) return;
  skel::Animation *a = nullptr;
  if (name != nullptr || track != 0)
    a = data->FindAnimation(Name(name));
  else if (!data->animations.empty())
    a = data->animations[0].get();
  if (a == nullptr || track < 0) return;
  // Track 0 sets the frame count and the time base for all tracks, so replacing its animation
  // restarts the frame at 0. Other tracks leave both fields alone.
  if (track == 0) {
    frame = 0;
    animation = a;
  }
  state->SetAnimation(track, a, true);
}

// A track outside the list is ignored. Clearing track 0 leaves the animation field set, so the
// frame count stays as it was.
void CSkeletonInstance::ClearTrack(int track) {
  if (!IsReady() || track < 0 || track >= static_cast<int>(state->tracks.size())) return;
  state->ClearTrack(track);
}

std::string CSkeletonInstance::GetAnimationName(int track) const {
  if (!IsReady()) return "";
  const skel::TrackEntry *e = state->GetCurrent(track);
  return e != nullptr && e->animation != nullptr ? e->animation->name : "";
}

// An unknown name logs a warning and gives 0, the same result as for a state that is not ready.
float CSkeletonInstance::GetAnimationDuration(const char *name) const {
  if (!IsReady()) return 0.0f;
  const skel::Animation *a = data->FindAnimation(Name(name));
  if (a == nullptr) {
    DebugConsole.Output("WARNING: Could not find animation \"%s\"\n", Name(name).c_str());
    return 0.0f;
  }
  return a->duration;
}

// Both names must exist, otherwise the call is ignored without a message. The mix is kept in this
// state's own stateData, so other instances of the sprite are not affected.
void CSkeletonInstance::SetMix(const char *from, const char *to, float duration) {
  if (!IsReady()) return;
  const skel::Animation *a = data->FindAnimation(Name(from)), *b = data->FindAnimation(Name(to));
  if (a != nullptr && b != nullptr) stateData->SetMix(a, b, duration);
}

// Null selects the data's default skin, or keeps the current one when there is none. The slots
// then go back to their setup pose in either case, so attachments chosen earlier with
// SetAttachment have to be set again.
void CSkeletonInstance::SetSkin(const char *name) {
  if (!IsReady()) return;
  if (name != nullptr)
    skeleton->SetSkinByName(name);
  else if (data->defaultSkin != nullptr)
    skeleton->SetSkinByName(data->defaultSkin->name);
  skeleton->SetSlotsToSetupPose();
}

std::string CSkeletonInstance::GetSkinName() const {
  return IsReady() && skeleton->skin != nullptr ? skeleton->skin->name : "";
}

// Null empties the slot. A name is looked up in all skins, not just the current one, and then
// among the run-time attachments, so a skin's attachment wins over a run-time one of the same
// name. An unknown slot or name leaves things as they are.
void CSkeletonInstance::SetAttachment(const char *slotName, const char *name) {
  if (!IsReady()) return;
  const int slot = skeleton->FindSlot(Name(slotName));
  if (slot < 0) return;
  skel::Attachment *found = nullptr;
  if (name != nullptr) {
    for (const auto &skin : data->skins)
      if ((found = skin->Find(slot, name)) != nullptr) break;
    if (found == nullptr)
      for (const auto &a : attachments)
        if (a->name == name) {
          found = a.get();
          break;
        }
    if (found == nullptr) return;
  }
  // The slot holds a plain pointer. Run-time attachments are not removed before Free, which
  // destroys the skeleton first, so the pointer stays good while the slot exists.
  skeleton->slots[slot].attachment = found;
}

// An empty string stands for an unknown slot as well as for a slot without an attachment.
std::string CSkeletonInstance::GetAttachment(const char *slotName) const {
  if (!IsReady()) return "";
  const int slot = skeleton->FindSlot(Name(slotName));
  if (slot < 0 || skeleton->slots[slot].attachment == nullptr) return "";
  return skeleton->slots[slot].attachment->name;
}

void CSkeletonInstance::CreateAttachment(const char *name, const CSprite *s, int f, float x, float y, float xs,
                                         float ys, float rotation) {
  if (!IsReady() || s == nullptr) return;
  // Only bitmap sprites with a texture entry for the frame can be used, because the attachment is
  // drawn from a rectangle of a texture page.
  const TexturePageEntry *e = s->GetFrameCount() > 0 ? s->GetEntry(f) : nullptr;
  if (e == nullptr || s->GetKind() != SPRITE_BITMAP) {
    DebugConsole.Output("ERROR: Sprite '%s' is not valid for use as an attachment\n",
                        s->GetName() != nullptr ? s->GetName() : "");
    return;
  }
  const TexturePage *page = Texture_GetPage(e->texture);
  const float tw = page != nullptr ? page->texelWidth : 0.0f, th = page != nullptr ? page->texelHeight : 0.0f;
  // Pixels on the page times the texel size give texture coordinates: with a texel width of 1/256,
  // x 64 and width 32 become u 0.25 and u2 0.375.
  CreateAttachmentFromRegion(name, s->GetName(), e->texture, s->GetWidth(), s->GetHeight(), e->x * tw, e->y * th,
                             (e->x + e->width) * tw, (e->y + e->height) * th, x, y, xs, ys, rotation);
}

// Wraps the rectangle in an atlas of its own with one page and one region, the form an attachment
// needs. Nothing shows until SetAttachment puts it in a slot. Names are not checked for
// duplicates, and SetAttachment finds the earliest one made.
void CSkeletonInstance::CreateAttachmentFromRegion(const char *name, const char *pageName, int texture, int width,
                                                   int height, float u, float v, float u2, float v2, float x, float y,
                                                   float xs, float ys, float rotation) {
  if (!IsReady()) return;
  auto atlas = std::make_unique<skel::Atlas>();
  skel::AtlasPage page;
  page.name = Name(pageName);
  page.texture = texture;
  if (const TexturePage *tp = Texture_GetPage(texture)) {
    page.width = tp->width;
    page.height = tp->height;
  }
  atlas->pages.push_back(page);
  skel::AtlasRegion region;
  region.name = Name(name);
  region.width = region.originalWidth = width;
  region.height = region.originalHeight = height;
  region.u = u;
  region.v = v;
  region.u2 = u2;
  region.v2 = v2;
  region.index = 0;
  atlas->regions.push_back(region);
  auto a = std::make_unique<skel::Attachment>();
  a->name = Name(name);
  a->type = skel::ATTACHMENT_REGION;
  // These point into the atlas's vectors, so they are taken after the push_backs. Moving the
  // unique_ptr into the list later does not move the atlas, and the pointers stay good.
  a->region = &atlas->regions[0];
  a->page = &atlas->pages[0];
  a->width = static_cast<float>(width);
  a->height = static_cast<float>(height);
  a->x = x;
  a->y = y;
  a->scaleX = xs;
  a->scaleY = ys;
  a->rotation = rotation;
  a->SetRegionUVs(u, v, u2, v2, false);
  // Called once size, position, scale and rotation are all set; changing one of them later needs
  // another call.
  a->UpdateOffset();
  // The three lists must grow together, since CopyFrom reads them by a common index.
  attachments.push_back(std::move(a));
  attachmentAtlases.push_back(std::move(atlas));
  m_made.push_back({Name(pageName), texture, width, height});
}

// -------------------------------------------------------------------- bones

namespace {

// A bone without a parent has a negative index, which must not reach the array; its parent name is
// empty.
const char *ParentName(const skel::SkeletonData &d, const skel::BoneData &b) {
  return b.parent >= 0 ? d.bones[b.parent].name.c_str() : "";
}

// A bone's values as the map keys name them.
struct BoneField {
  // value points into the live bone, so the same table serves for reading and for writing. Use it
  // at once: it is good only while the bone list stays in place.
  const char *key;
  float *value;
};

// Adds each field as a real, then "parent" as a string.
void WriteFields(CDS_Map *map, const BoneField *fields, int n, const char *parent) {
  for (int i = 0; i < n; ++i) DS_MapAddKeyValue(map, fields[i].key, *fields[i].value, nullptr);
  DS_MapAddKeyValue(map, "parent", 0.0, parent);
}

// Each key present in the map sets its field (single precision).
void ReadFields(const CDS_Map *map, const BoneField *fields, int n) {
  // Missing keys leave their field alone, so a map with just "angle" turns the bone and keeps its
  // position and scale.
  for (int i = 0; i < n; ++i) {
    const ScriptValue *v = DS_MapFindTextKey(map, fields[i].key);
    if (v != nullptr) *fields[i].value = static_cast<float>(NumberOrZero(*v));
  }
}

// Setup values: "length", then the local five.
int SetupFields(skel::BoneData &b, BoneField *out) {
  // The caller's array needs room for six entries.
  const BoneField f[] = {{"length", &b.length},  {"x", &b.x},           {"y", &b.y},
                         {"angle", &b.rotation}, {"xscale", &b.scaleX}, {"yscale", &b.scaleY}};
  std::copy(f, f + 6, out);
  return 6;
}

// Current values: the local five, then (to read only) the world five.
int StateFields(skel::Bone &b, BoneField *out, bool withWorld) {
  const BoneField f[] = {{"x", &b.x},
                         {"y", &b.y},
                         {"angle", &b.rotation},
                         {"xscale", &b.scaleX},
                         {"yscale", &b.scaleY},
                         {"worldX", &b.worldX},
                         {"worldY", &b.worldY},
                         {"worldAngle", &b.worldRotation},
                         {"worldScaleX", &b.worldScaleX},
                         {"worldScaleY", &b.worldScaleY}};
  // The local values come first, so cutting the table at 5 leaves out the world values, which are
  // results and not inputs. The caller's array needs room for 10 or 5 to match.
  const int n = withWorld ? 10 : 5;
  std::copy(f, f + n, out);
  return n;
}

} // namespace

bool CSkeletonInstance::GetBoneData(const char *boneName, int mapIndex) const {
  CDS_Map *map = DS_GetMap(mapIndex);
  const int bone = IsReady() ? data->FindBone(Name(boneName)) : -1;
  if (map == nullptr || bone < 0) return false;
  BoneField fields[6];
  skel::BoneData &b = data->bones[bone];
  // The inner call fills the array and returns its count before WriteFields starts.
  WriteFields(map, fields, SetupFields(b, fields), ParentName(*data, b));
  return true;
}

// Writes into the sprite's skeleton data, which all states made from that sprite share, so the
// change is not limited to this instance.
bool CSkeletonInstance::SetBoneData(const char *boneName, int mapIndex) {
  CDS_Map *map = DS_GetMap(mapIndex);
  const int bone = IsReady() ? data->FindBone(Name(boneName)) : -1;
  if (map == nullptr || bone < 0) return false;
  BoneField fields[6];
  ReadFields(map, fields, SetupFields(data->bones[bone], fields));
  return true;
}

// The world values are those of the last transform update, so local values set since then do not
// show in them yet.
bool CSkeletonInstance::GetBoneState(const char *boneName, int mapIndex) const {
  CDS_Map *map = DS_GetMap(mapIndex);
  const int bone = IsReady() ? skeleton->FindBone(Name(boneName)) : -1;
  if (map == nullptr || bone < 0) return false;
  BoneField fields[10];
  skel::Bone &b = skeleton->bones[bone];
  WriteFields(map, fields, StateFields(b, fields, true), ParentName(*data, *b.data));
  return true;
}

// Changes this instance's current bone. The world values follow at the next update: within the
// "Animation Update" event that is the same pose, while outside it the next pose may first apply
// the animation over these values.
bool CSkeletonInstance::SetBoneState(const char *boneName, int mapIndex) {
  CDS_Map *map = DS_GetMap(mapIndex);
  const int bone = IsReady() ? skeleton->FindBone(Name(boneName)) : -1;
  if (map == nullptr || bone < 0) return false;
  BoneField fields[5];
  ReadFields(map, fields, StateFields(skeleton->bones[bone], fields, false));
  return true;
}

// --------------------------------------------------------------- collisions

bool CSkeletonInstance::GetBoundingBox(int32_t box[4], const SkeletonPlacement &p) {
  if (!IsReady() || bounds->polygons.empty()) return false;
  Pose(p);
  box[0] = ClampedInt(bounds->minX);
  box[1] = ClampedInt(bounds->minY);
  box[2] = ClampedInt(bounds->maxX);
  box[3] = ClampedInt(bounds->maxY);
  return true;
}

// Like the other tests, this moves the skeleton to p and leaves it there. The overload passes no
// instance, so a collision test does not run the event.
bool CSkeletonInstance::CollisionPoint(const SkeletonPlacement &p, float px, float py) {
  if (!IsReady()) return false;
  Pose(p);
  return bounds->ContainsPoint(px, py);
}

bool CSkeletonInstance::CollisionLine(const SkeletonPlacement &p, float x1, float y1, float x2, float y2) {
  if (!IsReady()) return false;
  Pose(p);
  return bounds->IntersectsSegment(x1, y1, x2, y2);
}

bool CSkeletonInstance::CollisionRectangle(const SkeletonPlacement &p, float l, float t, float r, float b) {
  if (!IsReady()) return false;
  Pose(p);
  // Tests the diagonal and then the four sides as segments, stopping at the first that meets a
  // polygon.
  return bounds->IntersectsSegment(l, t, r, b) || bounds->IntersectsSegment(l, t, r, t) ||
         bounds->IntersectsSegment(r, t, r, b) || bounds->IntersectsSegment(r, b, l, b) ||
         bounds->IntersectsSegment(l, b, l, t);
}

bool CSkeletonInstance::CollisionSkeleton(const SkeletonPlacement &p, CSkeletonInstance *other,
                                          const SkeletonPlacement &op) {
  if (!IsReady() || other == nullptr || !other->IsReady()) return false;
  Pose(p);
  other->Pose(op);
  for (const auto &poly : other->bounds->polygons) {
    // Points are stored as x, y pairs, so 8 floats are 4 points. The modulo closes the outline:
    // edges 0-1, 1-2, 2-3 and 3-0.
    const size_t n = poly.size() / 2;
    for (size_t i = 0; i < n; ++i) {
      const size_t j = (i + 1) % n;
      if (bounds->IntersectsSegment(poly[2 * i], poly[2 * i + 1], poly[2 * j], poly[2 * j + 1])) return true;
    }
  }
  return false;
}

bool CSkeletonInstance::CollisionSprite(const SkeletonPlacement &p, const CSprite *other, const int32_t ob[4],
                                        const SkeletonPlacement &op) {
  if (!IsReady() || other == nullptr || other->GetFrameCount() <= 0) return false;
  Pose(p);
  int f = op.frame;
  const int masks = other->GetMaskCount();
  if (masks > 0) {
    // The remainder of a negative frame is negative, so it is shifted back into range: -1 with 4
    // masks becomes 3.
    f %= masks;
    if (f < 0) f += masks;
  }
  // Only whole pixels in the overlap of both boxes are tried. Boxes that do not meet give x0 above
  // x1 or y0 above y1, and the loops do not run.
  const int x0 = ClampedInt(std::max(bounds->minX, static_cast<float>(ob[0])));
  const int x1 = ClampedInt(std::min(bounds->maxX, static_cast<float>(ob[2])));
  const int y0 = ClampedInt(std::max(bounds->minY, static_cast<float>(ob[1])));
  const int y1 = ClampedInt(std::min(bounds->maxY, static_cast<float>(ob[3])));
  const float theta = -op.angle * 0.017453292f;
  const float c = std::cos(theta), s = std::sin(theta);
  const int w = other->GetWidth(), h = other->GetHeight();
  const SpriteMask *mask = masks > 0 ? other->GetMask(f) : nullptr;
  for (int i = x0; i <= x1; ++i)
    for (int j = y0; j <= y1; ++j) {
      const float di = static_cast<float>(i) - op.x, dj = static_cast<float>(j) - op.y;
      // Takes a room pixel back to the sprite's own pixels: subtract the position, undo the angle,
      // divide by the scale, add the origin. At angle 90, scale 1 and origin 0, di 0 and dj -10
      // give mx 10 and my 0.
      const int mx = ClampedInt((c * di + s * dj) / op.xs + static_cast<float>(other->GetXOrigin()));
      const int my = ClampedInt((c * dj - s * di) / op.ys + static_cast<float>(other->GetYOrigin()));
      if (mx < 0 || mx >= w || my < 0 || my >= h) continue;
      if (masks > 0) {
        // The mask is stored row by row, one byte per pixel, and 1 means solid. The 64-bit index
        // cannot overflow, and pixels past the mask's size count as empty. A sprite without masks
        // counts as solid over its whole rectangle.
        const int64_t at = static_cast<int64_t>(mx) + static_cast<int64_t>(my) * w;
        if (mask == nullptr || at >= mask->size || mask->data[at] != 1) continue;
      }
      if (bounds->ContainsPoint(static_cast<float>(i), static_cast<float>(j))) return true;
    }
  return false;
}

bool CSkeletonInstance::CollisionEllipse(const SkeletonPlacement &p, const int32_t box[4]) {
  if (!IsReady()) return false;
  Pose(p);
  const int x0 = ClampedInt(std::max(bounds->minX, static_cast<float>(box[0])));
  const int x1 = ClampedInt(std::min(bounds->maxX, static_cast<float>(box[2])));
  const int y0 = ClampedInt(std::max(bounds->minY, static_cast<float>(box[1])));
  const int y1 = ClampedInt(std::min(bounds->maxY, static_cast<float>(box[3])));
  // Centre and radii are whole numbers: a box from 10 to 21 gives centre 15 and radius 5. A radius
  // of 0 leaves no ellipse and would be a division by zero below.
  const int cx = (box[2] + box[0]) / 2, rx = (box[2] - box[0]) / 2;
  const int cy = (box[3] + box[1]) / 2, ry = (box[3] - box[1]) / 2;
  if (rx == 0 || ry == 0) return false;
  // Where the skeleton's position lies within its bounds: x 100 with minX 80 gives dx0 20.
  const float dx0 = skeleton->x - bounds->minX, dy0 = skeleton->y - bounds->minY;
  const float bw = bounds->maxX - bounds->minX, bh = bounds->maxY - bounds->minY;
  const bool plain = p.xs == 1.0f && p.ys == 1.0f && std::fabs(p.angle) < 0.0001f;
  const float theta = -p.angle * 3.1415927f / 180.0f;
  const float c = std::cos(theta), s = std::sin(theta);
  for (int i = x0; i <= x1; ++i)
    for (int j = y0; j <= y1; ++j) {
      // The offset as a share of the radius, inside while the squares add up to at most 1. With
      // centre 15 and radius 5, column 21 gives 1.2 and is skipped on every row.
      const double ex = static_cast<double>(i - cx) / rx, ey = static_cast<double>(j - cy) / ry;
      if (ex * ex + ey * ey > 1.0) continue;
      if (!bounds->ContainsPoint(static_cast<float>(i), static_cast<float>(j))) continue;
      float ox, oy;
      if (plain) {
        // p.x - dx0 is the left edge of the bounds, so ox counts columns from there: 100 - 20 -
        // 0.5 is cut to 79, and i 80 gives 1.
        ox = static_cast<float>(i - ClampedInt(p.x - dx0 - 0.5f));
        oy = static_cast<float>(j - ClampedInt(p.y - dy0 - 0.5f));
      } else {
        const float di = static_cast<float>(i) - p.x, dj = static_cast<float>(j) - p.y;
        ox = std::floor((c * di + s * dj) / p.xs + dx0);
        oy = std::floor((c * dj - s * di) / p.ys + dy0);
      }
      if (ox >= 0 && ox < bw && oy >= 0 && oy < bh) return true;
    }
  return false;
}
