// The posed side of the skeleton layer: bones and their world transforms,
// slots and skins, animations applied from their timelines, tracks with
// mixes, and the bounding polygons of a pose.
#include "Files/Animation/Animation_Skeleton.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace skel {

namespace {

// Poses a skeleton and measures the result. For each frame, AnimationState::Update advances the
// track clocks, Apply writes sampled timeline values into the local fields of bones and slots,
// UpdateWorldTransform turns those into world matrices, and WorldVertices and
// SkeletonBounds::Update read the matrices. Called in another order, the vertices show an older
// pose. Skeleton keeps pointers into its SkeletonData, which has to outlive it with its bone and
// slot vectors unchanged.
constexpr float kDegRad = 3.1415927f / 180.0f;

// The key at or before the time: the last index whose time <= t; -1 before the first.
int KeyAt(const std::vector<float> &times, float t) {
  // Needs ascending times. upper_bound stops at the first time greater than t, so among keys at
  // one time the last wins: {0, 1, 1, 2} at t = 1 stops at index 3 and gives 2.
  auto it = std::upper_bound(times.begin(), times.end(), t);
  return static_cast<int>(it - times.begin()) - 1;
}

// Values of a timeline at a time into out (per values); false before its first key.
bool Sample(const Timeline &t, float time, int per, float *out) {
  const int k = KeyAt(t.times, time);
  // out stays unwritten here, and Animation_Apply then leaves the bone or slot as it stands.
  if (k < 0) return false;
  const size_t last = t.times.size() - 1;
  // From the last key on its value is held, since there is no key k + 1 to blend toward.
  if (static_cast<size_t>(k) >= last) {
    for (int i = 0; i < per; ++i) out[i] = t.values[last * per + i];
    return true;
  }
  const float t0 = t.times[k], t1 = t.times[k + 1];
  float percent = t1 > t0 ? (time - t0) / (t1 - t0) : 0.0f;
  // The left key's curve eases the share. A stepped curve gives 0, which holds the left value
  // until the next key; a bezier may give a share outside 0..1 and overshoot.
  percent = t.curves[k].Apply(std::min(1.0f, std::max(0.0f, percent)));
  for (int i = 0; i < per; ++i) {
    const float a = t.values[k * per + i], b = t.values[(k + 1) * per + i];
    // With a linear curve, values 10 and 30 at times 1 and 3 give percent 0.25 at time 1.5, hence
    // 15.
    out[i] = a + (b - a) * percent;
  }
  return true;
}

// Brings an angle difference into -180..180 so that a rotation blends the short way round: 340
// becomes -20.
float WrapDegrees(float d) {
  while (d > 180.0f) d -= 360.0f;
  while (d < -180.0f) d += 360.0f;
  return d;
}

} // namespace

// -------------------------------------------------------------- attachments

void Attachment::UpdateOffset() {
  // width and height stand for the region's original size, of which the packed region may cover
  // only a part. Without a region or an original size the attachment's own size is used, and the
  // factor comes down to the plain scale.
  const float rw = region != nullptr && region->originalWidth > 0 ? static_cast<float>(region->originalWidth) : width;
  const float rh = region != nullptr && region->originalHeight > 0 ? static_cast<float>(region->originalHeight)
                                                                   : height;
  const float regionScaleX = rw != 0 ? width / rw * scaleX : scaleX;
  const float regionScaleY = rh != 0 ? height / rh * scaleY : scaleY;
  const float ox = region != nullptr ? region->offsetX : 0.0f, oy = region != nullptr ? region->offsetY : 0.0f;
  const float regionW = region != nullptr ? static_cast<float>(region->width) : width;
  const float regionH = region != nullptr ? static_cast<float>(region->height) : height;
  // Example at scale 1: width 50 for an original width of 100 gives a factor of 0.5. A packed
  // width of 60 at offsetX 20 then runs from -25 + 10 = -15 to -15 + 30 = 15.
  const float localX = -width / 2.0f * scaleX + ox * regionScaleX;
  const float localY = -height / 2.0f * scaleY + oy * regionScaleY;
  const float localX2 = localX + regionW * regionScaleX;
  const float localY2 = localY + regionH * regionScaleY;
  const float c = std::cos(rotation * kDegRad), s = std::sin(rotation * kDegRad);
  const float xc = localX * c + x, xs = localX * s, yc = localY * c + y, ys = localY * s;
  const float x2c = localX2 * c + x, x2s = localX2 * s, y2c = localY2 * c + y, y2s = localY2 * s;
  // Each corner is rotated about the attachment's origin and then moved by x, y. The corner order
  // has to match SetRegionUVs, which fills uvs for the same four corners.
  offset[0] = xc - ys;
  offset[1] = yc + xs;
  offset[2] = xc - y2s;
  offset[3] = y2c + xs;
  offset[4] = x2c - y2s;
  offset[5] = y2c + x2s;
  offset[6] = x2c - ys;
  offset[7] = yc + x2s;
}

