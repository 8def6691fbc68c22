#!/usr/bin/env bash
# Installs what is missing, then builds the runtime and tests it. The stages:
#   asan     build-asan, AddressSanitizer and UndefinedBehaviorSanitizer:
#            every test one by one, each test program run whole in one
#            process, and the conformance cases;
#   release  build-release, Release, warnings being errors: the runtime, its
#            programs, tools and benchmarks build; and what only a build
#            without the sanitizers shows runs there: the test programs whose
#            checks differ without them (the heap, threads and the instance
#            pool: foundation, loop), the libraries the programs open and the
#            layout of their start (libload and the start-up order), the
#            conformance cases on the plain runner, and the bounded fuzz runs,
#            whose instrumented parsers stand on the plain runtime (label
#            "plain" on the entries outside those areas);
#   tsan     build-tsan, ThreadSanitizer: the test programs with threaded
#            code, each run whole;
#   normal   build-tests, RelWithDebInfo: everything, and every test (not a
#            default stage: the plain build of the whole tree, for a
#            developer who wants it).
# Arguments go to the ctest of the stages that run every test (asan, normal),
# for example -L script.
# QF_TEST_STAGES picks stages (default "asan release tsan"); QF_JOBS sets the
# number of parallel jobs (default: one per core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
stages=${QF_TEST_STAGES:-asan release tsan}
export QF_JOBS=${QF_JOBS:-$(nproc 2>/dev/null || echo 2)}
# The programs that run more than one thread: the thread wrappers and the
# tests that start threads (foundation), a map freed on a small thread stack
# (ds), peers served from a second thread (net), the sound engine beside
# openal-soft's mixer thread (audio), and the window and loop tests whose
# modal boxes are answered from a thread with its own X connection, and the
# store reports of in-app purchases made from several threads (iap).
threaded_areas=(foundation ds net audio window loop iap)
# The test programs whose checks differ without the sanitizers.
plain_areas=(foundation loop libload)

# Small debug information: line tables are enough for a report's stack, and
# they cost a fraction of full debug information to write and link. The
# sanitizer builds are optimised as the sanitizers are meant to run (-O1).
plain_flags=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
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

bash "$root/tools/install-deps.sh"
total_start=$SECONDS

if wanted asan; then
  stage "AddressSanitizer and UndefinedBehaviorSanitizer: every test, whole programs and conformance cases"
  timed "asan build" bash "$root/tools/build.sh" "$root/build-asan" -DQF_SANITIZE=ON -DQF_BUILD_BENCH=OFF \
    -DQF_BUILD_FUZZ=OFF "${sanitizer_flags[@]}"
  timed "asan tests" bash -c 'cd "$1" && shift && ctest --output-on-failure -j "$QF_JOBS" "$@"' _ "$root/build-asan" "$@"
fi

if wanted release; then
  stage "Release build, warnings as errors, and the plain build's tests: ${plain_areas[*]}, the start-up layout, the conformance cases and the fuzz runs"
  # The areas' own labels, and "plain" on the other entries it runs.
  labels="^($(IFS='|'; echo "${plain_areas[*]}")|plain)\$"
  # shellcheck disable=SC2046
  timed "release build" bash "$root/tools/build.sh" "$root/build-release" -DCMAKE_BUILD_TYPE=Release \
    -- qfruntime veltribox qfl_run qf_tools qf_benchmarks $(area_targets "${plain_areas[@]}") archive_fuzz debug_fuzz vector_fuzz
  timed "release tests" bash -c 'cd "$1" && ctest --output-on-failure -j "$QF_JOBS" -L "$2" -LE whole' _ \
    "$root/build-release" "$labels"
fi

if wanted tsan; then
  stage "ThreadSanitizer: ${threaded_areas[*]}"
  # shellcheck disable=SC2046
  timed "tsan build" bash "$root/tools/build.sh" "$root/build-tsan" -DQF_SANITIZE_THREAD=ON -DQF_BUILD_BENCH=OFF \
    -DQF_BUILD_FUZZ=OFF "-DQF_THREADED_AREAS=$(area_list "${threaded_areas[@]}")" "${sanitizer_flags[@]}" \
    -- $(area_targets "${threaded_areas[@]}")
  timed "tsan tests" bash -c 'cd "$1" && ctest --output-on-failure -j "$QF_JOBS" -L tsan' _ "$root/build-tsan"
fi

if wanted normal; then
  stage "normal build: every test"
  timed "normal build" bash "$root/tools/build.sh" "$root/build-tests" "${plain_flags[@]}"
  timed "normal tests" bash -c 'cd "$1" && shift && ctest --output-on-failure -j "$QF_JOBS" -LE whole "$@"' _ "$root/build-tests" "$@"
fi
echo "=== all stages passed in $((SECONDS - total_start)) s: $stages"
