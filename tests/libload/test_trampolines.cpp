// Functions of a library reached through trampolines written at build time:
// the library is opened on the first call, from whichever thread makes it;
// a library that cannot be opened answers 0 and says why, never crashing.
#include "Platform/Linux/LazyStubs.h"
#include "calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <unistd.h>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <vector>

#if defined(QF_LAZY_STUBS_TESTED)
extern LazyStubTable g_LazyStubs_Probe;
#endif

namespace {

#if defined(QF_LAZY_STUBS_TESTED)
void *SlotOf(const char *import) {
  for (unsigned i = 0; i < g_LazyStubs_Probe.importCount; ++i)
    if (std::strcmp(g_LazyStubs_Probe.imports + g_LazyStubs_Probe.importAt[i], import) == 0)
      return __atomic_load_n(&g_LazyStubs_Probe.slots[i], __ATOMIC_ACQUIRE);
  ADD_FAILURE() << import << " has no trampoline";
  return nullptr;
}

bool IsLoaded(const char *soname) {
  void *handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}
#endif

double Mix(int a, double x, int b, double y, int c, double z, int d, int e, int f, double w, double v, double u,
           double t, double s, int g, double r) {
  return a + 2.0 * b + 3.0 * c + 4.0 * d + 5.0 * e + 6.0 * f + 7.0 * g + x / 2 + y / 4 + z / 8 + w / 16 + v / 32 +
         u / 64 + t / 128 + s / 256 + r / 512;
}

TEST(Trampolines, FirstCallOpensTheLibraryAndEveryArgumentArrives) {
#if defined(QF_LAZY_STUBS_TESTED)
  EXPECT_FALSE(IsLoaded("libqfprobe.so"));
  EXPECT_EQ(SlotOf("probe_mix"), nullptr);
#endif
  // The first call goes through the resolver, which must keep every
  // argument register (six integers, eight doubles) and the stack.
  EXPECT_DOUBLE_EQ(CallProbeMix(), Mix(1, 2.0, 3, 4.0, 5, 6.0, 7, 8, 9, 10.0, 11.0, 12.0, 13.0, 14.0, 15, 16.0));
#if defined(QF_LAZY_STUBS_TESTED)
  EXPECT_TRUE(IsLoaded("libqfprobe.so"));
  // The whole library was bound at once, the function itself now in the slot.
  void *library = dlopen("libqfprobe.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(SlotOf("probe_mix"), dlsym(library, "probe_mix"));
  EXPECT_EQ(SlotOf("probe_add"), dlsym(library, "probe_add"));
  dlclose(library);
#endif
  // Later calls go straight through.
  EXPECT_EQ(CallProbeAdd(40, 2), 42);
  EXPECT_EQ(CallProbeAdd(-5, 3), -2);
  EXPECT_DOUBLE_EQ(CallProbeSum(), 11.0); // variadic: the vector count survives
  EXPECT_STREQ(CallProbeName(), "probe");
}

TEST(Trampolines, LibraryThatCannotBeFoundFailsClearly) {
#if !defined(QF_LAZY_STUBS_TESTED)
  GTEST_SKIP() << "the libraries are linked normally in this build";
#else
  testing::internal::CaptureStdout();
  EXPECT_FALSE(LazyStubs_Load(g_LazyStubs_Probe, {"qfprobegone"}));
  std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("libqfprobe-not-installed.so.1 could not be opened"), std::string::npos) << said;
  // Its functions answer 0 instead of crashing, every time, and it is not
  // tried (nor said) again.
  testing::internal::CaptureStdout();
  EXPECT_EQ(CallGoneValue(), 0);
  EXPECT_EQ(CallGoneReal(41.0), 0.0);
  EXPECT_EQ(CallGoneValue(), 0);
  EXPECT_FALSE(LazyStubs_Load(g_LazyStubs_Probe, {"qfprobegone"}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // One library missing fails the whole request; the others still open.
  EXPECT_FALSE(LazyStubs_Load(g_LazyStubs_Probe, {"qfprobe", "qfprobegone"}));
  EXPECT_EQ(CallProbeAdd(1, 1), 2);
#endif
}

TEST(Trampolines, LoadOpensNamedLibrariesAndIgnoresOthers) {
#if !defined(QF_LAZY_STUBS_TESTED)
  GTEST_SKIP() << "the libraries are linked normally in this build";
#else
  EXPECT_TRUE(LazyStubs_Load(g_LazyStubs_Probe, {"qfprobe"}));
  EXPECT_NE(SlotOf("probe_add"), nullptr);
  // A library no trampoline stands for is not needed: nothing to open.
  EXPECT_TRUE(LazyStubs_Load(g_LazyStubs_Probe, {"qf-nothing-calls-this"}));
  EXPECT_TRUE(LazyStubs_Load(g_LazyStubs_Probe, {}));
#endif
}

TEST(Trampolines, ManyThreadsCallingFirstAllGetTheFunction) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<long> results(kThreads * 100, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 100; ++i) results[static_cast<size_t>(t * 100 + i)] = CallThreadSquare(t * 100 + i);
    });
  }
  while (ready.load() < kThreads) std::this_thread::yield();
  go.store(true);
  for (std::thread &thread : threads) thread.join();
  for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], static_cast<long>(i * i)) << i;
}

