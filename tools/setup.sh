#!/usr/bin/env bash
# Installs everything Quillmere needs to build and test on Debian 12, as root.
# Every step is skipped when its result is already there, so a second run takes seconds.
#  - Debian 12 packages: compilers, CMake, Boost, OpenSSL, SQLite, libsodium, fontconfig,
#    X11/GL headers, GoogleTest, Google Benchmark, Xvfb and the tools that drive the real
#    window, NSS's certutil and Chromium (the browser the account page is tested in).
#  - GLFW 3.4: binary packages from Debian's current stable suite.
#  - raylib: source package from Debian's development suite, built into /usr/local.
#  - The Windows client's cross-build: mingw-w64, Wine to run its tests, and raylib (with
#    Debian 13's GLFW 3.4 sources) and GoogleTest cross-built into a prefix of their own.
#  - A local certificate authority and a localhost certificate for the local world service.
set -euo pipefail

log() { printf '[setup] %s\n' "$*"; }

if [ "$(id -u)" -ne 0 ]; then
    echo "setup: run as root (it installs packages)" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive

# Installed without their recommendations, so every package a tool loads, links or runs at run
# time is named here even when its own package only recommends it: clang's sanitizer and
# libFuzzer runtimes (libclang-rt-14-dev), the symbolizer that sanitizer reports call by name
# (llvm), fontconfig's cache tool (fontconfig), the GnuTLS that Wine's TLS loads (libgnutls30).
DEB12_PACKAGES=(
    cmake g++ clang libclang-rt-14-dev llvm make pkg-config git ca-certificates openssl dpkg-dev
    libboost-dev libssl-dev libfontconfig-dev fontconfig
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxi-dev libxext-dev
    libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    xvfb xdotool x11-utils imagemagick fonts-dejavu-core
    libsqlite3-dev libsodium-dev libnss3-tools chromium chromium-common chromium-sandbox xdg-utils curl
    g++-mingw-w64-x86-64-posix wine64 libgnutls30 zip
)

