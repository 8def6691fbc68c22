// Skeleton sprites: CSkeletonSprite holds the shared data of one sprite
// (atlas and skeleton data), CSkeletonInstance the posed state of one
// instance (tracks, skin, run-time attachments, bounds). Drawing goes
// through the renderer's vertex batch.
//
// Game code runs in the middle of a pose (the "Animation Update" event) and
// may replace or free what is being posed: the sprite data is counted by
// its users, and a skeleton state freed while a draw or collision call is
// under way is deleted only once that call returns.
#pragma once

#include "Files/Animation/Animation_Skeleton.h"
#include "Files/Object/Object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CInstance;
class CSprite;
class CSkeletonInstance;

class CSkeletonSprite {
public:
  CSkeletonSprite() = default;
  ~CSkeletonSprite() = default;
  CSkeletonSprite(const CSkeletonSprite &) = delete;
  CSkeletonSprite &operator=(const CSkeletonSprite &) = delete;

  // The archive form: JSON text, atlas text and PNG page back to back. The
  // texts are read bounded by their lengths.
  bool LoadFromData(const uint8_t *data, uint32_t jsonLength, uint32_t atlasLength, uint32_t imageLength, int width,
                    int height);
  // A ".json" path: the atlas and JSON files named after it.
  bool LoadFromFile(const char *path);
  bool Load(const std::string &base, const std::string &folder);
  bool IsValid() const { return json != nullptr && data != nullptr && atlas != nullptr; }
  void Free();

  // Shared ownership with the skeleton states made from it.
  void Retain() { ++m_users; }
  void Release();

  void Draw(int frame, float x, float y, float xs, float ys, float angle, uint32_t colour, float alpha);
  void DrawSkeleton(const char *animation, const char *skin, int frame, float x, float y, float xs, float ys,
                    float angle, uint32_t colour, float alpha);
  void DrawTime(const char *animation, const char *skin, float time, float x, float y, float xs, float ys,
                float angle, uint32_t colour, float alpha);
  void DrawCollision(const char *animation, int frame, float x, float y, float xs, float ys, float angle,
                     uint32_t colour);
  static void DrawSlots(const skel::Skeleton &skeleton, uint32_t colour, float alpha);
  static void DrawBoundingBoxes(const skel::SkeletonBounds &bounds);
  // The vertex colour of a slot: skeleton x slot x the given colour and
  // alpha, packed alpha high, red low.
  static uint32_t SlotColour(const skel::Skeleton &skeleton, const skel::Slot &slot, uint32_t colour, float alpha);

  void ListAnimations(int list) const;
  void ListSkins(int list) const;
  void SlotData(int list) const;

  // The reader's error text (the kit's SkeletonJson holds no more than that here).
  std::unique_ptr<std::string> json;
  std::unique_ptr<skel::SkeletonData> data;
  std::unique_ptr<skel::Atlas> atlas;

private:
  void DrawTemporary(const char *animation, const char *skin, int frame, float time, bool byTime, float x, float y,
                     float xs, float ys, float angle, uint32_t colour, float alpha);
  int m_users = 1; // the sprite itself
};

// The placement of a pose (SkeletonPlacement) is the instance record's.

class CSkeletonInstance {
public:
  explicit CSkeletonInstance(CSkeletonSprite *sprite);
  ~CSkeletonInstance();
  CSkeletonInstance(const CSkeletonInstance &) = delete;
  CSkeletonInstance &operator=(const CSkeletonInstance &) = delete;

  // False, nothing kept, when the data cannot be posed.
  bool Setup(skel::SkeletonData *data);
  void Free();
  bool IsReady() const { return skeleton != nullptr; }
  void CopyFrom(const CSkeletonInstance &other);

  int GetFrameCount() const;
  void Pose(int frame, float x, float y, float xs, float ys, float angle, CInstance *instance);
  void Pose(const SkeletonPlacement &p) { Pose(p.frame, p.x, p.y, p.xs, p.ys, p.angle, nullptr); }
  void PoseAtTime(float time, float x, float y, float xs, float ys, float angle);

