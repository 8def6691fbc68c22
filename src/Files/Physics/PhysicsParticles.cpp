#include "Files/Physics/PhysicsParticles.h"

#include <box2d/b2_distance.h>

#include <algorithm>
#include <cmath>

namespace {

// Spacing of a filled group as a share of the particle diameter.
constexpr float kStride = 0.75f;
// Relaxation passes per step and the share of an overlap each pass removes.
constexpr int kRelaxPasses = 3;
constexpr float kRelaxStiffness = 0.5f;

struct Contact {
  int32_t a, b;
  float weight;
  b2Vec2 normal; // from a towards b
};

struct CellEntry {
  int32_t cx, cy, index;
};

bool CellLess(const CellEntry &l, const CellEntry &r) {
  if (l.cy != r.cy)
    return l.cy < r.cy;
  if (l.cx != r.cx)
    return l.cx < r.cx;
  return l.index < r.index;
}

int32_t CellOf(float v, float size) {
  const float c = std::floor(v / size);
  if (!(c > -1e9f))
    return -1000000000;
  if (!(c < 1e9f))
    return 1000000000;
  return static_cast<int32_t>(c);
}

// Collects the solid fixtures whose boxes meet the query box.
class FixtureQuery : public b2QueryCallback {
public:
  std::vector<b2Fixture *> found;
  bool ReportFixture(b2Fixture *fixture) override {
    if (!fixture->IsSensor())
      found.push_back(fixture);
    return true;
  }
};

} // namespace

template <typename F> void CPhysicsParticleSystem::ForEachArray(F f) {
  f(m_flags);
  f(m_positions);
  f(m_velocities);
  f(m_colours);
  f(m_userData);
  f(m_groupOf);
}

float CPhysicsParticleSystem::ParticleMass() const {
  const float stride = kStride * 2.0f * radius;
  return density * stride * stride;
}

int CPhysicsParticleSystem::CreateParticle(uint32_t flags, b2Vec2 position, b2Vec2 velocity,
                                           PhysicsParticleColour colour, int32_t userData) {
  if (maxCount > 0 && Count() >= maxCount)
    return -1;
  m_flags.push_back(flags);
  m_positions.push_back(position);
  m_velocities.push_back(velocity);
  m_colours.push_back(colour);
  m_userData.push_back(userData);
  m_groupOf.push_back(nullptr);
  return Count() - 1;
}

void CPhysicsParticleSystem::DestroyParticle(int index) {
  if (index < 0 || index >= Count())
    return;
  m_flags[static_cast<size_t>(index)] |= PARTICLE_FLAG_ZOMBIE;
}

