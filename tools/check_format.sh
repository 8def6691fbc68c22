#!/usr/bin/env bash
# Fails when clang-format would change any C++ file of src/, tests/, bench/ or
# tools/ (the files git tracks), and names those files; --fix formats them in
# place instead. The .inc row tables are left out: a test writes them. The
# formatter is the version tools/install-deps.sh pins: another version lays
# out some lines otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
clang_format=clang-format-14
jobs=${QF_JOBS:-4}

if ! command -v "$clang_format" >/dev/null; then
  echo "check_format: $clang_format is missing (tools/install-deps.sh installs it)" >&2
  exit 1
fi

cd "$root"
sources() { git ls-files -z -- 'src/*' 'tests/*' 'bench/*' 'tools/*' | grep -z -E '\.(cpp|h|c)$'; }

if [ "${1:-}" = "--fix" ]; then
  sources | xargs -0 -r -n 50 -P "$jobs" "$clang_format" -i --style=file
  exit 0
fi

if ! report=$(sources | xargs -0 -r -n 50 -P "$jobs" "$clang_format" --dry-run --Werror --style=file 2>&1); then
  printf '%s\n' "$report" | sed -n 's/^\([^: ]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' |
    sort -u | sed 's/^/check_format: not formatted: /' >&2
  echo "check_format: tools/check_format.sh --fix formats them" >&2
  exit 1
fi