void Attachment::SetRegionUVs(float u, float v, float u2, float v2, bool rotate) {
  if (rotate) {
    // A rotated region lies a quarter turn round in its page, so each corner takes the coordinates
    // that the corner before it has in the unrotated list.
    const float r[8] = {u2, v2, u, v2, u, v, u2, v};
    std::copy(r, r + 8, uvs);
  } else {
    const float r[8] = {u, v2, u, v, u2, v, u2, v2};
    std::copy(r, r + 8, uvs);
  }
}

void Attachment::UpdateMeshUVs() {
  meshUVs.resize(regionUVs.size());
  const float u = region != nullptr ? region->u : 0, v = region != nullptr ? region->v : 0;
  const float w = region != nullptr ? region->u2 - u : 1, h = region != nullptr ? region->v2 - v : 1;
  const bool rotate = region != nullptr && region->rotate;
  for (size_t i = 0; i + 1 < regionUVs.size(); i += 2) {
    if (rotate) {
      // The axes swap for a rotated region: mesh uv (0, 0) lands on (u, v2) and (1, 1) on (u2, v),
      // the same corners SetRegionUVs gives. Without a region the uvs pass through unchanged.
      meshUVs[i] = u + regionUVs[i + 1] * w;
      meshUVs[i + 1] = v + h - regionUVs[i] * h;
    } else {
      meshUVs[i] = u + regionUVs[i] * w;
      meshUVs[i + 1] = v + regionUVs[i + 1] * h;
    }
  }
}

Attachment *Skin::Find(int slot, const std::string &name) const {
  for (const Entry &e : entries)
    if (e.slot == slot && e.name == name) return e.attachment;
  return nullptr;
}

float Curve::Apply(float percent) const {
  // Zero progress keeps Sample on the left key's value for the whole interval.
  if (type == CURVE_STEPPED) return 0.0f;
  if (type != CURVE_BEZIER) return percent;
  // x(t) is monotonic for control x in 0..1: find t by bisection, answer y(t).
  auto bez = [](float t, float p1, float p2) {
    const float u = 1.0f - t;
    return 3.0f * u * u * t * p1 + 3.0f * u * t * t * p2 + t * t * t;
  };
  // The curve runs from (0, 0) to (1, 1), and halving the range 40 times exhausts float precision.
  // With both control points at (0.5, 1), percent 0.5 leads to t = 0.5 and the answer 3 * 0.125 +
  // 3 * 0.125 + 0.125 = 0.875.
  float lo = 0.0f, hi = 1.0f, t = percent;
  for (int i = 0; i < 40; ++i) {
    t = (lo + hi) * 0.5f;
    if (bez(t, cx1, cx2) < percent)
      lo = t;
    else
      hi = t;
  }
  return bez(t, cy1, cy2);
}

// --------------------------------------------------------------------- data

int SkeletonData::FindBone(const std::string &name) const {
  for (size_t i = 0; i < bones.size(); ++i)
    if (bones[i].name == name) return static_cast<int>(i);
  return -1;
}

int SkeletonData::FindSlot(const std::string &name) const {
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i].name == name) return static_cast<int>(i);
  return -1;
}

Skin *SkeletonData::FindSkin(const std::string &name) const {
  for (const auto &s : skins)
    if (s->name == name) return s.get();
  return nullptr;
}