int CPhysicsParticleSystem::DestroyParticlesInShape(const b2Shape &shape, const b2Transform &xf) {
  int destroyed = 0;
  for (int i = 0; i < Count(); ++i) {
    if (m_flags[static_cast<size_t>(i)] & PARTICLE_FLAG_ZOMBIE)
      continue;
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
  if (def.shape == nullptr)
    return group;

  // Fill the shape on a lattice in its own frame, then place each point
  // with the group's transform; velocities follow the group's spin.
  const float stride = kStride * 2.0f * radius;
  if (!(stride > 0) || !std::isfinite(stride))
    return group;
  b2Transform identity;
  identity.SetIdentity();
  b2AABB box;
  def.shape->ComputeAABB(&box, identity, 0);
  const float y0 = std::floor(box.lowerBound.y / stride) * stride;
  const float x0 = std::floor(box.lowerBound.x / stride) * stride;
  // A bound keeps a huge shape from running away with the memory.
  const float extent = std::max(box.upperBound.x - x0, box.upperBound.y - y0) / stride;
  if (!(extent < 4096.0f))
    return group;
  for (float y = y0; y < box.upperBound.y; y += stride) {
    for (float x = x0; x < box.upperBound.x; x += stride) {
      const b2Vec2 local(x, y);
      if (!def.shape->TestPoint(identity, local))
        continue;
      const b2Vec2 p = b2Mul(group->transform, local);
      const b2Vec2 v = def.linearVelocity + b2Cross(def.angularVelocity, p - def.position);
      if (CreateParticle(def.flags, p, v, def.colour, def.userData) < 0)
        break;
      m_groupOf.back() = group;
      ++group->count;
    }
  }
  return group;
}

void CPhysicsParticleSystem::JoinGroups(CPhysicsParticleGroup *a, CPhysicsParticleGroup *b) {
  if (a == nullptr || b == nullptr || a == b)
    return;
  const int a1 = a->first + a->count;
  const int b0 = b->first, b1 = b->first + b->count;
  // Bring b's block right after a's, leaving the rest in order.
  if (b->count > 0) {
    if (b0 >= a1) {
      ForEachArray([&](auto &v) { std::rotate(v.begin() + a1, v.begin() + b0, v.begin() + b1); });
    } else {
      ForEachArray([&](auto &v) { std::rotate(v.begin() + b0, v.begin() + b1, v.begin() + a1); });
    }
  }
  for (CPhysicsParticleGroup *&g : m_groupOf)
    if (g == b)
      g = a;
  b->count = 0;
  b->destroyAutomatically = true;
  RecountGroups();
  DropEmptyGroups();
}

void CPhysicsParticleSystem::DestroyParticlesInGroup(CPhysicsParticleGroup *group) {
  if (group == nullptr)
    return;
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
    if (g == nullptr)
      continue;
    if (g->count == 0)
      g->first = i;
    ++g->count;
  }
}

