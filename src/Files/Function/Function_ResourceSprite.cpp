// The sprite built-ins of the resource family: queries and settings, and
// creation from files, addresses, the screen and surfaces, copies, merges
// and PNG saves. Most of them refuse vector and skeleton sprites.
#include "Files/Function/Function_Resource.h"
#include "Files/Function/Function_ResourceLocal.h"

#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Object/Object.h"
#include "Files/Room/Room.h"
#include "Files/Run/Run.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/TBitmap.h"

#include <algorithm>
#include <cstring>

using namespace res_args;

// Lets scripts query, change, create, combine and save sprites by index. SpriteArg turns an
// argument into a sprite or null; AddTarget, SaveTarget and PairTarget also report what is wrong,
// and the built-in then stops. The setters for origin, box and precision end in
// Sprite_DirtyInstanceBBoxes, which marks the current room's instances of that sprite so their
// boxes do not stay on old values. Creation from the screen or a surface takes a slot first, fills
// it from the grabbed image and names it last.
void Sprite_DirtyInstanceBBoxes(int sprite) {
  // Game code may run while no room is current (the start-up, a game end).
  if (Room_Current() == nullptr) return;
  // Inactive instances are marked too, or they would come back with a box from before the change.
  for (InstanceDepthList *list : {static_cast<InstanceDepthList *>(Room_Current()->GetActiveList()),
                                  static_cast<InstanceDepthList *>(Room_Current()->GetInactiveList())}) {
    for (CInstance *inst = list->GetFirst(); inst != nullptr; inst = inst->GetNext())
      if (inst->GetSpriteIndex() == sprite) inst->SetBBoxDirty(true);
  }
}

