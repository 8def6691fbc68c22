// Path objects and the path table: the computed polyline, positions along
// it, the transforms, the table's slots and names and the stream form.
#include <gtest/gtest.h>

#include "Files/Code/Code_Error.h"
#include "Files/Path/Path_Main.h"
#include "Files/Run/Run_Global.h"
#include "Files/Support/Support_Stream.h"
#include "support/BuiltinCall.h"

#include <memory>

#include <string>
#include <vector>

namespace {

struct Pt {
  float x, y;
};

// Reads the polyline that the path derives from its points, which is what positions and lengths
// follow. It differs from the points that were added: a closed straight path, for one, repeats its
// first point at the end.
std::vector<Pt> Computed(const CPath &p) {
  std::vector<Pt> out;
  for (int i = 0; i < p.GetComputedCount(); ++i) out.push_back({p.GetComputed()[i].x, p.GetComputed()[i].y});
  return out;
}

// The caller owns the returned path; the tests hand it to a unique_ptr. Every point gets speed
// 100.
CPath *Make(std::initializer_list<Pt> points, int kind, bool closed, int precision = 4) {
  CPath *p = new CPath();
  p->SetKind(kind);
  p->SetClosed(closed);
  p->SetPrecision(precision);
  for (const Pt &q : points) p->AddPoint(q.x, q.y, 100);
  return p;
}

// The table is global, so each test sets it up anew. The slot numbers the tests expect, starting
// at 0, depend on that.
class PathTable : public ::testing::Test {
protected:
  void SetUp() override { Path_Init(); }
  void TearDown() override { Path_FreeAll(); }
};

TEST(PathCompute, NewPathDefaults) {
  CPath p;
  EXPECT_EQ(p.GetKind(), 0);
  EXPECT_TRUE(p.GetClosed());
  EXPECT_EQ(p.GetPrecision(), 4);
  EXPECT_EQ(p.GetLength(), 0.0f);
  for (float t : {0.0f, 0.5f, 1.0f}) {
    // The -1 values show that the position call writes all three outputs even when the path has no
    // points.
    float x = -1, y = -1, s = -1;
    p.GetPosition(t, &x, &y, &s);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(s, 100.0f);
  }
}

// The computed polyline and length for each kind of path.
TEST(PathCompute, ComputedPointsTable) {
  struct Case {
    const char *what;
    std::vector<Pt> points;
    int kind;
    bool closed;
    int precision;
    std::vector<Pt> computed;
    float length;
  } cases[] = {
      {"straight closed", {{0, 0}, {100, 0}}, 0, true, 4, {{0, 0}, {100, 0}, {0, 0}}, 200},
      {"straight open", {{0, 0}, {100, 0}}, 0, false, 4, {{0, 0}, {100, 0}}, 100},
      {"no points", {}, 1, true, 4, {}, 0},
      {"smooth open precision 0", {{0, 0}, {100, 0}, {100, 100}}, 1, false, 0, {{0, 0}, {100, 100}}, 141.42136f},
      {"smooth open one point", {{5, 6}}, 1, false, 4, {{5, 6}, {5, 6}}, 0},
      {"smooth open two points", {{0, 0}, {30, 40}}, 1, false, 4, {{0, 0}, {30, 40}}, 50},
      // The closed smooth curve of precision 0 has no curve point to repeat.
      {"smooth closed precision 0", {{0, 0}, {100, 0}, {100, 100}}, 1, true, 0, {}, 0},
      // One subdivision: the middle of the quadratic piece only.
      {"smooth open precision 1",
       {{0, 0}, {100, 0}, {100, 100}},
       1,
       false,
       1,
       {{0, 0}, {87.5f, 12.5f}, {100, 100}},
       0},
  };
  // In the precision 1 row the curve piece runs from the midpoint (50,0) to the midpoint (100,50)
  // with (100,0) as its control point. Halfway, x = 50/4 + 100/2 + 100/4 = 87.5 and y = 50/4 =
  // 12.5. An open smooth path also gets its first and last points added, so a single point appears
  // twice and precision 0 leaves a straight line between the ends.
  for (const Case &c : cases) {
    CPath p;
    p.SetKind(c.kind);
    p.SetClosed(c.closed);
    p.SetPrecision(c.precision);
    for (const Pt &q : c.points) p.AddPoint(q.x, q.y, 100);
    const std::vector<Pt> got = Computed(p);
    ASSERT_EQ(got.size(), c.computed.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x, c.computed[i].x, 1e-3) << c.what << " " << i;
      EXPECT_NEAR(got[i].y, c.computed[i].y, 1e-3) << c.what << " " << i;
    }
    // A length of 0 in the table means that the length is not compared, except when there are no
    // computed points, where it really must be 0.
    if (c.length > 0 || got.empty()) {
      EXPECT_NEAR(p.GetLength(), c.length, 1e-2) << c.what;
    }
  }
}

