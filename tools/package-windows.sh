#!/usr/bin/env bash
# Packs the Windows client: build-win/quillmere-windows.zip with quillmere.exe and a read-me,
# plus, for a build whose service host is localhost, the local development authority (ca.pem)
# that the user adds to their Windows certificate store. Builds the program first
# (tools/build-windows.sh when build-win does not exist yet).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build-win"

if [ ! -f "$build/CMakeCache.txt" ]; then
    "$top/tools/build-windows.sh"
else
    cmake --build "$build" --target quillmere -j "$(nproc)"
fi

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
service_host=$(cache_value QUILLMERE_SERVICE_HOST)
local_ca=$(cache_value QUILLMERE_LOCAL_CA)
version=$(sed -n 's/^project(quillmere VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
host_name="${service_host%:*}"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$build/quillmere.exe" "$stage/"
{
    cat <<TEXT
Quillmere $version for Windows (64-bit)

Quillmere is the desktop client of a small shared online world: a dark 3D space in which
every logged-in user is a glowing point that flies freely, sees the others, sends pings
and talks in one shared chat. This build connects to $service_host.

Running it
  Unzip the archive anywhere and start quillmere.exe. There is nothing to install: the
  program is one file and needs only Windows 10 or 11 (64-bit) with an OpenGL 3.3 graphics
  driver. The window opens at 1280 x 800; ESC on the login screen quits. Register opens the
  service's account page in your web browser.
TEXT
    if [ "$host_name" = "localhost" ]; then
        cat <<TEXT

Trusting the local service (this is a build for a world service on this computer)
  The local service's certificate is signed by a local development authority, and
  Windows trusts only the authorities in its own certificate store. Add the authority
  that comes with this folder, for your user only, once (Windows asks you to confirm):

      certutil -user -addstore Root ca.pem

  The authority can vouch for localhost only. To remove it again:

      certutil -user -delstore Root "Quillmere local development CA"
TEXT
    fi
} | sed 's/$/\r/' > "$stage/README.txt"
if [ "$host_name" = "localhost" ]; then
    [ -f "$local_ca" ] || { echo "package-windows: $local_ca is missing: run tools/make-local-certs.sh" >&2; exit 1; }
    cp "$local_ca" "$stage/ca.pem"
fi

rm -f "$build/quillmere-windows.zip"
(cd "$stage" && zip -q -X "$build/quillmere-windows.zip" ./*)
echo "$build/quillmere-windows.zip"