void CPhysicsParticleSystem::DropEmptyGroups() {
  for (size_t i = 0; i < m_groups.size();) {
    CPhysicsParticleGroup *g = m_groups[i].get();
    if (g->count == 0 && g->destroyAutomatically) {
      if (m_groupGone != nullptr)
        m_groupGone(m_groupGoneContext, g);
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
  for (size_t i = 0; i < n; ++i) {
    if (m_flags[i] & PARTICLE_FLAG_ZOMBIE) {
      any = true;
      continue;
    }
    if (kept != i) {
      m_flags[kept] = m_flags[i];
      m_positions[kept] = m_positions[i];
      m_velocities[kept] = m_velocities[i];
      m_colours[kept] = m_colours[i];
      m_userData[kept] = m_userData[i];
      m_groupOf[kept] = m_groupOf[i];
    }
    ++kept;
  }
  if (!any)
    return;
  ForEachArray([&](auto &v) { v.resize(kept); });
  RecountGroups();
  DropEmptyGroups();
}

float CPhysicsParticleSystem::GroupMass(const CPhysicsParticleGroup *g) const {
  return static_cast<float>(g->count) * ParticleMass();
}

b2Vec2 CPhysicsParticleSystem::GroupCentre(const CPhysicsParticleGroup *g) const {
  b2Vec2 sum(0, 0);
  if (g->count <= 0)
    return sum;
  for (int i = g->first; i < g->first + g->count; ++i)
    sum += m_positions[static_cast<size_t>(i)];
  return (1.0f / static_cast<float>(g->count)) * sum;
}

b2Vec2 CPhysicsParticleSystem::GroupLinearVelocity(const CPhysicsParticleGroup *g) const {
  b2Vec2 sum(0, 0);
  if (g->count <= 0)
    return sum;
  for (int i = g->first; i < g->first + g->count; ++i)
    sum += m_velocities[static_cast<size_t>(i)];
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
  if (!(inertia > 0))
    return 0;
  const b2Vec2 c = GroupCentre(g);
  const b2Vec2 vc = GroupLinearVelocity(g);
  const float m = ParticleMass();
  float momentum = 0;
  for (int i = g->first; i < g->first + g->count; ++i) {
    momentum +=
        m * b2Cross(m_positions[static_cast<size_t>(i)] - c, m_velocities[static_cast<size_t>(i)] - vc);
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
void CPhysicsParticleSystem::KeepOutOfFixtures(size_t i, const b2Vec2 &p1, bool sweep, float dt) {
  const float r = radius;
  b2Vec2 p2 = m_positions[i];
  b2AABB box;
  box.lowerBound.Set(std::min(p1.x, p2.x) - 2 * r, std::min(p1.y, p2.y) - 2 * r);
  box.upperBound.Set(std::max(p1.x, p2.x) + 2 * r, std::max(p1.y, p2.y) + 2 * r);
  if (!box.IsValid())
    return;
  FixtureQuery query;
  m_world->QueryAABB(&query, box);
  if (query.found.empty())
    return;
  if (sweep && b2DistanceSquared(p1, p2) > 0) {
    b2RayCastInput in;
    in.p1 = p1;
    in.p2 = p2;
    in.maxFraction = 1.0f;
    float best = 1.0f;
    bool hit = false;
    for (b2Fixture *f : query.found) {
      for (int c = 0; c < f->GetShape()->GetChildCount(); ++c) {
        b2RayCastOutput out;
        if (f->RayCast(&out, in, c) && out.fraction < best) {
          best = out.fraction;
          hit = true;
        }
      }
    }
    if (hit)
      p2 = p1 + best * (p2 - p1);
  }
  for (b2Fixture *f : query.found) {
    const float skin = f->GetShape()->m_radius + r;
    for (int c = 0; c < f->GetShape()->GetChildCount(); ++c) {
      b2Vec2 nearest;
      float d = CoreDistance(f, c, p2, &nearest);
      b2Vec2 normal;
      if (d > b2_epsilon) {
        if (d >= skin)
          continue;
        normal = (1.0f / d) * (p2 - nearest);
      } else {
        // The centre is inside: leave by the side it came from.
        d = CoreDistance(f, c, p1, &nearest);
        if (d <= b2_epsilon)
          continue;
        normal = (1.0f / d) * (p1 - nearest);
        p2 = nearest;
        d = 0;
      }
      p2 += (skin - d) * normal;
      b2Body *body = f->GetBody();
      const float vn = b2Dot(m_velocities[i], normal);
      if (vn < 0 && body->GetType() == b2_dynamicBody && dt > 0)
        body->ApplyLinearImpulse(ParticleMass() * vn * normal, p2, true);
    }
  }
  m_positions[i] = p2;
}

// A position-based step: velocities take gravity and the contact damping,
// particles move and are kept out of fixtures, then a few relaxation passes
// push overlapping neighbours apart to the lattice spacing (a wall particle
// does not move, its neighbour takes the whole correction), and the
// velocity becomes the distance travelled over the step. Pairs are found in
// sorted grid cells and solved in that order, so a step is deterministic.
void CPhysicsParticleSystem::Step(float dt, const b2Vec2 &gravity) {
  RemoveZombies();
  const size_t n = m_flags.size();
  if (n == 0 || !(dt > 0))
    return;
  const float diameter = 2.0f * radius;
  if (!(diameter > 0) || !std::isfinite(diameter))
    return;
  const float rest = kStride * diameter;

  auto isWall = [this](size_t i) { return (m_flags[i] & PARTICLE_FLAG_WALL) != 0; };
  const b2Vec2 dv = (dt * gravityScale) * gravity;
  for (size_t i = 0; i < n; ++i)
    if (!isWall(i))
      m_velocities[i] += dv;

  // Neighbours: particles sorted by grid cell of one diameter; each pair is
  // found once, from the cell of the earlier particle.
  auto findContacts = [&](std::vector<Contact> *contacts) {
    std::vector<CellEntry> cells(n);
    for (size_t i = 0; i < n; ++i)
      cells[i] = {CellOf(m_positions[i].x, diameter), CellOf(m_positions[i].y, diameter),
                  static_cast<int32_t>(i)};
    std::sort(cells.begin(), cells.end(), CellLess);
    contacts->clear();
    const float d2 = diameter * diameter;
    const int offsets[4][2] = {{1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    auto consider = [&](int32_t a, int32_t b) {
      const b2Vec2 d = m_positions[static_cast<size_t>(b)] - m_positions[static_cast<size_t>(a)];
      const float dist2 = b2Dot(d, d);
      if (dist2 >= d2)
        return;
      const float dist = std::sqrt(dist2);
      const b2Vec2 normal = dist > b2_epsilon ? (1.0f / dist) * d : b2Vec2(0, 1);
      contacts->push_back({a, b, 1.0f - dist / diameter, normal});
    };
    for (size_t s = 0; s < n; ++s) {
      const CellEntry &e = cells[s];
      for (size_t t = s + 1; t < n && cells[t].cx == e.cx && cells[t].cy == e.cy; ++t)
        consider(e.index, cells[t].index);
      for (const auto &o : offsets) {
        const CellEntry key{e.cx + o[0], e.cy + o[1], -1};
        auto it = std::lower_bound(cells.begin(), cells.end(), key, CellLess);
        for (; it != cells.end() && it->cx == key.cx && it->cy == key.cy; ++it)
          consider(e.index, it->index);
      }
    }
  };
  std::vector<Contact> contacts;
  findContacts(&contacts);

  // Damping takes out part of the approach speed along each contact.
  for (const Contact &c : contacts) {
    const size_t a = static_cast<size_t>(c.a), b = static_cast<size_t>(c.b);
    const float vn = b2Dot(m_velocities[b] - m_velocities[a], c.normal);
    if (vn >= 0)
      continue;
    const b2Vec2 f = (std::min(damping * c.weight, 0.5f) * vn) * c.normal;
    if (!isWall(a))
      m_velocities[a] += f;
    if (!isWall(b))
      m_velocities[b] -= f;
  }

  const float criticalVelocity = diameter / dt;
  std::vector<b2Vec2> start(m_positions);
  for (size_t i = 0; i < n; ++i) {
    if (isWall(i))
      continue;
    const float speed = m_velocities[i].Length();
    if (speed > criticalVelocity)
      m_velocities[i] *= criticalVelocity / speed;
    m_positions[i] += dt * m_velocities[i];
    KeepOutOfFixtures(i, start[i], true, dt);
  }

  for (int pass = 0; pass < kRelaxPasses; ++pass) {
    for (const Contact &c : contacts) {
      const size_t a = static_cast<size_t>(c.a), b = static_cast<size_t>(c.b);
      const bool wallA = isWall(a), wallB = isWall(b);
      if (wallA && wallB)
        continue;
      const b2Vec2 d = m_positions[b] - m_positions[a];
      const float dist = d.Length();
      if (dist >= rest)
        continue;
      const b2Vec2 normal = dist > b2_epsilon ? (1.0f / dist) * d : c.normal;
      const b2Vec2 shift = (kRelaxStiffness * (rest - dist)) * normal;
      if (wallA) {
        m_positions[b] += shift;
      } else if (wallB) {
        m_positions[a] -= shift;
      } else {
        m_positions[a] -= 0.5f * shift;
        m_positions[b] += 0.5f * shift;
      }
    }
    for (size_t i = 0; i < n; ++i)
      if (!isWall(i))
        KeepOutOfFixtures(i, start[i], false, dt);
  }

  for (size_t i = 0; i < n; ++i) {
    if (isWall(i)) {
      m_velocities[i].SetZero();
      continue;
    }
    b2Vec2 v = (1.0f / dt) * (m_positions[i] - start[i]);
    const float speed = v.Length();
    if (speed > criticalVelocity)
      v *= criticalVelocity / speed;
    m_velocities[i] = v;
  }
}