TEST(PathCompute, PositionAlongTheStraightClosedPath) {
  // The path is 200 long, out and back. At 0.25 it is 50 along the way out; at 0.75 it has gone
  // 150, which is 50 again on the way back. Positions below 0 or above 1 are held to the ends.
  std::unique_ptr<CPath> p(Make({{0, 0}, {100, 0}}, 0, true));
  struct Case {
    float t, x, y;
  } cases[] = {{0.75f, 50, 0}, {0.25f, 50, 0}, {0.5f, 100, 0}, {0, 0, 0}, {1, 0, 0}, {-3, 0, 0}, {7, 0, 0}};
  for (const Case &c : cases) {
    EXPECT_NEAR(p->GetX(c.t), c.x, 1e-3) << c.t;
    EXPECT_NEAR(p->GetY(c.t), c.y, 1e-3) << c.t;
  }
}

TEST(PathCompute, SpeedIsInterpolatedAlongTheCurve) {
  CPath p;
  p.SetClosed(false);
  p.AddPoint(0, 0, 50);
  p.AddPoint(100, 0, 150);
  // Speed follows the distance travelled: a quarter of the way from 50 to 150 is 75.
  EXPECT_NEAR(p.GetSpeed(0.5f), 100.0f, 1e-3);
  EXPECT_NEAR(p.GetSpeed(0.25f), 75.0f, 1e-3);
}

TEST(PathCompute, SettersClampAndPointIndicesAreChecked) {
  CPath p;
  // Precision is held to the range 0 to 8, and a kind of 5 is not taken over.
  p.SetPrecision(20);
  EXPECT_EQ(p.GetPrecision(), 8);
  p.SetPrecision(-3);
  EXPECT_EQ(p.GetPrecision(), 0);
  p.SetKind(5);
  EXPECT_EQ(p.GetKind(), 0);
  p.SetKind(1);
  EXPECT_EQ(p.GetKind(), 1);

  p.AddPoint(1, 2, 3);
  p.InsertPoint(p.GetNumber(), 4, 5, 6); // at count: appends
  EXPECT_EQ(p.GetNumber(), 2);
  p.InsertPoint(p.GetNumber() + 1, 7, 8, 9); // past the end: nothing
  p.InsertPoint(-1, 7, 8, 9);
  EXPECT_EQ(p.GetNumber(), 2);
  // Inserting at 0 moves the others up, so the x values are now 10, 1, 4.
  p.InsertPoint(0, 10, 11, 12);
  EXPECT_EQ(p.GetPoint(0).x, 10.0f);
  EXPECT_EQ(p.GetPoint(2).x, 4.0f);
  // A bad index yields a point at the origin with speed 1, not the speed of 100 that an empty path
  // reports for its positions.
  const PathPoint none = p.GetPoint(-1);
  EXPECT_EQ(none.x, 0.0f);
  EXPECT_EQ(none.y, 0.0f);
  EXPECT_EQ(none.speed, 1.0f);
  EXPECT_EQ(p.GetPoint(3).speed, 1.0f);
  // Changing or deleting with an index past the end does nothing. After the valid calls the x
  // values are 20 and 4.
  p.ChangePoint(1, 20, 21, 22);
  p.ChangePoint(9, 0, 0, 0);
  EXPECT_EQ(p.GetPoint(1).y, 21.0f);
  p.DeletePoint(0);
  p.DeletePoint(5);
  EXPECT_EQ(p.GetNumber(), 2);
  EXPECT_EQ(p.GetPoint(0).x, 20.0f);
}

