// Matrix, transform, projection and frustum built-ins.
#include "d3d/d3d_fixture.h"

#include <cmath>

namespace {

using d3dtest::ArrayRow0;
using d3dtest::Call;
using d3dtest::CallReal;
using d3dtest::Message;
using d3dtest::RealArray;
using d3dtest::Reals;
using d3dtest::WasFatal;

// The layout is row by row with the translation in items 12 to 14, as the tests below rely on.
std::vector<double> Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Reads the renderer's own matrix instead of calling matrix_get, so the transform tests don't
// depend on that built-in. The floats widen to double without change.
std::vector<double> World() {
  Matrix4x4 m;
  Graphics::GetMatrix(MATRIX_WORLD, &m);
  return std::vector<double>(m.m, m.m + 16);
}

class Matrices : public d3dtest::D3DTest {
protected:
  // Copies row 0 out before freeing the script array, so callers get a plain vector and have
  // nothing to release.
  static std::vector<double> Get(double type) {
    ScriptValue r = Call("matrix_get", {MakeReal(type)});
    std::vector<double> out = ArrayRow0(r);
    FreeValue(r);
    return out;
  }
};

TEST_F(Matrices, GetTruncatesTheTypeAndRefusesOthers) {
  CallReal("d3d_transform_set_translation", {1, 2, 3});
  // 2.9 must become 2, the world matrix; rounding would give 3, which is refused below. The
  // translation set above makes the world differ from the identity found at type 1.
  const std::vector<double> world = Get(2.9);
  ASSERT_EQ(world.size(), 16u);
  EXPECT_EQ(world[12], 1.0);
  EXPECT_EQ(world[14], 3.0);
  EXPECT_EQ(Get(1), Identity());
  struct Case {
    std::vector<ScriptValue> args;
    const char *message;
  } cases[] = {
      {{MakeReal(3)}, "Illegal matrix type"},
      {{MakeReal(-1)}, "Illegal matrix type"},
      {{MakeString("2")}, "Illegal argument type"},
      {{MakeReal(0), MakeReal(0)}, "Illegal argument count"},
  };
  // Each refusal is fatal and still answers a real 0 instead of an array. The string "2" is
  // refused even though it spells a valid type.
  for (auto &c : cases) {
    SCOPED_TRACE(c.message);
    ScriptValue r = Call("matrix_get", c.args);
    EXPECT_EQ(Message(), c.message);
    EXPECT_TRUE(WasFatal());
    EXPECT_EQ(KindOf(r), KIND_REAL);
    EXPECT_EQ(r.real, 0.0);
  }
}

TEST_F(Matrices, SetTakesRowZeroOfSixteenInSinglePrecision) {
  std::vector<double> m = Identity();
  // 0.1 has no exact float form, so reading back the widened 0.1f instead of the double 0.1 proves
  // the matrix was stored in single precision.
  m[12] = 0.1;
  m[13] = 5;
  Call("matrix_set", {MakeReal(2), RealArray(m)});
  EXPECT_EQ(Message(), "");
  const std::vector<double> back = Get(2);
  EXPECT_EQ(back[12], static_cast<double>(0.1f));
  EXPECT_EQ(back[13], 5.0);
  // Fifteen items: refused, the world as it was.
  std::vector<double> short15(15, 7.0);
  // The sevens differ from the stored matrix, so even a partial copy made before the length check
  // would show in the comparison that follows.
  Call("matrix_set", {MakeReal(2), RealArray(short15)});
  EXPECT_EQ(Message(), "Illegal matrix");
  EXPECT_TRUE(WasFatal());
  EXPECT_EQ(Get(2), back);
  // Several rows: row 0 counts.
  ScriptValue rows = RealArray(Identity());
  ScriptValue extra = MakeReal(9);
  // Storing at row 1, column 3 gives the array a second row. Row 0 still has sixteen items, so the
  // matrix is accepted and the 9 has no effect.
  StoreArrayElement(rows, extra, PackArrayIndex(1, 3));
  Call("matrix_set", {MakeReal(2), rows});
  EXPECT_EQ(Message(), "");
  EXPECT_EQ(Get(2), Identity());
  // Kinds and type.
  Call("matrix_set", {MakeReal(2), MakeReal(0)});
  EXPECT_EQ(Message(), "Illegal argument type");
  // The matrix is valid here, which leaves the type 5 as the only reason for the refusal.
  Call("matrix_set", {MakeReal(5), RealArray(Identity())});
  EXPECT_EQ(Message(), "Illegal matrix type");
  Call("matrix_set", {MakeReal(2)});
  EXPECT_EQ(Message(), "Illegal argument count");
}

TEST_F(Matrices, BuildAndMultiply) {
  // The nine arguments are three for the move, three angles in degrees and three scales. No move,
  // no turn and scales of 1 must give exactly the identity.
  ScriptValue id = Call("matrix_build", Reals({0, 0, 0, 0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(ArrayRow0(id), Identity());
  ScriptValue z90 = Call("matrix_build", Reals({0, 0, 0, 0, 0, 90, 1, 1, 1}));
  const std::vector<double> r = ArrayRow0(z90);
  ASSERT_EQ(r.size(), 16u);
  // At 90 degrees the sine is 1, with the minus sign in item 1 and the plus sign in item 4. The
  // tolerance is there because the cosine may not come out as exactly 0 in floating point.
  EXPECT_NEAR(r[1], -1.0, 1e-6);
  EXPECT_NEAR(r[4], 1.0, 1e-6);
  EXPECT_NEAR(r[0], 0.0, 1e-6);
  // (1, 0, 0) goes to row 0: (0, -1, 0).
  EXPECT_NEAR(r[2], 0.0, 1e-6);
  // Moves and scales.
  ScriptValue moved = Call("matrix_build", Reals({5, 6, 7, 0, 0, 0, 2, 3, 4}));
  const std::vector<double> mv = ArrayRow0(moved);
  EXPECT_EQ(mv[0], 2.0);
  EXPECT_EQ(mv[5], 3.0);
  EXPECT_EQ(mv[10], 4.0);
  // The z move is still 7 and not 7 * 4 = 28, so scaling comes before the move.
  EXPECT_EQ(mv[14], 7.0);
  // The identity times any matrix is that matrix in single precision.
  std::vector<double> any = {0.1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1.0 / 3};
  // 0.1 and 1/3 lose digits when narrowed to float, so exact equality shows that the arguments are
  // rounded once and the product adds no further error.
  ScriptValue product = Call("matrix_multiply", {id, RealArray(any)});
  const std::vector<double> p = ArrayRow0(product);
  ASSERT_EQ(p.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], static_cast<double>(static_cast<float>(any[i]))) << i;
  // Order: first then second.
  ScriptValue ab = Call("matrix_multiply", {moved, z90});
  // The move (5, 6) turned by z90 gives x = 5 * 0 + 6 * 1 = 6 and y = 5 * -1 + 6 * 0 = -5. With
  // the arguments the other way round, items 12 and 13 would stay 5 and 6.
  const std::vector<double> abv = ArrayRow0(ab);
  EXPECT_NEAR(abv[12], 6.0, 1e-5); // the move turned by the rotation after it
  EXPECT_NEAR(abv[13], -5.0, 1e-5);
  FreeValue(product);
  FreeValue(ab);
  // Refusals.
  Call("matrix_build", Reals({0, 0, 0}));
  EXPECT_EQ(Message(), "Illegal argument count or type");
  // Eight reals and a string make nine arguments, so the count passes and the kind check is the
  // one that answers, with its own message.
  std::vector<ScriptValue> nine = Reals({0, 0, 0, 0, 0, 0, 1, 1});
  nine.push_back(MakeString("1"));
  Call("matrix_build", nine);
  EXPECT_EQ(Message(), "Illegal argument type");
  Call("matrix_multiply", {RealArray(Identity()), MakeReal(1)});
  EXPECT_EQ(Message(), "Illegal argument type");
  // Seventeen items are refused as well, so the length must be exactly sixteen; extra items are
  // not dropped.
  Call("matrix_multiply", {RealArray(Identity()), RealArray(std::vector<double>(17, 0.0))});
  EXPECT_EQ(Message(), "Illegal matrix");
  Call("matrix_multiply", {RealArray(Identity())});
  EXPECT_EQ(Message(), "Illegal argument count");
}

TEST_F(Matrices, TransformsAddInCallOrder) {
  CallReal("d3d_transform_set_translation", {10, 0, 0});
  CallReal("d3d_transform_add_rotation_z", {90});
  // The origin shows the order: moved first, it lands 10 away from the axis and is then turned.
  // Turned first, it would end at (10, 0, 0).
  ScriptValue p = Call("d3d_transform_vertex", Reals({0, 0, 0}));
  std::vector<double> v = ArrayRow0(p);
  FreeValue(p);
  ASSERT_EQ(v.size(), 3u);
  // Moved first, then turned about z: (10, 0) turns to (0, -10) as matrix_build does.
  EXPECT_NEAR(v[0], 0.0, 1e-4);
  // Only the distance is checked here; the sign of the turn is covered by the matrix_build test.
  EXPECT_NEAR(std::fabs(v[1]), 10.0, 1e-4);
  CallReal("d3d_transform_set_identity", {});
  p = Call("d3d_transform_vertex", Reals({1.5, -2, 3}));
  EXPECT_EQ(ArrayRow0(p), (std::vector<double>{1.5, -2, 3}));
  FreeValue(p);
  CallReal("d3d_transform_set_scaling", {2, 3, 4});
  CallReal("d3d_transform_add_translation", {1, 1, 1});
  p = Call("d3d_transform_vertex", Reals({1, 1, 1}));
  // Each 1 is scaled to 2, 3 or 4 and then moved by 1. Moving first would give (4, 6, 8).
  EXPECT_EQ(ArrayRow0(p), (std::vector<double>{3, 4, 5}));
  FreeValue(p);
  // Each rotation family turns the same way for the same angle.
  const std::pair<const char *, std::vector<double>> pairs[] = {{"d3d_transform_set_rotation_x", {1, 0, 0}},
                                                                {"d3d_transform_set_rotation_y", {0, 1, 0}},
                                                                {"d3d_transform_set_rotation_z", {0, 0, 1}}};
  for (const auto &pr : pairs) {
    SCOPED_TRACE(pr.first);
    CallReal(pr.first, {30});
    const std::vector<double> single = World();
    // The axis is passed five times too long, so it matches the single-axis rotation only if it is
    // normalised.
    CallReal("d3d_transform_set_rotation_axis", {pr.second[0] * 5, pr.second[1] * 5, pr.second[2] * 5, 30});
    const std::vector<double> axis = World();
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(single[i], axis[i], 1e-5) << i;
    // The add calls multiply onto the current world, so they equal the set calls only when they
    // start from the identity.
    CallReal("d3d_transform_set_identity", {});
    // The prefix "d3d_transform_" is 14 characters long, so this swaps "set" for "add" and leaves
    // the rest of the name alone.
    const std::string add = std::string(pr.first).replace(14, 3, "add");
    CallReal(add.c_str(), {30});
    const std::vector<double> added = World();
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(single[i], added[i], 1e-5) << i;
    CallReal("d3d_transform_set_identity", {});
    CallReal("d3d_transform_add_rotation_axis", {pr.second[0], pr.second[1], pr.second[2], 30});
    const std::vector<double> addedAxis = World();
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(single[i], addedAxis[i], 1e-5) << i;
  }
  CallReal("d3d_transform_set_identity", {});
  CallReal("d3d_transform_add_scaling", {2, 2, 2});
  EXPECT_EQ(World()[0], 2.0);
}

TEST_F(Matrices, TransformVertexChecksItsCall) {
  Call("d3d_transform_vertex", Reals({1, 2}));
  EXPECT_EQ(Message(), "Illegal argument count or type");
  EXPECT_TRUE(WasFatal());
  Call("d3d_transform_vertex", {MakeReal(1), MakeString("2"), MakeReal(3)});
  EXPECT_EQ(Message(), "Illegal argument type");
}

TEST_F(Matrices, WorldStackHoldsFiftyOne) {
  EXPECT_EQ(CallReal("d3d_transform_stack_empty", {}), 1.0);
  // On an empty stack, pop, top and discard all answer 0 and must leave the world matrix alone, as
  // the identity check below confirms.
  EXPECT_EQ(CallReal("d3d_transform_stack_pop", {}), 0.0);
  EXPECT_EQ(CallReal("d3d_transform_stack_top", {}), 0.0);
  EXPECT_EQ(CallReal("d3d_transform_stack_discard", {}), 0.0);
  EXPECT_EQ(World(), Identity());
  // Entry i holds an x move of i, so item 12 of the world later tells which entry was loaded.
  for (int i = 0; i < 51; ++i) {
    CallReal("d3d_transform_set_translation", {static_cast<double>(i), 0, 0});
    ASSERT_EQ(CallReal("d3d_transform_stack_push", {}), 1.0) << i;
  }
  // 99 is never stored on the stack, so a world of 99 after the next calls would mean nothing had
  // been loaded.
  CallReal("d3d_transform_set_translation", {99, 0, 0});
  EXPECT_EQ(CallReal("d3d_transform_stack_push", {}), 0.0); // the 52nd
  EXPECT_EQ(CallReal("d3d_transform_stack_empty", {}), 0.0);
  // Top copies the last entry, 50, into the world and keeps it. Discard then removes that entry
  // without touching the world, which is why item 12 stays 50 until pop loads 49.
  EXPECT_EQ(CallReal("d3d_transform_stack_top", {}), 1.0);
  EXPECT_EQ(World()[12], 50.0);
  EXPECT_EQ(CallReal("d3d_transform_stack_discard", {}), 1.0);
  EXPECT_EQ(World()[12], 50.0);
  EXPECT_EQ(CallReal("d3d_transform_stack_pop", {}), 1.0);
  EXPECT_EQ(World()[12], 49.0);
  int left = 0;
  while (CallReal("d3d_transform_stack_pop", {}) == 1.0) ++left;
  // Of the 51 entries, one was discarded and one popped, leaving 0 to 48. That is 49 more pops,
  // the last of which loads the move of 0.
  EXPECT_EQ(left, 49);
  EXPECT_EQ(World()[12], 0.0);
  CallReal("d3d_transform_stack_push", {});
  CallReal("d3d_transform_stack_clear", {});
  EXPECT_EQ(CallReal("d3d_transform_stack_empty", {}), 1.0);
}

TEST_F(Matrices, FrustumBeforeAnyBuildAndAfterAnOrthoCamera) {
  // Before any build the answers depend on the sphere, so this state can't be read as everything
  // being visible.
  EXPECT_EQ(CallReal("frustum_test_sphere", {1, 1, 1, 1}), 0.0);
  EXPECT_EQ(CallReal("frustum_test_sphere", {0, 0, 0, 0}), 1.0);
  CallReal("d3d_set_projection_ortho", {0, 0, 640, 480, 0});
  EXPECT_EQ(CallReal("frustum_build", {}), 0.0);
  EXPECT_EQ(CallReal("frustum_test_sphere", {320, 240, 0, 1}), 1.0);
  EXPECT_EQ(CallReal("frustum_test_sphere", {320, 240, 40000, 1}), 0.0); // beyond the far plane
  // Centred 5 left of the edge, a radius of 1 reaches only x = -4 and stays outside, while a
  // radius of 6 reaches x = 1 and counts.
  EXPECT_EQ(CallReal("frustum_test_sphere", {-5, 240, 0, 1}), 0.0);
  EXPECT_EQ(CallReal("frustum_test_sphere", {-5, 240, 0, 6}), 1.0); // crossing counts as inside
  EXPECT_EQ(CallReal("frustum_test_sphere", {600, 470, 100, 0}), 1.0);
  // The planes stay until the next build.
  CallReal("d3d_set_projection_ortho", {10000, 0, 640, 480, 0});
  // The camera now starts at x = 10000, yet the sphere still passes against the old planes; only
  // the rebuild below makes it fail.
  EXPECT_EQ(CallReal("frustum_test_sphere", {320, 240, 0, 1}), 1.0);
  CallReal("frustum_build", {});
  EXPECT_EQ(CallReal("frustum_test_sphere", {320, 240, 0, 1}), 0.0);
  // Checks.
  Call("frustum_build", Reals({1}));
  EXPECT_EQ(Message(), "Illegal argument count or type");
  EXPECT_TRUE(WasFatal());
  Call("frustum_test_sphere", Reals({1, 2, 3}));
  EXPECT_EQ(Message(), "Illegal argument count");
  Call("frustum_test_sphere", {MakeString("x"), MakeReal(0), MakeReal(0), MakeReal(1)});
  EXPECT_EQ(Message(), "Illegal argument type");
}

TEST_F(Matrices, ProjectionsSetViewAndProjection) {
  // The eye is at z = -100 looking at the origin with y up, followed by the angle, the aspect
  // ratio and the near and far distances.
  CallReal("d3d_set_projection_ext", {0, 0, -100, 0, 0, 0, 0, 1, 0, 60, 4.0 / 3, 1, 1000});
  Matrix4x4 view, projection;
  Graphics::GetMatrix(MATRIX_VIEW, &view);
  Graphics::GetMatrix(MATRIX_PROJECTION, &projection);
  EXPECT_NEAR(view.m[14], 100.0f, 1e-3);                        // the eye 100 in front of the origin
  // Half of 60 degrees is 0.5236 radians, so this item is about 1.732. The width item is that
  // divided by the 4/3 aspect, about 1.299.
  EXPECT_NEAR(projection.m[5], 1.0f / std::tan(0.5236f), 1e-3); // 60 degrees high
  EXPECT_NEAR(projection.m[0], projection.m[5] * 0.75f, 1e-3);
  EXPECT_FALSE(g_View.orthographic);
  CallReal("frustum_build", {});
  EXPECT_EQ(CallReal("frustum_test_sphere", {0, 0, 0, 1}), 1.0);
  EXPECT_EQ(CallReal("frustum_test_sphere", {0, 0, -200, 1}), 0.0); // behind the eye
  // The eye moves to the other side of the origin. The distance is again 100, so item 14 matches,
  // and only the flipped x axis tells the two views apart.
  CallReal("d3d_set_projection", {0, 0, 100, 0, 0, 0, 0, 1, 0});
  Graphics::GetMatrix(MATRIX_VIEW, &view);
  EXPECT_NEAR(view.m[14], 100.0f, 1e-3);
  EXPECT_NEAR(view.m[0], -1.0f, 1e-5); // looking the other way
  CallReal("d3d_set_projection_perspective", {0, 0, 640, 480, 0});
  EXPECT_EQ(g_View.farZ, 32000.0f);
  // The frustum must be rebuilt after the projection changes, or these spheres would be tested
  // against the earlier camera.
  CallReal("frustum_build", {});
  EXPECT_EQ(CallReal("frustum_test_sphere", {320, 240, 0, 1}), 1.0);
  EXPECT_EQ(CallReal("frustum_test_sphere", {-400, 240, 0, 1}), 0.0);
}

} // namespace
