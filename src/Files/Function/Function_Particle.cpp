// The particle family: particle types, systems, particles and emitters,
// and the built-in effects. The color spellings of the type colours come
// before the colour spellings.
#include "Files/Function/Function.h"

#include "Files/Code/Code.h"
#include "Files/Function/Function_GameArgs.h"
#include "Files/Particle/Particle.h"

namespace {

using namespace game_args;

// Indices, counts, colours, shapes and kinds are rounded; reals go on in
// single precision; a flag is set from 0.5 up.
#define PART_BUILTIN(name, call) \
  GAME_BUILTIN(name) { call; }
// The three letter macros expand to code that uses argc and args, so they work only inside a body
// where GAME_BUILTIN supplies those names. The number given is the zero-based position of the
// script argument. They are undefined again after the last wrapper, since such short names would
// clash with later code.
#define I(n) Round(argc, args, n)
// Single precision keeps about seven decimal digits, so a large coordinate such as 16777217
// arrives as 16777216.
#define F(n) NumF(argc, args, n)
// The threshold means 0.5 and 1 set the flag, while 0.4 and also -1 leave it clear.
#define B(n) Flag(argc, args, n)

// Functions that hand a number back to the script are written out with GAME_BUILTIN, because they
// must store into result. The index stored here is what the script later passes as args[0] to the
// other type functions.
GAME_BUILTIN(F_PartTypeCreate) { SetReal(result, ParticleType_Create()); }
// PART_BUILTIN suits functions called for their effect: its body is the call alone and stores
// nothing in result. The commas inside the call do not split the macro argument, because the
// call's own parentheses enclose them. The index is not checked here; whatever it rounds to goes
// straight to the particle module.
PART_BUILTIN(F_PartTypeDestroy, ParticleType_Destroy(I(0)))
GAME_BUILTIN(F_PartTypeExists) { SetReal(result, ParticleType_Exists(I(0)) ? 1 : 0); }
PART_BUILTIN(F_PartTypeClear, ParticleType_Clear(I(0)))
PART_BUILTIN(F_PartTypeShape, ParticleType_Shape(I(0), I(1)))
PART_BUILTIN(F_PartTypeSprite, ParticleType_Sprite(I(0), I(1), B(2), B(3), B(4)))
PART_BUILTIN(F_PartTypeSize, ParticleType_Size(I(0), F(1), F(2), F(3), F(4)))
PART_BUILTIN(F_PartTypeScale, ParticleType_Scale(I(0), F(1), F(2)))
PART_BUILTIN(F_PartTypeLife, ParticleType_Life(I(0), I(1), I(2)))
PART_BUILTIN(F_PartTypeStep, ParticleType_Step(I(0), I(1), I(2)))
PART_BUILTIN(F_PartTypeDeath, ParticleType_Death(I(0), I(1), I(2)))
PART_BUILTIN(F_PartTypeSpeed, ParticleType_Speed(I(0), F(1), F(2), F(3), F(4)))
PART_BUILTIN(F_PartTypeDirection, ParticleType_Direction(I(0), F(1), F(2), F(3), F(4)))
PART_BUILTIN(F_PartTypeOrientation, ParticleType_Orientation(I(0), F(1), F(2), F(3), F(4), B(5)))
PART_BUILTIN(F_PartTypeGravity, ParticleType_Gravity(I(0), F(1), F(2)))
PART_BUILTIN(F_PartTypeColourMix, ParticleType_ColourMix(I(0), I(1), I(2)))
PART_BUILTIN(F_PartTypeColourRGB, ParticleType_ColourRGB(I(0), I(1), I(2), I(3), I(4), I(5), I(6)))
PART_BUILTIN(F_PartTypeColourHSV, ParticleType_ColourHSV(I(0), I(1), I(2), I(3), I(4), I(5), I(6)))
PART_BUILTIN(F_PartTypeColour1, ParticleType_Colour1(I(0), I(1)))
PART_BUILTIN(F_PartTypeColour2, ParticleType_Colour2(I(0), I(1), I(2)))
PART_BUILTIN(F_PartTypeColour3, ParticleType_Colour3(I(0), I(1), I(2), I(3)))
PART_BUILTIN(F_PartTypeAlpha1, ParticleType_Alpha1(I(0), F(1)))
PART_BUILTIN(F_PartTypeAlpha2, ParticleType_Alpha2(I(0), F(1), F(2)))
PART_BUILTIN(F_PartTypeAlpha3, ParticleType_Alpha3(I(0), F(1), F(2), F(3)))
PART_BUILTIN(F_PartTypeBlend, ParticleType_Blend(I(0), B(1)))
GAME_BUILTIN(F_PartSystemCreate) { SetReal(result, ParticleSystem_Create()); }
// Systems are numbered through their own create function, and this index is handed to the
// ParticleSystem functions, not to the ParticleType ones. A type index passed here would be read
// as a system index.
PART_BUILTIN(F_PartSystemDestroy, ParticleSystem_Destroy(I(0)))
GAME_BUILTIN(F_PartSystemExists) { SetReal(result, ParticleSystem_Exists(I(0)) ? 1 : 0); }
// Among the calls below, the coloured form of particle creation puts the colour at args[4] and so
// moves the last argument to args[5], where the plain form has it at args[4]. The colour is
// rounded as a signed int and then cast to unsigned, which wraps negatives: -1 becomes 4294967295.
PART_BUILTIN(F_PartSystemClear, ParticleSystem_Clear(I(0)))
PART_BUILTIN(F_PartSystemDrawOrder, ParticleSystem_DrawOrder(I(0), B(1)))
PART_BUILTIN(F_PartSystemDepth, ParticleSystem_Depth(I(0), F(1)))
PART_BUILTIN(F_PartSystemPosition, ParticleSystem_Position(I(0), F(1), F(2)))
PART_BUILTIN(F_PartSystemAutomaticUpdate, ParticleSystem_AutomaticUpdate(I(0), B(1)))
PART_BUILTIN(F_PartSystemAutomaticDraw, ParticleSystem_AutomaticDraw(I(0), B(1)))
PART_BUILTIN(F_PartSystemUpdate, ParticleSystem_Update(I(0)))
PART_BUILTIN(F_PartSystemDrawit, ParticleSystem_Draw(I(0)))
PART_BUILTIN(F_PartParticlesCreate, ParticleSystem_ParticlesCreate(I(0), F(1), F(2), I(3), I(4)))
PART_BUILTIN(F_PartParticlesCreateColour,
             ParticleSystem_ParticlesCreateColour(I(0), F(1), F(2), I(3), static_cast<uint32_t>(I(4)), I(5)))
PART_BUILTIN(F_PartParticlesClear, ParticleSystem_ParticlesClear(I(0)))
GAME_BUILTIN(F_PartParticlesCount) { SetReal(result, ParticleSystem_ParticlesCount(I(0))); }
// An emitter is created under the index in args[0], and the number returned identifies it only
// together with that index. Scripts therefore have to keep both for the calls that follow.
GAME_BUILTIN(F_PartEmitterCreate) { SetReal(result, ParticleEmitter_Create(I(0))); }
// Takes the pair in the order used by the other single-emitter functions: first the index given at
// creation, then the emitter's number. The destroy-all form needs only the first of the two.
PART_BUILTIN(F_PartEmitterDestroy, ParticleEmitter_Destroy(I(0), I(1)))
PART_BUILTIN(F_PartEmitterDestroyAll, ParticleEmitter_DestroyAll(I(0)))
GAME_BUILTIN(F_PartEmitterExists) { SetReal(result, ParticleEmitter_Exists(I(0), I(1)) ? 1 : 0); }
// The region call takes four reals at positions 2 to 5, then two rounded codes at 6 and 7; burst
// and stream take two whole numbers after the pair. The effect functions further down take no
// system or emitter index. Their leading true or false is fixed by the wrapper, true for below and
// false for above, so script arguments start at the second parameter.
PART_BUILTIN(F_PartEmitterClear, ParticleEmitter_Clear(I(0), I(1)))
PART_BUILTIN(F_PartEmitterRegion, ParticleEmitter_Region(I(0), I(1), F(2), F(3), F(4), F(5), I(6), I(7)))
PART_BUILTIN(F_PartEmitterBurst, ParticleEmitter_Burst(I(0), I(1), I(2), I(3)))
PART_BUILTIN(F_PartEmitterStream, ParticleEmitter_Stream(I(0), I(1), I(2), I(3)))
PART_BUILTIN(F_EffectCreateBelow, Effect_Create(true, I(0), F(1), F(2), I(3), static_cast<uint32_t>(I(4))))
PART_BUILTIN(F_EffectCreateAbove, Effect_Create(false, I(0), F(1), F(2), I(3), static_cast<uint32_t>(I(4))))
PART_BUILTIN(F_EffectClear, Effect_Clear())

#undef PART_BUILTIN
#undef I
#undef F
#undef B

// The registration order fixes each name's built-in index.
const BuiltinRegistration kParticleFamily[] = {
    {"part_type_create", F_PartTypeCreate, 0},
    {"part_type_destroy", F_PartTypeDestroy, 1},
    {"part_type_exists", F_PartTypeExists, 1},
    {"part_type_clear", F_PartTypeClear, 1},
    {"part_type_shape", F_PartTypeShape, 2},
    {"part_type_sprite", F_PartTypeSprite, 5},
    {"part_type_size", F_PartTypeSize, 5},
    {"part_type_scale", F_PartTypeScale, 3},
    {"part_type_life", F_PartTypeLife, 3},
    {"part_type_step", F_PartTypeStep, 3},
    {"part_type_death", F_PartTypeDeath, 3},
    {"part_type_speed", F_PartTypeSpeed, 5},
    {"part_type_direction", F_PartTypeDirection, 5},
    {"part_type_orientation", F_PartTypeOrientation, 6},
    {"part_type_gravity", F_PartTypeGravity, 3},
    {"part_type_color_mix", F_PartTypeColourMix, 3},
    {"part_type_color_rgb", F_PartTypeColourRGB, 7},
    {"part_type_color_hsv", F_PartTypeColourHSV, 7},
    {"part_type_color1", F_PartTypeColour1, 2},
    {"part_type_color2", F_PartTypeColour2, 3},
    {"part_type_color3", F_PartTypeColour3, 4},
    {"part_type_color", F_PartTypeColour3, 4},
    {"part_type_colour_mix", F_PartTypeColourMix, 3},
    {"part_type_colour_rgb", F_PartTypeColourRGB, 7},
    {"part_type_colour_hsv", F_PartTypeColourHSV, 7},
    {"part_type_colour1", F_PartTypeColour1, 2},
    {"part_type_colour2", F_PartTypeColour2, 3},
    {"part_type_colour3", F_PartTypeColour3, 4},
    {"part_type_colour", F_PartTypeColour3, 4},
    {"part_type_alpha1", F_PartTypeAlpha1, 2},
    {"part_type_alpha2", F_PartTypeAlpha2, 3},
    {"part_type_alpha3", F_PartTypeAlpha3, 4},
    {"part_type_alpha", F_PartTypeAlpha3, 4},
    {"part_type_blend", F_PartTypeBlend, 2},
    {"part_system_create", F_PartSystemCreate, 0},
    {"part_system_destroy", F_PartSystemDestroy, 1},
    {"part_system_exists", F_PartSystemExists, 1},
    {"part_system_clear", F_PartSystemClear, 1},
    {"part_system_draw_order", F_PartSystemDrawOrder, 2},
    {"part_system_depth", F_PartSystemDepth, 2},
    {"part_system_position", F_PartSystemPosition, 3},
    {"part_system_automatic_update", F_PartSystemAutomaticUpdate, 2},
    {"part_system_automatic_draw", F_PartSystemAutomaticDraw, 2},
    {"part_system_update", F_PartSystemUpdate, 1},
    {"part_system_drawit", F_PartSystemDrawit, 1},
    {"part_particles_create", F_PartParticlesCreate, 5},
    {"part_particles_create_color", F_PartParticlesCreateColour, 6},
    {"part_particles_create_colour", F_PartParticlesCreateColour, 6},
    {"part_particles_clear", F_PartParticlesClear, 1},
    {"part_particles_count", F_PartParticlesCount, 1},
    {"part_emitter_create", F_PartEmitterCreate, 1},
    {"part_emitter_destroy", F_PartEmitterDestroy, 2},
    {"part_emitter_destroy_all", F_PartEmitterDestroyAll, 1},
    {"part_emitter_exists", F_PartEmitterExists, 2},
    {"part_emitter_clear", F_PartEmitterClear, 2},
    {"part_emitter_region", F_PartEmitterRegion, 8},
    {"part_emitter_burst", F_PartEmitterBurst, 4},
    {"part_emitter_stream", F_PartEmitterStream, 4},
    {"effect_create_below", F_EffectCreateBelow, 5},
    {"effect_create_above", F_EffectCreateAbove, 5},
    {"effect_clear", F_EffectClear, 0},
};

} // namespace

// Passes the table on in its written order, so a row inserted in the middle would shift the index
// of each row after it. Alternate spellings are rows of their own and take up an index even where
// they share a function, as part_type_color and part_type_color3 do. The number ending each row is
// one more than the highest argument position its wrapper reads, such as 8 for
// part_emitter_region, which reads 0 to 7; change both together.
void InitParticleFunctions() { RegisterBuiltins(kParticleFamily); }
