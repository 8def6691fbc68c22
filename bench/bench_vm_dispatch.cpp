// The bytecode machine's fetch and dispatch: a counting loop of typed
// arithmetic and branches, and one of whole-value arithmetic.
#include "Files/Code/Code_Main.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Code/VM_Opcodes.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// n = count; do { n * 3 (dropped); n = n - 1 } while (n != 0)
std::vector<uint32_t> TypedLoop(int count) {
  std::vector<uint32_t> w;
  // The count takes the word after its PUSH, while the small VMT_E constants below sit inside the
  // instruction word. It must be at least 1, since the test comes after the decrement.
  w.push_back(VM_Encode(OP_PUSH, VMT_I, 0, 0));
  w.push_back(static_cast<uint32_t>(count));
  size_t top = w.size();
  // MUL uses up this copy and POPZ drops the product, so n itself stays on the stack.
  w.push_back(VM_Encode(OP_DUP, VMT_I, 0, 0));
  w.push_back(VM_Encode(OP_PUSH, VMT_E, 0, 3));
  w.push_back(VM_Encode(OP_MUL, VMT_I, VMT_I, 0));
  w.push_back(VM_Encode(OP_POPZ, VMT_I, 0, 0));
  w.push_back(VM_Encode(OP_PUSH, VMT_E, 0, 1));
  w.push_back(VM_Encode(OP_SUB, VMT_I, VMT_I, 0));
  w.push_back(VM_Encode(OP_DUP, VMT_I, 0, 0));
  w.push_back(VM_Encode(OP_PUSH, VMT_E, 0, 0));
  w.push_back(VM_Encode(OP_SNE, VMT_I, VMT_I, 0));
  // The offset counts words from the branch itself, so it is taken before the branch is pushed:
  // top is 2, the branch lands at 11, giving -9.
  int32_t back = static_cast<int32_t>(top) - static_cast<int32_t>(w.size());
  w.push_back(VM_EncodeBranch(OP_BT, back));
  w.push_back(VM_Encode(OP_CONV, VMT_I, VMT_V, 0));
  return w;
}

// Straight-line whole-value arithmetic: v = v + 1.5, `rounds` times.
std::vector<uint32_t> ValueAdds(int rounds) {
  std::vector<uint32_t> w;
  auto pushReal = [&](double d) {
    uint64_t bits;
    memcpy(&bits, &d, 8);
    w.push_back(VM_Encode(OP_PUSH, VMT_D, 0, 0));
    // The double follows its PUSH as two words, low half first.
    w.push_back(static_cast<uint32_t>(bits));
    w.push_back(static_cast<uint32_t>(bits >> 32));
    w.push_back(VM_Encode(OP_CONV, VMT_D, VMT_V, 0));
  };
  // The starting value lets each ADD find two operands and leave one running sum.
  pushReal(0);
  for (int i = 0; i < rounds; ++i) {
    pushReal(1.5);
    w.push_back(VM_Encode(OP_ADD, VMT_V, VMT_V, 0));
  }
  return w;
}

void RunLoop(benchmark::State &state, const std::vector<uint32_t> &words, int64_t instructionsPerRun) {
  VM_Init();
  VMBuffer code(reinterpret_cast<const uint8_t *>(words.data()), static_cast<int>(words.size() * 4));
  for (auto _ : state) {
    ScriptValue result{};
    VM_Exec("bench", nullptr, nullptr, &code, &result, nullptr, nullptr);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * instructionsPerRun);
}

void BM_TypedLoop(benchmark::State &state) {
  const int count = 10000;
  // Ten instructions per pass, DUP through BT; the opening PUSH and closing CONV are not counted.
  RunLoop(state, TypedLoop(count), 10LL * count);
}
BENCHMARK(BM_TypedLoop);

// Three per round: PUSH, CONV and ADD.
void BM_ValueArithmetic(benchmark::State &state) { RunLoop(state, ValueAdds(1000), 3LL * 1000); }
BENCHMARK(BM_ValueArithmetic);

} // namespace
