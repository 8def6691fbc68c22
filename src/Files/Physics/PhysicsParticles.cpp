#include "Files/Physics/PhysicsParticles.h"

#include <box2d/b2_distance.h>

#include <algorithm>
#include <cmath>

namespace {

using Contact = CPhysicsParticleSystem::Contact;
using CellEntry = CPhysicsParticleSystem::CellEntry;

// Spacing of a filled group as a share of the particle diameter.
constexpr float kStride = 0.75f;
// Relaxation passes per step and the share of an overlap each pass removes.
constexpr int kRelaxPasses = 3;
constexpr float kRelaxStiffness = 0.5f;
// Neighbours closer than this many strides become springs and triangles.
constexpr float kBondRange = 1.5f;
// A spring's pull: the share of its stretch it takes back per step, and of
// its stretching speed it damps.
constexpr float kSpringStrength = 0.25f;
constexpr float kSpringDamping = 0.1f;
// Share of a triangle's distortion that one pass removes.
constexpr float kElasticStiffness = 0.25f;
// Share of a velocity difference a viscous contact takes out per step.
constexpr float kViscousStrength = 0.5f;
// Pushes, as shares of the critical speed at full overlap.
constexpr float kPowderStrength = 0.05f;
constexpr float kRepulsiveStrength = 0.05f;
// Share of a stretch beyond the spacing a tensile pair pulls back per pass.
constexpr float kTensileStiffness = 0.2f;
// Share of a colour difference that moves across a contact per step (/256).
constexpr int kColourMixing = 128;
// Below this share of the critical speed, two static-pressure particles
// hold together as if at rest.
constexpr float kStaticSpeed = 0.1f;
// The static-pressure solve: at most this many passes a step over the
// contacts of static-pressure particles, stopping early once no pass moves
// a particle farther than the tolerance (a share of the diameter). Overlaps
// shallower than the slop (a share of the spacing) are left alone.
constexpr int kStaticPasses = 24;
constexpr float kStaticTolerance = 1e-4f;
constexpr float kStaticSlop = 1e-3f;
// The support distance of a particle that stands on nothing.
constexpr int32_t kUnsupported = INT32_MAX;

constexpr uint32_t kBonded = PARTICLE_FLAG_SPRING | PARTICLE_FLAG_ELASTIC;

bool CellLess(const CellEntry &l, const CellEntry &r) {
  if (l.cy != r.cy) return l.cy < r.cy;
  if (l.cx != r.cx) return l.cx < r.cx;
  return l.index < r.index;
}

int32_t CellOf(float v, float size) {
  const float c = std::floor(v / size);
  if (!(c > -1e9f)) return -1000000000;
  if (!(c < 1e9f)) return 1000000000;
  return static_cast<int32_t>(c);
}

// Collects the solid fixtures whose boxes meet the query box.
class FixtureQuery : public b2QueryCallback {
public:
  explicit FixtureQuery(std::vector<b2Fixture *> *found) : m_found(found) { found->clear(); }
  bool ReportFixture(b2Fixture *fixture) override {
    if (!fixture->IsSensor()) m_found->push_back(fixture);
    return true;
  }

private:
  std::vector<b2Fixture *> *m_found;
};

// The rotation that best turns the rest offsets onto the current ones.
template <size_t N> b2Rot FitRotation(const b2Vec2 (&rest)[N], const b2Vec2 (&now)[N]) {
  float s = 0, c = 0;
  for (size_t k = 0; k < N; ++k) {
    s += b2Cross(rest[k], now[k]);
    c += b2Dot(rest[k], now[k]);
  }
  const float len = std::sqrt(s * s + c * c);
  b2Rot q;
  if (len > b2_epsilon) {
    q.s = s / len;
    q.c = c / len;
  } else {
    q.SetIdentity();
  }
  return q;
}

// Moves both channels toward each other by the same amount, so the sum of
// the two stays as it was.
void MixChannel(uint8_t *a, uint8_t *b) {
  const int d = (kColourMixing * (static_cast<int>(*b) - static_cast<int>(*a))) / 256;
  *a = static_cast<uint8_t>(*a + d);
  *b = static_cast<uint8_t>(*b - d);
}

} // namespace

template <typename F> void CPhysicsParticleSystem::ForEachArray(F f) {
  f(m_flags);
  f(m_positions);
  f(m_velocities);
  f(m_colours);
  f(m_userData);
  f(m_groupOf);
  f(m_local);
  f(m_pending);
}

float CPhysicsParticleSystem::ParticleMass() const {
  const float stride = kStride * 2.0f * radius;
  return density * stride * stride;
}

int CPhysicsParticleSystem::CreateParticle(uint32_t flags, b2Vec2 position, b2Vec2 velocity,
                                           PhysicsParticleColour colour, int32_t userData) {
  if (maxCount > 0 && Count() >= maxCount) return -1;
  m_flags.push_back(flags);
  m_positions.push_back(position);
  m_velocities.push_back(velocity);
  m_colours.push_back(colour);
  m_userData.push_back(userData);
  m_groupOf.push_back(nullptr);
  m_local.push_back(b2Vec2(0, 0));
  const bool bonded = (flags & kBonded) != 0;
  m_pending.push_back(bonded ? 1 : 0);
  m_anyPending = m_anyPending || bonded;
  return Count() - 1;
}

void CPhysicsParticleSystem::SetFlags(int i, uint32_t f) {
  const size_t k = static_cast<size_t>(i);
  if ((f & kBonded & ~m_flags[k]) != 0) {
    m_pending[k] = 1;
    m_anyPending = true;
  }
  m_flags[k] = f;
}

void CPhysicsParticleSystem::DestroyParticle(int index) {
  if (index < 0 || index >= Count()) return;
  m_flags[static_cast<size_t>(index)] |= PARTICLE_FLAG_ZOMBIE;
}

int CPhysicsParticleSystem::DestroyParticlesInShape(const b2Shape &shape, const b2Transform &xf) {
  int destroyed = 0;
  for (int i = 0; i < Count(); ++i) {
    if (m_flags[static_cast<size_t>(i)] & PARTICLE_FLAG_ZOMBIE) continue;
    if (shape.TestPoint(xf, m_positions[static_cast<size_t>(i)])) {
      m_flags[static_cast<size_t>(i)] |= PARTICLE_FLAG_ZOMBIE;
      ++destroyed;
    }
  }
  return destroyed;
}

