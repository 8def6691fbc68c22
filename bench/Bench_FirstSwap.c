/* Preloaded into the game by bench_startup: at the end of the program's first
 * glXSwapBuffers it writes the CLOCK_MONOTONIC time to the descriptor named by
 * QF_FIRST_SWAP_FD and ends the process, so that the benchmark sees when the
 * player's first frame was shown without a line of the runtime changed.
 *
 * A game calls glXSwapBuffers through its link (then this definition comes
 * first) or through a pointer it asks dlsym for (then the dlsym below hands
 * this definition out). Nothing here links libGL, so the preload moves no
 * library load earlier than the game has it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef void (*SwapFunction)(void *, unsigned long);
typedef void *(*DlsymFunction)(void *, const char *);

static DlsymFunction RealDlsym(void) {
  static DlsymFunction real;
  if (real == NULL) real = (DlsymFunction)dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
  if (real == NULL) real = (DlsymFunction)dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
  return real;
}

static SwapFunction g_realSwap;

void glXSwapBuffers(void *display, unsigned long drawable) {
  /* By its first swap the game has the GLX library loaded, globally or not. */
  void *glx = g_realSwap == NULL ? dlopen("libGLX.so.0", RTLD_LAZY | RTLD_NOLOAD) : NULL;
  if (glx != NULL) g_realSwap = (SwapFunction)RealDlsym()(glx, "glXSwapBuffers");
  if (g_realSwap != NULL) g_realSwap(display, drawable);
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const char *fd = getenv("QF_FIRST_SWAP_FD");
  if (fd != NULL) {
    char line[64];
    int length = snprintf(line, sizeof line, "%lld.%09ld\n", (long long)now.tv_sec, now.tv_nsec);
    if (write(atoi(fd), line, (size_t)length) != length) _exit(2);
  }
  _exit(g_realSwap != NULL ? 0 : 3);
}

void *dlsym(void *handle, const char *name) {
  if (strcmp(name, "glXSwapBuffers") == 0) return (void *)glXSwapBuffers;
  return RealDlsym()(handle, name);
}
