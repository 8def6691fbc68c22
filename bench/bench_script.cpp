// QFL programs compiled from source, run on the bytecode machine and in the
// tree interpreter, against the same algorithms in Lua 5.4 (the lua5.4
// program, timed inside Lua with os.clock). Counters: lua_ms is Lua's time for
// one run, x_lua how many times slower (or faster, below 1) one run is here.
#include "../tests/script/runner/qfl_host.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

struct Program {
  const char *name;
  const char *qfl;
  const char *lua;
};

const Program kPrograms[] = {
    {"fib25",
     "r = bench_fib(25);\n#script bench_fib\nif (argument0 < 2) return argument0;\n"
     "return bench_fib(argument0 - 1) + bench_fib(argument0 - 2);\n",
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end local r = fib(25)"},
    {"loop1m", "var s, i; s = 0; for (i = 0; i < 1000000; i += 1) { s += i * 2 - 1 }",
     "local s = 0 for i = 0, 999999 do s = s + i * 2 - 1 end"},
    {"strings", "var t, i; t = ''; for (i = 0; i < 10000; i += 1) { t += 'ab' }",
     "local t = '' for i = 0, 9999 do t = t .. 'ab' end"},
    {"array2d", "var a, i, j; for (i = 0; i < 300; i += 1) for (j = 0; j < 300; j += 1) a[i, j] = i * j;",
     "local a = {} for i = 0, 299 do local row = {} a[i] = row for j = 0, 299 do row[j] = i * j end end"},
};
constexpr int kProgramCount = sizeof kPrograms / sizeof kPrograms[0];

CCode *s_units[kProgramCount];
std::string s_texts[kProgramCount];
double s_luaSeconds[kProgramCount];

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  qfl_host::Start(true); // compiled with bytecode; the tree stays for the interpreter
  for (int i = 0; i < kProgramCount; ++i) {
    s_units[i] = qfl_host::CompileSource(kPrograms[i].qfl, &s_texts[i]);
    if (s_units[i] == nullptr) std::abort();
  }
}

// Lua's best of five runs (the machine is shared), or 0 when lua5.4 is missing.
double LuaSeconds(int program) {
  if (s_luaSeconds[program] != 0) return s_luaSeconds[program];
  std::string command = "lua5.4 -e \"local t0 = os.clock() ";
  command += kPrograms[program].lua;
  command += " io.write(os.clock() - t0)\" 2>/dev/null";
  double best = 0;
  for (int run = 0; run < 5; ++run) {
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return 0;
    double seconds = 0;
    const bool read = std::fscanf(pipe, "%lf", &seconds) == 1;
    pclose(pipe);
    if (!read) return 0;
    if (best == 0 || seconds < best) best = seconds;
  }
  s_luaSeconds[program] = best;
  return best;
}

void RunProgram(benchmark::State &state, int program, bool useVM) {
  SetUpOnce();
  CInstance *self = qfl_host::g_instances[0];
  // Processor time, as Lua's os.clock measures it.
  const std::clock_t start = std::clock();
  for (auto _ : state) {
    g_UseVM = useVM;
    ScriptValue result = MakeReal(0.0);
    const bool ok = Code_Execute(self, self, s_units[program], &result);
    benchmark::DoNotOptimize(ok);
    FreeValue(result);
  }
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC /
                         static_cast<double>(state.iterations());
  const double lua = LuaSeconds(program);
  if (lua > 0) {
    state.counters["lua_ms"] = lua * 1000.0;
    state.counters["x_lua"] = seconds / lua;
  }
}

} // namespace

BENCHMARK_CAPTURE(RunProgram, fib25_vm, 0, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunProgram, fib25_tree, 0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunProgram, loop1m_vm, 1, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunProgram, loop1m_tree, 1, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunProgram, strings_vm, 2, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunProgram, strings_tree, 2, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunProgram, array2d_vm, 3, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunProgram, array2d_tree, 3, false)->Unit(benchmark::kMillisecond);
