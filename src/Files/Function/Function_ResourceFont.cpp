// The font built-ins of the resource family: queries, fonts from font files
// and from the frames of sprites, replacement and deletion.
#include "Files/Function/Function_ResourceLocal.h"

#include "Files/Code/Code.h"
#include "Files/Font/Font_Main.h"
#include "Files/Sprite/Sprite_Main.h"

using namespace res_args;

namespace {

// Font_Get is tested for null instead of asking Font_Exists first. A missing font answers -1, and
// the getter is not run for it.
template <typename Get> void Query(ScriptValue &result, int argc, const ScriptValue *args, Get get) {
  const CFontQF *f = Font_Get(Round(argc, args, 0));
  SetReal(result, f != nullptr ? static_cast<double>(get(f)) : -1.0);
}

// The font a replacement works on, and the sprite of a sprite font, tested
// in that order; false after the report.
bool ReplaceTargets(int argc, const ScriptValue *args, bool withSprite, int *font, int *sprite) {
  // The font is checked first and ends the test, so a call with both indices wrong gives only the
  // report about the font.
  if (!ExistingIndex(argc, args, 0, Font_Exists, "Trying to replace non-existing font.", font)) return false;
  // Without a sprite font the second test is skipped and the sprite output keeps the caller's
  // value, so it must not be relied on in that case.
  return !withSprite ||
         ExistingIndex(argc, args, 1, Sprite_Exists, "Trying to replace font from non-existing sprite.", sprite);
}

// The creators take the sprite as argument 0. In the replacements the font sits there, which moves
// the sprite to argument 1.
bool SourceSprite(int argc, const ScriptValue *args, int *sprite) {
  return ExistingIndex(argc, args, 0, Sprite_Exists, "Trying to create font from non-existing sprite.", sprite);
}

} // namespace

namespace res_fn {

RES_BUILTIN(F_FontExists) { SetReal(result, Font_Exists(Round(argc, args, 0)) ? 1.0 : 0.0); }

RES_BUILTIN(F_FontGetName) {
  const int id = Round(argc, args, 0);
  // Font_GetName is called only for an index that exists; otherwise the null name goes with exists
  // as false and becomes "<undefined>".
  SetNameResult(result, Font_Exists(id), Font_Exists(id) ? Font_GetName(id) : nullptr);
}

RES_BUILTIN(F_FontGetFontName) {
  const CFontQF *f = Font_Get(Round(argc, args, 0));
  // This is the name held by the font itself, not the resource name of F_FontGetName. A missing
  // font and a font without a name both answer the empty string, so a script cannot tell them
  // apart here.
  SetString(result, f != nullptr && f->GetName() != nullptr ? f->GetName() : "");
}

RES_BUILTIN(F_FontGetSize) {
  Query(result, argc, args, [](const CFontQF *f) { return f->GetSize(); });
}
RES_BUILTIN(F_FontGetBold) {
  Query(result, argc, args, [](const CFontQF *f) { return f->IsBold() ? 1 : 0; });
}
RES_BUILTIN(F_FontGetItalic) {
  Query(result, argc, args, [](const CFontQF *f) { return f->IsItalic() ? 1 : 0; });
}
RES_BUILTIN(F_FontGetFirst) {
  Query(result, argc, args, [](const CFontQF *f) { return f->GetFirst(); });
}
RES_BUILTIN(F_FontGetLast) {
  Query(result, argc, args, [](const CFontQF *f) { return f->GetLast(); });
}

RES_BUILTIN(F_FontAdd) {
  // Arguments not passed count as 0 and as the empty string and are handed on like that; no count
  // is checked here.
  SetReal(result, Font_Add(Text(argc, args, 0), Round(argc, args, 1), Flag(argc, args, 2), Flag(argc, args, 3),
                           Round(argc, args, 4), Round(argc, args, 5)));
}

RES_BUILTIN(F_FontReplace) {
  int id = 0, sprite = 0;
  if (!ReplaceTargets(argc, args, false, &id, &sprite)) return;
  // The arguments after the index are those of F_FontAdd moved up by one, because argument 0 names
  // the font to replace. The answer is 1 or 0 for success, not an index.
  SetReal(result, Font_Replace(id, Text(argc, args, 1), Round(argc, args, 2), Flag(argc, args, 3),
                               Flag(argc, args, 4), Round(argc, args, 5), Round(argc, args, 6))
                      ? 1.0
                      : 0.0);
}

RES_BUILTIN(F_FontAddSprite) {
  int sprite = 0;
  if (!SourceSprite(argc, args, &sprite)) return;
  // Argument 1 is a number here, while the Ext form below takes a string in the same place. The
  // other arguments agree in place and reading.
  SetReal(result, Font_AddSprite(sprite, Round(argc, args, 1), Flag(argc, args, 2), Round(argc, args, 3)));
}

RES_BUILTIN(F_FontAddSpriteExt) {
  int sprite = 0;
  if (!SourceSprite(argc, args, &sprite)) return;
  // A number given as argument 1 reads as the empty string, since Text does not convert.
  SetReal(result, Font_AddSpriteExt(sprite, Text(argc, args, 1), Flag(argc, args, 2), Round(argc, args, 3)));
}

RES_BUILTIN(F_FontReplaceSprite) {
  int id = 0, sprite = 0;
  if (!ReplaceTargets(argc, args, true, &id, &sprite)) return;
  // Both indices were checked by ReplaceTargets and use up arguments 0 and 1, so the remaining
  // settings start at 2.
  SetReal(result, Font_ReplaceSprite(id, sprite, Round(argc, args, 2), Flag(argc, args, 3), Round(argc, args, 4))
                      ? 1.0
                      : 0.0);
}

RES_BUILTIN(F_FontReplaceSpriteExt) {
  int id = 0, sprite = 0;
  if (!ReplaceTargets(argc, args, true, &id, &sprite)) return;
  SetReal(result, Font_ReplaceSpriteExt(id, sprite, Text(argc, args, 2), Flag(argc, args, 3), Round(argc, args, 4))
                      ? 1.0
                      : 0.0);
}

RES_BUILTIN(F_FontDelete) {
  int id = 0;
  if (!ExistingIndex(argc, args, 0, Font_Exists, "Trying to delete non-existing font.", &id)) return;
  // The answer is 1 only when the deletion succeeded. A missing font has already left with a
  // report and no result written.
  SetReal(result, Font_Delete(id) ? 1.0 : 0.0);
}

} // namespace res_fn
