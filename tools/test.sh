#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test:
#  1. the normal build: unit, transport, world service and end-to-end tests (the real program
#     under Xvfb);
#  2. AddressSanitizer + UndefinedBehaviorSanitizer: unit, transport and world service tests;
#  3. ThreadSanitizer: the transport and world service tests;
#  4. clang with libFuzzer: the fuzz targets, for a short while each;
#  5. the Windows client cross-built with mingw-w64; its unit tests, its transport tests and
#     the real program end to end run under Wine.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
"$top/tools/setup.sh"

stage() { printf '\n=== %s ===\n' "$*"; }

stage "build"
# Options are given in full: a build folder that the run command configured keeps its own.
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMERE_BUILD_PROGRAM=ON \
    -DQUILLMERE_BUILD_TESTS=ON >/dev/null
cmake --build "$top/build" -j "$jobs"
stage "tests"
ctest --test-dir "$top/build" -L 'unit|transport|service|e2e' --output-on-failure --no-tests=error -j "$jobs"

stage "AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$top" -B "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DQUILLMERE_SANITIZE=address,undefined \
    -DQUILLMERE_BUILD_PROGRAM=OFF -DQUILLMERE_BUILD_TESTS=ON -DQUILLMERE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$top/build-asan" -j "$jobs"
ctest --test-dir "$top/build-asan" -L 'unit|transport|service' --output-on-failure --no-tests=error -j "$jobs"

stage "ThreadSanitizer"
cmake -S "$top" -B "$top/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMERE_SANITIZE=thread \
    -DQUILLMERE_BUILD_PROGRAM=OFF -DQUILLMERE_BUILD_SERVICE=ON -DQUILLMERE_BUILD_TESTS=ON -DQUILLMERE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$top/build-tsan" -j "$jobs"
ctest --test-dir "$top/build-tsan" -L 'transport|service' --output-on-failure --no-tests=error -j "$jobs"

stage "fuzzing"
cmake -S "$top" -B "$top/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DQUILLMERE_BUILD_FUZZERS=ON -DQUILLMERE_BUILD_PROGRAM=OFF -DQUILLMERE_BUILD_SERVICE=OFF \
    -DQUILLMERE_BUILD_TESTS=OFF -DQUILLMERE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$top/build-fuzz" -j "$jobs"
ctest --test-dir "$top/build-fuzz" -L fuzz --output-on-failure --no-tests=error

stage "Windows: mingw-w64 cross-build; unit, transport and end-to-end tests under Wine"
# The transport and end-to-end tests use the Linux build's services (stage 1).
"$top/tools/build-windows.sh"
ctest --test-dir "$top/build-win" -L 'unit|transport|e2e' --output-on-failure --no-tests=error -j "$jobs"

stage "all tests passed"
