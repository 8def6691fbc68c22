/*
 * Holds the control points of a path and derives from them a polyline that is measured by length.
 * Changes to the points or settings end in Compute, which rebuilds the polyline as straight
 * segments or subdivided curves and stores the running length at each vertex. GetPosition reads
 * only that result, turning a fraction of the total length into a place and speed, and Draw
 * samples it at even steps. A new method that alters points or settings must therefore call
 * Compute last, or look-ups keep following the old route.
 */
#include "Files/Path/Path_Class.h"

#include "Files/Base/Common.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Support/Support.h"
#include "Platform/MemoryManager.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kPiF = 3.1415927f;
constexpr int kPathStreamVersion = 530;

// The count is in elements, not bytes. The block may move, so pointers and references into the old
// one are invalid afterwards.
template <typename T> T *Grow(T *block, int count) {
  return static_cast<T *>(
      MemoryManager_Realloc(block, static_cast<size_t>(count) * sizeof(T), __FILE__, __LINE__, MEMORY_ZERO_FILL));
}

} // namespace

CPath::CPath() = default;

CPath::~CPath() {
  MemoryManager_Free(m_points);
  MemoryManager_Free(m_computed);
}

PathPoint CPath::GetPoint(int index) const {
  // An index out of range gives the origin with speed 1, unlike GetPosition, which reports speed
  // 100 for an empty path.
  if (index < 0 || index >= m_count) return {0.0f, 0.0f, 1.0f};
  return m_points[index];
}

void CPath::SetKind(int kind) {
  // Values other than 0 and 1 become 0, the straight kind.
  m_kind = (kind < 0 || kind > 1) ? 0 : kind;
  Compute();
}

void CPath::SetClosed(bool closed) {
  m_closed = closed;
  Compute();
}

namespace {
// The curve is split precision levels deep: a stored precision outside 0..8
// (a damaged file) would split far past what any path needs.
int ClampedPrecision(int precision) { return precision < 0 ? 0 : (precision > 8 ? 8 : precision); }
} // namespace

void CPath::SetPrecision(int precision) {
  m_precision = ClampedPrecision(precision);
  Compute();
}

void CPath::ClearPoints() {
  MemoryManager_Free(m_points);
  MemoryManager_Free(m_computed);
  // The pointers and capacities go back to empty together, so the next insertion allocates anew
  // and the destructor does not free the old blocks again. Kind, closed flag and precision are
  // kept.
  m_points = nullptr;
  m_computed = nullptr;
  m_capacity = m_count = 0;
  m_computedCapacity = m_computedCount = 0;
  Compute();
}

// Takes the total wanted, not the number to add. It never shrinks the block and leaves m_count to
// the caller.
void CPath::ReserveControl(int count) {
  if (count <= m_capacity) return;
  m_points = Grow(m_points, count);
  m_capacity = count;
}

// The polyline is rebuilt on every call, so building a long path point by point costs one full
// rebuild per point.
int CPath::AddPoint(float x, float y, float speed) {
  const int index = m_count;
  InsertPoint(index, x, y, speed);
  return index;
}

void CPath::InsertPoint(int index, float x, float y, float speed) {
  // An index equal to m_count is allowed and appends.
  if (index < 0 || index > m_count) return;
  // Asks for five slots at a time, so a run of insertions reallocates only on every fifth.
  if (m_count >= m_capacity) ReserveControl(m_count + 5);
  std::memmove(m_points + index + 1, m_points + index, static_cast<size_t>(m_count - index) * sizeof(PathPoint));
  m_points[index] = {x, y, speed};
  ++m_count;
  Compute();
}

void CPath::ChangePoint(int index, float x, float y, float speed) {
  if (index < 0 || index >= m_count) return;
  m_points[index] = {x, y, speed};
  Compute();
}

void CPath::DeletePoint(int index) {
  if (index < 0 || index >= m_count) return;
  std::memmove(m_points + index, m_points + index + 1, static_cast<size_t>(m_count - index - 1) * sizeof(PathPoint));
  --m_count;
  Compute();
}

void CPath::Assign(const CPath *other) {
  if (other == nullptr || other == this) return;
  m_kind = other->m_kind;
  m_closed = other->m_closed;
  m_precision = other->m_precision;
  // Room is made before the copy, and existing capacity is reused when it is large enough.
  ReserveControl(other->m_count);
  if (other->m_count > 0)
    std::memcpy(m_points, other->m_points, static_cast<size_t>(other->m_count) * sizeof(PathPoint));
  m_count = other->m_count;
  Compute();
}

