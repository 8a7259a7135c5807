#!/usr/bin/env bash
# The real program with no display at all: it ends at once with its "could not open a window"
# status and one line on standard error that says so, instead of crashing.
set -uo pipefail
program=$1
WORKDIR=$(mktemp -d)
trap 'rm -rf "$WORKDIR"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -m 700 "$WORKDIR/xdg"
env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$WORKDIR/xdg" timeout 20 "$program" \
    > "$WORKDIR/stdout" 2> "$WORKDIR/stderr"
status=$?
[ "$status" = "3" ] || fail "exit status $status, expected 3; stderr: $(head -c 400 "$WORKDIR/stderr")"
[ ! -s "$WORKDIR/stdout" ] || fail "wrote to standard output: $(head -c 400 "$WORKDIR/stdout")"
[ "$(wc -l < "$WORKDIR/stderr")" = "1" ] || fail "expected one line on standard error: $(cat "$WORKDIR/stderr")"
grep -q "could not open a window" "$WORKDIR/stderr" || fail "unexpected message: $(cat "$WORKDIR/stderr")"
grep -q "desktop session" "$WORKDIR/stderr" || fail "unexpected message: $(cat "$WORKDIR/stderr")"
echo "PASS"