Animation *SkeletonData::FindAnimation(const std::string &name) const {
  for (const auto &a : animations)
    if (a->name == name) return a.get();
  return nullptr;
}

// ----------------------------------------------------------------- skeleton

Skeleton::Skeleton(SkeletonData *d) : data(d) {
  // Bones and slots are created in data order, so an index into the data is also an index here,
  // which parents, timelines and skin entries rely on.
  bones.reserve(d->bones.size());
  for (const BoneData &b : d->bones) {
    Bone bone{};
    bone.data = &b;
    bone.parent = b.parent;
    bones.push_back(bone);
  }
  slots.reserve(d->slots.size());
  for (const SlotData &s : d->slots) {
    Slot slot{};
    slot.data = &s;
    slot.bone = s.bone;
    slots.push_back(slot);
  }
  // Has to be filled before SetSlotsToSetupPose, which assigns to drawOrder[i] and does not grow
  // the list.
  for (size_t i = 0; i < slots.size(); ++i) drawOrder.push_back(static_cast<int>(i));
  SetBonesToSetupPose();
  SetSlotsToSetupPose();
}

int Skeleton::FindBone(const std::string &name) const { return data->FindBone(name); }
int Skeleton::FindSlot(const std::string &name) const { return data->FindSlot(name); }

// Resets only the local values; the world matrices keep the old pose until UpdateWorldTransform
// runs.
void Skeleton::SetBonesToSetupPose() {
  for (Bone &b : bones) {
    b.x = b.data->x;
    b.y = b.data->y;
    b.rotation = b.data->rotation;
    b.scaleX = b.data->scaleX;
    b.scaleY = b.data->scaleY;
  }
}

void Skeleton::SetSlotsToSetupPose() {
  for (size_t i = 0; i < slots.size(); ++i) {
    Slot &s = slots[i];
    s.r = s.data->r;
    s.g = s.data->g;
    s.b = s.data->b;
    s.a = s.data->a;
    // The flag, not an empty name, decides whether the slot starts bare. The lookup goes through
    // the current skin, so a skin set earlier affects the setup pose.
    s.attachment = s.data->hasAttachment ? GetAttachment(static_cast<int>(i), s.data->attachment) : nullptr;
    drawOrder[i] = static_cast<int>(i);
  }
}

Attachment *Skeleton::GetAttachment(int slot, const std::string &name) const {
  if (skin != nullptr) {
    if (Attachment *a = skin->Find(slot, name)) return a;
  }
  return data->defaultSkin != nullptr ? data->defaultSkin->Find(slot, name) : nullptr;
}

bool Skeleton::SetSkinByName(const std::string &name) {
  Skin *next = data->FindSkin(name);
  if (next == nullptr) return false;
  // With no skin set before, the slots keep what they show, and the new skin counts from the next
  // GetAttachment on.
  if (skin != nullptr) {
    // Slots showing an attachment of the old skin take the new skin's of the same name.
    for (size_t i = 0; i < slots.size(); ++i) {
      Slot &s = slots[i];
      for (const Skin::Entry &e : skin->entries)
        if (e.slot == static_cast<int>(i) && e.attachment == s.attachment) {
          // If the new skin lacks the name, the slot goes on showing the old skin's attachment;
          // the pointer stays valid because SkeletonData owns the attachments of all its skins.
          if (Attachment *a = next->Find(e.slot, e.name)) s.attachment = a;
          break;
        }
    }
  }
  skin = next;
  return true;
}

