// Skeleton built-ins: tracks, skins, attachments and bones of the calling
// instance's skeleton, and drawing and listing a skeleton sprite. An
// instance without a skeleton answers -1 (or the empty string) silently.
// Name arguments that are not strings are the empty name.
#include "Files/Animation/SkeletonAnimation_Class.h"
#include "Files/Code/Code.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function_GraphicsLocal.h"
#include "Files/Object/Object.h"
#include "Files/Sprite/Sprite_Main.h"

using namespace graphics_args;

namespace {

// Lets scripts control the calling instance's skeleton and draw or list skeleton sprites.
// Built-ins that answer a number first store their failure value, then check the arguments, then
// look up the skeleton, and overwrite the answer only after the work is done, so an early return
// needs no further step. Wrong counts and kinds are mostly reported, while a missing skeleton is
// not. The bone forms share BoneCall and the listing forms share ListInto; drawing and listing
// ignore the calling instance and take a sprite index in argument 0.
CSkeletonInstance *SkeletonOf(CInstance *self) { return self != nullptr ? self->GetSkeletonInstance() : nullptr; }

// The count must match exactly, so surplus arguments are refused too. Callers test it first in an
// || chain, which keeps args from being read when too few were given.
bool CountIs(int argc, int n, const char *message) {
  if (argc == n) return true;
  ShowRuntimeError(message, false);
  return false;
}

// The test is worked out by the caller before this runs, so it has to stand after the count check
// that makes reading its arguments valid.
bool KindIs(bool ok, const char *message) {
  if (!ok) ShowRuntimeError(message, false);
  return ok;
}

void SetText(ScriptValue &result, const std::string &text) {
  // The old value is released before the assignment, which would otherwise drop whatever the
  // result still held.
  FreeValue(result);
  result = MakeString(text.c_str());
}

// The skeleton sprite of a rounded index, null for any other.
CSkeletonSprite *SkeletonSpriteArg(ScriptValue *args, int n) {
  CSprite *sprite = Sprite_Data(Rounded(args, n));
  // Three cases end as null: no sprite at that index, a sprite of another kind, and a skeleton
  // sprite whose data is not set. Callers then need only one test.
  if (sprite == nullptr || sprite->GetKind() != SPRITE_SKELETON || sprite->m_skeleton == nullptr) return nullptr;
  return sprite->m_skeleton;
}

// The listing forms: the sprite and the list, each checked, then the listing.
void ListInto(int argc, ScriptValue *args, const char *countMessage, const char *kindMessage,
              void (CSkeletonSprite::*list)(int) const) {
  // The result is not passed in, so the -1 stored by the callers stands even after a successful
  // listing.
  if (!CountIs(argc, 2, countMessage)) return;
  CSkeletonSprite *sprite = SkeletonSpriteArg(args, 0);
  if (sprite == nullptr) {
    ShowRuntimeError(kindMessage, false);
    return;
  }
  const int handle = Rounded(args, 1);
  // The handle is checked here because the listing method receives only the number, not the list
  // itself.
  if (DS_ListTable.Get(handle) == nullptr) {
    ShowRuntimeError(DS_BadHandleMessage, false);
    return;
  }
  (sprite->*list)(handle);
}

// The bone forms: 1 when the operation took the map, 0 when not, -1 without a skeleton.
template <typename Op>
void BoneCall(ScriptValue &result, CInstance *self, int argc, ScriptValue *args, const char *countMessage, Op op) {
  // Stored ahead of the count check, so a wrong count answers -1 as well as a missing skeleton.
  SetReal(result, -1.0);
  if (!CountIs(argc, 2, countMessage)) return;
  CSkeletonInstance *s = SkeletonOf(self);
  if (s == nullptr) return;
  // A bone name that is not a string arrives as the empty name, and the operation's own answer
  // decides between 1 and 0.
  SetReal(result, op(s, FileNameArg(args, 0), Rounded(args, 1)) ? 1.0 : 0.0);
}

} // namespace

BUILTIN(F_SkeletonAnimationSet) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 1, "skeleton_animation_set: Illegal argument count") ||
      !KindIs(IsString(args[0]), "skeleton_animation_set: Illegal argument type"))
    return;
  CSkeletonInstance *s = SkeletonOf(self);
  if (s == nullptr) return;
  s->SetAnimation(FileNameArg(args, 0));
  // The instance's image index goes back to 0 along with the change of animation; the extended
  // form leaves it alone. Using self is valid here because SkeletonOf gives null for a null
  // instance.
  self->SetImageIndex(0.0f);
  SetReal(result, 1.0);
}

