// Boxes falling on a ground: a game written with the archive writer, started
// as the program starts it (without its window), whose rooms hold N dynamic
// 16 x 16 boxes in a grid above one wide static ground. The box object has
// collision events with the box and the ground, so every contact is recorded
// and reported. Its peer is a bare program that makes the same bodies with
// Box2D directly and steps them with the same time step and iterations.
//
// For each N it reports
//   - the room entered (every box bound) and its first step, in CPU seconds,
//     against the bare program making its bodies and taking its first step;
//   - the steps after that (the pile falling and settling), the runtime's
//     world step and the bare step taken in turns, summed per side.
// The pile must end identically in both, to the bit, or the run fails.
//
//   bench_physics_bodies [N ...] [--steps S] [--rounds R]
//
// Each size is measured in R rounds (3), each entering the room afresh,
// and its median round is reported beside them. Without sizes it measures
// 1000 and 5000 boxes over 300 steps and checks the medians against their
// targets (exit code 1 when one is missed).
#include "ArchiveWriter.h"
#include "Bench_Args.h"
#include "Bench_Game.h"

#include "Files/Code/Code_Main.h"
#include "Files/IO/IO_Main.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Physics/PhysicsWorld_Class.h"
#include "Files/Quillfire.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Room.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Runner/Runner_Link.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bench::QuietStdout;
using bench::Seconds;

constexpr int kColumns = 100;
constexpr int kSpeed = 60;
constexpr int kIterations = 10; // the world's own, both kinds

int64_t g_Events = 0;

// The boxes' collision event: what a small handler does.
void OnCollision(CInstance *self, CInstance *other) { g_Events += self != other ? 1 : 0; }

CompiledCodeEntry g_Code[] = {{"none", nullptr}, {"hit", reinterpret_cast<void *>(&OnCollision)}};
std::vector<uint8_t> g_Archive;

void LinkGame(CompiledGameLink *link) {
  link->codeTable = g_Code;
  link->codeEntryCount = 2;
  link->embeddedArchive = g_Archive.data();
  link->embeddedLength = static_cast<uint32_t>(g_Archive.size());
}

// An instance takes its body from its object only when it has a sprite.
qfarchive::Sprite BoxSprite(int w, int h) {
  qfarchive::Sprite s;
  s.name = "spr";
  s.width = w;
  s.height = h;
  s.bboxRight = w - 1;
  s.bboxBottom = h - 1;
  s.frames = {0};
  s.masks = {std::vector<uint8_t>(static_cast<size_t>(w * h), 1)};
  return s;
}

qfarchive::Object Shape(const char *name, int sprite, float w, float h, float density) {
  qfarchive::Object o;
  o.name = name;
  o.sprite = sprite;
  o.usesPhysics = true;
  o.shape = 1;
  o.density = density;
  o.points = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  return o;
}

int Rows(int n) { return (n + kColumns - 1) / kColumns; }