TEST(PathCompute, TransformsAboutTheCentre) {
  std::unique_ptr<CPath> p(Make({{10, 0}, {30, 0}}, 0, false));
  // The centre is (20,0). The first point lies 10 to its left and a quarter turn anticlockwise
  // takes it 10 below, which is a larger y.
  p->Rotate(90);
  EXPECT_NEAR(p->GetPoint(0).x, 20, 1e-3);
  EXPECT_NEAR(p->GetPoint(0).y, 10, 1e-3);
  EXPECT_NEAR(p->GetPoint(1).x, 20, 1e-3);
  EXPECT_NEAR(p->GetPoint(1).y, -10, 1e-3);

  std::unique_ptr<CPath> q(Make({{0, 0}, {10, 20}}, 0, false));
  // Each step builds on the one before. The centre is (5,10), so mirroring takes x from 0 to 10
  // and flipping takes y from 0 to 20.
  q->Mirror();
  EXPECT_EQ(q->GetPoint(0).x, 10.0f);
  EXPECT_EQ(q->GetPoint(0).y, 0.0f);
  q->Flip();
  EXPECT_EQ(q->GetPoint(0).y, 20.0f);
  // Scaling also works from the centre (5,10): x = 5 + 5 * 2 = 15 for the first point, and y = 10
  // - 10 * 3 = -20 for the second.
  q->Rescale(2, 3);
  EXPECT_EQ(q->GetPoint(0).x, 15.0f);
  EXPECT_EQ(q->GetPoint(1).y, -20.0f);
  q->Shift(1, 1);
  EXPECT_EQ(q->GetPoint(0).x, 16.0f);
  q->Reverse();
  EXPECT_EQ(q->GetPoint(1).x, 16.0f);
  float cx = -1, cy = -1;
  CPath empty;
  empty.GetCentre(&cx, &cy);
  EXPECT_EQ(cx, 0.0f);
  EXPECT_EQ(cy, 0.0f);
}

TEST(PathCompute, AssignAndAppendCopyThePoints) {
  std::unique_ptr<CPath> a(Make({{0, 0}, {10, 0}}, 1, false, 2));
  CPath b;
  // Assigning takes over kind, closing and precision as well as the points. Appending is checked
  // for its points alone.
  b.Assign(a.get());
  EXPECT_EQ(b.GetKind(), 1);
  EXPECT_FALSE(b.GetClosed());
  EXPECT_EQ(b.GetPrecision(), 2);
  EXPECT_EQ(b.GetNumber(), 2);
  b.Append(a.get());
  EXPECT_EQ(b.GetNumber(), 4);
  // Source and destination are the same array here, so growing it while still reading from it
  // would break the copy. The 4 points become 8, and the last one is again (10,0).
  b.Append(&b); // its own points, read before growing
  EXPECT_EQ(b.GetNumber(), 8);
  EXPECT_EQ(b.GetPoint(7).x, 10.0f);
  CPath empty;
  b.Append(&empty);
  b.Append(nullptr);
  EXPECT_EQ(b.GetNumber(), 8);
}