BUILTIN(F_SkeletonAnimationSetExt) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 2, "skeleton_animation_set_ext: Illegal argument count") ||
      !KindIs(IsString(args[0]) && KindOf(args[1]) == KIND_REAL, "skeleton_animation_set_ext: Illegal argument type"))
    return;
  CSkeletonInstance *s = SkeletonOf(self);
  if (s == nullptr) return;
  s->SetAnimationExt(FileNameArg(args, 0), Rounded(args, 1));
  SetReal(result, 1.0);
}

BUILTIN(F_SkeletonAnimationGet) {
  CSkeletonInstance *s = SkeletonOf(self);
  // The plain form asks for number 0, while the extended form takes the number from its argument.
  SetText(result, s != nullptr ? s->GetAnimationName(0) : std::string());
}

BUILTIN(F_SkeletonAnimationGetExt) {
  CSkeletonInstance *s = SkeletonOf(self);
  // The argument is read only when there is both a skeleton and at least one argument; otherwise
  // the answer is the empty string, with no error.
  SetText(result, s != nullptr && argc >= 1 ? s->GetAnimationName(Rounded(args, 0)) : std::string());
}

BUILTIN(F_SkeletonAnimationMix) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 3, "skeleton_animation_mix: Illegal argument count")) return;
  CSkeletonInstance *s = SkeletonOf(self);
  if (s == nullptr) return;
  // The two names are not checked for kind, unlike in the animation setters, so a number given as
  // a name becomes the empty name.
  s->SetMix(FileNameArg(args, 0), FileNameArg(args, 1), Single(args, 2));
  SetReal(result, 1.0);
}

BUILTIN(F_SkeletonAnimationClear) {
  SetReal(result, -1.0);
  CSkeletonInstance *s = SkeletonOf(self);
  if (s == nullptr || argc < 1) return;
  s->ClearTrack(Rounded(args, 0));
  // Success answers 0 here, not 1 as in the setters; -1 still means no skeleton or no argument.
  SetReal(result, 0.0);
}

BUILTIN(F_SkeletonAnimationGetDuration) {
  // The fallback is 0 rather than the -1 used elsewhere, so a missing skeleton reads as a duration
  // of zero.
  SetReal(result, 0.0);
  CSkeletonInstance *s = SkeletonOf(self);
  if (s != nullptr && argc >= 1) SetReal(result, s->GetAnimationDuration(FileNameArg(args, 0)));
}

BUILTIN(F_SkeletonSkinSet) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 1, "skeleton_skin_set: Illegal argument count") ||
      !KindIs(IsString(args[0]), "skeleton_skin_set: Illegal argument type"))
    return;
  CSkeletonInstance *s = SkeletonOf(self);
  if (s == nullptr) return;
  s->SetSkin(FileNameArg(args, 0));
  SetReal(result, 1.0);
}

BUILTIN(F_SkeletonSkinGet) {
  CSkeletonInstance *s = SkeletonOf(self);
  SetText(result, s != nullptr ? s->GetSkinName() : std::string());
}

BUILTIN(F_SkeletonAttachmentSet) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 2, "skeleton_attachment_set: Illegal argument count") ||
      !KindIs(IsString(args[0]), "skeleton_attachment_set: Illegal argument type"))
    return;
  CSkeletonInstance *s = SkeletonOf(self);
  if (s == nullptr) return;
  // Any string is taken as an attachment name, even an empty one. Every other kind is read as a
  // sprite index: 4.6 means sprite 5, and a value that holds no number means sprite 0.
  if (IsString(args[1])) {
    s->SetAttachment(FileNameArg(args, 0), FileNameArg(args, 1));
  } else {
    const int sprite = Rounded(args, 1);
    // A sprite names the attachment made from it; no sprite empties the slot.
    s->SetAttachment(FileNameArg(args, 0), Sprite_Exists(sprite) ? Sprite_GetName(sprite) : nullptr);
  }
  SetReal(result, 1.0);
}

BUILTIN(F_SkeletonAttachmentGet) {
  CSkeletonInstance *s = SkeletonOf(self);
  SetText(result, s != nullptr && argc >= 1 ? s->GetAttachment(FileNameArg(args, 0)) : std::string());
}

BUILTIN(F_SkeletonAttachmentCreate) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 8, "skeleton_attachment_create: Illegal argument count")) return;
  CSkeletonInstance *s = SkeletonOf(self);
  if (s == nullptr) return;
  const CSprite *sprite = Sprite_Data(Rounded(args, 1));
  const int frame = Rounded(args, 2);
  // A missing sprite or a negative frame is refused without an error, leaving the -1 in place. The
  // sprite may be of any kind, since only its existence is tested.
  if (sprite == nullptr || frame < 0) return;
  s->CreateAttachment(FileNameArg(args, 0), sprite, frame, Single(args, 3), Single(args, 4), Single(args, 5),
                      Single(args, 6), Single(args, 7));
  SetReal(result, 1.0);
}