#if defined(QF_LAZY_STUBS_TESTED)
// The program's own copy of a library's class table, by name.
int CopyOf(const char *name) {
  for (unsigned i = 0; i < g_LazyStubs_Probe.copyCount; ++i)
    if (std::strcmp(g_LazyStubs_Probe.copies + g_LazyStubs_Probe.copyAt[i], name) == 0) return static_cast<int>(i);
  ADD_FAILURE() << name << " has no copy";
  return -1;
}

bool IsZero(const void *bytes, unsigned size) {
  for (unsigned i = 0; i < size; ++i)
    if (static_cast<const unsigned char *>(bytes)[i] != 0) return false;
  return true;
}
#endif

TEST(Trampolines, ClassTablesAreCopiedInWhenTheLibraryOpens) {
#if defined(QF_LAZY_STUBS_TESTED)
  EXPECT_FALSE(IsLoaded("libqfprobeshapes.so"));
  // The virtual table of the class and the type record a class of ours
  // derived from it names.
  const char *const names[] = {"_ZTV10ProbeShape", "_ZTI10ProbeShape"};
  for (const char *name : names) {
    const int copy = CopyOf(name);
    ASSERT_GE(copy, 0);
    EXPECT_TRUE(IsZero(g_LazyStubs_Probe.copyTargets[copy], g_LazyStubs_Probe.copySize[copy])) << name;
  }
  EXPECT_TRUE(LazyStubs_Load(g_LazyStubs_Probe, {"qfprobeshapes"}));
  void *library = dlopen("libqfprobeshapes.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  for (const char *name : names) {
    const int copy = CopyOf(name);
    const void *own = dlsym(library, name);
    ASSERT_NE(own, nullptr) << name;
    EXPECT_NE(own, g_LazyStubs_Probe.copyTargets[copy]) << name;
    EXPECT_EQ(std::memcmp(g_LazyStubs_Probe.copyTargets[copy], own, g_LazyStubs_Probe.copySize[copy]), 0) << name;
  }
  dlclose(library);
#endif
  // Objects made here run the library's virtual functions, also through a
  // class of ours derived from the library's.
  EXPECT_EQ(CallShapeArea(3), 9);
  EXPECT_EQ(CallShapeArea(-4), 16);
  EXPECT_EQ(CallDoubledShapeArea(5), 50);
}

TEST(TrampolinesDeathTest, LibraryWithClassTablesThatCannotBeOpenedEndsTheRun) {
#if !defined(QF_LAZY_STUBS_TESTED)
  GTEST_SKIP() << "the libraries are linked normally in this build";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Its classes' objects would call through tables of zeros: the run ends,
  // saying why (the console goes to standard error here, for the check).
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        LazyStubs_Load(g_LazyStubs_Probe, {"qfprobegoneshapes"});
      },
      testing::ExitedWithCode(1), "libqfprobeshapes-not-installed.so.1 is needed to go on");
#endif
}

TEST(Trampolines, RuntimeKnowsItsLibrariesByName) {
  // Unknown names are not needed; in a build with normal links every name
  // is open already.
  EXPECT_TRUE(LazyStubs_Load({"qf-nothing-calls-this"}));
#if defined(QF_LAZY_STUBS_TESTED)
  bool haveX11 = false;
  for (unsigned i = 0; i < g_LazyStubs_Runtime.libraryCount; ++i)
    haveX11 = haveX11 || std::strcmp(g_LazyStubs_Runtime.shortNames + g_LazyStubs_Runtime.shortNameAt[i], "X11") == 0;
  EXPECT_TRUE(haveX11);
#endif
}

} // namespace