namespace {

// The sprite an index argument names, or null.
CSprite *SpriteArg(int argc, const ScriptValue *args, int n) {
  const int index = Round(argc, args, n);
  // Sprite_Data is asked only after the index has passed Sprite_Exists.
  return Sprite_Exists(index) ? Sprite_Data(index) : nullptr;
}

// A query of one sprite: its value, or -1 when there is no such sprite.
template <typename Get> void Query(ScriptValue &result, int argc, const ScriptValue *args, Get get) {
  const CSprite *s = SpriteArg(argc, args, 0);
  // The cast lets one template serve counts, sizes, offsets and flags. An offset or box edge can
  // itself be -1, so a script that must tell the cases apart has to ask sprite_exists.
  SetReal(result, s != nullptr ? static_cast<double>(get(s)) : -1.0);
}

// Reports the refusal of a vector or skeleton sprite; true when refused.
bool RefuseKind(const CSprite *s, const char *vectorMessage, const char *skeletonMessage) {
  // s must not be null, so callers test existence first. A bitmap sprite falls through both tests.
  if (s->GetKind() == SPRITE_VECTOR) {
    ShowRuntimeError(vectorMessage, false);
    return true;
  }
  if (s->GetKind() == SPRITE_SKELETON) {
    ShowRuntimeError(skeletonMessage, false);
    return true;
  }
  return false;
}

void NameNew(int index) {
  // Gives the sprite its entry in the name table and its own index, so the slot must have been
  // taken before this runs. An index without a sprite is passed over.
  if (CSprite *s = Sprite_Data(index)) s->SetNameAndIndex(g_SpriteNames[index], index);
}

// A new slot with the grabbed image as its one frame (none without an image).
void CreateFromGrab(ScriptValue &result, IBitmap *image, bool precise, bool transparent, bool smooth, bool preload,
                    int xo, int yo, bool directCopy, int index) {
  // A failed grab is no error: the slot is already taken, so the script still gets a valid index,
  // to a sprite without a frame.
  if (image != nullptr) {
    Sprite_Data(index)->CreateFromBitmap(image, precise, transparent, smooth, preload, xo, yo, directCopy);
    // The grabbed image belongs to this function, so CreateFromBitmap must be done with it when it
    // returns.
    delete image;
  }
  NameNew(index);
  SetReal(result, index);
}

// The frame added by the two add_from built-ins.
void AddFrameFromGrab(IBitmap *image, CSprite *s, bool removeBack, bool smooth) {
  // A failed grab leaves the sprite as it was, without a report.
  if (image == nullptr) return;
  // The last value is the opposite of removeBack, the same pairing the short form of
  // sprite_create_from_screen passes as directCopy.
  s->AddFrameFromBitmap(image, removeBack, smooth, !removeBack);
  delete image;
}

// The sprite the add_from built-ins add to, or null after the report.
CSprite *AddTarget(int argc, const ScriptValue *args, const char *kindMessage) {
  CSprite *s = SpriteArg(argc, args, 0);
  if (s == nullptr) {
    ShowRuntimeError("Trying to add to non-existing sprite.", false);
    return nullptr;
  }
  // Refuses anything but a bitmap sprite, so a skeleton sprite gets the same message as a vector
  // one.
  if (s->GetKind() != SPRITE_BITMAP) {
    ShowRuntimeError(kindMessage, false);
    return nullptr;
  }
  return s;
}

// The checks shared by both saves: the bitmap sprite to save, or null after
// the report.
CSprite *SaveTarget(int argc, ScriptValue *args, int nameArg, const char *kindMessage, const char **name) {
  CSprite *s = SpriteArg(argc, args, 0);
  if (s == nullptr) {
    ShowRuntimeError("Trying to save non-existing sprite bitmap.", false);
    return nullptr;
  }
  *name = Text(argc, args, nameArg);
  // The name is tested before the kind, so a vector sprite saved under an empty name gets the name
  // error. When the sprite is missing, *name is not written at all.
  if (**name == '\0') {
    ShowRuntimeError("Trying to save sprite bitmap to empty image file name.", false);
    return nullptr;
  }
  if (s->GetKind() != SPRITE_BITMAP) {
    ShowRuntimeError(kindMessage, false);
    return nullptr;
  }
  return s;
}

// The two sprites of a merge or an assignment, tested in the order the
// family gives: both present, then the kinds of destination and source.
struct PairMessages {
  // Filled by position in F_SpriteAssign and F_SpriteMerge; moving a field here without moving the
  // strings there would pair messages with the wrong case.
  const char *noDestination, *noSource;
  const char *vectorDestination, *vectorSource, *skeletonDestination, *skeletonSource;
};

// Both indices are written even when the answer is false, so callers may use them only after true.
bool PairTarget(int argc, const ScriptValue *args, const PairMessages &m, int *dst, int *src) {
  *dst = Round(argc, args, 0);
  *src = Round(argc, args, 1);
  if (!Sprite_Exists(*dst)) {
    ShowRuntimeError(m.noDestination, false);
    return false;
  }
  if (!Sprite_Exists(*src)) {
    ShowRuntimeError(m.noSource, false);
    return false;
  }
  // Both sprites are known to exist by now, so neither pointer needs a test.
  const int dk = Sprite_Data(*dst)->GetKind(), sk = Sprite_Data(*src)->GetKind();
  // Both vector tests come before the skeleton tests. A skeleton destination with a vector source
  // is therefore reported as a vector source, not as a skeleton destination.
  const char *refusal = dk == SPRITE_VECTOR     ? m.vectorDestination
                        : sk == SPRITE_VECTOR   ? m.vectorSource
                        : dk == SPRITE_SKELETON ? m.skeletonDestination
                        : sk == SPRITE_SKELETON ? m.skeletonSource
                                                : nullptr;
  if (refusal != nullptr) {
    ShowRuntimeError(refusal, false);
    return false;
  }
  return true;
}

} // namespace