// One pass is enough because a parent comes before its children in the list, so its matrix is
// already from this pose. The skeleton's own x, y are left out here and added in WorldVertices.
void Skeleton::UpdateWorldTransform() {
  for (Bone &b : bones) {
    if (b.parent >= 0) {
      const Bone &p = bones[b.parent];
      // The parent's matrix already carries the mirroring, so children need none for their
      // position. With an unflipped, unrotated root at y 10, worldY is -10, and a child at y 5
      // lands at 5 * -1 - 10 = -15.
      b.worldX = b.x * p.m00 + b.y * p.m01 + p.worldX;
      b.worldY = b.x * p.m10 + b.y * p.m11 + p.worldY;
      b.worldScaleX = b.data->inheritScale ? p.worldScaleX * b.scaleX : b.scaleX;
      b.worldScaleY = b.data->inheritScale ? p.worldScaleY * b.scaleY : b.scaleY;
      b.worldRotation = b.data->inheritRotation ? p.worldRotation + b.rotation : b.rotation;
    } else {
      // World y grows downward: the root's y and the y rows are mirrored.
      b.worldX = flipX ? -b.x : b.x;
      b.worldY = flipY ? b.y : -b.y;
      b.worldScaleX = b.scaleX;
      b.worldScaleY = b.scaleY;
      b.worldRotation = b.rotation;
    }
    const float rad = b.worldRotation * kDegRad;
    const float c = std::cos(rad), s = std::sin(rad);
    b.m00 = c * b.worldScaleX;
    b.m10 = s * b.worldScaleX;
    b.m01 = -s * b.worldScaleY;
    b.m11 = c * b.worldScaleY;
    // Only the matrix is mirrored; worldRotation and the world scales stay unmirrored, since
    // children build on them and get their own mirroring here.
    if (flipX) {
      b.m00 = -b.m00;
      b.m01 = -b.m01;
    }
    if (!flipY) {
      b.m10 = -b.m10;
      b.m11 = -b.m11;
    }
  }
}

void Skeleton::WorldVertices(const Slot &slot, const Attachment &att, std::vector<float> *out) const {
  const Bone &bone = bones[slot.bone];
  const float bx = x + bone.worldX, by = y + bone.worldY;
  switch (att.type) {
  case ATTACHMENT_REGION:
    out->resize(8);
    for (int i = 0; i < 4; ++i) {
      const float ox = att.offset[2 * i], oy = att.offset[2 * i + 1];
      (*out)[2 * i] = ox * bone.m00 + oy * bone.m01 + bx;
      (*out)[2 * i + 1] = ox * bone.m10 + oy * bone.m11 + by;
    }
    break;
  case ATTACHMENT_MESH:
  case ATTACHMENT_BOUNDING_BOX:
    out->resize(att.vertices.size());
    for (size_t i = 0; i + 1 < att.vertices.size(); i += 2) {
      const float vx = att.vertices[i], vy = att.vertices[i + 1];
      (*out)[i] = vx * bone.m00 + vy * bone.m01 + bx;
      (*out)[i + 1] = vx * bone.m10 + vy * bone.m11 + by;
    }
    break;
  case ATTACHMENT_SKINNED_MESH: {
    // Sized from meshUVs, so UpdateMeshUVs must have run. b walks the counts and bone indices
    // while w walks the weight triples, both running on from vertex to vertex.
    out->resize(att.meshUVs.size());
    size_t b = 0, w = 0;
    for (size_t v = 0; v + 1 < out->size(); v += 2) {
      float wx = 0, wy = 0;
      const int count = att.bones[b++];
      for (int k = 0; k < count; ++k, w += 3) {
        const Bone &bb = bones[att.bones[b++]];
        const float vx = att.weights[w], vy = att.weights[w + 1], weight = att.weights[w + 2];
        // Each x, y is in the space of its own bone, and the results are summed by weight: world x
        // 10 at 0.25 and 20 at 0.75 give 17.5. Weights are used as given, not normalised.
        wx += (vx * bb.m00 + vy * bb.m01 + bb.worldX) * weight;
        wy += (vx * bb.m10 + vy * bb.m11 + bb.worldY) * weight;
      }
      (*out)[v] = wx + x;
      (*out)[v + 1] = wy + y;
    }
    break;
  }
  default: out->clear();
  }
}

// ---------------------------------------------------------------- animation

