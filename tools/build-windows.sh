#!/usr/bin/env bash
# Cross-builds the Windows x64 client and its unit tests with mingw-w64 into build-win
# (Release): build-win/quillmere.exe. Run tools/setup.sh once first (as root); then
#   ctest --test-dir build-win -L unit     runs the unit tests under Wine,
#   tools/package-windows.sh               makes build-win/quillmere-windows.zip.
# Extra arguments go to CMake's configure step (e.g. -DQUILLMERE_SERVICE_HOST=host:port).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build-win"

cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_BUILD_PROGRAM=ON -DQUILLMERE_BUILD_TESTS=ON "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