// Room 0 is empty (the game starts there); room i holds sizes[i-1] boxes.
qfarchive::Game BoxesGame(const std::vector<int> &sizes) {
  qfarchive::Game game;
  game.header.name = game.header.projectName = "Boxes";
  qfarchive::Event hitBox, hitGround;
  hitBox.type = hitGround.type = 4;
  hitBox.subtype = 0;
  hitGround.subtype = 1;
  hitBox.action.codeIndex = hitGround.action.codeIndex = 1;
  constexpr int kGroundWidth = 20 * kColumns + 200;
  game.pageEntries.resize(1);
  game.sprites = {BoxSprite(16, 16), BoxSprite(kGroundWidth, 20)};
  game.objects = {Shape("box", 0, 16, 16, 0.5f), Shape("ground", 1, kGroundWidth, 20, 0)};
  game.objects[0].events = {hitBox, hitGround};
  uint32_t id = 100000;
  qfarchive::Room start;
  start.name = "start";
  game.rooms.push_back(start);
  for (int n : sizes) {
    qfarchive::Room room;
    room.name = "boxes" + std::to_string(n);
    room.speed = kSpeed;
    room.physics = true;
    room.gravityY = 10;
    room.pixelsToMetres = 0.1f;
    const int top = 100, floor = top + 20 * Rows(n) + 40;
    room.width = kGroundWidth;
    room.height = floor + 40;
    qfarchive::RoomInstance ground;
    ground.object = 1;
    ground.x = 0;
    ground.y = floor;
    ground.id = static_cast<int32_t>(++id);
    room.instances.push_back(ground);
    for (int i = 0; i < n; ++i) {
      qfarchive::RoomInstance box;
      box.object = 0;
      const int row = i / kColumns, column = i % kColumns;
      box.x = 100 + 20 * column + (row % 2) * 6; // staggered, so the pile settles unevenly
      box.y = top + 20 * row;
      box.id = static_cast<int32_t>(++id);
      room.instances.push_back(box);
    }
    game.rooms.push_back(room);
  }
  for (size_t r = 0; r < game.rooms.size(); ++r) game.header.roomOrder.push_back(static_cast<int32_t>(r));
  game.header.lastInstanceId = id;
  return game;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void Check(bool ok, const char *what) {
  if (ok) return;
  std::fprintf(stderr, "bench_physics_bodies: %s\n", what);
  std::exit(1);
}

// What the bare program is given: each body as the runtime made it, in the
// order it was made.
struct BodyRecipe {
  b2BodyDef body;
  b2PolygonShape shape;
  float density, friction, restitution;
};

std::vector<BodyRecipe> Recipes(b2World *world) {
  std::vector<BodyRecipe> out;
  for (b2Body *b = world->GetBodyList(); b != nullptr; b = b->GetNext()) {
    BodyRecipe r;
    r.body.type = b->GetType();
    r.body.position = b->GetPosition();
    r.body.angle = b->GetAngle();
    r.body.linearDamping = b->GetLinearDamping();
    r.body.angularDamping = b->GetAngularDamping();
    const b2Fixture *f = b->GetFixtureList();
    Check(f != nullptr && f->GetNext() == nullptr && f->GetType() == b2Shape::e_polygon, "a body of one polygon");
    r.shape = *static_cast<const b2PolygonShape *>(f->GetShape());
    r.density = f->GetDensity();
    r.friction = f->GetFriction();
    r.restitution = f->GetRestitution();
    out.push_back(r);
  }
  std::reverse(out.begin(), out.end()); // the body list is newest first
  return out;
}

// The bare program: Box2D's world, its bodies, its steps.
struct BareWorld {
  std::unique_ptr<b2World> world;
  void Make(const std::vector<BodyRecipe> &recipes) {
    world = std::make_unique<b2World>(b2Vec2(0, 10));
    for (const BodyRecipe &r : recipes) {
      b2Body *b = world->CreateBody(&r.body);
      b2FixtureDef fd;
      fd.shape = &r.shape;
      fd.density = r.density;
      fd.friction = r.friction;
      fd.restitution = r.restitution;
      b->CreateFixture(&fd);
    }
  }
  void Step() { world->Step(1.0f / kSpeed, kIterations, kIterations); }
};

__attribute__((noinline)) void EnterRoom(int roomIndex) { SwitchRoom(roomIndex); }
__attribute__((noinline)) void RuntimeStep(CPhysicsWorld *w) { w->Update(kSpeed, false); }
__attribute__((noinline)) void BareMake(BareWorld *bare, const std::vector<BodyRecipe> &r) { bare->Make(r); }
__attribute__((noinline)) void BareStep(BareWorld *bare) { bare->Step(); }

struct Figures {
  int n;
  double bindCpu, bareBindCpu; // bodies made and the first step taken
  double stepMs, bareStepMs;   // the steps after, per step
  double medianRatio;          // the median of the steps' own ratios
  int64_t events;
};

// Both worlds' bodies, oldest first, to the bit.
bool SamePile(b2World *a, b2World *b) {
  std::vector<b2Body *> x, y;
  for (b2Body *p = a->GetBodyList(); p != nullptr; p = p->GetNext()) x.push_back(p);
  for (b2Body *p = b->GetBodyList(); p != nullptr; p = p->GetNext()) y.push_back(p);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    const b2Transform &s = x[i]->GetTransform(), &t = y[i]->GetTransform();
    if (std::memcmp(&s, &t, sizeof s) != 0) return false;
    const b2Vec2 u = x[i]->GetLinearVelocity(), v = y[i]->GetLinearVelocity();
    if (std::memcmp(&u, &v, sizeof u) != 0) return false;
  }
  return true;
}