void CPath::Append(const CPath *other) {
  if (other == nullptr || other->m_count == 0) return;
  const int n = other->m_count; // read first: the other path may be this one
  ReserveControl(m_count + n);
  // The source pointer is read after the reservation on purpose: when a path is appended to
  // itself, ReserveControl may have moved the very block being copied.
  std::memmove(m_points + m_count, other->m_points, static_cast<size_t>(n) * sizeof(PathPoint));
  m_count += n;
  Compute();
}

// ---------------------------------------------------------------------------
// The computed polyline

void CPath::AddComputed(float x, float y, float speed) {
  if (m_computedCount >= m_computedCapacity) {
    m_computedCapacity = m_computedCount + 10;
    m_computed = Grow(m_computed, m_computedCapacity);
  }
  // The length stays 0 until Compute fills it in once all vertices are known.
  m_computed[m_computedCount++] = {x, y, speed, 0.0f};
}

void CPath::ComputeStraight() {
  for (int i = 0; i < m_count; ++i) AddComputed(m_points[i].x, m_points[i].y, m_points[i].speed);
  // Repeating the first point gives the closing edge its own length: a closed path of 4 points has
  // 5 vertices.
  if (m_closed && m_count > 0) AddComputed(m_points[0].x, m_points[0].y, m_points[0].speed);
}

// Splits a quadratic curve with start s, control point b and end e at its middle, and adds that
// middle point. From (0,0), (10,0), (10,10) it adds (7.5,2.5). The start and end are not added, so
// depth d yields at most 2^d - 1 points: 15 at precision 4, none at 0.
void CPath::Subdivide(int depth, float sx, float sy, float ss, float bx, float by, float bs, float ex, float ey,
                      float es) {
  if (depth == 0) return;
  const float mx = (sx + 2 * bx + ex) / 4, my = (sy + 2 * by + ey) / 4, ms = (ss + 2 * bs + es) / 4;
  // A half is split further only while the control point lies more than 4 units from that end (16
  // is the square). First half, middle, second half is the order that keeps the vertices in
  // sequence along the curve.
  if ((bx - sx) * (bx - sx) + (by - sy) * (by - sy) > 16.0f)
    Subdivide(depth - 1, sx, sy, ss, (sx + bx) / 2, (sy + by) / 2, (ss + bs) / 2, mx, my, ms);
  AddComputed(mx, my, ms);
  if ((bx - ex) * (bx - ex) + (by - ey) * (by - ey) > 16.0f)
    Subdivide(depth - 1, mx, my, ms, (bx + ex) / 2, (by + ey) / 2, (bs + es) / 2, ex, ey, es);
}

void CPath::ComputeSmooth() {
  const int n = m_count;
  if (n == 0) return;
  if (!m_closed) AddComputed(m_points[0].x, m_points[0].y, m_points[0].speed);
  // Each curve takes three neighbouring points and runs between the midpoints of their two edges,
  // so the inner points attract the path without lying on it. With 4 points an open path has
  // curves starting at 0 and 1, a closed one at 0 to 3 with the indexes wrapping round. Below 3
  // points an open path has no curves, just its two end vertices.
  const int last = m_closed ? n - 1 : n - 3;
  for (int i = 0; i <= last; ++i) {
    const PathPoint &a = m_points[i % n], &b = m_points[(i + 1) % n], &c = m_points[(i + 2) % n];
    Subdivide(m_precision, (a.x + b.x) / 2, (a.y + b.y) / 2, (a.speed + b.speed) / 2, b.x, b.y, b.speed,
              (b.x + c.x) / 2, (b.y + c.y) / 2, (b.speed + c.speed) / 2);
  }
  if (m_closed) {
    // Precision 0 makes no curve points: there is no first point to repeat.
    if (m_computedCount > 0) AddComputed(m_computed[0].x, m_computed[0].y, m_computed[0].speed);
  } else {
    AddComputed(m_points[n - 1].x, m_points[n - 1].y, m_points[n - 1].speed);
  }
}

void CPath::Compute() {
  // Only the count is reset; the block is kept, so later rebuilds allocate only when they need
  // more vertices than before.
  m_computedCount = 0;
  if (m_kind == 1)
    ComputeSmooth();
  else
    ComputeStraight();
  m_length = 0.0f;
  if (m_computedCount == 0) return;
  m_computed[0].length = 0.0f;
  // Each vertex stores its distance from the start along the polyline: (0,0), (3,4), (3,10) get 0,
  // 5 and 11. GetPosition relies on these never decreasing.
  for (int i = 1; i < m_computedCount; ++i) {
    const float dx = m_computed[i].x - m_computed[i - 1].x, dy = m_computed[i].y - m_computed[i - 1].y;
    m_length += std::sqrt(dx * dx + dy * dy);
    m_computed[i].length = m_length;
  }
}