missing=()
for p in "${DEB12_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    log "installing Debian 12 packages: ${missing[*]}"
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The machine's own Debian archive address, from its apt configuration.
debian_archive() {
    local uri
    uri=$(grep -hE '^\s*URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null \
          | awk '{print $2}' | grep -v -- '-security' | head -n 1 || true)
    if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
        uri=$(awk '$1 == "deb" && $0 !~ /security/ {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' \
              /etc/apt/sources.list)
    fi
    [ -n "$uri" ] || { echo "setup: no Debian archive in the apt configuration" >&2; exit 1; }
    printf '%s' "$uri"
}

# A scratch folder for downloads and builds, removed on exit.
WORK=""
work_dir() {
    [ -n "$WORK" ] && return 0
    WORK=$(mktemp -d)
    chmod 755 "$WORK"   # apt downloads as its own user
    trap 'rm -rf "$WORK"' EXIT
}
# A private apt state for Debian 13 and the development suite: the machine's own
# sources list, lists directory and package set stay Debian 12's.
APT_OPTS=()
newer_suites() {
    [ ${#APT_OPTS[@]} -gt 0 ] && return 0
    work_dir
    mkdir -p "$WORK/parts" "$WORK/lists/partial" "$WORK/archives/partial"
    cat > "$WORK/parts/newer.sources" <<SRC
Types: deb deb-src
URIs: $(debian_archive)
Suites: trixie sid
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    APT_OPTS=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$WORK/parts"
              -o "Dir::State::Lists=$WORK/lists" -o "Dir::Cache::Archives=$WORK/archives")
    log "reading the package lists of Debian 13 and the development suite"
    apt-get "${APT_OPTS[@]}" update -q >/dev/null
}

glfw_version=$(dpkg-query -W -f='${Version}' libglfw3-dev 2>/dev/null || true)
if [[ "$glfw_version" != 3.4* ]]; then
    newer_suites
    log "installing GLFW 3.4 from Debian 13"
    (cd "$WORK" && apt-get "${APT_OPTS[@]}" download libglfw3/trixie libglfw3-dev/trixie >/dev/null)
    # The Debian 12 sources resolve the dependencies of the two downloaded packages.
    apt-get install -y -q --no-install-recommends "$WORK"/libglfw3_*.deb "$WORK"/libglfw3-dev_*.deb
fi

# raylib's source package, fetched once for the Linux and the Windows build.
raylib_src=""
raylib_source() {
    [ -n "$raylib_src" ] && return 0
    newer_suites
    mkdir -p "$WORK/raylib"
    (cd "$WORK/raylib" && apt-get "${APT_OPTS[@]}" source -q raylib/sid >/dev/null)
    raylib_src=$(find "$WORK/raylib" -mindepth 1 -maxdepth 1 -type d -name 'raylib-*' | head -n 1)
}

if [ ! -f /usr/local/lib/cmake/raylib/raylib-config.cmake ] || [ ! -f /usr/local/include/raylib.h ]; then
    raylib_source
    log "building raylib from Debian's development suite"
    cmake -S "$raylib_src" -B "$raylib_src/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr/local \
        -DBUILD_SHARED_LIBS=OFF -DUSE_EXTERNAL_GLFW=ON -DPLATFORM=Desktop -DOPENGL_VERSION=3.3 \
        -DBUILD_EXAMPLES=OFF -DCUSTOMIZE_BUILD=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON >/dev/null
    cmake --build "$raylib_src/build" -j "$(nproc)" >/dev/null
    cmake --install "$raylib_src/build" >/dev/null
fi

# Libraries for the Windows build, cross-built with the project's toolchain file into the
# prefix that file names (and searches).
toolchain="$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64-x86_64.cmake"
MINGW_PREFIX=$(sed -n 's/^set(QUILLMERE_MINGW_PREFIX "\([^"]*\)".*/\1/p' "$toolchain")
[ -n "$MINGW_PREFIX" ] || { echo "setup: no QUILLMERE_MINGW_PREFIX in $toolchain" >&2; exit 1; }
cross_cmake() {
    cmake -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUILLMERE_MINGW_PREFIX="$MINGW_PREFIX" \
        -DCMAKE_INSTALL_PREFIX="$MINGW_PREFIX" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF "$@"
}

# raylib for Windows: the same source, with GLFW compiled in. Debian's raylib source has its
# bundled GLFW removed; GLFW 3.4's source package from Debian 13 takes its place.
if [ ! -f "$MINGW_PREFIX/lib/cmake/raylib/raylib-config.cmake" ] || [ ! -f "$MINGW_PREFIX/include/raylib.h" ]; then
    raylib_source
    log "cross-building raylib for Windows into $MINGW_PREFIX"
    mkdir -p "$WORK/glfw"
    (cd "$WORK/glfw" && apt-get "${APT_OPTS[@]}" source -q glfw3/trixie >/dev/null)
    glfw_src=$(find "$WORK/glfw" -mindepth 1 -maxdepth 1 -type d -name 'glfw*' | head -n 1)
    mkdir -p "$raylib_src/src/external/glfw"
    cp -a "$glfw_src/." "$raylib_src/src/external/glfw/"
    cross_cmake -S "$raylib_src" -B "$raylib_src/build-mingw" -DUSE_EXTERNAL_GLFW=OFF -DPLATFORM=Desktop \
        -DOPENGL_VERSION=3.3 -DBUILD_EXAMPLES=OFF -DCUSTOMIZE_BUILD=OFF >/dev/null
    cmake --build "$raylib_src/build-mingw" -j "$(nproc)" >/dev/null
    cmake --install "$raylib_src/build-mingw" >/dev/null
fi

# GoogleTest and GoogleMock for Windows, from the sources Debian's googletest package installs.
if [ ! -f "$MINGW_PREFIX/lib/cmake/GTest/GTestConfig.cmake" ]; then
    log "cross-building GoogleTest for Windows into $MINGW_PREFIX"
    work_dir
    cross_cmake -S /usr/src/googletest -B "$WORK/googletest-mingw" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON >/dev/null
    cmake --build "$WORK/googletest-mingw" -j "$(nproc)" >/dev/null
    cmake --install "$WORK/googletest-mingw" >/dev/null
fi

# The local certificate authority and the localhost certificate that the local world
# service presents. Made once, kept outside the repository; an authority without name
# constraints is made anew.
"$(dirname "$0")/make-local-certs.sh"

# The user's browser trusts the local authority (only it: the name constraints keep it to
# localhost), as local-development certificate tools do: Chromium and Firefox read the NSS
# database in ~/.pki/nssdb. A re-made authority replaces the old entry.
dev_dir="${QUILLMERE_DEV_DIR:-$HOME/.local/share/quillmere-dev}"
nssdb="$HOME/.pki/nssdb"
ca_nick="Quillmere local development CA"
if [ ! -d "$nssdb" ] && [ -d "$HOME/.local/share/pki/nssdb" ]; then
    nssdb="$HOME/.local/share/pki/nssdb"
fi
if [ ! -f "$nssdb/cert9.db" ]; then
    mkdir -p "$nssdb"
    certutil -N -d "sql:$nssdb" --empty-password
fi
ca_fp=$(openssl x509 -in "$dev_dir/ca.pem" -noout -fingerprint -sha256 | cut -d= -f2)
have_fp=$(certutil -L -d "sql:$nssdb" -n "$ca_nick" -a 2>/dev/null \
          | openssl x509 -noout -fingerprint -sha256 2>/dev/null | cut -d= -f2 || true)
if [ "$ca_fp" != "$have_fp" ]; then
    certutil -D -d "sql:$nssdb" -n "$ca_nick" 2>/dev/null || true
    certutil -A -d "sql:$nssdb" -n "$ca_nick" -t "C,," -i "$dev_dir/ca.pem"
    log "the browser's NSS database ($nssdb) trusts the local authority"
fi
log "ready"
