#!/usr/bin/env bash
# Checks the format of the C++ sources, then builds the project twice (a normal build with
# warnings as errors, and one under AddressSanitizer and UndefinedBehaviorSanitizer) and runs
# every test in each; a preset that finds no tests fails. Last, it builds the fuzz targets
# (clang, libFuzzer) and runs each a few seconds on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# Every tracked C++ source keeps the project's .clang-format.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

for kind in normal sanitize; do
    cmake --preset "$kind" >/dev/null
    cmake --build --preset "$kind" -j "$jobs"
    ctest --preset "$kind" -j "$jobs"
done

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz -j "$jobs"
