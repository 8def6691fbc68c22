// The callers whose imports the trampolines are written for; the library
// itself is not linked.
#include "calls.h"
#include "shapes.h"

extern "C" {
int probe_add(int a, int b);
double probe_mix(int a, double x, int b, double y, int c, double z, int d, int e, int f, double w, double v,
                 double u, double t, double s, int g, double r);
double probe_sum(int count, ...);
const char *probe_name(void);
int probe_gone_value(void);
double probe_gone_real(double x);
long probe_thread_square(long x);
}

int CallProbeAdd(int a, int b) { return probe_add(a, b); }
double CallProbeMix() { return probe_mix(1, 2.0, 3, 4.0, 5, 6.0, 7, 8, 9, 10.0, 11.0, 12.0, 13.0, 14.0, 15, 16.0); }
double CallProbeSum() { return probe_sum(4, 1.5, 2.5, 3.0, 4.0); }
const char *CallProbeName() { return probe_name(); }
int CallGoneValue() { return probe_gone_value(); }
double CallGoneReal(double x) { return probe_gone_real(x); }
long CallThreadSquare(long x) { return probe_thread_square(x); }

namespace {
// A class of the caller's own on a library class: its type record names the
// library's.
class DoubledShape : public ProbeShape {
public:
  explicit DoubledShape(int side) : ProbeShape(side) {}
  int Area() const override { return 2 * ProbeShape::Area(); }
};

// Called through a pointer, so the virtual table is what picks the function.
int AreaOf(const ProbeShape *shape) { return shape->Area(); }
} // namespace

int CallShapeArea(int side) {
  ProbeShape *shape = new ProbeShape(side);
  const int area = AreaOf(shape);
  delete shape;
  return area;
}

int CallDoubledShapeArea(int side) {
  ProbeShape *shape = new DoubledShape(side);
  const int area = AreaOf(shape);
  delete shape;
  return area;
}

int CallGoneShapeValue() {
  ProbeGoneShape *shape = new ProbeGoneShape();
  const int value = shape->Value();
  delete shape;
  return value;
}