CPhysicsParticleGroup *CPhysicsParticleSystem::CreateGroup(const PhysicsParticleGroupDef &def) {
  auto owned = std::make_unique<CPhysicsParticleGroup>();
  CPhysicsParticleGroup *group = owned.get();
  group->groupFlags = def.groupFlags;
  group->strength = def.strength;
  group->userData = def.userData;
  group->destroyAutomatically = def.destroyAutomatically;
  group->transform.Set(def.position, def.angle);
  group->first = Count();
  m_groups.push_back(std::move(owned));
  if (def.shape == nullptr) return group;

  // Fill the shape on a lattice in its own frame, then place each point
  // with the group's transform; velocities follow the group's spin.
  const float stride = kStride * 2.0f * radius;
  if (!(stride > 0) || !std::isfinite(stride)) return group;
  b2Transform identity;
  identity.SetIdentity();
  b2AABB box;
  def.shape->ComputeAABB(&box, identity, 0);
  const float y0 = std::floor(box.lowerBound.y / stride) * stride;
  const float x0 = std::floor(box.lowerBound.x / stride) * stride;
  // A bound keeps a huge shape from running away with the memory.
  const float extent = std::max(box.upperBound.x - x0, box.upperBound.y - y0) / stride;
  if (!(extent < 4096.0f)) return group;
  for (float y = y0; y < box.upperBound.y; y += stride) {
    for (float x = x0; x < box.upperBound.x; x += stride) {
      const b2Vec2 local(x, y);
      if (!def.shape->TestPoint(identity, local)) continue;
      const b2Vec2 p = b2Mul(group->transform, local);
      const b2Vec2 v = def.linearVelocity + b2Cross(def.angularVelocity, p - def.position);
      if (CreateParticle(def.flags, p, v, def.colour, def.userData) < 0) break;
      m_groupOf.back() = group;
      ++group->count;
    }
  }
  return group;
}

void CPhysicsParticleSystem::JoinGroups(CPhysicsParticleGroup *a, CPhysicsParticleGroup *b) {
  if (a == nullptr || b == nullptr || a == b) return;
  const int a1 = a->first + a->count;
  const int b0 = b->first, b1 = b->first + b->count;
  // Bring b's block right after a's, leaving the rest in order.
  if (b->count > 0) {
    const int first = b0 >= a1 ? a1 : b0;
    const int middle = b0 >= a1 ? b0 : b1;
    const int last = b0 >= a1 ? b1 : a1;
    ForEachArray([&](auto &v) { std::rotate(v.begin() + first, v.begin() + middle, v.begin() + last); });
    m_remap.resize(m_flags.size());
    for (size_t i = 0; i < m_remap.size(); ++i) m_remap[i] = static_cast<int32_t>(i);
    for (int i = first; i < last; ++i)
      m_remap[static_cast<size_t>(i)] = i >= middle ? first + (i - middle) : i + (last - middle);
    RemapBonds(m_remap);
  }
  for (size_t i = 0; i < m_groupOf.size(); ++i) {
    if (m_groupOf[i] != b) continue;
    m_groupOf[i] = a;
    // Springs and triangles of the joined particles are made anew, across
    // the callback table too.
    if (m_flags[i] & kBonded) {
      m_pending[i] = 1;
      m_anyPending = true;
    }
  }
  b->count = 0;
  b->doomed = true;
  a->rigidReady = false;
  RecountGroups();
  DropEmptyGroups();
}

void CPhysicsParticleSystem::DestroyParticlesInGroup(CPhysicsParticleGroup *group) {
  if (group == nullptr) return;
  group->doomed = true;
  for (int i = group->first; i < group->first + group->count; ++i)
    m_flags[static_cast<size_t>(i)] |= PARTICLE_FLAG_ZOMBIE;
}

void CPhysicsParticleSystem::RecountGroups() {
  for (auto &g : m_groups) {
    g->first = 0;
    g->count = 0;
  }
  for (int i = 0; i < Count(); ++i) {
    CPhysicsParticleGroup *g = m_groupOf[static_cast<size_t>(i)];
    if (g == nullptr) continue;
    if (g->count == 0) g->first = i;
    ++g->count;
  }
}

