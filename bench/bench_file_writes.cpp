// Files written one byte at a time, as a game writes them: N calls of
// file_bin_write_byte, and N calls of file_text_write_string with a string
// of one character, each between an open and a close that puts the file in
// a save area in a temporary folder. Sizes and both built-ins interleaved in
// every round; each written file is read back and checked. The time of one
// write does not depend on the file's length, so ten times the bytes takes
// about ten times as long.
//
//   bench_file_writes [--rounds R] [N ...]
//
// Without sizes it measures 10^5, 10^6 and 10^7 bytes and checks that each
// size takes at most 12 times as long as the one ten times smaller, for
// both built-ins (the median of each round's own ratio): exit code 1 when
// one is missed.
#include "Files/Code/Code_Function.h"
#include "Bench_Args.h"
#include "Files/Function/Function.h"
#include "Files/Function/Function_File.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Files/Variable/ScriptValue.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kMostPerTenfold = 12;

const char *BenchGameName() { return "FileWrites"; }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

BuiltinFunction Builtin(const char *name) {
  int index = -1;
  BuiltinFunction f = nullptr;
  if (FindFunctionIndex(name, &index)) GetBuiltinInfo(index, nullptr, &f, nullptr);
  if (f == nullptr) {
    std::fprintf(stderr, "no built-in %s\n", name);
    std::exit(2);
  }
  return f;
}

struct Builtins {
  BuiltinFunction binOpen = Builtin("file_bin_open");
  BuiltinFunction binWriteByte = Builtin("file_bin_write_byte");
  BuiltinFunction binClose = Builtin("file_bin_close");
  BuiltinFunction textOpenWrite = Builtin("file_text_open_write");
  BuiltinFunction textWriteString = Builtin("file_text_write_string");
  BuiltinFunction textClose = Builtin("file_text_close");
};