void Animation_Apply(const Animation &animation, Skeleton *skeleton, float time, bool loop, float alpha) {
  // The end wraps to the start: with duration 2, time 5 becomes 1 and time 2 becomes 0. Without
  // loop, Sample holds the last key.
  if (loop && animation.duration > 0) time = std::fmod(time, animation.duration);
  float v[4];
  for (const Timeline &t : animation.timelines) {
    switch (t.type) {
    case TIMELINE_ROTATE: {
      if (!Sample(t, time, 1, v)) break;
      Bone &b = skeleton->bones[t.target];
      // Keys are relative to the setup pose, and alpha moves the current value toward that target:
      // setup 0, key 170 and current -170 differ by 340, wrapped to -20, so alpha 0.5 gives -180.
      b.rotation += WrapDegrees(b.data->rotation + v[0] - b.rotation) * alpha;
      break;
    }
    case TIMELINE_TRANSLATE: {
      if (!Sample(t, time, 2, v)) break;
      Bone &b = skeleton->bones[t.target];
      b.x += (b.data->x + v[0] - b.x) * alpha;
      b.y += (b.data->y + v[1] - b.y) * alpha;
      break;
    }
    case TIMELINE_SCALE: {
      if (!Sample(t, time, 2, v)) break;
      Bone &b = skeleton->bones[t.target];
      // Scale keys multiply the setup scale, where translate and rotate keys add to the setup
      // values.
      b.scaleX += (b.data->scaleX * v[0] - b.scaleX) * alpha;
      b.scaleY += (b.data->scaleY * v[1] - b.scaleY) * alpha;
      break;
    }
    case TIMELINE_COLOUR: {
      if (!Sample(t, time, 4, v)) break;
      Slot &s = skeleton->slots[t.target];
      s.r += (v[0] - s.r) * alpha;
      s.g += (v[1] - s.g) * alpha;
      s.b += (v[2] - s.b) * alpha;
      s.a += (v[3] - s.a) * alpha;
      break;
    }
    case TIMELINE_ATTACHMENT: {
      const int k = KeyAt(t.times, time);
      if (k < 0) break;
      Slot &s = skeleton->slots[t.target];
      // Attachments cannot be blended: the switch happens whatever alpha is, so a new animation's
      // attachments show from the start of its mix.
      s.attachment = t.hasName[k] ? skeleton->GetAttachment(t.target, t.names[k]) : nullptr;
      break;
    }
    default: break;
    }
  }
}

// The pair has a direction: a mix from one animation to another says nothing about the way back. A
// pair never set gives 0 in GetMix, a hard cut.
void AnimationStateData::SetMix(const Animation *from, const Animation *to, float duration) {
  for (Mix &m : mixes)
    if (m.from == from && m.to == to) {
      m.duration = duration;
      return;
    }
  mixes.push_back({from, to, duration});
}

float AnimationStateData::GetMix(const Animation *from, const Animation *to) const {
  for (const Mix &m : mixes)
    if (m.from == from && m.to == to) return m.duration;
  return 0.0f;
}

TrackEntry *AnimationState::SetAnimation(int track, Animation *animation, bool loop) {
  if (track < 0 || track >= kMaxTracks || animation == nullptr) return nullptr;
  if (track >= static_cast<int>(tracks.size())) tracks.resize(static_cast<size_t>(track) + 1);
  auto entry = std::make_unique<TrackEntry>();
  entry->animation = animation;
  entry->loop = loop;
  // Only the old entry's current animation is mixed out; if that entry was itself still mixing,
  // its own previous animation is dropped at once.
  if (TrackEntry *old = tracks[track].get()) {
    const float mix = data->GetMix(old->animation, animation);
    if (mix > 0) {
      entry->previous = old->animation;
      entry->previousLoop = old->loop;
      entry->previousTime = old->time;
      entry->mixDuration = mix;
    }
  }
  tracks[track] = std::move(entry);
  if (listener != nullptr) listener(this, track, 0);
  // Read from the track again because the listener may have replaced or cleared the entry.
  return tracks[track].get();
}

void AnimationState::ClearTrack(int track) {
  if (track < 0 || track >= static_cast<int>(tracks.size())) return;
  // Called before the reset, so the listener can still read the ending entry through GetCurrent.
  if (listener != nullptr && tracks[track]) listener(this, track, 1);
  tracks[track].reset();
}

void AnimationState::Update(float delta) {
  for (auto &e : tracks) {
    if (!e) continue;
    // The clocks run on without wrapping; Animation_Apply does the looping.
    e->time += delta;
    if (e->previous != nullptr) {
      e->previousTime += delta;
      e->mixTime += delta;
      if (e->mixTime >= e->mixDuration) e->previous = nullptr;
    }
  }
}