Figures Measure(int roomIndex, int n, int steps) {
  Figures f{n, 0, 0, 0, 0, 0, 0};
  CPhysicsWorld *world = nullptr;
  // The bare program's bodies are the runtime's as they were made, taken
  // before the first step (that walk is left out of the runtime's time).
  std::vector<BodyRecipe> recipes;
  double bound = 0, t0 = 0;
  {
    QuietStdout quiet;
    t0 = CpuSeconds();
    EnterRoom(roomIndex);
    bound = CpuSeconds() - t0;
    Check(Run_CurrentRoomIndex() == roomIndex, "the room was not entered");
    world = Room_Current()->GetPhysicsWorld();
    Check(world != nullptr && world->GetB2World()->GetBodyCount() == n + 1, "the room's bodies were not made");
    recipes = Recipes(world->GetB2World());
    t0 = CpuSeconds();
    RuntimeStep(world);
    f.bindCpu = bound + CpuSeconds() - t0;
  }
  BareWorld bare;
  t0 = CpuSeconds();
  BareMake(&bare, recipes);
  BareStep(&bare);
  f.bareBindCpu = CpuSeconds() - t0;
  Check(SamePile(world->GetB2World(), bare.world.get()), "the first step differs from the bare program's");

  std::vector<double> ratios;
  double runtimeSum = 0, bareSum = 0;
  const int64_t events = g_Events;
  for (int s = 0; s < steps; ++s) {
    double a = Seconds();
    RuntimeStep(world);
    const double r = Seconds() - a;
    a = Seconds();
    BareStep(&bare);
    const double b = Seconds() - a;
    runtimeSum += r;
    bareSum += b;
    ratios.push_back(r / b);
  }
  f.events = g_Events - events;
  Check(f.events > 0, "no collision event ran");
  Check(SamePile(world->GetB2World(), bare.world.get()), "the pile ends differently from the bare program's");
  std::sort(ratios.begin(), ratios.end());
  f.medianRatio = ratios[ratios.size() / 2];
  f.stepMs = 1e3 * runtimeSum / steps;
  f.bareStepMs = 1e3 * bareSum / steps;
  {
    QuietStdout quiet;
    SwitchRoom(0);
  }
  return f;
}

} // namespace

int main(int argc, char **argv) {
  std::vector<int> sizes;
  int steps = 300, rounds = 3;
  if (!bench::ParseSizesAndOptions(argc, argv, {{"--steps", &steps}, {"--rounds", &rounds}}, &sizes,
                                   "bench_physics_bodies [N ...] [--steps S] [--rounds R]"))
    return 2;
  const bool standard = sizes.empty();
  if (standard) sizes = {1000, 5000};

  qfarchive::Game game = BoxesGame(sizes);
  std::string error;
  g_Archive = qfarchive::WriteArchive(game, &error).bytes;
  Check(!g_Archive.empty(), error.c_str());

  const bool started = bench::StartLinkedGame(LinkGame);
  Check(started, "the game did not start");

  std::vector<Figures> figures;
  std::fprintf(stderr, "%-7s %8s %14s %14s %8s %12s %12s %8s %8s %12s\n", "", "boxes", "bind+step1 s", "bare s",
               "ratio", "step ms", "bare ms", "ratio", "median", "events");
  auto print = [](const char *what, const Figures &f) {
    std::fprintf(stderr, "%-7s %8d %14.4f %14.4f %8.2f %12.3f %12.3f %8.2f %8.2f %12lld\n", what, f.n, f.bindCpu,
                 f.bareBindCpu, f.bindCpu / f.bareBindCpu, f.stepMs, f.bareStepMs, f.stepMs / f.bareStepMs,
                 f.medianRatio, static_cast<long long>(f.events));
  };
  for (size_t r = 0; r < sizes.size(); ++r) {
    std::vector<Figures> round;
    for (int k = 0; k < rounds; ++k) {
      round.push_back(Measure(static_cast<int>(r) + 1, sizes[r], steps));
      print("round", round.back());
      Check(round.back().events == round.front().events, "a round raised other collision events");
    }
    // The machine is shared: the median round stands for the size, for
    // the steps and for the binding each.
    auto median = [&](auto key) {
      std::vector<Figures> sorted = round;
      std::sort(sorted.begin(), sorted.end(), [&](const Figures &a, const Figures &b) { return key(a) < key(b); });
      return sorted[sorted.size() / 2];
    };
    Figures f = median([](const Figures &x) { return x.stepMs / x.bareStepMs; });
    const Figures bind = median([](const Figures &x) { return x.bindCpu; });
    f.bindCpu = bind.bindCpu;
    f.bareBindCpu = bind.bareBindCpu;
    print("median", f);
    figures.push_back(f);
  }

  int failed = 0;
  if (standard) {
    auto verdict = [&](bool ok, const char *text, double value, double target) {
      std::fprintf(stderr, "%-4s %-60s %10.3f (target %g)\n", ok ? "ok" : "MISS", text, value, target);
      if (!ok) ++failed;
    };
    for (const Figures &f : figures) {
      char text[96];
      std::snprintf(text, sizeof text, "world step / bare Box2D step, %d boxes", f.n);
      verdict(f.stepMs <= 1.2 * f.bareStepMs, text, f.stepMs / f.bareStepMs, 1.2);
    }
    const Figures &large = figures.back();
    verdict(large.bindCpu <= 0.5, "5000 boxes bound and the first step taken, CPU s", large.bindCpu, 0.5);
    std::fprintf(stderr, "%-4s %-60s %10.3f\n", "", "the bare program's own binding and first step, CPU s",
                 large.bareBindCpu);
  }

  {
    QuietStdout quiet;
    EndGame();
    Runner_EndLoop();
    Runner_Shutdown();
    CommandLine_FreeAll();
  }
  return failed == 0 ? 0 : 1;
}
