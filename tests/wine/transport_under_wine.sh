#!/usr/bin/env bash
# Runs the Windows build's transport tests under Wine against loopback services hosted on
# this side: starts service_host, makes the user's certificate store of the Wine prefix trust
# the services' authority for the run (as "certutil -user -addstore Root" would on Windows),
# runs the tests, then takes the authority out again.
#   transport_under_wine.sh <service_host> <user_root.exe> <transport_tests.exe> [gtest args]
set -euo pipefail
host="$1" user_root="$2" tests="$3"
shift 3
top="$(cd "$(dirname "$0")/../.." && pwd)"
run="$top/tools/wine-run.sh"
[ -x "$host" ] || { echo "no $host: build the Linux tests first" >&2; exit 1; }

work=$(mktemp -d)
host_pid=""
trusted=""
cleanup() {
    [ -n "$trusted" ] && "$run" "$user_root" remove "$work/ca.pem" || true
    [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$host" "$work/port" "$work/ca.pem" &
host_pid=$!
for _ in $(seq 100); do
    [ -s "$work/port" ] && break
    sleep 0.05
done
[ -s "$work/port" ] || { echo "service_host did not start" >&2; exit 1; }

"$run" "$user_root" add "$work/ca.pem"
trusted=1
QUILLMERE_SERVICE_HOST_PORT="$(cat "$work/port")" "$run" "$tests" "$@"