void CPath::GetPosition(float t, float *x, float *y, float *speed) const {
  if (m_computedCount == 0) {
    *x = *y = 0.0f;
    *speed = 100.0f;
    return;
  }
  const PathComputedPoint *p = m_computed;
  // With one vertex, or all of them in the same place, there is no length to divide by.
  if (m_computedCount == 1 || m_length == 0.0f) {
    *x = p[0].x, *y = p[0].y, *speed = p[0].speed;
    return;
  }
  if (!(t > 0.0f)) t = 0.0f; // NaN reads as the start
  if (t > 1.0f) t = 1.0f;
  // The ends are returned exactly as stored, free of rounding from the interpolation.
  if (t == 0.0f || t == 1.0f) {
    const PathComputedPoint &e = t == 0.0f ? p[0] : p[m_computedCount - 1];
    *x = e.x, *y = e.y, *speed = e.speed;
    return;
  }
  const float l = m_length * t;
  // Finds the segment that holds distance l. The bound keeps p[i + 1] inside the array, and the >=
  // steps over segments of zero length. With lengths 0, 5, 11 and t = 0.5, l is 5.5, so i is 1 and
  // the fraction below is 0.5 / 6.
  int i = 0;
  while (i < m_computedCount - 2 && l >= p[i + 1].length) ++i;
  const float span = p[i + 1].length - p[i].length;
  // The walk stops at the last segment even when that one has no length, so the division needs
  // this guard.
  if (span == 0.0f) {
    *x = p[i].x, *y = p[i].y, *speed = p[i].speed;
    return;
  }
  const float f = (l - p[i].length) / span;
  *x = p[i].x + (p[i + 1].x - p[i].x) * f;
  *y = p[i].y + (p[i + 1].y - p[i].y) * f;
  *speed = p[i].speed + (p[i + 1].speed - p[i].speed) * f;
}

float CPath::GetX(float t) const {
  float x, y, s;
  GetPosition(t, &x, &y, &s);
  return x;
}

float CPath::GetY(float t) const {
  float x, y, s;
  GetPosition(t, &x, &y, &s);
  return y;
}

float CPath::GetSpeed(float t) const {
  float x, y, s;
  GetPosition(t, &x, &y, &s);
  return s;
}

// ---------------------------------------------------------------------------
// Transforms

void CPath::GetCentre(float *x, float *y) const {
  if (m_count == 0) {
    *x = *y = 0.0f;
    return;
  }
  float minX = 1e8f, minY = 1e8f, maxX = -1e8f, maxY = -1e8f;
  for (int i = 0; i < m_count; ++i) {
    minX = std::fmin(minX, m_points[i].x);
    maxX = std::fmax(maxX, m_points[i].x);
    minY = std::fmin(minY, m_points[i].y);
    maxY = std::fmax(maxY, m_points[i].y);
  }
  *x = (minX + maxX) / 2;
  *y = (minY + maxY) / 2;
}

void CPath::Shift(float dx, float dy) {
  for (int i = 0; i < m_count; ++i) {
    m_points[i].x += dx;
    m_points[i].y += dy;
  }
  Compute();
}

// Hands f each point as an offset from the centre. The centre is taken once, before the loop,
// since moving points would shift it. Speeds are left alone.
template <typename F> void CPath::TransformAboutCentre(F f) {
  float cx, cy;
  GetCentre(&cx, &cy);
  for (int i = 0; i < m_count; ++i) {
    float x = m_points[i].x - cx, y = m_points[i].y - cy;
    f(&x, &y);
    m_points[i].x = x + cx;
    m_points[i].y = y + cy;
  }
  Compute();
}

void CPath::Mirror() {
  TransformAboutCentre([](float *x, float *) { *x = -*x; });
}

void CPath::Flip() {
  TransformAboutCentre([](float *, float *y) { *y = -*y; });
}

// Positive angles turn anticlockwise on a screen whose y grows downwards: at 90 degrees the offset
// (1,0) becomes (0,-1).
void CPath::Rotate(float degrees) {
  const float r = degrees * kPiF / 180.0f;
  const float c = std::cos(r), s = std::sin(r);
  TransformAboutCentre([c, s](float *x, float *y) {
    // Both inputs are copied first because x is overwritten before y is worked out from it.
    const float ox = *x, oy = *y;
    *x = ox * c + oy * s;
    *y = oy * c - ox * s;
  });
}