BUILTIN(F_SkeletonCollisionDrawSet) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 1, "skeleton_collision_draw_set: Illegal argument count") ||
      !KindIs(KindOf(args[0]) == KIND_REAL, "skeleton_collision_draw_set: Illegal argument type"))
    return;
  CSkeletonInstance *s = SkeletonOf(self);
  if (s == nullptr) return;
  // The comparison is strict: 0.5 turns the drawing off and 0.6 turns it on.
  s->SetDrawCollision(Above(args, 0));
  SetReal(result, 1.0);
}

BUILTIN(F_SkeletonBoneDataGet) {
  // The lambda only picks the skeleton method to call; the checks and the answer are BoneCall's,
  // as in the three built-ins after this one.
  BoneCall(result, self, argc, args, "skeleton_bone_data_get: Illegal argument count",
           [](CSkeletonInstance *s, const char *bone, int map) { return s->GetBoneData(bone, map); });
}

BUILTIN(F_SkeletonBoneDataSet) {
  BoneCall(result, self, argc, args, "skeleton_bone_data_set: Illegal argument count",
           [](CSkeletonInstance *s, const char *bone, int map) { return s->SetBoneData(bone, map); });
}

BUILTIN(F_SkeletonBoneStateGet) {
  BoneCall(result, self, argc, args, "skeleton_bone_data_get: Illegal argument count",
           [](CSkeletonInstance *s, const char *bone, int map) { return s->GetBoneState(bone, map); });
}

BUILTIN(F_SkeletonBoneStateSet) {
  BoneCall(result, self, argc, args, "skeleton_bone_data_set: Illegal argument count",
           [](CSkeletonInstance *s, const char *bone, int map) { return s->SetBoneState(bone, map); });
}

BUILTIN(F_DrawSkeleton) {
  // The answer stays -1 whether or not anything is drawn, so scripts cannot use it to detect
  // success.
  SetReal(result, -1.0);
  if (!CountIs(argc, 11, "draw_skeleton: Illegal argument count")) return;
  // An index that is not a skeleton sprite draws nothing and reports nothing, whereas the listing
  // forms raise an error for it.
  if (CSkeletonSprite *sprite = SkeletonSpriteArg(args, 0))
    sprite->DrawSkeleton(FileNameArg(args, 1), FileNameArg(args, 2), Truncated(args, 3), Single(args, 4),
                         Single(args, 5), Single(args, 6), Single(args, 7), Single(args, 8), Word32(args, 9),
                         Single(args, 10));
}

BUILTIN(F_DrawSkeletonTime) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 11, "draw_skeleton: Illegal argument count")) return;
  // Argument 3 keeps its fraction here, where F_DrawSkeleton truncates it: 2.7 stays 2.7 instead
  // of becoming 2.
  if (CSkeletonSprite *sprite = SkeletonSpriteArg(args, 0))
    sprite->DrawTime(FileNameArg(args, 1), FileNameArg(args, 2), Single(args, 3), Single(args, 4), Single(args, 5),
                     Single(args, 6), Single(args, 7), Single(args, 8), Word32(args, 9), Single(args, 10));
}

BUILTIN(F_DrawSkeletonCollision) {
  SetReal(result, -1.0);
  if (!CountIs(argc, 9, "draw_skeleton_collision: Illegal argument count")) return;
  // This form takes one name instead of two and has no trailing single after the colour, hence
  // nine arguments rather than eleven.
  if (CSkeletonSprite *sprite = SkeletonSpriteArg(args, 0))
    sprite->DrawCollision(FileNameArg(args, 1), Truncated(args, 2), Single(args, 3), Single(args, 4), Single(args, 5),
                          Single(args, 6), Single(args, 7), Word32(args, 8));
}

BUILTIN(F_SkeletonAnimationList) {
  SetReal(result, -1.0);
  ListInto(argc, args, "skeleton_animation_list: Illegal argument count",
           "skeleton_animation_list: Sprite is not a Skeleton", &CSkeletonSprite::ListAnimations);
}

BUILTIN(F_SkeletonSkinList) {
  SetReal(result, -1.0);
  ListInto(argc, args, "skeleton_skin_list: Illegal argument count", "skeleton_skin_list: Sprite is not a Skeleton",
           &CSkeletonSprite::ListSkins);
}

BUILTIN(F_SkeletonSlotData) {
  SetReal(result, -1.0);
  ListInto(argc, args, "skeleton_slot_map: Illegal argument count", "skeleton_slot_map: Sprite is not a Skeleton",
           &CSkeletonSprite::SlotData);
}
