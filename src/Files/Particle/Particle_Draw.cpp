/*
 * Draws particles as sprites or shape quads and answers the depth questions that place
 * automatically drawn systems among other things in a room. A caller can walk the systems from the
 * highest depth down: ask ParticleSystem_MaxDepth, draw that depth, then ask
 * ParticleSystem_NextDepthBelow until it gives kNoDepth. Particle_Install puts these functions
 * into the callback tables. Shapes need Particle_CreateTextures first, and Particle_Shutdown
 * releases the textures with the particle data.
 */
#include "Files/Particle/Particle_Draw.h"

#include "Files/Graphics/Graphics.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Particle/Particle_Effect.h"
#include "Files/Particle/Particle_System.h"
#include "Files/Room/Room.h"
#include "Files/Run/Run.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/TBitmap.h"

#include <cmath>

namespace {

// The shape images are entries 1 to 14 of the program's embedded images.
constexpr int kFirstShapeImage = 1;
// The answer when no system qualifies, and the start of both searches, so a system must lie above
// it to be found.
constexpr float kNoDepth = -1e9f;

GLTexture *g_Shapes[PARTICLE_SHAPE_COUNT] = {};

bool DrawnAutomatically(const ParticleSystem *s) { return s != nullptr && s->automaticDraw; }

// Writes two triangles covering the 64 by 64 image centred on the particle; w = 0.5 spans -16 to
// 16.
void DrawShape(GLTexture *texture, const Particle &p, float sx, float sy, float w, float h, float angle) {
  auto *v = static_cast<VertexTexColourPos *>(
      Graphics::ReserveVertices(pr_trianglelist, texture, VERTEX_LAYOUT_TEX_COLOUR_POS, 6));
  if (v == nullptr) return;
  // The centre is cut to a whole pixel, 10.7 becoming 10, while the corner offsets keep their
  // fractions.
  const float ix = static_cast<float>(static_cast<int>(p.x + sx));
  const float iy = static_cast<float>(static_cast<int>(p.y + sy));
  const float left = -32.0f * w, top = -32.0f * h;
  const float right = left + 64.0f * w, bottom = top + 64.0f * h;
  const bool turned = !(std::fabs(angle) < 0.01f);
  const float r = angle * 0.017453292f, c = std::cos(r), s = std::sin(r);
  const Colour colour = MakeColourWithAlphaF(p.colour, p.alpha);
  const float z = g_DrawDepth;
  // With y growing downwards a positive angle turns counter-clockwise: at 90 degrees the offset
  // (32, 0) becomes (0, -32).
  auto corner = [&](VertexTexColourPos *out, float dx, float dy, float u, float tv) {
    out->u = u;
    out->v = tv;
    out->colour = colour;
    out->x = turned ? ix + dx * c + dy * s : ix + dx;
    out->y = turned ? iy - dx * s + dy * c : iy + dy;
    out->z = z;
  };
  corner(&v[0], left, top, 0, 0);
  corner(&v[1], right, top, 1, 0);
  corner(&v[2], right, bottom, 1, 1);
  corner(&v[3], right, bottom, 1, 1);
  corner(&v[4], left, bottom, 0, 1);
  corner(&v[5], left, top, 0, 0);
}

void DrawParticles(const ParticleSystem *s) {
  bool additive = false;
  const int n = s->particleCount;
  for (int k = 0; k < n; ++k) {
    const Particle &p = *s->particles[s->oldToNew ? k : n - 1 - k];
    if (p.life < 1) break;
    const ParticleType *t = ParticleType_Get(p.type);
    if (t == nullptr) continue; // removed with its type; never read
    CSprite *sprite = Sprite_Exists(t->sprite) ? Sprite_Data(t->sprite) : nullptr;
    GLTexture *texture = nullptr;
    int frame = 0;
    if (sprite != nullptr) {
      const int f = sprite->GetFrameCount();
      if (f < 1) break;
      // An animated sprite steps one frame per age, or with stretch spreads its frames over the
      // life: 8 frames at age 15 of 30 give an offset of 4. The 64-bit product cannot overflow.
      if (!t->animate)
        frame = p.image;
      else if (!t->stretch)
        frame = p.image + p.age;
      else
        frame = p.image + static_cast<int>(static_cast<int64_t>(f) * p.age / p.life);
    } else {
      if (t->shape < 0 || t->shape >= PARTICLE_SHAPE_COUNT) break;
      texture = g_Shapes[t->shape];
    }
    // Both wiggles repeat every 16 steps, shifted by the particle's phase so that neighbours
    // differ. At age 5 and phase 3 the angle uses 11 / 4 = 2.75 and the size 8 / 4 = 2.
    float angle = p.angle + (t->orientationRelative ? p.direction : 0.0f);
    angle += Particle_Tri(static_cast<float>((p.age + 2 * p.phase) % 16) / 4.0f) * t->orientationWiggle;
    const float size = p.size + Particle_Tri(static_cast<float>((p.age + p.phase) % 16) / 4.0f) * t->sizeWiggle;
    // The blend mode is switched just where consecutive particles differ, which saves state
    // changes.
    if (t->additive && !additive) {
      D3D_SetBlendMode(1);
      additive = true;
    } else if (!t->additive && additive) {
      D3D_SetBlendMode(0);
      additive = false;
    }
    const float w = t->xScale * size, h = t->yScale * size;
    if (sprite != nullptr)
      sprite->Draw(frame, p.x + s->x, p.y + s->y, w, h, angle, p.colour, p.alpha);
    else
      DrawShape(texture, p, s->x, s->y, w, h, angle);
  }
  // Ends in mode 0 even when the last particle was additive or the loop was left early.
  D3D_SetBlendMode(0);
}

} // namespace

