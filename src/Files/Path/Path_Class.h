// One path resource: control points followed as a polyline or as a smooth
// curve, open or closed. The computed polyline and its cumulative lengths are
// cached and rebuilt after every change, so the per-step position look-ups of
// the instances that follow a path allocate nothing.
#pragma once

#include <cstdint>

class CMemoryStream;

struct PathPoint {
  float x, y, speed;
};

struct PathComputedPoint {
  float x, y, speed, length;
};

class CPath {
public:
  CPath();
  ~CPath();
  CPath(const CPath &) = delete;
  CPath &operator=(const CPath &) = delete;

  PathPoint GetPoint(int index) const;
  void SetKind(int kind);
  void SetClosed(bool closed);
  void SetPrecision(int precision);
  void ClearPoints();
  int AddPoint(float x, float y, float speed);
  void InsertPoint(int index, float x, float y, float speed);
  void ChangePoint(int index, float x, float y, float speed);
  void DeletePoint(int index);
  void Assign(const CPath *other);
  void Append(const CPath *other);

  void GetPosition(float t, float *x, float *y, float *speed) const;
  float GetX(float t) const;
  float GetY(float t) const;
  float GetSpeed(float t) const;
  float GetLength() const { return m_length; }
  int GetNumber() const { return m_count; }
  int GetKind() const { return m_kind; }
  bool GetClosed() const { return m_closed; }
  int GetPrecision() const { return m_precision; }
  void GetCentre(float *x, float *y) const;
  int GetComputedCount() const { return m_computedCount; }
  const PathComputedPoint *GetComputed() const { return m_computed; }

  void Shift(float dx, float dy);
  void Mirror();
  void Flip();
  void Rotate(float degrees);
  void Rescale(float sx, float sy);
  void Reverse();
  void Draw(float x, float y, bool absolute) const;

  // Fills the path from a checked archive record (the caller has checked
  // that `count` points lie within the image).
  bool LoadFromChunk(int kind, bool closed, int precision, const uint8_t *points, int count);
  bool LoadFromStream(CMemoryStream *stream);

private:
  void Compute();
  void ComputeStraight();
  void ComputeSmooth();
  void Subdivide(int depth, float sx, float sy, float ss, float bx, float by, float bs, float ex, float ey, float es);
  void AddComputed(float x, float y, float speed);
  void ReserveControl(int count);
  template <typename F> void TransformAboutCentre(F f);

  int m_capacity = 0;
  PathPoint *m_points = nullptr;
  int m_computedCapacity = 0;
  PathComputedPoint *m_computed = nullptr;
  int m_count = 0;
  int m_kind = 0;
  bool m_closed = true;
  int m_precision = 4;
  int m_computedCount = 0;
  float m_length = 0.0f;
};
