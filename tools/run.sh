#!/usr/bin/env bash
# Installs what is missing, builds the client and starts it.
# Extra arguments go to CMake, e.g. -DQUILLMERE_SERVICE_HOST=example.org
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/tools/setup.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$top/build" --target quillmere -j "$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display; start the client from a desktop session (or under Xvfb)" >&2
    exit 1
fi
exec "$top/build/quillmere"
