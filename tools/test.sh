#!/usr/bin/env bash
# Installs what is missing, then builds the runtime four ways and tests it:
#   normal   build-tests, RelWithDebInfo: every test;
#   asan     build-asan, AddressSanitizer and UndefinedBehaviorSanitizer: each
#            test program run whole in one process, and the conformance cases;
#   release  build-release, Release: everything builds, warnings being errors;
#   tsan     build-tsan, ThreadSanitizer: the test programs with threaded code,
#            each run whole.
# Arguments go to the normal build's ctest (for example -L script).
# QF_TEST_STAGES picks stages (default: all four, "normal asan release
# tsan"); QF_JOBS sets the number of parallel jobs (default: one per core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
stages=${QF_TEST_STAGES:-normal asan release tsan}
export QF_JOBS=${QF_JOBS:-$(nproc 2>/dev/null || echo 2)}
# The programs that run more than one thread: the thread wrappers and the
# tests that start threads (foundation), a map freed on a small thread stack
# (ds), peers served from a second thread (net), the sound engine beside
# openal-soft's mixer thread (audio), and the window and loop tests whose
# modal boxes are answered from a thread with its own X connection, and the
# store reports of in-app purchases made from several threads (iap).
threaded_areas=(foundation ds net audio window loop iap)

stage() { echo "=== $1"; }
wanted() { [[ " $stages " == *" $1 "* ]]; }

bash "$root/tools/install-deps.sh"

if wanted normal; then
  stage "normal build: every test"
  bash "$root/tools/build.sh" "$root/build-tests"
  (cd "$root/build-tests" && ctest --output-on-failure -j "$QF_JOBS" -LE whole "$@")
fi

if wanted asan; then
  stage "AddressSanitizer and UndefinedBehaviorSanitizer: whole programs and conformance cases"
  bash "$root/tools/build.sh" "$root/build-asan" -DQF_SANITIZE=ON -DQF_BUILD_BENCH=OFF
  (cd "$root/build-asan" && ctest --output-on-failure -j "$QF_JOBS" -R '(\.whole$|^script\.conformance\.)')
fi

if wanted release; then
  stage "Release build, warnings as errors"
  bash "$root/tools/build.sh" "$root/build-release" -DCMAKE_BUILD_TYPE=Release
fi

if wanted tsan; then
  stage "ThreadSanitizer: ${threaded_areas[*]}"
  targets=()
  areas=""
  for area in "${threaded_areas[@]}"; do
    targets+=("test_$area")
    areas+="${areas:+;}$area"
  done
  bash "$root/tools/build.sh" "$root/build-tsan" -DQF_SANITIZE_THREAD=ON -DQF_BUILD_BENCH=OFF \
    "-DQF_THREADED_AREAS=$areas" -- "${targets[@]}"
  (cd "$root/build-tsan" && ctest --output-on-failure -j "$QF_JOBS" -L tsan)
fi
echo "=== all stages passed: $stages"
