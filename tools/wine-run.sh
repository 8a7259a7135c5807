#!/usr/bin/env bash
# Runs a Windows program of the Windows build under Wine, headless, and exits with its status:
# the emulator that CMake puts in front of every test program (see
# cmake/mingw-w64-x86_64.cmake). Usage: tools/wine-run.sh program.exe [arguments...]
#
# The Wine prefix is the developer's own: QUILLMERE_WINEPREFIX, else "wine" in the local
# development folder (QUILLMERE_DEV_DIR, else ~/.local/share/quillmere-dev). It is made on
# first use, which takes a few seconds. The Wine server is kept running for a while after
# each program, so the next one starts at once.
set -euo pipefail

wine_dir=/usr/lib/wine   # Debian's wine64 keeps its loader and server here, off PATH
wine="$wine_dir/wine64"
wineserver="$wine_dir/wineserver"
[ -x "$wine" ] || { echo "wine-run: $wine is missing: run tools/setup.sh" >&2; exit 127; }
[ $# -ge 1 ] || { echo "usage: wine-run.sh program.exe [arguments...]" >&2; exit 2; }

dev_dir="${QUILLMERE_DEV_DIR:-$HOME/.local/share/quillmere-dev}"
export WINEPREFIX="${QUILLMERE_WINEPREFIX:-$dev_dir/wine}"
export WINEARCH=win64
export WINEDEBUG=-all
SERVER_LINGER_S=300   # how long the server outlives the last program

# Every Wine process started here for the prefix's sake gets no standard stream and no lock
# descriptor: Wine's background processes keep what they inherit open long after the
# program, and a test runner reading a pipe would wait for them.
quiet() { "$@" </dev/null >/dev/null 2>&1 9>&-; }

# One program at a time makes the prefix (ctest runs several at once).
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -f "$WINEPREFIX/.quillmere-ready" ]; then
    # No Mono or Gecko: their installers would ask, and nothing here needs them.
    WINEDLLOVERRIDES="mscoree=;mshtml=" quiet "$wine" wineboot --init
    # Windows drawn by Wine itself, not by a window manager (there is none under Xvfb), so a
    # closing window does not wait for one.
    quiet "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
    # The server that wineboot started ends by itself; the lingering one is started below.
    quiet "$wineserver" -w
    touch "$WINEPREFIX/.quillmere-ready"
fi
# Does nothing when the server is already running.
quiet "$wineserver" -p"$SERVER_LINGER_S" || true
flock -u 9
exec 9>&-

# The program's output goes through files for the same reason: the runner sees it once the
# program has ended, whatever Wine left behind.
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
"$wine" "$@" </dev/null >"$out" 2>"$err" || status=$?
cat "$out"
cat "$err" >&2
exit "$status"
