// The background built-ins of the resource family: queries, creation from
// colours, gradients, the screen, surfaces, files and addresses, copies and
// PNG saves. The creators whose layouts changed look at their argument count.
#include "Files/Function/Function_ResourceLocal.h"

#include "Files/Background/Background_Main.h"
#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/Graphics/Graphics.h"
#include "Platform/TBitmap.h"

using namespace res_args;

namespace {

// Resolves argument n to a background, or to null when no background has that index, so each
// caller tests the pointer. The number is rounded first: 2.6 looks up index 3. An argument that
// was not passed reads as 0 and therefore means background 0, not an error.
CBackground *BackgroundArg(int argc, const ScriptValue *args, int n) {
  const int index = Round(argc, args, n);
  return Background_Exists(index) ? Background_Data(index) : nullptr;
}

// Runs the getter only on a background that was found and widens its answer to a double. A missing
// background answers -1, so the yes/no queries built on this have three answers: 1, 0 and -1.
template <typename Get> void Query(ScriptValue &result, int argc, const ScriptValue *args, Get get) {
  const CBackground *b = BackgroundArg(argc, args, 0);
  SetReal(result, b != nullptr ? static_cast<double>(get(b)) : -1.0);
}

// A new background from a grabbed image (none when the grab gave nothing).
void CreateFromGrab(ScriptValue &result, int index, IBitmap *image, bool transparent, bool smooth, bool preload,
                    bool directCopy) {
  // The grabbed image is owned here: it is freed once the background has been made from it, so the
  // caller must not touch it afterwards.
  if (image != nullptr) {
    Background_Data(index)->CreateFromBitmap(image, transparent, smooth, preload, directCopy);
    delete image;
  }
  // The index is answered even when the grab gave nothing, because the caller took the slot with
  // Background_New before grabbing.
  SetReal(result, index);
}

} // namespace