namespace res_fn {

RES_BUILTIN(F_SpriteExists) { SetReal(result, SpriteArg(argc, args, 0) != nullptr ? 1.0 : 0.0); }

RES_BUILTIN(F_SpriteGetName) {
  const int index = Round(argc, args, 0);
  // The test is repeated so that g_SpriteNames is not indexed with a number that names no sprite.
  SetNameResult(result, Sprite_Exists(index), Sprite_Exists(index) ? g_SpriteNames[index] : nullptr);
}

RES_BUILTIN(F_SpriteGetNumber) {
  Query(result, argc, args, [](const CSprite *s) { return s->GetFrameCount(); });
}
RES_BUILTIN(F_SpriteGetWidth) {
  Query(result, argc, args, [](const CSprite *s) { return s->GetWidth(); });
}
RES_BUILTIN(F_SpriteGetHeight) {
  Query(result, argc, args, [](const CSprite *s) { return s->GetHeight(); });
}
RES_BUILTIN(F_SpriteGetTransparent) {
  // Flags become 1 or 0, which keeps them apart from the -1 that Query gives for a missing sprite.
  Query(result, argc, args, [](const CSprite *s) { return s->IsTransparent() ? 1 : 0; });
}
RES_BUILTIN(F_SpriteGetSmooth) {
  Query(result, argc, args, [](const CSprite *s) { return s->IsSmooth() ? 1 : 0; });
}
RES_BUILTIN(F_SpriteGetPreload) {
  Query(result, argc, args, [](const CSprite *s) { return s->IsPreload() ? 1 : 0; });
}
RES_BUILTIN(F_SpriteGetXOffset) {
  Query(result, argc, args, [](const CSprite *s) { return s->GetXOrigin(); });
}
RES_BUILTIN(F_SpriteGetYOffset) {
  Query(result, argc, args, [](const CSprite *s) { return s->GetYOrigin(); });
}
RES_BUILTIN(F_SpriteGetBBoxMode) {
  Query(result, argc, args, [](const CSprite *s) { return s->GetBBoxMode(); });
}
RES_BUILTIN(F_SpriteGetBBoxLeft) {
  Query(result, argc, args, [](const CSprite *s) { return s->GetBBox()->left; });
}
RES_BUILTIN(F_SpriteGetBBoxRight) {
  Query(result, argc, args, [](const CSprite *s) { return s->GetBBox()->right; });
}
RES_BUILTIN(F_SpriteGetBBoxTop) {
  Query(result, argc, args, [](const CSprite *s) { return s->GetBBox()->top; });
}
RES_BUILTIN(F_SpriteGetBBoxBottom) {
  Query(result, argc, args, [](const CSprite *s) { return s->GetBBox()->bottom; });
}
RES_BUILTIN(F_SpriteGetPrecise) {
  Query(result, argc, args, [](const CSprite *s) { return s->IsPrecise() ? 1 : 0; });
}

RES_BUILTIN(F_SpriteCollisionMask) {
  CSprite *s = SpriteArg(argc, args, 0);
  if (s == nullptr) {
    ShowRuntimeError("Trying to create a collision mask for a non-existing sprite.", false);
    return;
  }
  // This also turns away skeleton sprites, not just the vector sprites named in the message.
  if (s->GetKind() != SPRITE_BITMAP) {
    ShowRuntimeError("sprite_collision_mask: not supported for vector sprites", false);
    return;
  }
  // Precise is switched on before the mask is built and stays on whatever the mask arguments say.
  s->SetPrecise(true);
  // Arguments 3 to 6 fill the box by position, so the member order of SpriteRect decides which
  // edge each one sets.
  const SpriteRect box = {Round(argc, args, 3), Round(argc, args, 4), Round(argc, args, 5), Round(argc, args, 6)};
  s->CreateMask(OverHalf(argc, args, 1), Round(argc, args, 2), box, Round(argc, args, 7), Round(argc, args, 8));
}

// The cache sizes and texture page entries have no meaning here.
RES_BUILTIN(F_SpriteSetCacheSize) {}
// The result stays as the caller left it.
RES_BUILTIN(F_SpriteGetTPE) {}

RES_BUILTIN(F_SpriteSetOffset) {
  // The index is kept beside the sprite because the marking pass compares instances by index.
  const int index = Round(argc, args, 0);
  if (!Sprite_Exists(index)) return;
  Sprite_Data(index)->SetOrigin(Round(argc, args, 1), Round(argc, args, 2));
  // Must follow the change: an instance's box depends on the sprite's origin, and a box worked out
  // earlier would be out of place.
  Sprite_DirtyInstanceBBoxes(index);
}

RES_BUILTIN(F_SpriteSetBBoxMode) {
  const int index = Round(argc, args, 0);
  if (!Sprite_Exists(index)) return;
  Sprite_SetBBoxMode(Sprite_Data(index), Round(argc, args, 1));
  // Marked even when the mode is the one already set; the old value is not compared.
  Sprite_DirtyInstanceBBoxes(index);
}

RES_BUILTIN(F_SpriteSetBBox) {
  const int index = Round(argc, args, 0);
  if (!Sprite_Exists(index)) return;
  Sprite_SetBBox(Sprite_Data(index),
                 {Round(argc, args, 1), Round(argc, args, 2), Round(argc, args, 3), Round(argc, args, 4)});
  Sprite_DirtyInstanceBBoxes(index);
}

RES_BUILTIN(F_SpriteSetPrecise) {
  const int index = Round(argc, args, 0);
  if (!Sprite_Exists(index)) return;
  CSprite *s = Sprite_Data(index);
  const bool precise = Flag(argc, args, 1);
  // A sprite that is not a bitmap can be precise only if it already has masks. Turning precise off
  // skips this test, and so does a bitmap sprite.
  if (precise && s->GetKind() != SPRITE_BITMAP && s->GetMaskCount() == 0) {
    ShowRuntimeError("sprite_set_precise: can't set precise collision on vector sprite with no collision masks "
                     "generated",
                     false);
    return;
  }
  Sprite_SetPrecise(s, precise);
  Sprite_DirtyInstanceBBoxes(index);
}

RES_BUILTIN(F_SpriteSetAlphaFromSprite) {
  CSprite *dst = SpriteArg(argc, args, 0);
  const CSprite *src = SpriteArg(argc, args, 1);
  // A missing sprite on either side ends the call in silence; the reports below are about the kind
  // only.
  if (dst == nullptr || src == nullptr) return;
  if (dst->GetKind() != SPRITE_BITMAP) {
    ShowRuntimeError("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector "
                     "sprite",
                     false);
    return;
  }
  if (src->GetKind() != SPRITE_BITMAP) {
    ShowRuntimeError("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive "
                     "transparency from is a vector sprite",
                     false);
    return;
  }
  dst->SetAlphaFromSprite(src);
}

RES_BUILTIN(F_SpriteAdd) {
  const char *name = Text(argc, args, 0);
  const int frames = Round(argc, args, 1);
  int index;
  // Six arguments are the short form. The first and fourth options after the frame count are not
  // given and are fixed at false, so the last two numbers move down from 6 and 7 to 4 and 5. Any
  // other count is read as the long form.
  if (argc == 6) {
    index = Sprite_Add(name, frames, false, Flag(argc, args, 2), OverHalf(argc, args, 3), false, Round(argc, args, 4),
                       Round(argc, args, 5));
  } else {
    index = Sprite_Add(name, frames, Flag(argc, args, 2), Flag(argc, args, 3), OverHalf(argc, args, 4),
                       OverHalf(argc, args, 5), Round(argc, args, 6), Round(argc, args, 7));
  }
  SetReal(result, index);
}

RES_BUILTIN(F_SpriteAddAlpha) {
  SetReal(result, Sprite_AddAlpha(Text(argc, args, 0), Round(argc, args, 1), Flag(argc, args, 2),
                                  OverHalf(argc, args, 3), Round(argc, args, 4), Round(argc, args, 5)));
}

RES_BUILTIN(F_SpriteReplace) {
  int index = 0;
  if (!ExistingIndex(argc, args, 0, Sprite_Exists, "Trying to replace non-existing sprite.", &index)) return;
  // The existence test has already run, so a missing sprite is reported before a wrong count.
  if (argc != 7 && argc != 9) {
    ShowRuntimeError("sprite_replace: illegal argument count", false);
    return;
  }
  for (int i = 0; i < argc; ++i) {
    // Argument 1, the file name, must be a string and the others must be reals. An integer kind is
    // refused as well, although it is a number.
    if (KindOf(args[i]) != static_cast<int>(i == 1 ? KIND_STRING : KIND_REAL)) {
      ShowRuntimeError("sprite_replace: illegal argument type", false);
      return;
    }
  }
  const char *name = Text(argc, args, 1);
  const int frames = Round(argc, args, 2);
  bool ok;
  if (argc == 7) {
    // The short form fixes the first and fourth options at true, where the short form of
    // F_SpriteAdd fixes the same places at false.
    ok = Sprite_Replace(index, name, frames, true, OverHalf(argc, args, 3), OverHalf(argc, args, 4), true,
                        Round(argc, args, 5), Round(argc, args, 6));
  } else {
    ok = Sprite_Replace(index, name, frames, Flag(argc, args, 3), Flag(argc, args, 4), OverHalf(argc, args, 5),
                        OverHalf(argc, args, 6), Round(argc, args, 7), Round(argc, args, 8));
  }
  SetReal(result, ok ? 1.0 : 0.0);
}

RES_BUILTIN(F_SpriteReplaceAlpha) {
  int index = 0;
  if (!ExistingIndex(argc, args, 0, Sprite_Exists, "Trying to replace non-existing sprite.", &index)) return;
  // The argument count and kinds are not tested here, unlike in sprite_replace.
  const bool ok = Sprite_ReplaceAlpha(index, Text(argc, args, 1), Round(argc, args, 2), Flag(argc, args, 3),
                                      OverHalf(argc, args, 4), Round(argc, args, 5), Round(argc, args, 6));
  SetReal(result, ok ? 1.0 : 0.0);
}

RES_BUILTIN(F_SpriteCreateFromScreen) {
  // The slot is used up even if the grab below gives no image; CreateFromGrab then names it and
  // returns its index.
  const int index = Sprite_New();
  IBitmap *image = D3D_GrabScreen(Round(argc, args, 0), Round(argc, args, 1), Round(argc, args, 2),
                                  Round(argc, args, 3));
  // Eight arguments are the short form: precise and preload are fixed at true, and the image is
  // copied directly only when no background is removed. Any other count is read as ten arguments,
  // with all four options given and no direct copy.
  if (argc == 8) {
    const bool removeBack = OverHalf(argc, args, 4);
    CreateFromGrab(result, image, true, removeBack, OverHalf(argc, args, 5), true, Round(argc, args, 6),
                   Round(argc, args, 7), !removeBack, index);
  } else {
    CreateFromGrab(result, image, OverHalf(argc, args, 4), OverHalf(argc, args, 5), OverHalf(argc, args, 6),
                   OverHalf(argc, args, 7), Round(argc, args, 8), Round(argc, args, 9), false, index);
  }
}

RES_BUILTIN(F_SpriteCreateFromSurface) {
  const int index = Sprite_New();
  // Argument 0 is the surface, so the area and the options sit one place later than in the screen
  // version.
  IBitmap *image = Surface_GrabBitmap(Round(argc, args, 0), Round(argc, args, 1), Round(argc, args, 2),
                                      Round(argc, args, 3), Round(argc, args, 4));
  // The long form is tested first here, and it copies directly where the long screen form does
  // not. The short form fixes preload at false, where the short screen form has true.
  if (argc == 11) {
    CreateFromGrab(result, image, OverHalf(argc, args, 5), OverHalf(argc, args, 6), OverHalf(argc, args, 7),
                   OverHalf(argc, args, 8), Round(argc, args, 9), Round(argc, args, 10), true, index);
  } else {
    const bool removeBack = OverHalf(argc, args, 5);
    CreateFromGrab(result, image, true, removeBack, OverHalf(argc, args, 6), false, Round(argc, args, 7),
                   Round(argc, args, 8), !removeBack, index);
  }
}

// Under the older counts (five and six arguments) removeback and smooth are
// not given and count as 0.
RES_BUILTIN(F_SpriteAddFromScreen) {
  // The target is checked before the grab, so no image is made for a sprite that cannot take it.
  CSprite *s = AddTarget(argc, args, "sprite_add_from_screen: not supported with vector sprites");
  if (s == nullptr) return;
  AddFrameFromGrab(
      D3D_GrabScreen(Round(argc, args, 1), Round(argc, args, 2), Round(argc, args, 3), Round(argc, args, 4)), s,
      OverHalf(argc, args, 5), OverHalf(argc, args, 6));
}

RES_BUILTIN(F_SpriteAddFromSurface) {
  CSprite *s = AddTarget(argc, args, "sprite_add_from_surface: not supported with vector sprites");
  if (s == nullptr) return;
  // The surface takes argument 1 and moves the rest up by one, so removeback is argument 6 and
  // smooth argument 7. AddFrameFromGrab frees the image.
  AddFrameFromGrab(Surface_GrabBitmap(Round(argc, args, 1), Round(argc, args, 2), Round(argc, args, 3),
                                      Round(argc, args, 4), Round(argc, args, 5)),
                   s, OverHalf(argc, args, 6), OverHalf(argc, args, 7));
}

RES_BUILTIN(F_SpriteAddSprite) { Unsupported(result); }
RES_BUILTIN(F_SpriteReplaceSprite) { Unsupported(result); }

RES_BUILTIN(F_SpriteSaveStrip) {
  const char *name = nullptr;
  const CSprite *s = SaveTarget(argc, args, 1, "sprite_save_strip: not supported for vector sprites", &name);
  if (s == nullptr) return;
  const int frames = s->GetFrameCount();
  // A sprite without frames ends here without a log line, unlike the failures below.
  if (frames < 1) return;
  const int fw = s->GetWidth(), fh = s->GetHeight();
  // The product is taken in 64 bits because a 32-bit one could overflow: 65536 wide with 65536
  // frames is 4294967296, which does not fit an int and could slip past the limit.
  if (fw < 1 || fh < 1 || static_cast<int64_t>(fw) * frames > BITMAP32_MAX_SIDE) {
    DebugConsole.Output("sprite_save_strip() failed - Missing bitmap data\n");
    return;
  }
  // The frames go side by side in one row. Starting from 0 matters when a frame image is smaller
  // than the sprite: the part it does not cover keeps that value.
  CBitmap32 *strip = CBitmap32::CreateFilled(fw * frames, fh, 0);
  // One flag covers a strip that could not be made and a frame without pixels. Either one skips
  // the save, so a partly filled strip is not written.
  bool missing = !strip->IsValid();
  for (int i = 0; i < frames && !missing; ++i) {
    const CBitmap32 *frame = s->GetFrameBitmap(i);
    if (frame == nullptr || !frame->IsValid()) {
      missing = true;
      break;
    }
    // A frame image of another size than the sprite's is cut, never overrun.
    const int rows = std::min(fh, frame->GetHeight()), cols = std::min(fw, frame->GetWidth());
    // Copies row by row because the strip is wider than a frame. With fw 16 and 4 frames the strip
    // is 64 wide, so row 1 of frame 2 starts at pixel 1 * 64 + 2 * 16 = 96. Offsets count pixels,
    // and the * 4 turns the length into bytes.
    for (int y = 0; y < rows; ++y)
      std::memcpy(strip->GetPixels() + static_cast<size_t>(y) * strip->GetWidth() + static_cast<size_t>(i) * fw,
                  frame->GetPixels() + static_cast<size_t>(y) * frame->GetWidth(), static_cast<size_t>(cols) * 4);
  }
  if (missing)
    DebugConsole.Output("sprite_save_strip() failed - Missing bitmap data\n");
  else
    strip->SavePNG(name);
  // Reached on success and on failure alike. The frame bitmaps still belong to the sprite and are
  // not freed here.
  delete strip;
}

RES_BUILTIN(F_SpriteDelete) {
  int index = 0;
  if (!ExistingIndex(argc, args, 0, Sprite_Exists, "Trying to delete non-existing sprite.", &index)) return;
  SetReal(result, Sprite_Delete(index) ? 1.0 : 0.0);
}

RES_BUILTIN(F_SpriteDuplicate) {
  int index = 0;
  if (!ExistingIndex(argc, args, 0, Sprite_Exists, "Trying to duplicate non-existing sprite.", &index)) return;
  // Has to come after the existence test, since RefuseKind reads the sprite without testing for
  // null.
  if (RefuseKind(Sprite_Data(index), "sprite_duplicate: not supported for vector sprites",
                 "sprite_duplicate: not supported for skeleton based sprites"))
    return;
  SetReal(result, Sprite_Duplicate(index));
}

RES_BUILTIN(F_SpriteAssign) {
  static const PairMessages kMessages = {
      "Cannot assign to non-existing sprite",
      "Cannot assign from non-existing sprite",
      "sprite_assign: not supported for vector sprites - destination sprite is a vector sprite",
      "sprite_assign: not supported for vector sprites - source sprite is a vector sprite",
      "sprite_assign: not supported for skeleton based sprites - destination sprite is a skeleton sprite",
      "sprite_assign: not supported for skeleton based sprites - source sprite is a skeleton sprite"};
  int dst = 0, src = 0;
  if (!PairTarget(argc, args, kMessages, &dst, &src)) return;
  // The result is not set on success or on failure, so the error is what tells a script that the
  // assignment did not happen.
  if (!Sprite_Assign(dst, src)) ShowRuntimeError("Error assigning a sprite.", false);
}

RES_BUILTIN(F_SpriteMerge) {
  static const PairMessages kMessages = {
      "Trying to merge to non-existing sprite.",
      "Trying to merge from non-existing sprite.",
      "sprite_merge: not supported for vector sprites - destination sprite is a vector sprite",
      "sprite_merge: not supported for vector sprites - source sprite is a vector sprite",
      "sprite_merge: not supported for skeleton based sprites - destination sprite is a skeleton sprite",
      "sprite_merge: not supported for skeleton based sprites - source sprite is a skeleton sprite"};
  int dst = 0, src = 0;
  if (!PairTarget(argc, args, kMessages, &dst, &src)) return;
  // Works on the destination sprite itself, so no new index is made and the result is left alone.
  Sprite_Data(dst)->Merge(Sprite_Data(src));
}

RES_BUILTIN(F_SpriteSave) {
  const char *name = nullptr;
  // The name is argument 2 here, not 1 as in the strip version, because the frame number comes
  // before it.
  const CSprite *s = SaveTarget(argc, args, 2, "sprite_save: not supported for vector sprites", &name);
  if (s == nullptr) return;
  const int frame = Round(argc, args, 1);
  // A frame at or past the count becomes null and shares the log line with an invalid bitmap: of 4
  // frames, 3 is the highest number that can be saved.
  const CBitmap32 *bitmap = frame < s->GetFrameCount() ? s->GetFrameBitmap(frame) : nullptr;
  if (bitmap == nullptr || !bitmap->IsValid()) {
    DebugConsole.Output("sprite_save() failed - no bitmap data available\n");
    return;
  }
  bitmap->SavePNG(name);
}

} // namespace res_fn
