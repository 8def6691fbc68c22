// What the action families share: argument reading and the relative
// offsets, and the built-ins each family file defines for the registration.
#pragma once

#include "Files/Code/Code.h"
#include "Files/Variable/Variable.h"

class CInstance;

// A numeric argument: the payload of a real (integer kinds converted). Any
// other kind, or an argument past the count, reads as 0 instead of a pointer
// taken for a number.
double ActionArg(const ScriptValue *args, int argc, int n);
// Nearest integer, halves to even: resource ids, counts, codes, colours.
int ActionRound(const ScriptValue *args, int argc, int n);
// Toward zero: the object indices of the create and change actions.
int ActionTrunc(const ScriptValue *args, int argc, int n);
// A flag: at least 0.5.
bool ActionFlag(const ScriptValue *args, int argc, int n);
// The text of a string argument, null when the argument holds no text.
const char *ActionText(const ScriptValue *args, int argc, int n);
// A string argument as the actions read it: a string's own text, any other
// value in its text form (as string() makes it), so that a number is never
// followed as a pointer. No text at all for a missing argument or a string
// without one.
class ActionTextArg {
public:
  ActionTextArg(const ScriptValue *args, int argc, int n);
  ~ActionTextArg();
  ActionTextArg(const ActionTextArg &) = delete;
  ActionTextArg &operator=(const ActionTextArg &) = delete;
  const char *Get() const { return m_text; } // null: no text
  const char *GetOrEmpty() const { return m_text != nullptr ? m_text : ""; }

private:
  TextBuffer m_buffer{};
  const char *m_text = nullptr;
};
// Position relative: the coordinate plus the instance's, when the flag is set.
float ActionRelX(const CInstance *self, double x);
float ActionRelY(const CInstance *self, double y);

// Every action has the built-in signature; most read only some of it.
#define ACTION_BUILTIN(name)                                                        \
  void name([[maybe_unused]] ScriptValue &result, [[maybe_unused]] CInstance *self, \
            [[maybe_unused]] CInstance *other, [[maybe_unused]] int argc, [[maybe_unused]] ScriptValue *args)

// Instances, sprites, alarms and time lines.
ACTION_BUILTIN(F_ActionSetSprite);
ACTION_BUILTIN(F_ActionKillObject);
ACTION_BUILTIN(F_ActionCreateObject);
ACTION_BUILTIN(F_ActionCreateObjectMotion);
ACTION_BUILTIN(F_ActionCreateObjectRandom);
ACTION_BUILTIN(F_ActionChangeObject);
ACTION_BUILTIN(F_ActionKillPosition);
ACTION_BUILTIN(F_ActionSpriteSet);
ACTION_BUILTIN(F_ActionSpriteTransform);
ACTION_BUILTIN(F_ActionSpriteColour);
ACTION_BUILTIN(F_ActionSetAlarm);
ACTION_BUILTIN(F_ActionSetTimeline);
ACTION_BUILTIN(F_ActionSetTimelinePosition);
ACTION_BUILTIN(F_ActionSetTimelineSpeed);
ACTION_BUILTIN(F_ActionTimelineSet);
ACTION_BUILTIN(F_ActionTimelineStart);
ACTION_BUILTIN(F_ActionTimelinePause);
ACTION_BUILTIN(F_ActionTimelineStop);

// Movement and paths.
ACTION_BUILTIN(F_ActionMove);
ACTION_BUILTIN(F_ActionSetMotion);
ACTION_BUILTIN(F_ActionSetHSpeed);
ACTION_BUILTIN(F_ActionSetVSpeed);
ACTION_BUILTIN(F_ActionSetGravity);
ACTION_BUILTIN(F_ActionSetFriction);
ACTION_BUILTIN(F_ActionMovePoint);
ACTION_BUILTIN(F_ActionMoveTo);
ACTION_BUILTIN(F_ActionMoveStart);
ACTION_BUILTIN(F_ActionMoveRandom);
ACTION_BUILTIN(F_ActionSnap);
ACTION_BUILTIN(F_ActionWrap);
ACTION_BUILTIN(F_ActionReverseXDir);
ACTION_BUILTIN(F_ActionReverseYDir);
ACTION_BUILTIN(F_ActionMoveContact);
ACTION_BUILTIN(F_ActionBounce);
ACTION_BUILTIN(F_ActionPath);
ACTION_BUILTIN(F_ActionPathEnd);
ACTION_BUILTIN(F_ActionPathPosition);
ACTION_BUILTIN(F_ActionPathSpeed);
ACTION_BUILTIN(F_ActionLinearStep);
ACTION_BUILTIN(F_ActionPotentialStep);

// Particles.
ACTION_BUILTIN(F_ActionPartSystCreate);
ACTION_BUILTIN(F_ActionPartSystDestroy);
ACTION_BUILTIN(F_ActionPartSystClear);
ACTION_BUILTIN(F_ActionPartTypeCreateOld);
ACTION_BUILTIN(F_ActionPartTypeCreate);
ACTION_BUILTIN(F_ActionPartTypeColour);
ACTION_BUILTIN(F_ActionPartTypeLife);
ACTION_BUILTIN(F_ActionPartTypeSpeed);
ACTION_BUILTIN(F_ActionPartTypeGravity);
ACTION_BUILTIN(F_ActionPartTypeSecondary);
ACTION_BUILTIN(F_ActionPartEmitCreate);
ACTION_BUILTIN(F_ActionPartEmitDestroy);
ACTION_BUILTIN(F_ActionPartEmitBurst);
ACTION_BUILTIN(F_ActionPartEmitStream);

