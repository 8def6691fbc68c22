#!/usr/bin/env bash
# Checks that the includes of src/ look down the layers (tools/check_layers.py,
# a second), installs what is missing, checks that every C++ file is laid out
# as .clang-format says (tools/check_format.sh), then builds the runtime three
# ways and tests it, in this order:
#   release  build-release, Release, warnings being errors: the runtime, its
#            programs, tools, benchmarks and tests build, and every test runs
#            one by one (with the checks only a build without the sanitizers
#            can make: the heap, and the bounded fuzz runs, whose
#            instrumented parsers stand on the plain runtime);
#   asan     build-asan, AddressSanitizer and UndefinedBehaviorSanitizer: each
#            test program run whole in one process, and the conformance cases;
#   tsan     build-tsan, ThreadSanitizer: the test programs with threaded
#            code, each run whole.
# A sanitizer's process takes most of a second to start and to end, so the
# tests are run one by one where a process starts at once, and whole under
# the sanitizers.
# Arguments go to the release stage's ctest (for example -L script).
# QF_TEST_STAGES picks stages (default "release asan tsan"); QF_JOBS sets the
# number of parallel jobs (default: one per core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
stages=${QF_TEST_STAGES:-release asan tsan}
export QF_JOBS=${QF_JOBS:-$(nproc 2>/dev/null || echo 2)}
# The programs that run more than one thread: the thread wrappers and the
# tests that start threads (foundation), a map freed on a small thread stack
# (ds), peers served from a second thread (net), the sound engine beside
# openal-soft's mixer thread (audio), and the window and loop tests whose
# modal boxes are answered from a thread with its own X connection, and the
# store reports of in-app purchases made from several threads (iap).
threaded_areas=(foundation ds net audio window loop iap)
# Small debug information: line tables are enough for a report's stack, and
# they cost a fraction of full debug information to write and link. The
# sanitizer builds are optimised as the sanitizers are meant to run (-O1).
sanitizer_flags=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")

stage() { echo "=== $1 ($(date -u +%H:%M:%S))"; }
timed() {
  local what=$1; shift
  local start=$SECONDS
  "$@"
  echo "--- $what: $((SECONDS - start)) s"
}
wanted() { [[ " $stages " == *" $1 "* ]]; }
area_targets() { local a; for a in "$@"; do echo "test_$a"; done; }
area_list() { local IFS=';'; echo "$*"; }

stage "Layer check: includes look down the layers"
python3 "$root/tools/check_layers.py"

bash "$root/tools/install-deps.sh"

stage "Format check: every C++ file as .clang-format lays it out"
bash "$root/tools/check_format.sh"
total_start=$SECONDS

if wanted release; then
  stage "Release build, warnings as errors: every test one by one"
  timed "release build" bash "$root/tools/build.sh" "$root/build-release" -DCMAKE_BUILD_TYPE=Release
  timed "release tests" bash -c 'cd "$1" && shift && ctest --output-on-failure -j "$QF_JOBS" -LE whole "$@"' _ \
    "$root/build-release" "$@"
fi

if wanted asan; then
  stage "AddressSanitizer and UndefinedBehaviorSanitizer: whole programs and conformance cases"
  timed "asan build" bash "$root/tools/build.sh" "$root/build-asan" -DQF_SANITIZE=ON -DQF_BUILD_BENCH=OFF \
    -DQF_BUILD_FUZZ=OFF "${sanitizer_flags[@]}"
  timed "asan tests" bash -c 'cd "$1" && ctest --output-on-failure -j "$QF_JOBS" -R "(\.whole\$|^script\.conformance\.)"' _ \
    "$root/build-asan"
fi

if wanted tsan; then
  stage "ThreadSanitizer: ${threaded_areas[*]}"
  # shellcheck disable=SC2046
  timed "tsan build" bash "$root/tools/build.sh" "$root/build-tsan" -DQF_SANITIZE_THREAD=ON -DQF_BUILD_BENCH=OFF \
    -DQF_BUILD_FUZZ=OFF "-DQF_THREADED_AREAS=$(area_list "${threaded_areas[@]}")" "${sanitizer_flags[@]}" \
    -- $(area_targets "${threaded_areas[@]}")
  timed "tsan tests" bash -c 'cd "$1" && ctest --output-on-failure -j "$QF_JOBS" -L tsan' _ "$root/build-tsan"
fi

echo "=== all stages passed in $((SECONDS - total_start)) s: $stages"