TEST_F(PathTable, SlotsNamesAndAppends) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Path_Add(), i);
  EXPECT_STREQ(Path_GetName(3), "__newpath3");
  EXPECT_TRUE(Path_Delete(2));
  EXPECT_FALSE(Path_Delete(2));
  EXPECT_STREQ(Path_GetName(2), "<undefined>");
  EXPECT_EQ(Path_Data(2), nullptr);
  // A deleted slot is not used again: the new path goes to the end, so an old index never turns
  // into a different path. The default name carries the slot number.
  EXPECT_EQ(Path_Add(), 5);
  EXPECT_STREQ(Path_GetName(5), "__newpath5");
  EXPECT_EQ(Path_Find("__newpath5"), 5);
  // Names are compared with case, and the name of a deleted path is no longer found.
  EXPECT_EQ(Path_Find("__NEWPATH5"), -1);
  EXPECT_EQ(Path_Find("__newpath2"), -1);
  EXPECT_FALSE(Path_Exists(-1));
  EXPECT_FALSE(Path_Exists(6));
  EXPECT_STREQ(Path_GetName(99), "<undefined>");

  Path_Data(0)->AddPoint(3, 4, 100);
  // The copy goes into a new slot at the end, while duplicating an empty slot gives -1.
  const int copy = Path_Duplicate(0);
  EXPECT_EQ(copy, 6);
  EXPECT_EQ(Path_Data(copy)->GetNumber(), 1);
  EXPECT_EQ(Path_Duplicate(2), -1);
  // The count is the number of slots, including the empty slot 2, so it is not the number of paths
  // that exist.
  EXPECT_EQ(Path_Count(), 7);
}

TEST_F(PathTable, AssignChecksInOrder) {
  Path_Add();
  Path_Add();
  Path_Data(0)->AddPoint(1, 1, 100);
  Path_Delete(1);
  // Deleting path 1 left slot 1 in the table. It can't serve as a source, but it is still a valid
  // destination, unlike index 7.
  EXPECT_FALSE(Path_Assign(0, 1)); // empty source
  EXPECT_FALSE(Path_Assign(7, 0)); // destination outside
  // An empty destination slot gets a path with no name, which Path_Find skips.
  EXPECT_TRUE(Path_Assign(1, 0));
  EXPECT_EQ(Path_Data(1)->GetNumber(), 1);
  EXPECT_STREQ(Path_GetName(1), "");
  EXPECT_EQ(Path_Find(""), -1);
}

TEST_F(PathTable, AssigningAPathToItselfIsReported) {
  Path_Add();
  Path_Data(0)->AddPoint(5, 5, 100);
  // Both flags are globals, so the error flag is cleared before the call and the headless flag is
  // put back right after it, before any check.
  g_HeadlessRun = true;
  ErrorOccurred = false;
  EXPECT_FALSE(Path_Assign(0, 0));
  g_HeadlessRun = false;
  EXPECT_NE(qftest::LastErrorMessage().find("ERROR: Can not assign a path to itself!"), std::string::npos)
      << qftest::LastErrorMessage();
  // The path must keep its point: clearing the destination before copying would have emptied the
  // source too.
  EXPECT_EQ(Path_Data(0)->GetNumber(), 1);
}

// The stream form: version, slot count, then present flag, name and path
// record per slot.
void WritePathRecord(CMemoryStream *s, int version, int n, int precision = 3) {
  // The order of the writes is the format. The count comes directly before the points, so with n =
  // 0 it is the last four bytes of the record. Point i is (10 * i, -5) with speed 100.
  s->WriteInt32(version);
  s->WriteInt32(1);    // kind
  s->WriteBool(false); // closed
  s->WriteInt32(precision);
  s->WriteInt32(n);
  for (int i = 0; i < n; ++i) {
    s->WriteReal(10.0 * i);
    s->WriteReal(-5.0);
    s->WriteReal(100.0);
  }
}