// Tests and control.
ACTION_BUILTIN(F_ActionIfEmpty);
ACTION_BUILTIN(F_ActionIfCollision);
ACTION_BUILTIN(F_ActionIf);
ACTION_BUILTIN(F_ActionIfNumber);
ACTION_BUILTIN(F_ActionIfObject);
ACTION_BUILTIN(F_ActionIfQuestion);
ACTION_BUILTIN(F_ActionIfDice);
ACTION_BUILTIN(F_ActionIfMouse);
ACTION_BUILTIN(F_ActionIfAligned);
ACTION_BUILTIN(F_ActionExecuteScript);
ACTION_BUILTIN(F_ActionInherited);
ACTION_BUILTIN(F_ActionIfVariable);

// Drawing.
ACTION_BUILTIN(F_ActionDrawText);
ACTION_BUILTIN(F_ActionDrawTextTransformed);
ACTION_BUILTIN(F_ActionDrawRectangle);
ACTION_BUILTIN(F_ActionDrawGradientHor);
ACTION_BUILTIN(F_ActionDrawGradientVert);
ACTION_BUILTIN(F_ActionDrawEllipse);
ACTION_BUILTIN(F_ActionDrawEllipseGradient);
ACTION_BUILTIN(F_ActionDrawLine);
ACTION_BUILTIN(F_ActionDrawArrow);
ACTION_BUILTIN(F_ActionColour);
ACTION_BUILTIN(F_ActionFont);
ACTION_BUILTIN(F_ActionDrawVariable);
ACTION_BUILTIN(F_ActionDrawSprite);
ACTION_BUILTIN(F_ActionDrawBackground);

// The caption (none: empty) followed by the number in decimal, cut to 1023
// characters: the text that draw_score and draw_life draw.
constexpr int ACTION_CAPTIONED_CAPACITY = 1024;
void ActionCaptionedText(char (&text)[ACTION_CAPTIONED_CAPACITY], const char *caption, int number);

// Score, lives, health, captions and highscores.
ACTION_BUILTIN(F_ActionSetScore);
ACTION_BUILTIN(F_ActionIfScore);
ACTION_BUILTIN(F_ActionDrawScore);
ACTION_BUILTIN(F_ActionHighscoreShow);
ACTION_BUILTIN(F_ActionHighscoreClear);
ACTION_BUILTIN(F_ActionSetLife);
ACTION_BUILTIN(F_ActionIfLife);
ACTION_BUILTIN(F_ActionDrawLife);
ACTION_BUILTIN(F_ActionDrawLifeImages);
ACTION_BUILTIN(F_ActionSetHealth);
ACTION_BUILTIN(F_ActionIfHealth);
ACTION_BUILTIN(F_ActionDrawHealth);
ACTION_BUILTIN(F_ActionSetCaption);

// Sounds, rooms, the game, messages and resource replacement.
ACTION_BUILTIN(F_ActionSound);
ACTION_BUILTIN(F_ActionEndSound);
ACTION_BUILTIN(F_ActionIfSound);
ACTION_BUILTIN(F_ActionAnotherRoom);
ACTION_BUILTIN(F_ActionCurrentRoom);
ACTION_BUILTIN(F_ActionPreviousRoom);
ACTION_BUILTIN(F_ActionNextRoom);
ACTION_BUILTIN(F_ActionIfPreviousRoom);
ACTION_BUILTIN(F_ActionIfNextRoom);
ACTION_BUILTIN(F_ActionSleep);
ACTION_BUILTIN(F_ActionMessage);
ACTION_BUILTIN(F_ActionShowInfo);
ACTION_BUILTIN(F_ActionShowVideo);
ACTION_BUILTIN(F_ActionSaveGame);
ACTION_BUILTIN(F_ActionLoadGame);
ACTION_BUILTIN(F_ActionReplaceSprite);
ACTION_BUILTIN(F_ActionReplaceSound);
ACTION_BUILTIN(F_ActionReplaceBackground);

// Window, snapshot, web page, effect and CD.
ACTION_BUILTIN(F_ActionFullscreen);
ACTION_BUILTIN(F_ActionSetCursor);
ACTION_BUILTIN(F_ActionSnapshot);
ACTION_BUILTIN(F_ActionWebpage);
ACTION_BUILTIN(F_ActionEffect);
ACTION_BUILTIN(F_ActionCdPlay);
ACTION_BUILTIN(F_ActionCdStop);
ACTION_BUILTIN(F_ActionCdPause);
ACTION_BUILTIN(F_ActionCdResume);
ACTION_BUILTIN(F_ActionCdPresent);
ACTION_BUILTIN(F_ActionCdPlaying);
