#!/usr/bin/env bash
# Installs what is missing, builds the client and the local world service, starts the service
# in the background with its visitors and the client in front, and stops the service when
# the client ends. Accounts live in ~/.local/share/quillmere/accounts.db, so a second run
# finds them again; the service's log goes to service.log beside it.
# Extra arguments go to CMake, e.g. -DQUILLMERE_SERVICE_HOST=example.org (no local service
# is started for a build that connects elsewhere).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/tools/setup.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$top/build" --target quillmere quillmere-service quillmere-account -j "$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display; start the client from a desktop session (or under Xvfb)" >&2
    exit 1
fi

host=$(sed -n 's/^QUILLMERE_SERVICE_HOST:STRING=//p' "$top/build/CMakeCache.txt")
service_pid=""
if [ "${host%%:*}" = "localhost" ]; then
    port="${host#*:}"
    [ "$port" = "$host" ] && port=443
    data="${XDG_DATA_HOME:-$HOME/.local/share}/quillmere"
    mkdir -p "$data"
    chmod 700 "$data"
    "$top/build/quillmere-service" --port "$port" --database "$data/accounts.db" --visitors 3 \
        2>>"$data/service.log" &
    service_pid=$!
    # SIGTERM lets the service close its connections and database cleanly.
    trap 'kill -TERM "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true' EXIT
    sleep 0.3
    if kill -0 "$service_pid" 2>/dev/null; then
        echo "run: world service on https://localhost:$port (log: $data/service.log)"
    else
        echo "run: the world service did not start (port $port taken?): see $data/service.log" >&2
    fi
fi
"$top/build/quillmere"
