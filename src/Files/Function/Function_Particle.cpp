// The particle family: particle types, systems, particles and emitters,
// and the built-in effects. The color spellings of the type colours come
// before the colour spellings.
#include "Files/Function/Function_Particle.h"

#include "Files/Code/Code_Function.h"
#include "Files/Run/Run_Hooks.h"

namespace {

// The registration order fixes each name's built-in index. A null function is
// a name whose implementation is not built yet: it keeps its place on the
// shared placeholder until its row gets the function.
const BuiltinRegistration kParticleFamily[] = {
    {"part_type_create", nullptr, 0},
    {"part_type_destroy", nullptr, 1},
    {"part_type_exists", nullptr, 1},
    {"part_type_clear", nullptr, 1},
    {"part_type_shape", nullptr, 2},
    {"part_type_sprite", nullptr, 5},
    {"part_type_size", nullptr, 5},
    {"part_type_scale", nullptr, 3},
    {"part_type_life", nullptr, 3},
    {"part_type_step", nullptr, 3},
    {"part_type_death", nullptr, 3},
    {"part_type_speed", nullptr, 5},
    {"part_type_direction", nullptr, 5},
    {"part_type_orientation", nullptr, 6},
    {"part_type_gravity", nullptr, 3},
    {"part_type_color_mix", nullptr, 3},
    {"part_type_color_rgb", nullptr, 7},
    {"part_type_color_hsv", nullptr, 7},
    {"part_type_color1", nullptr, 2},
    {"part_type_color2", nullptr, 3},
    {"part_type_color3", nullptr, 4},
    {"part_type_color", nullptr, 4},
    {"part_type_colour_mix", nullptr, 3},
    {"part_type_colour_rgb", nullptr, 7},
    {"part_type_colour_hsv", nullptr, 7},
    {"part_type_colour1", nullptr, 2},
    {"part_type_colour2", nullptr, 3},
    {"part_type_colour3", nullptr, 4},
    {"part_type_colour", nullptr, 4},
    {"part_type_alpha1", nullptr, 2},
    {"part_type_alpha2", nullptr, 3},
    {"part_type_alpha3", nullptr, 4},
    {"part_type_alpha", nullptr, 4},
    {"part_type_blend", nullptr, 2},
    {"part_system_create", nullptr, 0},
    {"part_system_destroy", nullptr, 1},
    {"part_system_exists", nullptr, 1},
    {"part_system_clear", nullptr, 1},
    {"part_system_draw_order", nullptr, 2},
    {"part_system_depth", nullptr, 2},
    {"part_system_position", nullptr, 3},
    {"part_system_automatic_update", nullptr, 2},
    {"part_system_automatic_draw", nullptr, 2},
    {"part_system_update", nullptr, 1},
    {"part_system_drawit", nullptr, 1},
    {"part_particles_create", nullptr, 5},
    {"part_particles_create_color", nullptr, 6},
    {"part_particles_create_colour", nullptr, 6},
    {"part_particles_clear", nullptr, 1},
    {"part_particles_count", nullptr, 1},
    {"part_emitter_create", nullptr, 1},
    {"part_emitter_destroy", nullptr, 2},
    {"part_emitter_destroy_all", nullptr, 1},
    {"part_emitter_exists", nullptr, 2},
    {"part_emitter_clear", nullptr, 2},
    {"part_emitter_region", nullptr, 8},
    {"part_emitter_burst", nullptr, 4},
    {"part_emitter_stream", nullptr, 4},
    {"effect_create_below", nullptr, 5},
    {"effect_create_above", nullptr, 5},
    {"effect_clear", nullptr, 0},
};

} // namespace

void InitParticleFunctions() { RegisterBuiltins(kParticleFamily); }

void ParticleFunctions_Install() { g_RunHooks.initParticleFunctions = InitParticleFunctions; }