void Particle_CreateTextures() {
  for (int i = 0; i < PARTICLE_SHAPE_COUNT; ++i) g_Shapes[i] = CreateEmbeddedTexture(kFirstShapeImage + i);
}

GLTexture *Particle_ShapeTexture(int shape) {
  return shape >= 0 && shape < PARTICLE_SHAPE_COUNT ? g_Shapes[shape] : nullptr;
}

// Destroyed systems leave null slots, which the clearing calls pass over.
void Particle_Shutdown() {
  for (int i = 0; i < ParticleSystem_Count(); ++i) {
    ParticleSystem_ParticlesClear(i);
    ParticleEmitter_DestroyAll(i);
  }
  ParticleType_DestroyAll();
  ParticleSystem_DestroyAll();
  for (GLTexture *&t : g_Shapes) {
    GLTexture::Destroy(t);
    t = nullptr;
  }
}

void ParticleSystem_Draw(int index) {
  const ParticleSystem *s = ParticleSystem_Get(index);
  if (s == nullptr) return;
  const bool interpolation = Texture_GetInterpolation();
  DrawParticles(s);
  Texture_SetInterpolation(interpolation ? 1 : 0);
}

float ParticleSystem_MaxDepth() {
  float best = kNoDepth;
  for (int i = 0; i < ParticleSystem_Count(); ++i) {
    const ParticleSystem *s = ParticleSystem_Get(i);
    if (DrawnAutomatically(s) && s->depth > best) best = s->depth;
  }
  return best;
}

// The strict comparison steps past equal depths: from 10, with systems at 10, 5, 5 and 0, the
// answers are 5, then 0.
float ParticleSystem_NextDepthBelow(float depth) {
  float best = kNoDepth;
  for (int i = 0; i < ParticleSystem_Count(); ++i) {
    const ParticleSystem *s = ParticleSystem_Get(i);
    if (DrawnAutomatically(s) && s->depth < depth && s->depth > best) best = s->depth;
  }
  return best;
}

void ParticleSystem_DrawAtDepth(float depth) {
  for (int i = 0; i < ParticleSystem_Count(); ++i) {
    const ParticleSystem *s = ParticleSystem_Get(i);
    if (DrawnAutomatically(s) && std::fabs(s->depth - depth) < 0.01f) ParticleSystem_Draw(i);
  }
}

// Stores function pointers and nothing else; the textures are made separately.
void Particle_Install() {
  g_FrameStageHooks.particleUpdateAll = ParticleSystem_UpdateAll;
  g_GameStageHooks.effectClear = Effect_Clear;
  g_RoomDrawCalls.particleMaxDepth = ParticleSystem_MaxDepth;
  g_RoomDrawCalls.particleDrawAtDepth = ParticleSystem_DrawAtDepth;
  g_RoomDrawCalls.particleNextDepthBelow = ParticleSystem_NextDepthBelow;
}