void CPhysicsParticleSystem::DropEmptyGroups() {
  for (size_t i = 0; i < m_groups.size();) {
    CPhysicsParticleGroup *g = m_groups[i].get();
    const bool keepEmpty = (g->groupFlags & PARTICLE_GROUP_CAN_BE_EMPTY) != 0 || !g->destroyAutomatically;
    if (g->count == 0 && (g->doomed || !keepEmpty)) {
      if (m_groupGone != nullptr) m_groupGone(m_groupGoneContext, g);
      m_groups.erase(m_groups.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

void CPhysicsParticleSystem::RemoveZombies() {
  const size_t n = m_flags.size();
  size_t kept = 0;
  bool any = false;
  m_remap.resize(n);
  for (size_t i = 0; i < n; ++i) {
    if (m_flags[i] & PARTICLE_FLAG_ZOMBIE) {
      any = true;
      m_remap[i] = -1;
      continue;
    }
    m_remap[i] = static_cast<int32_t>(kept);
    if (kept != i) {
      m_flags[kept] = m_flags[i];
      m_positions[kept] = m_positions[i];
      m_velocities[kept] = m_velocities[i];
      m_colours[kept] = m_colours[i];
      m_userData[kept] = m_userData[i];
      m_groupOf[kept] = m_groupOf[i];
      m_local[kept] = m_local[i];
      m_pending[kept] = m_pending[i];
    }
    ++kept;
  }
  if (!any) return;
  ForEachArray([&](auto &v) { v.resize(kept); });
  RemapBonds(m_remap);
  RecountGroups();
  DropEmptyGroups();
}

void CPhysicsParticleSystem::RemapBonds(const std::vector<int32_t> &to) {
  auto at = [&to](int32_t i) { return to[static_cast<size_t>(i)]; };
  size_t k = 0;
  for (const Spring &s : m_springs) {
    const int32_t a = at(s.a), b = at(s.b);
    if (a >= 0 && b >= 0) m_springs[k++] = {a, b, s.length};
  }
  m_springs.resize(k);
  k = 0;
  for (const Triangle &t : m_triangles) {
    const int32_t a = at(t.a), b = at(t.b), c = at(t.c);
    if (a >= 0 && b >= 0 && c >= 0) m_triangles[k++] = {a, b, c, t.pa, t.pb, t.pc};
  }
  m_triangles.resize(k);
}

float CPhysicsParticleSystem::GroupMass(const CPhysicsParticleGroup *g) const {
  return static_cast<float>(g->count) * ParticleMass();
}

b2Vec2 CPhysicsParticleSystem::GroupCentre(const CPhysicsParticleGroup *g) const {
  b2Vec2 sum(0, 0);
  if (g->count <= 0) return sum;
  for (int i = g->first; i < g->first + g->count; ++i) sum += m_positions[static_cast<size_t>(i)];
  return (1.0f / static_cast<float>(g->count)) * sum;
}

b2Vec2 CPhysicsParticleSystem::GroupLinearVelocity(const CPhysicsParticleGroup *g) const {
  b2Vec2 sum(0, 0);
  if (g->count <= 0) return sum;
  for (int i = g->first; i < g->first + g->count; ++i) sum += m_velocities[static_cast<size_t>(i)];
  return (1.0f / static_cast<float>(g->count)) * sum;
}

float CPhysicsParticleSystem::GroupInertia(const CPhysicsParticleGroup *g) const {
  const b2Vec2 c = GroupCentre(g);
  const float m = ParticleMass();
  float inertia = 0;
  for (int i = g->first; i < g->first + g->count; ++i) {
    const b2Vec2 d = m_positions[static_cast<size_t>(i)] - c;
    inertia += m * b2Dot(d, d);
  }
  return inertia;
}

float CPhysicsParticleSystem::GroupAngularVelocity(const CPhysicsParticleGroup *g) const {
  const float inertia = GroupInertia(g);
  if (!(inertia > 0)) return 0;
  const b2Vec2 c = GroupCentre(g);
  const b2Vec2 vc = GroupLinearVelocity(g);
  const float m = ParticleMass();
  float momentum = 0;
  for (int i = g->first; i < g->first + g->count; ++i) {
    momentum += m * b2Cross(m_positions[static_cast<size_t>(i)] - c, m_velocities[static_cast<size_t>(i)] - vc);
  }
  return momentum / inertia;
}

namespace {

// The nearest point of a fixture child's core shape to p, and the distance
// to it; 0 when p lies inside the core.
float CoreDistance(const b2Fixture *f, int child, const b2Vec2 &p, b2Vec2 *nearest) {
  static const b2CircleShape point; // radius 0
  b2DistanceInput in;
  in.proxyA.Set(&point, 0);
  in.proxyB.Set(f->GetShape(), child);
  in.transformA.Set(p, 0);
  in.transformB = f->GetBody()->GetTransform();
  in.useRadii = false;
  b2SimplexCache cache;
  cache.count = 0;
  b2DistanceOutput out;
  b2Distance(&out, &cache, &in);
  *nearest = out.pointB;
  return out.distance;
}

} // namespace

// Keeps a particle a radius away from each solid fixture: when swept, a
// particle stops where its path from p1 meets a surface (so it cannot
// tunnel); one that ends too close is pushed out along the surface normal.
// A dynamic body takes the momentum of the approach speed the push removes.
void CPhysicsParticleSystem::KeepOutOfFixtures(size_t i, const b2Vec2 &p1, bool sweep, float dt, bool *touching) {
  const float r = radius;
  b2Vec2 p2 = m_positions[i];
  b2AABB box;
  box.lowerBound.Set(std::min(p1.x, p2.x) - 2 * r, std::min(p1.y, p2.y) - 2 * r);
  box.upperBound.Set(std::max(p1.x, p2.x) + 2 * r, std::max(p1.y, p2.y) + 2 * r);
  if (!box.IsValid()) return;
  FixtureQuery query(&m_found);
  m_world->QueryAABB(&query, box);
  if (m_found.empty()) return;
  if (sweep && b2DistanceSquared(p1, p2) > 0) {
    b2RayCastInput in;
    in.p1 = p1;
    in.p2 = p2;
    in.maxFraction = 1.0f;
    float best = 1.0f;
    bool hit = false;
    for (b2Fixture *f : m_found) {
      for (int c = 0; c < f->GetShape()->GetChildCount(); ++c) {
        b2RayCastOutput out;
        if (f->RayCast(&out, in, c) && out.fraction < best) {
          best = out.fraction;
          hit = true;
        }
      }
    }
    if (hit) p2 = p1 + best * (p2 - p1);
  }
  for (b2Fixture *f : m_found) {
    const float skin = f->GetShape()->m_radius + r;
    for (int c = 0; c < f->GetShape()->GetChildCount(); ++c) {
      b2Vec2 nearest;
      float d = CoreDistance(f, c, p2, &nearest);
      b2Vec2 normal;
      if (d > b2_epsilon) {
        if (touching != nullptr && d < skin * (1.0f + kStaticSlop)) *touching = true;
        if (d >= skin) continue;
        normal = (1.0f / d) * (p2 - nearest);
      } else {
        // The centre is inside: leave by the side it came from.
        d = CoreDistance(f, c, p1, &nearest);
        if (d <= b2_epsilon) continue;
        normal = (1.0f / d) * (p1 - nearest);
        p2 = nearest;
        d = 0;
      }
      p2 += (skin - d) * normal;
      // A slow static-pressure particle does not slide along a surface.
      if (m_flags[i] & PARTICLE_FLAG_STATIC_PRESSURE) {
        const b2Vec2 moved = p2 - p1;
        const b2Vec2 slide = moved - b2Dot(moved, normal) * normal;
        if (slide.Length() < kStaticSpeed * 2.0f * r) p2 -= slide;
      }
      b2Body *body = f->GetBody();
      const float vn = b2Dot(m_velocities[i], normal);
      if (vn < 0 && body->GetType() == b2_dynamicBody && dt > 0)
        body->ApplyLinearImpulse(ParticleMass() * vn * normal, p2, true);
    }
  }
  m_positions[i] = p2;
}

// Particles sorted by grid cell, then by index.
void CPhysicsParticleSystem::SortCells(float size, std::vector<CellEntry> *cells) const {
  const size_t n = m_positions.size();
  cells->resize(n);
  for (size_t i = 0; i < n; ++i)
    (*cells)[i] = {CellOf(m_positions[i].x, size), CellOf(m_positions[i].y, size), static_cast<int32_t>(i)};
  std::sort(cells->begin(), cells->end(), CellLess);
}

// Every pair closer than range (no more than the cell size), found once:
// within a cell, and from each cell to the next one in its row and to the
// three below it. Cells are taken run by run in sorted order, so the start
// of the row below only ever moves forward.
void CPhysicsParticleSystem::FindPairs(float range, const std::vector<CellEntry> &cells,
                                       std::vector<Contact> *out) const {
  out->clear();
  const size_t n = cells.size();
  const float r2 = range * range;
  auto consider = [&](int32_t a, int32_t b) {
    const b2Vec2 d = m_positions[static_cast<size_t>(b)] - m_positions[static_cast<size_t>(a)];
    const float dist2 = b2Dot(d, d);
    if (dist2 >= r2) return;
    const float dist = std::sqrt(dist2);
    const b2Vec2 normal = dist > b2_epsilon ? (1.0f / dist) * d : b2Vec2(0, 1);
    out->push_back({a, b, 1.0f - dist / range, normal});
  };
  size_t below = 0;
  for (size_t s0 = 0; s0 < n;) {
    const int32_t cx = cells[s0].cx, cy = cells[s0].cy;
    size_t s1 = s0 + 1;
    while (s1 < n && cells[s1].cx == cx && cells[s1].cy == cy) ++s1;
    size_t r1 = s1;
    while (r1 < n && cells[r1].cy == cy && cells[r1].cx == cx + 1) ++r1;
    const CellEntry key{cx - 1, cy + 1, -1};
    while (below < n && CellLess(cells[below], key)) ++below;
    size_t b1 = below;
    while (b1 < n && cells[b1].cy == cy + 1 && cells[b1].cx <= cx + 1) ++b1;
    for (size_t s = s0; s < s1; ++s) {
      const int32_t a = cells[s].index;
      for (size_t t = s + 1; t < r1; ++t) consider(a, cells[t].index);
      for (size_t t = below; t < b1; ++t) consider(a, cells[t].index);
    }
    s0 = s1;
  }
}

// Springs between neighbouring spring particles and triangles of elastic
// ones, as they lie now, for every particle that asked for them; only
// particles of one group (or two single particles) are bound together.
void CPhysicsParticleSystem::MakeBonds() {
  m_anyPending = false;
  auto pending = [this](int32_t i) { return m_pending[static_cast<size_t>(i)] != 0; };
  {
    size_t k = 0;
    for (const Spring &sp : m_springs)
      if (!pending(sp.a) && !pending(sp.b)) m_springs[k++] = sp;
    m_springs.resize(k);
    k = 0;
    for (const Triangle &t : m_triangles)
      if (!pending(t.a) && !pending(t.b) && !pending(t.c)) m_triangles[k++] = t;
    m_triangles.resize(k);
  }
  const float range = kBondRange * kStride * 2.0f * radius;
  if (!(range > 0) || !std::isfinite(range)) return;
  SortCells(range, &m_cells);
  FindPairs(range, m_cells, &m_contacts);

  const size_t n = m_flags.size();
  auto flags = [this](int32_t i) { return m_flags[static_cast<size_t>(i)]; };
  auto together = [this](int32_t a, int32_t b) {
    return m_groupOf[static_cast<size_t>(a)] == m_groupOf[static_cast<size_t>(b)];
  };
  // Elastic neighbours as rows of sorted indices.
  m_adjStart.assign(n + 1, 0);
  for (const Contact &c : m_contacts) {
    if (!together(c.a, c.b)) continue;
    if ((flags(c.a) & flags(c.b) & PARTICLE_FLAG_SPRING) && (pending(c.a) || pending(c.b))) {
      const float length = (m_positions[static_cast<size_t>(c.b)] - m_positions[static_cast<size_t>(c.a)]).Length();
      m_springs.push_back({c.a, c.b, length});
    }
    if (flags(c.a) & flags(c.b) & PARTICLE_FLAG_ELASTIC) {
      ++m_adjStart[static_cast<size_t>(c.a) + 1];
      ++m_adjStart[static_cast<size_t>(c.b) + 1];
    }
  }
  for (size_t i = 0; i < n; ++i) m_adjStart[i + 1] += m_adjStart[i];
  m_adj.resize(static_cast<size_t>(m_adjStart[n]));
  m_adjFill.assign(m_adjStart.begin(), m_adjStart.end() - 1);
  for (const Contact &c : m_contacts) {
    if (together(c.a, c.b) && (flags(c.a) & flags(c.b) & PARTICLE_FLAG_ELASTIC)) {
      m_adj[static_cast<size_t>(m_adjFill[static_cast<size_t>(c.a)]++)] = c.b;
      m_adj[static_cast<size_t>(m_adjFill[static_cast<size_t>(c.b)]++)] = c.a;
    }
  }
  auto row = [this](int32_t i, const int32_t **begin, const int32_t **end) {
    *begin = m_adj.data() + m_adjStart[static_cast<size_t>(i)];
    *end = m_adj.data() + m_adjStart[static_cast<size_t>(i) + 1];
  };
  for (size_t i = 0; i < n; ++i) std::sort(m_adj.begin() + m_adjStart[i], m_adj.begin() + m_adjStart[i + 1]);
  // Each triangle a < b < c once, from its edge a-b.
  for (int32_t a = 0; a < static_cast<int32_t>(n); ++a) {
    const int32_t *ab, *ae;
    row(a, &ab, &ae);
    for (const int32_t *pb = ab; pb != ae; ++pb) {
      const int32_t b = *pb;
      if (b <= a) continue;
      const int32_t *bb, *be;
      row(b, &bb, &be);
      for (const int32_t *pc = pb + 1; pc != ae; ++pc) {
        const int32_t c = *pc;
        if (!pending(a) && !pending(b) && !pending(c)) continue;
        if (!std::binary_search(bb, be, c)) continue;
        const b2Vec2 &xa = m_positions[static_cast<size_t>(a)];
        const b2Vec2 &xb = m_positions[static_cast<size_t>(b)];
        const b2Vec2 &xc = m_positions[static_cast<size_t>(c)];
        const b2Vec2 centre = (1.0f / 3.0f) * (xa + xb + xc);
        m_triangles.push_back({a, b, c, xa - centre, xb - centre, xc - centre});
      }
    }
  }
  std::fill(m_pending.begin(), m_pending.end(), 0);
}

// The velocity side of the contacts: damping of approach, viscosity, the
// pushes of powder and repulsive particles, the hold of static pressure,
// and colour mixing and the reaction count.
void CPhysicsParticleSystem::ApplyPairVelocities(float dt) {
  const float critical = 2.0f * radius / dt;
  for (const Contact &c : m_contacts) {
    const size_t a = static_cast<size_t>(c.a), b = static_cast<size_t>(c.b);
    const uint32_t fa = m_flags[a], fb = m_flags[b];
    const bool wallA = (fa & PARTICLE_FLAG_WALL) != 0, wallB = (fb & PARTICLE_FLAG_WALL) != 0;
    // a gains f and b loses it; a wall takes no part.
    auto push = [&](const b2Vec2 &f) {
      if (!wallA) m_velocities[a] += f;
      if (!wallB) m_velocities[b] -= f;
    };
    const float vn = b2Dot(m_velocities[b] - m_velocities[a], c.normal);
    if (vn < 0) push((std::min(damping * c.weight, 0.5f) * vn) * c.normal);
    const uint32_t either = fa | fb, both = fa & fb;
    if (either & PARTICLE_FLAG_VISCOUS) push((kViscousStrength * c.weight) * (m_velocities[b] - m_velocities[a]));
    if (either & PARTICLE_FLAG_POWDER) push((-kPowderStrength * c.weight * critical) * c.normal);
    if ((either & PARTICLE_FLAG_REPULSIVE) && m_groupOf[a] != m_groupOf[b])
      push((-kRepulsiveStrength * c.weight * critical) * c.normal);
    const uint32_t still = PARTICLE_FLAG_STATIC_PRESSURE | PARTICLE_FLAG_WALL;
    if ((either & PARTICLE_FLAG_STATIC_PRESSURE) && (fa & still) && (fb & still)) {
      const b2Vec2 rel = m_velocities[b] - m_velocities[a];
      if (rel.Length() < kStaticSpeed * critical) push((wallA || wallB ? 1.0f : 0.5f) * rel);
    }
    if (both & PARTICLE_FLAG_COLOUR_MIXING) {
      PhysicsParticleColour &ca = m_colours[a], &cb = m_colours[b];
      MixChannel(&ca.r, &cb.r);
      MixChannel(&ca.g, &cb.g);
      MixChannel(&ca.b, &cb.b);
      MixChannel(&ca.a, &cb.a);
    }
    if (both & PARTICLE_FLAG_REACTIVE) ++m_reactions;
  }
}

// A solid group keeps others a whole diameter off, as a hard surface.
float CPhysicsParticleSystem::PairRest(size_t a, size_t b, float spacing) const {
  const CPhysicsParticleGroup *ga = m_groupOf[a], *gb = m_groupOf[b];
  const bool solidPair = ga != gb && ((ga != nullptr && (ga->groupFlags & PARTICLE_GROUP_SOLID)) ||
                                      (gb != nullptr && (gb->groupFlags & PARTICLE_GROUP_SOLID)));
  return solidPair ? 2.0f * radius : spacing;
}

// One pass of the position side of the contacts: overlapping neighbours are
// pushed apart to the spacing (a wall does not move, its neighbour takes the
// whole correction) and tensile pairs are pulled back to it. Two particles
// of one rigid group are left to the group.
void CPhysicsParticleSystem::Relax(float spacing) {
  for (const Contact &c : m_contacts) {
    const size_t a = static_cast<size_t>(c.a), b = static_cast<size_t>(c.b);
    const uint32_t fa = m_flags[a], fb = m_flags[b];
    const bool wallA = (fa & PARTICLE_FLAG_WALL) != 0, wallB = (fb & PARTICLE_FLAG_WALL) != 0;
    if (wallA && wallB) continue;
    if (m_groupOf[a] == m_groupOf[b] && IsRigid(a)) continue;
    const b2Vec2 d = m_positions[b] - m_positions[a];
    const float dist = d.Length();
    const float rest = PairRest(a, b, spacing);
    float share;
    if (dist < rest) {
      if (IsPressed(fa, fb)) continue; // left to the static-pressure solve
      share = kRelaxStiffness;
    } else if (fa & fb & PARTICLE_FLAG_TENSILE)
      share = kTensileStiffness;
    else
      continue;
    const b2Vec2 normal = dist > b2_epsilon ? (1.0f / dist) * d : c.normal;
    const b2Vec2 shift = (share * (rest - dist)) * normal;
    if (wallA) {
      m_positions[b] += shift;
    } else if (wallB) {
      m_positions[a] -= shift;
    } else {
      m_positions[a] -= 0.5f * shift;
      m_positions[b] += 0.5f * shift;
    }
  }
}

// The strength of the springs and triangles of a particle's group (bonds
// only join particles of one group): 1 pulls fully, 0 not at all. Past the
// strength at which a pass would take out the whole stretch, the pull would
// overshoot and grow, so it stops there.
float CPhysicsParticleSystem::BondStrength(size_t i) const {
  const CPhysicsParticleGroup *g = m_groupOf[i];
  if (g == nullptr) return 1;
  const float most = 1.0f / std::max(kSpringStrength, kElasticStiffness);
  return g->strength > 0 ? std::min(g->strength, most) : 0.0f; // NaN too gives 0
}

// Springs pull (or push) their two particles back toward the length they
// were made with, damped along their line. A spring whose particles lost
// the flag waits, and comes back if the flag does.
void CPhysicsParticleSystem::ApplySprings(float dt) {
  for (const Spring &sp : m_springs) {
    const size_t a = static_cast<size_t>(sp.a), b = static_cast<size_t>(sp.b);
    if (!(m_flags[a] & m_flags[b] & PARTICLE_FLAG_SPRING)) continue;
    const bool ma = (m_flags[a] & PARTICLE_FLAG_WALL) == 0 && !IsRigid(a);
    const bool mb = (m_flags[b] & PARTICLE_FLAG_WALL) == 0 && !IsRigid(b);
    if (!ma && !mb) continue;
    const b2Vec2 d = m_positions[b] - m_positions[a];
    const float dist = d.Length();
    if (!(dist > b2_epsilon)) continue;
    const b2Vec2 n = (1.0f / dist) * d;
    const float closing = b2Dot(m_velocities[b] - m_velocities[a], n);
    const float strength = BondStrength(a);
    const b2Vec2 dv = (strength * (kSpringStrength * (dist - sp.length) / dt + kSpringDamping * closing)) * n;
    if (ma && mb) {
      m_velocities[a] += 0.5f * dv;
      m_velocities[b] -= 0.5f * dv;
    } else if (ma) {
      m_velocities[a] += dv;
    } else {
      m_velocities[b] -= dv;
    }
  }
}

// One pass over the triangles. A triangle whose particles lost the flag
// waits, and comes back if the flag does.
void CPhysicsParticleSystem::SolveBonds() {
  auto movable = [this](size_t i) { return (m_flags[i] & PARTICLE_FLAG_WALL) == 0 && !IsRigid(i); };
  for (const Triangle &t : m_triangles) {
    const size_t idx[3] = {static_cast<size_t>(t.a), static_cast<size_t>(t.b), static_cast<size_t>(t.c)};
    if (!(m_flags[idx[0]] & m_flags[idx[1]] & m_flags[idx[2]] & PARTICLE_FLAG_ELASTIC)) continue;
    const b2Vec2 centre = (1.0f / 3.0f) * (m_positions[idx[0]] + m_positions[idx[1]] + m_positions[idx[2]]);
    const b2Vec2 rest[3] = {t.pa, t.pb, t.pc};
    const b2Vec2 now[3] = {m_positions[idx[0]] - centre, m_positions[idx[1]] - centre, m_positions[idx[2]] - centre};
    const b2Rot q = FitRotation(rest, now);
    const float share = kElasticStiffness * BondStrength(idx[0]);
    for (int k = 0; k < 3; ++k) {
      if (!movable(idx[k])) continue;
      const b2Vec2 target = centre + b2Mul(q, rest[k]);
      m_positions[idx[k]] += share * (target - m_positions[idx[k]]);
    }
  }
}

// The pressure that holds a still pile up. The few passes every particle
// gets leave a pile squeezed under its own weight, unevenly from column to
// column, and the tilted contacts that follow push it apart a little every
// step: it creeps. So the contacts among static-pressure particles (and the
// wall particles they lean on) are solved on their own, outward from what
// the pile stands on (fixtures and wall particles), each particle nearer
// that support standing firm under the one it carries, until the weight is
// carried without overlap, as a stiff material carries it. Slow neighbours
// in a standing pile keep their places to each other, so nothing slides or
// spreads; fast ones, and a drop in the air, only keep out of each other.
void CPhysicsParticleSystem::SolveStaticPressure(float spacing, float dt) {
  const size_t n = m_flags.size();
  m_pressed.clear();
  m_pressedParticles.clear();
  for (size_t i = 0; i < n; ++i)
    if ((m_flags[i] & (PARTICLE_FLAG_STATIC_PRESSURE | PARTICLE_FLAG_WALL)) == PARTICLE_FLAG_STATIC_PRESSURE &&
        !IsRigid(i))
      m_pressedParticles.push_back(static_cast<int32_t>(i));
  if (m_pressedParticles.empty()) return;
  m_support.assign(n, kUnsupported);
  for (size_t i = 0; i < n; ++i)
    if (m_flags[i] & PARTICLE_FLAG_WALL) m_support[i] = 0;
  for (const int32_t p : m_pressedParticles) {
    const size_t i = static_cast<size_t>(p);
    bool touching = false;
    KeepOutOfFixtures(i, m_start[i], false, dt, &touching);
    if (touching) m_support[i] = 0;
  }
  for (const Contact &c : m_contacts)
    if (IsPressed(m_flags[static_cast<size_t>(c.a)], m_flags[static_cast<size_t>(c.b)])) m_pressed.push_back(c);

  // How many contacts each particle is from what stands still (a fixture
  // or a wall particle), breadth first over the pressed contacts.
  m_adjStart.assign(n + 1, 0);
  for (const Contact &c : m_pressed) {
    ++m_adjStart[static_cast<size_t>(c.a) + 1];
    ++m_adjStart[static_cast<size_t>(c.b) + 1];
  }
  for (size_t i = 0; i < n; ++i) m_adjStart[i + 1] += m_adjStart[i];
  m_adj.resize(static_cast<size_t>(m_adjStart[n]));
  m_adjFill.assign(m_adjStart.begin(), m_adjStart.end() - 1);
  for (const Contact &c : m_pressed) {
    m_adj[static_cast<size_t>(m_adjFill[static_cast<size_t>(c.a)]++)] = c.b;
    m_adj[static_cast<size_t>(m_adjFill[static_cast<size_t>(c.b)]++)] = c.a;
  }
  m_queue.clear();
  for (size_t i = 0; i < n; ++i)
    if (m_support[i] == 0) m_queue.push_back(static_cast<int32_t>(i));
  for (size_t q = 0; q < m_queue.size(); ++q) {
    const size_t i = static_cast<size_t>(m_queue[q]);
    for (int32_t k = m_adjStart[i]; k < m_adjStart[i + 1]; ++k) {
      const size_t j = static_cast<size_t>(m_adj[static_cast<size_t>(k)]);
      if (m_support[j] == kUnsupported) {
        m_support[j] = m_support[i] + 1;
        m_queue.push_back(static_cast<int32_t>(j));
      }
    }
  }
  // Contacts nearest the support first, so one pass carries a correction
  // all the way up; ties in the order found.
  auto near = [this](const Contact &c) {
    return std::min(m_support[static_cast<size_t>(c.a)], m_support[static_cast<size_t>(c.b)]);
  };
  std::stable_sort(m_pressed.begin(), m_pressed.end(),
                   [&near](const Contact &l, const Contact &r) { return near(l) < near(r); });

  // How far each has moved over the step before the solve: the solve only
  // takes motion out (LimitPressedSpeeds).
  m_pressedMoved.resize(m_pressedParticles.size());
  for (size_t k = 0; k < m_pressedParticles.size(); ++k) {
    const size_t i = static_cast<size_t>(m_pressedParticles[k]);
    m_pressedMoved[k] = (m_positions[i] - m_start[i]).Length();
  }
  const float tolerance = kStaticTolerance * 2.0f * radius;
  for (int pass = 0; pass < kStaticPasses; ++pass) {
    if (RelaxStatic(spacing) < tolerance) break;
    for (const int32_t i : m_pressedParticles)
      KeepOutOfFixtures(static_cast<size_t>(i), m_start[static_cast<size_t>(i)], false, dt);
  }
}

// Pushing a particle out of an overlap (one made inside a pile, say) must
// not fling it: a static-pressure particle leaves the step no faster than
// it moved before the static-pressure solve.
void CPhysicsParticleSystem::LimitPressedSpeeds(float dt) {
  for (size_t k = 0; k < m_pressedParticles.size(); ++k) {
    const size_t i = static_cast<size_t>(m_pressedParticles[k]);
    const float most = m_pressedMoved[k] / dt;
    const float speed = m_velocities[i].Length();
    if (speed > most) m_velocities[i] *= most / speed;
  }
}

// One pass of the static-pressure solve; the largest correction it made.
float CPhysicsParticleSystem::RelaxStatic(float spacing) {
  const float diameter = 2.0f * radius;
  const float slop = kStaticSlop * spacing;
  auto movable = [this](size_t i) { return (m_flags[i] & PARTICLE_FLAG_WALL) == 0 && !IsRigid(i); };
  float largest = 0;
  for (const Contact &c : m_pressed) {
    const size_t a = static_cast<size_t>(c.a), b = static_cast<size_t>(c.b);
    // A slow pair that stands on something keeps the place it had to its
    // neighbour at the start of the step, the one nearer the support
    // standing firm under the other; then either is pushed out of any
    // overlap. A pair in the air stays free to turn and flow.
    b2Vec2 d = m_positions[b] - m_positions[a];
    const b2Vec2 moved = d - (m_start[b] - m_start[a]);
    const float slid = moved.Length();
    const bool slow = slid < kStaticSpeed * diameter && std::min(m_support[a], m_support[b]) != kUnsupported;
    const bool ma = movable(a) && (!slow || m_support[a] >= m_support[b]);
    const bool mb = movable(b) && (!slow || m_support[b] >= m_support[a]);
    if (!ma && !mb) continue;
    auto move = [&](const b2Vec2 &shift) {
      if (ma && mb) {
        m_positions[a] -= 0.5f * shift;
        m_positions[b] += 0.5f * shift;
      } else if (ma) {
        m_positions[a] -= shift;
      } else {
        m_positions[b] += shift;
      }
    };
    if (slow) {
      largest = std::max(largest, slid);
      move(-1.0f * moved);
      d -= moved;
    }
    // Overlaps within the slop are left, so rounding cannot ratchet a pile
    // up a little every step.
    const float dist = d.Length();
    const float rest = PairRest(a, b, spacing) - slop;
    if (dist < rest) {
      largest = std::max(largest, rest - dist);
      move((rest - dist) * (dist > b2_epsilon ? (1.0f / dist) * d : c.normal));
    }
  }
  return largest;
}

bool CPhysicsParticleSystem::Blocks(const Contact &segment, size_t i) const {
  const size_t a = static_cast<size_t>(segment.a), b = static_cast<size_t>(segment.b);
  if (i == a || i == b || (m_flags[i] & PARTICLE_FLAG_WALL)) return false;
  if ((m_flags[a] & m_flags[b] & PARTICLE_FLAG_BARRIER) && !(m_flags[i] & PARTICLE_FLAG_BARRIER)) return true;
  const CPhysicsParticleGroup *g = m_groupOf[a];
  return g != nullptr && g == m_groupOf[b] && (g->groupFlags & PARTICLE_GROUP_SOLID) && m_groupOf[i] != g;
}

// A particle whose path over the step crosses the line between two
// neighbouring barrier particles, or between two neighbours of a solid
// group it is not part of, stops just short of that line. The line's own
// motion over the step is taken out of the path. Only the cells around each
// line are searched, from the sorted cells of the step's start.
void CPhysicsParticleSystem::BlockCrossings() {
  if (m_blockers.empty()) return;
  const float cell = 2.0f * radius;
  const float margin = 0.05f * radius;
  for (const Contact &seg : m_blockers) {
    const size_t a = static_cast<size_t>(seg.a), b = static_cast<size_t>(seg.b);
    const b2Vec2 a1 = m_positions[a], b1 = m_positions[b];
    const b2Vec2 shift = 0.5f * ((a1 + b1) - (m_start[a] + m_start[b]));
    const b2Vec2 s = b1 - a1;
    const float length = s.Length();
    if (!(length > b2_epsilon)) continue;
    const b2Vec2 across(-s.y / length, s.x / length);
    const int32_t x0 = std::min(CellOf(m_start[a].x, cell), CellOf(m_start[b].x, cell)) - 2;
    const int32_t x1 = std::max(CellOf(m_start[a].x, cell), CellOf(m_start[b].x, cell)) + 2;
    const int32_t y0 = std::min(CellOf(m_start[a].y, cell), CellOf(m_start[b].y, cell)) - 2;
    const int32_t y1 = std::max(CellOf(m_start[a].y, cell), CellOf(m_start[b].y, cell)) + 2;
    for (int32_t cy = y0; cy <= y1; ++cy) {
      const CellEntry key{x0, cy, -1};
      for (auto it = std::lower_bound(m_cells.begin(), m_cells.end(), key, CellLess);
           it != m_cells.end() && it->cy == cy && it->cx <= x1; ++it) {
        const size_t i = static_cast<size_t>(it->index);
        if (!Blocks(seg, i)) continue;
        const b2Vec2 p0 = m_start[i] + shift, p1 = m_positions[i];
        const b2Vec2 r = p1 - p0;
        const float denom = b2Cross(r, s);
        if (std::fabs(denom) <= b2_epsilon * length) continue;
        const b2Vec2 q = a1 - p0;
        const float t = b2Cross(q, s) / denom;
        const float u = b2Cross(q, r) / denom;
        if (t < 0 || t > 1 || u < 0 || u > 1) continue;
        const float side = b2Dot(p0 - a1, across);
        m_positions[i] = p0 + t * r + (side < 0 ? -margin : margin) * across;
      }
    }
  }
}

void CPhysicsParticleSystem::CaptureRigid(CPhysicsParticleGroup *g) {
  for (int i = g->first; i < g->first + g->count; ++i)
    m_local[static_cast<size_t>(i)] = b2MulT(g->transform, m_positions[static_cast<size_t>(i)]);
  g->rigidReady = true;
}

// Puts a rigid group's particles back on its shape, at the placement that
// best fits where they have been pushed.
void CPhysicsParticleSystem::FitRigid(CPhysicsParticleGroup *g) {
  if (g->count <= 0) return;
  const int first = g->first, end = g->first + g->count;
  b2Vec2 centre(0, 0), restCentre(0, 0);
  for (int i = first; i < end; ++i) {
    centre += m_positions[static_cast<size_t>(i)];
    restCentre += m_local[static_cast<size_t>(i)];
  }
  const float inv = 1.0f / static_cast<float>(g->count);
  centre *= inv;
  restCentre *= inv;
  float s = 0, c = 0;
  for (int i = first; i < end; ++i) {
    const b2Vec2 l = m_local[static_cast<size_t>(i)] - restCentre;
    const b2Vec2 p = m_positions[static_cast<size_t>(i)] - centre;
    s += b2Cross(l, p);
    c += b2Dot(l, p);
  }
  const float len = std::sqrt(s * s + c * c);
  if (len > b2_epsilon) {
    g->transform.q.s = s / len;
    g->transform.q.c = c / len;
  }
  g->transform.p = centre - b2Mul(g->transform.q, restCentre);
  for (int i = first; i < end; ++i)
    if (!(m_flags[static_cast<size_t>(i)] & PARTICLE_FLAG_WALL))
      m_positions[static_cast<size_t>(i)] = b2Mul(g->transform, m_local[static_cast<size_t>(i)]);
}

// The velocities of a rigid body that moved from its place at the start of
// the step to where it is now.
void CPhysicsParticleSystem::FinishRigid(CPhysicsParticleGroup *g, float dt) {
  if (g->count <= 0) return;
  b2Vec2 restCentre(0, 0);
  for (int i = g->first; i < g->first + g->count; ++i) restCentre += m_local[static_cast<size_t>(i)];
  restCentre *= 1.0f / static_cast<float>(g->count);
  const b2Vec2 now = b2Mul(g->transform, restCentre);
  const b2Vec2 v = (1.0f / dt) * (now - b2Mul(g->stepStart, restCentre));
  const b2Rot turn = b2MulT(g->stepStart.q, g->transform.q);
  const float w = turn.GetAngle() / dt;
  for (int i = g->first; i < g->first + g->count; ++i) {
    const size_t k = static_cast<size_t>(i);
    if (m_flags[k] & PARTICLE_FLAG_WALL)
      m_velocities[k].SetZero();
    else
      m_velocities[k] = v + b2Cross(w, m_positions[k] - now);
  }
}

// A position-based step: velocities take gravity and the contact forces,
// particles move and are kept out of fixtures and off barrier lines, then a
// few passes relax the contacts, springs and triangles, and rigid groups
// are put back on their shapes; the velocity becomes the distance travelled
// over the step. Pairs are found in sorted grid cells and solved in that
// order, so a step is deterministic; the work lists are kept between steps.
void CPhysicsParticleSystem::Step(float dt, const b2Vec2 &gravity) {
  RemoveZombies();
  m_reactions = 0;
  const size_t n = m_flags.size();
  if (n == 0 || !(dt > 0)) return;
  const float diameter = 2.0f * radius;
  if (!(diameter > 0) || !std::isfinite(diameter)) return;
  const float rest = kStride * diameter;

  auto isWall = [this](size_t i) { return (m_flags[i] & PARTICLE_FLAG_WALL) != 0; };
  bool anyRigid = false;
  for (auto &g : m_groups) {
    if (g->groupFlags & PARTICLE_GROUP_RIGID) {
      if (!g->rigidReady) CaptureRigid(g.get());
      g->stepStart = g->transform;
      anyRigid = true;
    } else {
      g->rigidReady = false;
    }
  }
  if (m_anyPending) MakeBonds();

  const b2Vec2 dv = (dt * gravityScale) * gravity;
  for (size_t i = 0; i < n; ++i)
    if (!isWall(i)) m_velocities[i] += dv;

  SortCells(diameter, &m_cells);
  FindPairs(diameter, m_cells, &m_contacts);
  ApplyPairVelocities(dt);
  ApplySprings(dt);
  m_blockers.clear();
  for (const Contact &c : m_contacts) {
    const size_t a = static_cast<size_t>(c.a), b = static_cast<size_t>(c.b);
    const CPhysicsParticleGroup *g = m_groupOf[a];
    if ((m_flags[a] & m_flags[b] & PARTICLE_FLAG_BARRIER) ||
        (g != nullptr && g == m_groupOf[b] && (g->groupFlags & PARTICLE_GROUP_SOLID)))
      m_blockers.push_back(c);
  }

  const float criticalVelocity = diameter / dt;
  m_start.assign(m_positions.begin(), m_positions.end());
  for (size_t i = 0; i < n; ++i) {
    if (isWall(i)) continue;
    const float speed = m_velocities[i].Length();
    if (speed > criticalVelocity) m_velocities[i] *= criticalVelocity / speed;
    m_positions[i] += dt * m_velocities[i];
    KeepOutOfFixtures(i, m_start[i], true, dt);
  }
  BlockCrossings();

  for (int pass = 0; pass < kRelaxPasses; ++pass) {
    Relax(rest);
    SolveBonds();
    for (size_t i = 0; i < n; ++i)
      if (!isWall(i)) KeepOutOfFixtures(i, m_start[i], false, dt);
    if (anyRigid)
      for (auto &g : m_groups)
        if (g->rigidReady) FitRigid(g.get());
  }
  SolveStaticPressure(rest, dt);
  BlockCrossings();

  for (size_t i = 0; i < n; ++i) {
    if (isWall(i)) {
      m_velocities[i].SetZero();
      continue;
    }
    if (IsRigid(i)) continue;
    b2Vec2 v = (1.0f / dt) * (m_positions[i] - m_start[i]);
    const float speed = v.Length();
    if (speed > criticalVelocity) v *= criticalVelocity / speed;
    m_velocities[i] = v;
  }
  LimitPressedSpeeds(dt);
  if (anyRigid)
    for (auto &g : m_groups)
      if (g->rigidReady) FinishRigid(g.get(), dt);
}
