#!/usr/bin/env bash
# The fast way of drawing the world keeps every pixel of the plain way: runs the comparison
# program under Xvfb.
set -uo pipefail
program=$1
. "$(dirname "$0")/xvfb_lib.sh"
start_xvfb
"$program" || fail "frames differ"
