#!/usr/bin/env bash
# Configures and builds one build folder:
#   tools/build.sh <folder> [cmake options...] [-- targets...]
# Without targets everything is built. QF_JOBS sets the number of parallel
# jobs (default: one per core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
[ $# -gt 0 ] && shift
targets=()
for t in "$@"; do targets+=(--target "$t"); done
jobs=${QF_JOBS:-$(nproc 2>/dev/null || echo 2)}
# A second clone on the same machine hits the compiler cache: paths under the
# clone are hashed relative to it, and the build folder is not hashed.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# Ninja for a new folder: it compiles a program's objects while the libraries
# it links are still being built. A folder made earlier keeps its generator.
generator=()
if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then generator=(-G Ninja); fi
cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
cmake --build "$dir" -j "$jobs" "${targets[@]}"
