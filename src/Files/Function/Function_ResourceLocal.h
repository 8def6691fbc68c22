// The sprite, background, sound and font built-ins of the resource family,
// and the readers they add to the family's shared ones. An index is the
// argument's number rounded to the nearest integer, halves to even. Strings are
// read without a kind check, so anything but a string reads as the empty string.
#pragma once

#include "Files/Function/Function_ResourceObjLocal.h"

namespace res_args {

// The family's other flag test: more than a half (Flag is at least a half).
inline bool OverHalf(int argc, const ScriptValue *args, int n) { return Num(argc, args, n) > 0.5; }
inline const char *Text(int argc, ScriptValue *args, int n) { return ArgAsTextOrEmpty(args, argc, n); }

// The answer of a name query: the name, "" for a resource without one, and
// "<undefined>" when the index names no resource.
void SetNameResult(ScriptValue &result, bool exists, const char *name);
// The index argument n when `exists` holds for it; otherwise the non-fatal
// report `missing` and false.
bool ExistingIndex(int argc, const ScriptValue *args, int n, bool (*exists)(int), const char *missing, int *index);
// The stubs of the removed creators: a console line and the answer -1.
void Unsupported(ScriptValue &result);

} // namespace res_args

namespace res_fn {

// Sprites (Function_ResourceSprite.cpp).
RES_BUILTIN(F_SpriteExists);
RES_BUILTIN(F_SpriteGetName);
RES_BUILTIN(F_SpriteGetNumber);
RES_BUILTIN(F_SpriteGetWidth);
RES_BUILTIN(F_SpriteGetHeight);
RES_BUILTIN(F_SpriteGetTransparent);
RES_BUILTIN(F_SpriteGetSmooth);
RES_BUILTIN(F_SpriteGetPreload);
RES_BUILTIN(F_SpriteGetXOffset);
RES_BUILTIN(F_SpriteGetYOffset);
RES_BUILTIN(F_SpriteGetBBoxMode);
RES_BUILTIN(F_SpriteGetBBoxLeft);
RES_BUILTIN(F_SpriteGetBBoxRight);
RES_BUILTIN(F_SpriteGetBBoxTop);
RES_BUILTIN(F_SpriteGetBBoxBottom);
RES_BUILTIN(F_SpriteGetPrecise);
RES_BUILTIN(F_SpriteCollisionMask);
RES_BUILTIN(F_SpriteSetCacheSize);
RES_BUILTIN(F_SpriteGetTPE);
RES_BUILTIN(F_SpriteSetOffset);
RES_BUILTIN(F_SpriteSetBBoxMode);
RES_BUILTIN(F_SpriteSetBBox);
RES_BUILTIN(F_SpriteSetPrecise);
RES_BUILTIN(F_SpriteSetAlphaFromSprite);
RES_BUILTIN(F_SpriteAdd);
RES_BUILTIN(F_SpriteCreateFromScreen);
RES_BUILTIN(F_SpriteAddFromScreen);
RES_BUILTIN(F_SpriteCreateFromSurface);
RES_BUILTIN(F_SpriteAddFromSurface);
RES_BUILTIN(F_SpriteReplace);
RES_BUILTIN(F_SpriteAddSprite);
RES_BUILTIN(F_SpriteReplaceSprite);
RES_BUILTIN(F_SpriteSaveStrip);
RES_BUILTIN(F_SpriteDelete);
RES_BUILTIN(F_SpriteDuplicate);
RES_BUILTIN(F_SpriteAssign);
RES_BUILTIN(F_SpriteMerge);
RES_BUILTIN(F_SpriteSave);
RES_BUILTIN(F_SpriteAddAlpha);
RES_BUILTIN(F_SpriteReplaceAlpha);

// Backgrounds (Function_ResourceBackground.cpp).
RES_BUILTIN(F_BackgroundExists);
RES_BUILTIN(F_BackgroundGetName);
RES_BUILTIN(F_BackgroundGetWidth);
RES_BUILTIN(F_BackgroundGetHeight);
RES_BUILTIN(F_BackgroundGetTransparent);
RES_BUILTIN(F_BackgroundGetSmooth);
RES_BUILTIN(F_BackgroundGetPreload);
RES_BUILTIN(F_BackgroundSetAlphaFromBackground);
RES_BUILTIN(F_BackgroundCreateColour);
RES_BUILTIN(F_BackgroundReplace);
RES_BUILTIN(F_BackgroundCreateFromScreen);
RES_BUILTIN(F_BackgroundCreateFromSurface);
RES_BUILTIN(F_BackgroundCreateGradient);
RES_BUILTIN(F_BackgroundAdd);
RES_BUILTIN(F_BackgroundAddBackground);
RES_BUILTIN(F_BackgroundReplaceBackground);
RES_BUILTIN(F_BackgroundDelete);
RES_BUILTIN(F_BackgroundDuplicate);
RES_BUILTIN(F_BackgroundAssign);
RES_BUILTIN(F_BackgroundSave);
RES_BUILTIN(F_BackgroundAddAlpha);
RES_BUILTIN(F_BackgroundReplaceAlpha);

// Legacy sounds (Function_ResourceSound.cpp).
RES_BUILTIN(F_SoundExists);
RES_BUILTIN(F_SoundGetName);
RES_BUILTIN(F_SoundGetKind);
RES_BUILTIN(F_SoundGetPreload);
RES_BUILTIN(F_SoundDiscard);
RES_BUILTIN(F_SoundRestore);
RES_BUILTIN(F_SoundAdd);
RES_BUILTIN(F_SoundReplace);
RES_BUILTIN(F_SoundDelete);

// Fonts (Function_ResourceFont.cpp).
RES_BUILTIN(F_FontExists);
RES_BUILTIN(F_FontGetName);
RES_BUILTIN(F_FontGetFontName);
RES_BUILTIN(F_FontGetSize);
RES_BUILTIN(F_FontGetBold);
RES_BUILTIN(F_FontGetItalic);
RES_BUILTIN(F_FontGetFirst);
RES_BUILTIN(F_FontGetLast);
RES_BUILTIN(F_FontAdd);
RES_BUILTIN(F_FontReplace);
RES_BUILTIN(F_FontAddSprite);
RES_BUILTIN(F_FontAddSpriteExt);
RES_BUILTIN(F_FontReplaceSprite);
RES_BUILTIN(F_FontReplaceSpriteExt);
RES_BUILTIN(F_FontDelete);

} // namespace res_fn