void AnimationState::Apply(Skeleton *skeleton) const {
  // Tracks apply in ascending order, so a higher track overrides a lower one where both animate
  // the same target.
  for (const auto &e : tracks) {
    if (!e) continue;
    if (e->previous != nullptr && e->mixDuration > 0) {
      // The old animation is laid down in full and the new one blended over it: mixTime 0.05 of
      // 0.2 gives alpha 0.25.
      Animation_Apply(*e->previous, skeleton, e->previousTime, e->previousLoop, 1.0f);
      Animation_Apply(*e->animation, skeleton, e->time, e->loop, std::min(1.0f, e->mixTime / e->mixDuration));
    } else {
      Animation_Apply(*e->animation, skeleton, e->time, e->loop, 1.0f);
    }
  }
}

// ------------------------------------------------------------------- bounds

void SkeletonBounds::Update(const Skeleton &skeleton) {
  polygons.clear();
  for (int i : skeleton.drawOrder) {
    const Slot &s = skeleton.slots[i];
    if (s.attachment == nullptr || s.attachment->type != ATTACHMENT_BOUNDING_BOX) continue;
    polygons.emplace_back();
    skeleton.WorldVertices(s, *s.attachment, &polygons.back());
  }
  // Without polygons the box collapses to zero; the FLT_MAX start values below would otherwise
  // remain.
  if (polygons.empty()) {
    minX = minY = maxX = maxY = 0.0f;
    return;
  }
  minX = minY = FLT_MAX;
  maxX = maxY = -FLT_MAX;
  for (const auto &p : polygons)
    for (size_t k = 0; k + 1 < p.size(); k += 2) {
      minX = std::min(minX, p[k]);
      maxX = std::max(maxX, p[k]);
      minY = std::min(minY, p[k + 1]);
      maxY = std::max(maxY, p[k + 1]);
    }
}

bool SkeletonBounds::PolygonContainsPoint(const std::vector<float> &p, float x, float y) {
  bool inside = false;
  const size_t n = p.size() / 2;
  // Even-odd rule: count the edges crossed by a ray toward greater x. For n = 0, j wraps around,
  // but the loop body does not run.
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const float xi = p[2 * i], yi = p[2 * i + 1], xj = p[2 * j], yj = p[2 * j + 1];
    // Differing sides mean yi and yj differ, so the division is defined. In a square from 0 to 10,
    // point (5, 5) crosses only the edge at x = 10, which makes it inside.
    if ((yi < y) != (yj < y) && x < xi + (y - yi) / (yj - yi) * (xj - xi)) inside = !inside;
  }
  return inside;
}

bool SkeletonBounds::PolygonIntersectsSegment(const std::vector<float> &p, float x1, float y1, float x2, float y2) {
  const size_t n = p.size() / 2;
  const double dx = x2 - x1, dy = y2 - y1;
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const double ax = p[2 * j], ay = p[2 * j + 1], bx = p[2 * i], by = p[2 * i + 1];
    const double ex = bx - ax, ey = by - ay;
    const double denom = dx * ey - dy * ex;
    if (denom == 0.0) continue; // parallel edges do not cross
    // t is the place along the segment, u along the edge. Segment (-5, 5) to (5, 5) against edge
    // (0, 10) to (0, 0) gives denom -100 and t = u = 0.5. A segment wholly inside the polygon
    // crosses no edge and gives false.
    const double t = ((ax - x1) * ey - (ay - y1) * ex) / denom;
    const double u = ((ax - x1) * dy - (ay - y1) * dx) / denom;
    if (t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0) return true;
  }
  return false;
}

bool SkeletonBounds::ContainsPoint(float x, float y) const {
  for (const auto &p : polygons)
    if (PolygonContainsPoint(p, x, y)) return true;
  return false;
}

bool SkeletonBounds::IntersectsSegment(float x1, float y1, float x2, float y2) const {
  for (const auto &p : polygons)
    if (PolygonIntersectsSegment(p, x1, y1, x2, y2)) return true;
  return false;
}

} // namespace skel