void CPath::Rescale(float sx, float sy) {
  TransformAboutCentre([sx, sy](float *x, float *y) {
    *x *= sx;
    *y *= sy;
  });
}

void CPath::Reverse() {
  // Fewer than two points read the same both ways. Speeds travel with their points.
  if (m_count < 2) return;
  for (int i = 0, j = m_count - 1; i < j; ++i, --j) {
    const PathPoint t = m_points[i];
    m_points[i] = m_points[j];
    m_points[j] = t;
  }
  Compute();
}

void CPath::Draw(float x, float y, bool absolute) const {
  float x0, y0, s;
  GetPosition(0.0f, &x0, &y0, &s);
  // Absolute adds x and y to the path's own coordinates; otherwise the whole path is moved so that
  // its start lies at x, y.
  const float ox = absolute ? x : x - x0, oy = absolute ? y : y - y0;
  // One segment for about every 4 units, so a length of 100 gives 25 segments and 26 vertices.
  const int n = RealRoundToInt(m_length / 4.0f); // halves to even: length 2 draws nothing
  if (n <= 0) return;
  const uint32_t colour = DrawColour;
  // One reservation per batch-sized run of the strip; a run repeats the
  // last vertex of the one before so the strip stays unbroken.
  const int capacity = Graphics::GetBatchCapacityFor(VERTEX_LAYOUT_POS_COLOUR);
  // With a capacity of 10 and n = 24, the runs cover vertices 0 to 9, 9 to 18 and 18 to 24.
  int i = 0;
  while (i <= n) {
    const int left = n + 1 - i;
    const int count = left < capacity ? left : capacity;
    auto *v = static_cast<VertexPosColour *>(
        Graphics::ReserveVertices(pr_linestrip, nullptr, VERTEX_LAYOUT_POS_COLOUR, count));
    if (v == nullptr) return;
    for (int k = 0; k < count; ++k) {
      float px, py, ps;
      GetPosition(static_cast<float>(i + k) / static_cast<float>(n), &px, &py, &ps);
      v[k] = {px + ox, py + oy, g_DrawDepth, colour};
    }
    Graphics::Flush(); // a line strip cannot share a batch with the next one
    i += count;
    // Steps back to repeat the joining vertex. A run of a single vertex would then never advance,
    // so it is excluded here and ends the loop below.
    if (i <= n && count > 1) --i;
    if (count <= 1) break;
  }
}

// ---------------------------------------------------------------------------
// Loading

bool CPath::LoadFromChunk(int kind, bool closed, int precision, const uint8_t *points, int count) {
  m_kind = kind;
  m_closed = closed;
  m_precision = ClampedPrecision(precision);
  MemoryManager_Free(m_points);
  m_points = nullptr;
  m_capacity = m_count = 0;
  ReserveControl(count);
  // A record is 12 bytes, three 4-byte floats that match PathPoint. Copying the bytes works even
  // when the source is not aligned for floats.
  for (int i = 0; i < count; ++i) std::memcpy(&m_points[i], points + 12 * i, 12);
  m_count = count;
  Compute();
  return true;
}

bool CPath::LoadFromStream(CMemoryStream *stream) {
  int32_t version = 0, kind = 0, closed = 0, precision = 0, n = 0;
  // The version and size checks come before any member is written, so a rejected stream leaves the
  // path as it was.
  if (!StreamReadInt32(stream, &version) || version != kPathStreamVersion) return false;
  if (!StreamReadInt32(stream, &kind) || !StreamReadInt32(stream, &closed) || !StreamReadInt32(stream, &precision) ||
      !StreamReadInt32(stream, &n))
    return false;
  // Three 8-byte reals per point must be there before anything is sized.
  if (n < 0 || static_cast<int64_t>(n) * 24 > stream->GetSize() - stream->GetPosition()) return false;
  m_kind = kind;
  m_closed = closed != 0;
  m_precision = ClampedPrecision(precision);
  m_count = 0;
  ReserveControl(n);
  for (int i = 0; i < n; ++i) {
    // Separate initialisers run from left to right, which fixes the read order as x, y, speed; as
    // arguments of one function call the order would not be guaranteed.
    const double x = stream->ReadReal(), y = stream->ReadReal(), s = stream->ReadReal();
    m_points[i] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(s)};
  }
  m_count = n;
  Compute();
  return true;
}