namespace res_fn {

RES_BUILTIN(F_BackgroundExists) { SetReal(result, BackgroundArg(argc, args, 0) != nullptr ? 1.0 : 0.0); }

RES_BUILTIN(F_BackgroundGetName) {
  const int index = Round(argc, args, 0);
  // The test comes before the name array is indexed, so an index that names no background never
  // reaches g_BackgroundNames and ends as "<undefined>".
  const bool exists = Background_Exists(index);
  SetNameResult(result, exists, exists ? g_BackgroundNames[index] : nullptr);
}

RES_BUILTIN(F_BackgroundGetWidth) {
  Query(result, argc, args, [](const CBackground *b) { return b->GetWidth(); });
}
RES_BUILTIN(F_BackgroundGetHeight) {
  Query(result, argc, args, [](const CBackground *b) { return b->GetHeight(); });
}
RES_BUILTIN(F_BackgroundGetTransparent) {
  Query(result, argc, args, [](const CBackground *b) { return b->GetTransparent() ? 1 : 0; });
}
RES_BUILTIN(F_BackgroundGetSmooth) {
  Query(result, argc, args, [](const CBackground *b) { return b->GetSmooth() ? 1 : 0; });
}
RES_BUILTIN(F_BackgroundGetPreload) {
  Query(result, argc, args, [](const CBackground *b) { return b->GetPreload() ? 1 : 0; });
}

RES_BUILTIN(F_BackgroundSetAlphaFromBackground) {
  CBackground *dst = BackgroundArg(argc, args, 0);
  const CBackground *src = BackgroundArg(argc, args, 1);
  // Both backgrounds must exist. If either is missing the call does nothing, reports nothing and
  // leaves the result as it was.
  if (dst != nullptr && src != nullptr) dst->SetAlphaFromBackground(src);
}

RES_BUILTIN(F_BackgroundCreateColour) {
  const int index = Background_New();
  // The preload flag is read only when exactly four arguments came. With three, it counts as set,
  // unlike an absent flag read through OverHalf, which would count as false.
  const bool preload = argc == 4 ? OverHalf(argc, args, 3) : true;
  Background_Data(index)->CreateColour(Round(argc, args, 0), Round(argc, args, 1),
                                       static_cast<uint32_t>(Round(argc, args, 2)), preload);
  SetReal(result, index);
}

// The preload flag sits where the older layout had it; under the newer
// count it is not given and counts as 0.
RES_BUILTIN(F_BackgroundCreateGradient) {
  const int index = Background_New();
  Background_Data(index)->CreateGradient(
      Round(argc, args, 0), Round(argc, args, 1), static_cast<uint32_t>(Round(argc, args, 2)),
      static_cast<uint32_t>(Round(argc, args, 3)), Round(argc, args, 4), OverHalf(argc, args, 5));
  SetReal(result, index);
}

RES_BUILTIN(F_BackgroundCreateFromScreen) {
  const int index = Background_New();
  // Only these two layouts are known. With another count the new index is still answered, but no
  // grab is made.
  if (argc != 6 && argc != 7) {
    SetReal(result, index);
    return;
  }
  IBitmap *image = D3D_GrabScreen(Round(argc, args, 0), Round(argc, args, 1), Round(argc, args, 2),
                                  Round(argc, args, 3));
  // The six-argument layout has no preload flag, so preload is off, and the direct copy is the
  // opposite of the background removal: argument 4 set gives transparent and no direct copy,
  // argument 4 clear gives the reverse. The seven-argument layout reads preload from argument 6
  // and never copies directly.
  if (argc == 6) {
    const bool removeBack = OverHalf(argc, args, 4);
    CreateFromGrab(result, index, image, removeBack, OverHalf(argc, args, 5), false, !removeBack);
  } else {
    CreateFromGrab(result, index, image, OverHalf(argc, args, 4), OverHalf(argc, args, 5), OverHalf(argc, args, 6),
                   false);
  }
}

RES_BUILTIN(F_BackgroundCreateFromSurface) {
  const int index = Background_New();
  IBitmap *image = Surface_GrabBitmap(Round(argc, args, 0), Round(argc, args, 1), Round(argc, args, 2),
                                      Round(argc, args, 3), Round(argc, args, 4));
  // The grab uses five arguments here, one more than a screen grab, so the flags start at 5. As in
  // the six-argument screen layout, the direct copy is made only when the background is not
  // removed.
  const bool removeBack = OverHalf(argc, args, 5);
  CreateFromGrab(result, index, image, removeBack, OverHalf(argc, args, 6), OverHalf(argc, args, 7), !removeBack);
}

RES_BUILTIN(F_BackgroundAdd) {
  // The two flag tests differ at exactly a half: 0.5 in arguments 1 and 2 counts as set, but 0.5
  // in argument 3 counts as clear.
  SetReal(result,
          Background_Add(Text(argc, args, 0), Flag(argc, args, 1), Flag(argc, args, 2), OverHalf(argc, args, 3)));
}

RES_BUILTIN(F_BackgroundAddAlpha) { SetReal(result, Background_AddAlpha(Text(argc, args, 0), Flag(argc, args, 1))); }

RES_BUILTIN(F_BackgroundReplace) {
  int index = 0;
  if (!ExistingIndex(argc, args, 0, Background_Exists, "Trying to replace non-existing background.", &index)) return;
  // As with the colour creator, an absent flag means preload. It is looked at only for a call with
  // exactly five arguments.
  const bool preload = argc == 5 ? OverHalf(argc, args, 4) : true;
  SetReal(result, Background_Replace(index, Text(argc, args, 1), Flag(argc, args, 2), Flag(argc, args, 3), preload)
                      ? 1.0
                      : 0.0);
}

RES_BUILTIN(F_BackgroundReplaceAlpha) {
  int index = 0;
  // A missing background ends the call after the report, before the file name is read, and the
  // result is not written here.
  if (!ExistingIndex(argc, args, 0, Background_Exists, "Trying to replace non-existing background.", &index)) return;
  SetReal(result, Background_ReplaceAlpha(index, Text(argc, args, 1), Flag(argc, args, 2)) ? 1.0 : 0.0);
}

RES_BUILTIN(F_BackgroundAddBackground) { Unsupported(result); }
RES_BUILTIN(F_BackgroundReplaceBackground) { Unsupported(result); }

RES_BUILTIN(F_BackgroundDelete) {
  int index = 0;
  if (!ExistingIndex(argc, args, 0, Background_Exists, "Trying to delete non-existing background.", &index)) return;
  SetReal(result, Background_Delete(index) ? 1.0 : 0.0);
}

RES_BUILTIN(F_BackgroundDuplicate) {
  int index = 0;
  if (!ExistingIndex(argc, args, 0, Background_Exists, "Trying to duplicate non-existing background.", &index))
    return;
  SetReal(result, Background_Duplicate(index));
}

RES_BUILTIN(F_BackgroundAssign) {
  // The indices are not tested here. A refusal by Background_Assign for whatever reason gives the
  // same non-fatal report, and the result is not written.
  if (!Background_Assign(Round(argc, args, 0), Round(argc, args, 1)))
    ShowRuntimeError("Error assigning a background.", false);
}

RES_BUILTIN(F_BackgroundSave) {
  const CBackground *b = BackgroundArg(argc, args, 0);
  if (b == nullptr) {
    ShowRuntimeError("Trying to save non-existing background bitmap.", false);
    return;
  }
  const char *name = Text(argc, args, 1);
  // Text gives the empty string for a value that is not a string and for an argument not passed,
  // so this one test also stops a save whose name is a number or absent.
  if (*name == '\0') {
    ShowRuntimeError("Trying to save background bitmap to empty image file name.", false);
    return;
  }
  // The save works on a private copy, so this function has to free it on both ways out. A
  // background without a bitmap and a copy that is not valid meet in the same test below and give
  // a console line instead of an error report.
  CBitmap32 *copy = b->GetBitmap() != nullptr ? CBitmap32::CreateCopy(b->GetBitmap()) : nullptr;
  if (copy == nullptr || !copy->IsValid()) {
    DebugConsole.Output("background_save() failed - no bitmap data available\n");
    // The copy may be null here, which delete accepts.
    delete copy;
    return;
  }
  copy->SavePNG(name);
  delete copy;
}

} // namespace res_fn