// The arguments are freed; the result is a real.
double Call(BuiltinFunction f, std::vector<ScriptValue> args) {
  ScriptValue result = MakeReal(0);
  f(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
  const double real = result.real;
  FreeValue(result);
  for (ScriptValue &v : args) FreeValue(v);
  return real;
}

// The byte at offset i of every written file.
uint8_t ByteAt(int64_t i) { return static_cast<uint8_t>('a' + i % 26); }

using Clock = std::chrono::steady_clock;

// Seconds for the open, n writes and the close; -1 when the file on disk is
// not the n bytes written.
double WriteBinary(const Builtins &b, int n) {
  const auto start = Clock::now();
  const double id = Call(b.binOpen, {MakeString("bytes.bin"), MakeReal(1)});
  ScriptValue args[2] = {MakeReal(id), MakeReal(0)};
  for (int i = 0; i < n; ++i) {
    ScriptValue result = MakeReal(0);
    args[1].real = ByteAt(i);
    b.binWriteByte(result, nullptr, nullptr, 2, args);
  }
  Call(b.binClose, {MakeReal(id)});
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return id > 0 ? seconds : -1;
}

double WriteText(const Builtins &b, int n) {
  ScriptValue letters[26];
  for (int k = 0; k < 26; ++k) {
    const char one[2] = {static_cast<char>(ByteAt(k)), 0};
    letters[k] = MakeString(one);
  }
  const auto start = Clock::now();
  const double id = Call(b.textOpenWrite, {MakeString("bytes.txt")});
  ScriptValue args[2] = {MakeReal(id), MakeReal(0)};
  for (int i = 0; i < n; ++i) {
    ScriptValue result = MakeReal(0);
    args[1] = letters[i % 26];
    b.textWriteString(result, nullptr, nullptr, 2, args);
  }
  Call(b.textClose, {MakeReal(id)});
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (ScriptValue &v : letters) FreeValue(v);
  return id > 0 ? seconds : -1;
}

bool FileHolds(const char *name, int n) {
  int length = 0;
  uint8_t *bytes = LoadSaveAreaFile(name, &length);
  bool ok = bytes != nullptr && length == n;
  for (int i = 0; ok && i < n; ++i) ok = bytes[i] == ByteAt(i);
  MemoryManager_Free(bytes);
  return ok;
}

void PrintLoad(const char *when) {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

} // namespace

int main(int argc, char **argv) {
  int rounds = 5;
  std::vector<int> sizes;
  if (!bench::ParseSizesAndOptions(argc, argv, {{"--rounds", &rounds}}, &sizes,
                                   "bench_file_writes [--rounds R] [N ...]"))
    return 2;
  const bool standard = sizes.empty();
  if (standard) sizes = {100000, 1000000, 10000000};

  char home[] = "/tmp/qf_bench_file_writes_XXXXXX";
  if (mkdtemp(home) == nullptr) return 2;
  setenv("HOME", home, 1);
  g_GameProjectNameHook = BenchGameName;
  Platform_ResetSavePrefix();
  MemoryManager_Init();
  InitFileFunctions();
  const Builtins b;

  PrintLoad("before");
  const size_t count = sizes.size();
  std::vector<std::vector<double>> binary(count), text(count);
  bool failed = false;
  for (int round = 0; round < rounds && !failed; ++round) {
    for (size_t s = 0; s < count && !failed; ++s) {
      const double tb = WriteBinary(b, sizes[s]);
      const double tt = WriteText(b, sizes[s]);
      if (tb < 0 || !FileHolds("bytes.bin", sizes[s]) || tt < 0 || !FileHolds("bytes.txt", sizes[s])) {
        std::fprintf(stderr, "the files of %d bytes are not what was written\n", sizes[s]);
        failed = true;
      }
      binary[s].push_back(tb);
      text[s].push_back(tt);
    }
  }
  PrintLoad("after");
  char path[LOADSAVE_PATH_CAPACITY];
  for (const char *name : {"bytes.bin", "bytes.txt"})
    if (SaveAreaPath(path, sizeof path, name)) unlink(path);
  const std::string saveFolder = std::string(home) + "/.config/" + BenchGameName();
  rmdir(saveFolder.c_str());
  rmdir((std::string(home) + "/.config").c_str());
  rmdir(home);
  if (failed) return 2;

  std::printf("%d rounds, median seconds of an open, N one-byte writes and the close\n", rounds);
  std::printf("%10s %12s %12s %14s %14s\n", "N", "bin s", "text s", "bin ratio", "text ratio");
  bool missed = false;
  for (size_t s = 0; s < count; ++s) {
    std::printf("%10d %12.4f %12.4f", sizes[s], Median(binary[s]), Median(text[s]));
    if (s == 0) {
      std::printf("\n");
      continue;
    }
    // Each round's own ratio: a shared machine's speed moves between rounds
    // more than within one.
    std::vector<double> rb, rt;
    for (int r = 0; r < rounds; ++r) {
      rb.push_back(binary[s][static_cast<size_t>(r)] / binary[s - 1][static_cast<size_t>(r)]);
      rt.push_back(text[s][static_cast<size_t>(r)] / text[s - 1][static_cast<size_t>(r)]);
    }
    const double ratioBinary = Median(rb), ratioText = Median(rt);
    std::printf(" %14.2f %14.2f   (medians' ratios %.2f, %.2f; sizes x%.0f)\n", ratioBinary, ratioText,
                Median(binary[s]) / Median(binary[s - 1]), Median(text[s]) / Median(text[s - 1]),
                double(sizes[s]) / sizes[s - 1]);
    if (standard && (ratioBinary > kMostPerTenfold || ratioText > kMostPerTenfold)) missed = true;
  }
  if (standard)
    std::printf("target: each tenfold size at most %.0f times the time: %s\n", kMostPerTenfold,
                missed ? "MISSED" : "met");
  return missed ? 1 : 0;
}
