/* A small library the trampoline tests open on first use. */
#include <stdarg.h>

int probe_counter = 0;

int probe_add(int a, int b) { return a + b; }

/* Every integer and vector argument register, and two arguments on the stack. */
double probe_mix(int a, double x, int b, double y, int c, double z, int d, int e, int f, double w, double v,
                 double u, double t, double s, int g, double r) {
  return a + 2.0 * b + 3.0 * c + 4.0 * d + 5.0 * e + 6.0 * f + 7.0 * g + x / 2 + y / 4 + z / 8 + w / 16 + v / 32 +
         u / 64 + t / 128 + s / 256 + r / 512;
}

/* A variadic call: the caller's vector count in %al must reach it. */
double probe_sum(int count, ...) {
  va_list list;
  double total = 0;
  va_start(list, count);
  for (int i = 0; i < count; ++i) total += va_arg(list, double);
  va_end(list);
  return total;
}

const char *probe_name(void) { return "probe"; }
