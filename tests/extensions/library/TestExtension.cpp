// A native library of a test game's folder: one function per call shape the
// runtime must reach, a string result from a buffer it later changes, the
// runtime functions it receives through "RegisterCallbacks", and a counter of
// the calls that reached it.
#include <cstdio>
#include <cstring>

namespace {

using PostFn = void (*)(int, int);
using CreateFn = int (*)(int, ...);
using AddRealFn = bool (*)(int, const char *, double);
using AddTextFn = bool (*)(int, const char *, const char *);

int s_calls = 0;
int s_registrations = 0;
char s_buffer[128] = "";
PostFn s_post = nullptr;
CreateFn s_create = nullptr;
AddRealFn s_addReal = nullptr;
AddTextFn s_addText = nullptr;

} // namespace

extern "C" {

double ext_calls() { return s_calls; }
double ext_registrations() { return s_registrations; }

// Shape 1: no argument, a real back.
double ext_one() {
  ++s_calls;
  return 1.5;
}

// Shape 12: a real in, a string back from the library's own buffer.
const char *ext_text_of(double value) {
  ++s_calls;
  std::snprintf(s_buffer, sizeof s_buffer, "value %g", value);
  return s_buffer;
}

// Overwrites the buffer ext_text_of answered from.
double ext_scribble() {
  ++s_calls;
  std::memset(s_buffer, 'X', sizeof s_buffer - 1);
  s_buffer[sizeof s_buffer - 1] = 0;
  return 0;
}

const char *ext_null_text() {
  ++s_calls;
  return nullptr;
}

// Shape 2211: a real and two strings in, a real back.
double ext_mix(double a, const char *b, const char *c) {
  ++s_calls;
  return a + static_cast<double>(std::strlen(b)) + 100.0 * static_cast<double>(std::strlen(c));
}

// Sixteen reals in, each weighed by its place so the order shows.
double ext_sum16(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8,
                 double a9, double a10, double a11, double a12, double a13, double a14, double a15) {
  ++s_calls;
  const double v[16] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15};
  double sum = 0;
  for (int i = 0; i < 16; ++i) sum += v[i] * (i + 1);
  return sum;
}

// Five reals in, a string back.
const char *ext_join5(double a, double b, double c, double d, double e) {
  ++s_calls;
  std::snprintf(s_buffer, sizeof s_buffer, "%g,%g,%g,%g,%g", a, b, c, d, e);
  return s_buffer;
}

void ext_RegisterCallbacks(PostFn post, CreateFn create, AddRealFn addReal, AddTextFn addText) {
  ++s_registrations;
  s_post = post;
  s_create = create;
  s_addReal = addReal;
  s_addText = addText;
}

// Builds a map with the runtime's functions and posts it as an event of that subtype.
double ext_post(double subtype) {
  ++s_calls;
  if (s_create == nullptr) return -1;
  int map = s_create(2, "source", 0.0, "ext", "answer", 42.0, static_cast<const char *>(nullptr));
  bool real = s_addReal(map, "extra", 7.0);
  bool text = s_addText(map, "note", "from the library");
  bool again = s_addReal(map, "extra", 8.0); // already there: refused
  s_post(map, static_cast<int>(subtype));
  return map + (real ? 1000 : 0) + (text ? 2000 : 0) + (again ? 4000 : 0);
}

// Uses a map index the runtime never made: every add answers false.
double ext_forged(double map) {
  ++s_calls;
  if (s_addReal == nullptr) return -1;
  int index = static_cast<int>(map);
  bool real = s_addReal(index, "k", 1.0);
  bool text = s_addText(index, "k", "v");
  s_post(index, 70);
  return (real ? 1 : 0) + (text ? 2 : 0);
}

} // extern "C"
