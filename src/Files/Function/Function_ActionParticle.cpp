// The particle actions: one particle system shared by every particle action
// of the game, with sixteen numbered type slots and sixteen emitter slots
// whose particle objects are made on first use.
#include "Files/Function/Function_Action.h"

#include "Files/Code/Code.h"
#include "Files/Function/Function_ActionLocal.h"
#include "Files/Particle/Particle.h"

namespace {

bool ValidSlot(int slot) { return slot >= 0 && slot < ACTION_PART_SLOTS; }

int EnsureSystem() {
  if (ActionPartSystem < 0) ActionPartSystem = ParticleSystem_Create();
  return ActionPartSystem;
}

// The type of a slot, made when the slot is empty; -1 for a slot outside
// the table, which the caller then ignores.
int EnsureType(int slot) {
  if (!ValidSlot(slot)) return -1;
  if (ActionPartTypes[slot] < 0) ActionPartTypes[slot] = ParticleType_Create();
  return ActionPartTypes[slot];
}

// The type a slot refers to, as it is: -1 when empty or outside the table.
int SlotType(int slot) { return ValidSlot(slot) ? ActionPartTypes[slot] : -1; }

// The emitter id of a slot for burst and stream; -1 after the report for
// an empty slot, and -1 silently for a slot outside the table.
int EmitterForEmission(int slot) {
  if (!ValidSlot(slot)) return -1;
  if (ActionPartEmitters[slot] < 0) {
    ShowRuntimeError("The particle emitter must first be created.", false);
    return -1;
  }
  return ActionPartEmitters[slot];
}

#define TYPE_SLOT                                       \
  EnsureSystem();                                       \
  const int t = EnsureType(ActionRound(args, argc, 0)); \
  if (t < 0) return

float ArgF(const ScriptValue *args, int argc, int n) { return static_cast<float>(ActionArg(args, argc, n)); }

} // namespace

ACTION_BUILTIN(F_ActionPartSystCreate) {
  const int system = EnsureSystem();
  ParticleSystem_Clear(system);
  ParticleSystem_Depth(system, static_cast<float>(ActionRound(args, argc, 0)));
  for (int i = 0; i < ACTION_PART_SLOTS; ++i) {
    ActionPartTypes[i] = -1;
    ActionPartEmitters[i] = -1;
  }
}

ACTION_BUILTIN(F_ActionPartSystDestroy) {
  if (ActionPartSystem >= 0) ParticleSystem_Destroy(ActionPartSystem);
  ActionPartSystem = -1;
}

ACTION_BUILTIN(F_ActionPartSystClear) {
  if (ActionPartSystem >= 0) ParticleSystem_ParticlesClear(ActionPartSystem);
}

ACTION_BUILTIN(F_ActionPartTypeCreateOld) {
  TYPE_SLOT;
  ParticleType_Shape(t, ActionRound(args, argc, 1));
  ParticleType_Size(t, ArgF(args, argc, 2), ArgF(args, argc, 3), 0, 0);
  ParticleType_Colour2(t, ActionRound(args, argc, 4), ActionRound(args, argc, 5));
}

ACTION_BUILTIN(F_ActionPartTypeCreate) {
  TYPE_SLOT;
  ParticleType_Shape(t, ActionRound(args, argc, 1));
  ParticleType_Sprite(t, ActionRound(args, argc, 2), true, false, false);
  ParticleType_Size(t, ArgF(args, argc, 3), ArgF(args, argc, 4), ArgF(args, argc, 5), 0);
}

ACTION_BUILTIN(F_ActionPartTypeColour) {
  TYPE_SLOT;
  if (ActionRound(args, argc, 1) != 0)
    ParticleType_Colour2(t, ActionRound(args, argc, 2), ActionRound(args, argc, 3));
  else
    ParticleType_ColourMix(t, ActionRound(args, argc, 2), ActionRound(args, argc, 3));
  ParticleType_Alpha2(t, ArgF(args, argc, 4), ArgF(args, argc, 5));
}

ACTION_BUILTIN(F_ActionPartTypeLife) {
  TYPE_SLOT;
  ParticleType_Life(t, ActionRound(args, argc, 1), ActionRound(args, argc, 2));
}

ACTION_BUILTIN(F_ActionPartTypeSpeed) {
  TYPE_SLOT;
  // The friction becomes a negative speed increment per step.
  ParticleType_Speed(t, ArgF(args, argc, 1), ArgF(args, argc, 2), -ArgF(args, argc, 5), 0);
  ParticleType_Direction(t, ArgF(args, argc, 3), ArgF(args, argc, 4), 0, 0);
}

ACTION_BUILTIN(F_ActionPartTypeGravity) {
  TYPE_SLOT;
  ParticleType_Gravity(t, ArgF(args, argc, 1), ArgF(args, argc, 2));
}

ACTION_BUILTIN(F_ActionPartTypeSecondary) {
  TYPE_SLOT;
  ParticleType_Step(t, ActionRound(args, argc, 2), SlotType(ActionRound(args, argc, 1)));
  ParticleType_Death(t, ActionRound(args, argc, 4), SlotType(ActionRound(args, argc, 3)));
}

ACTION_BUILTIN(F_ActionPartEmitCreate) {
  const int system = EnsureSystem();
  const int slot = ActionRound(args, argc, 0);
  if (!ValidSlot(slot)) return;
  if (ActionPartEmitters[slot] < 0) ActionPartEmitters[slot] = ParticleEmitter_Create(system);
  ParticleEmitter_Region(system, ActionPartEmitters[slot], ArgF(args, argc, 2), ArgF(args, argc, 3),
                         ArgF(args, argc, 4), ArgF(args, argc, 5), ActionRound(args, argc, 1), 0);
}

ACTION_BUILTIN(F_ActionPartEmitDestroy) {
  const int system = EnsureSystem();
  const int slot = ActionRound(args, argc, 0);
  if (ValidSlot(slot) && ActionPartEmitters[slot] >= 0) ParticleEmitter_Destroy(system, ActionPartEmitters[slot]);
}

ACTION_BUILTIN(F_ActionPartEmitBurst) {
  const int system = EnsureSystem();
  const int emitter = EmitterForEmission(ActionRound(args, argc, 0));
  if (emitter < 0) return;
  ParticleEmitter_Burst(system, emitter, SlotType(ActionRound(args, argc, 1)), ActionRound(args, argc, 2));
}

ACTION_BUILTIN(F_ActionPartEmitStream) {
  const int system = EnsureSystem();
  const int emitter = EmitterForEmission(ActionRound(args, argc, 0));
  // An emitter the current system lacks (its system was destroyed) is left alone.
  if (emitter < 0 || !ParticleEmitter_Exists(system, emitter)) return;
  ParticleEmitter_Stream(system, emitter, SlotType(ActionRound(args, argc, 1)), ActionRound(args, argc, 2));
}
