# Sourced by the scripts: installs the Debian packages that are missing.
# As root it runs apt-get itself; otherwise it prints the one line to run and fails.

# Packages that building the programs, the library and the tests needs.
ZARNIX_BUILD_PACKAGES="cmake g++ make pkg-config libfftw3-dev libgtest-dev libbenchmark-dev"

ensure_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing ${missing[*]}" >&2
        apt-get update -qq >&2 && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
    else
        echo "Missing Debian packages. Run:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        return 1
    fi
}

# Configures (once) and builds the Release tree in build/.
build_release() {
    local top
    top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    (cd "$top" && { [ -f build/CMakeCache.txt ] || cmake --preset release >/dev/null; } &&
        cmake --build --preset release -j "$(nproc)" >/dev/null)
}