  void SetAnimation(const char *name) { SetAnimationExt(name, 0); }
  void SetAnimationExt(const char *name, int track);
  void ClearTrack(int track);
  std::string GetAnimationName(int track) const;
  float GetAnimationDuration(const char *name) const;
  void SetMix(const char *from, const char *to, float duration);
  void SetSkin(const char *name);
  std::string GetSkinName() const;
  void SetAttachment(const char *slot, const char *name);
  std::string GetAttachment(const char *slot) const;
  void CreateAttachment(const char *name, const CSprite *sprite, int frame, float x, float y, float xs, float ys,
                        float rotation);
  void CreateAttachmentFromRegion(const char *name, const char *pageName, int texture, int width, int height, float u,
                                  float v, float u2, float v2, float x, float y, float xs, float ys, float rotation);
  void SetDrawCollision(bool on) { drawCollision = on; }

  bool GetBoneData(const char *bone, int map) const;
  bool SetBoneData(const char *bone, int map);
  bool GetBoneState(const char *bone, int map) const;
  bool SetBoneState(const char *bone, int map);

  bool GetBoundingBox(int32_t box[4], const SkeletonPlacement &p);
  bool CollisionPoint(const SkeletonPlacement &p, float px, float py);
  bool CollisionLine(const SkeletonPlacement &p, float x1, float y1, float x2, float y2);
  bool CollisionRectangle(const SkeletonPlacement &p, float l, float t, float r, float b);
  bool CollisionEllipse(const SkeletonPlacement &p, const int32_t box[4]);
  bool CollisionSprite(const SkeletonPlacement &p, const CSprite *other, const int32_t otherBox[4],
                       const SkeletonPlacement &otherPlacement);
  bool CollisionSkeleton(const SkeletonPlacement &p, CSkeletonInstance *other,
                         const SkeletonPlacement &otherPlacement);

  int32_t frame = 0;
  bool drawCollision = false;
  float baseScaleX = 1, baseScaleY = 1;
  std::vector<std::unique_ptr<skel::Attachment>> attachments;
  std::vector<std::unique_ptr<skel::Atlas>> attachmentAtlases;
  std::unique_ptr<skel::Skeleton> skeleton;
  std::unique_ptr<skel::SkeletonBounds> bounds;
  skel::Animation *animation = nullptr;
  std::unique_ptr<skel::AnimationState> state;
  std::unique_ptr<skel::AnimationStateData> stateData;
  skel::SkeletonData *data = nullptr;
  CSkeletonSprite *sprite; // counted user

private:
  // The region of each run-time attachment with its page name and texture.
  struct Made {
    std::string pageName;
    int texture, width, height;
  };
  std::vector<Made> m_made;
};

// Deletes a skeleton state now, or after the outermost draw or collision
// call under way when one is.
void SkeletonInstance_Release(CSkeletonInstance *instance);
// Held by every draw and collision call that poses: frees asked for while
// one is held wait until the last is gone.
class SkeletonUseScope {
public:
  SkeletonUseScope();
  ~SkeletonUseScope();
  SkeletonUseScope(const SkeletonUseScope &) = delete;
  SkeletonUseScope &operator=(const SkeletonUseScope &) = delete;
};

// Layer hooks: the page texture made from the embedded page image or the
// page's file (page textures stay until the texture table is freed), and
// the file reader, which reads game files from the save area or the bundle.
void Skeleton_CreatePageTexture(skel::AtlasPage *page, const std::string &path);
// The whole file (MemoryManager block, caller frees) or null.
uint8_t *Skeleton_ReadFile(const char *path, int *length);

// The skeleton state of an instance whose sprite is a skeleton sprite, made
// on first use; null for any other sprite.
CSkeletonInstance *Skeleton_MakeForInstance(CInstance *instance);
// A state of the same skeleton in the same pose, for a copied instance.
CSkeletonInstance *SkeletonInstance_Copy(const CSkeletonInstance *source);

// Installs the skeleton callback tables: sprite records and files, freeing and
// drawing, and instance frame counts.
void Skeleton_Install();