TEST_F(PathTable, StreamFormLoadsAndRefusesBadVersions) {
  CMemoryStream s;
  s.WriteInt32(420);
  s.WriteInt32(2);
  s.WriteBool(true);
  s.WriteString("pth_a");
  WritePathRecord(&s, 530, 3);
  // The second slot is only an absent flag, with no name or record after it. It still counts as a
  // slot, so the count is 2 while path 1 doesn't exist.
  s.WriteBool(false);
  // Writing leaves the position at the end, so the stream has to be rewound before loading.
  s.SetPosition(0);
  ASSERT_TRUE(Path_LoadFromStream(&s));
  EXPECT_EQ(Path_Count(), 2);
  EXPECT_EQ(Path_Find("pth_a"), 0);
  EXPECT_FALSE(Path_Exists(1));
  EXPECT_EQ(Path_Data(0)->GetKind(), 1);
  EXPECT_EQ(Path_Data(0)->GetPrecision(), 3);
  EXPECT_EQ(Path_Data(0)->GetPoint(2).x, 20.0f);

  CMemoryStream v;
  // The table's own version is checked even when it holds no slots.
  v.WriteInt32(421);
  v.WriteInt32(0);
  v.SetPosition(0);
  EXPECT_FALSE(Path_LoadFromStream(&v));

  CMemoryStream r;
  r.WriteInt32(420);
  r.WriteInt32(1);
  r.WriteBool(true);
  r.WriteString("pth_b");
  // The table version is valid here; the record inside it carries 529 instead of 530, and that
  // alone makes the whole load fail.
  WritePathRecord(&r, 529, 1);
  r.SetPosition(0);
  EXPECT_FALSE(Path_LoadFromStream(&r));

  // A point count the stream cannot hold fails before anything is sized.
  CMemoryStream big;
  big.WriteInt32(420);
  big.WriteInt32(1);
  big.WriteBool(true);
  big.WriteString("pth_c");
  WritePathRecord(&big, 530, 0);
  // Steps back over the four-byte count of zero and replaces it with 1,073,741,824 points, though
  // no point data follows.
  big.SetPosition(big.GetPosition() - 4);
  big.WriteInt32(0x40000000);
  big.SetPosition(0);
  EXPECT_FALSE(Path_LoadFromStream(&big));
}

// A damaged precision is held to the setter's range, so that points too far
// apart to meet when halved (beyond single precision) split 8 levels deep at
// most instead of recursing as deep as the stored number.
TEST_F(PathTable, StoredPrecisionIsClampedLikeTheSetter) {
  const float far = 3.0e38f;
  // Four points of x, y and speed. The distance between opposite corners, 6.0e38 along each axis,
  // is beyond the largest float, about 3.4e38.
  const float points[] = {-far, -far, 100, far, far, 100, -far, far, 100, far, -far, 100};
  CPath chunk;
  ASSERT_TRUE(chunk.LoadFromChunk(1, true, 0x7FFFFFFF, reinterpret_cast<const uint8_t *>(points), 4));
  EXPECT_EQ(chunk.GetPrecision(), 8);
  CPath negative;
  ASSERT_TRUE(negative.LoadFromChunk(1, false, -5, reinterpret_cast<const uint8_t *>(points), 4));
  EXPECT_EQ(negative.GetPrecision(), 0);

  CMemoryStream s;
  s.WriteInt32(420);
  s.WriteInt32(1);
  s.WriteBool(true);
  s.WriteString("pth_d");
  // The same limit has to hold on the stream path, which reads the precision separately from the
  // chunk form: 1000 becomes 8.
  WritePathRecord(&s, 530, 3, 1000);
  s.SetPosition(0);
  ASSERT_TRUE(Path_LoadFromStream(&s));
  EXPECT_EQ(Path_Data(0)->GetPrecision(), 8);
}

TEST_F(PathTable, CompressedStreamFormReadsEachSlotFromItsBlock) {
  CMemoryStream s;
  s.WriteInt32(800);
  s.WriteInt32(1);
  // In version 800 the version and slot count stay plain, while each slot's flag, name and record
  // are written to a stream of their own and stored as one compressed block.
  CMemoryStream slot;
  slot.WriteBool(true);
  slot.WriteString("pth_z");
  WritePathRecord(&slot, 530, 2);
  WriteCompressedStream(&s, &slot);
  s.SetPosition(0);
  ASSERT_TRUE(Path_LoadFromStream(&s));
  EXPECT_EQ(Path_Find("pth_z"), 0);
  EXPECT_EQ(Path_Data(0)->GetNumber(), 2);
}

} // namespace
