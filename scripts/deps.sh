# Sourced by the scripts: installs the Debian packages that are missing, and
# builds the Release tree.
# As root it runs apt-get itself; otherwise it prints the one line to run and fails.

# The machine's architecture by Debian's name (amd64, arm64, ...): dpkg's
# own, else the kernel's machine name mapped to it.
native_arch() {
    local arch
    arch=$(dpkg --print-architecture 2>/dev/null || uname -m)
    case "$arch" in
        x86_64) arch=amd64 ;;
        aarch64) arch=arm64 ;;
    esac
    echo "$arch"
}

# Packages that building the programs, the library and the tests needs.
ZARNIX_BUILD_PACKAGES="cmake g++ make pkg-config libfftw3-dev libgtest-dev libbenchmark-dev"

ensure_packages() {
    local missing=()
    local p log
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        # apt-get's hundreds of lines go to a log; one line says what and where.
        log=$(mktemp "${TMPDIR:-/tmp}/zarnix-apt.XXXXXX.log")
        echo "Installing the Debian packages ${missing[*]} (apt-get's output: $log)" >&2
        if ! { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"; } \
            >"$log" 2>&1; then
            echo "apt-get failed; the end of $log:" >&2
            tail -n 20 "$log" >&2
            return 1
        fi
    else
        echo "Missing Debian packages. Run:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        return 1
    fi
}

# The peers' packages, each with the peer it serves. A package that cannot
# be had leaves its peer out with one line; everything else goes on.
ZARNIX_PEER_PACKAGES="libopenblas-dev:peer_dft_matrix python3-scipy:peer_chzt_scipy python3-numpy:peer_chzt_scipy"

ensure_peer_packages() {
    local entry package
    for entry in $ZARNIX_PEER_PACKAGES; do
        package=${entry%%:*}
        ensure_packages "$package" 2>/dev/null ||
            echo "${entry#*:} is left out: it needs the Debian package $package (sudo apt-get install -y $package)" >&2
    done
    return 0
}

# Copies its input, a build's output, to the file $1; on a terminal it also
# shows each line in place on one line of standard error.
show_progress() {
    local line width
    width=$(tput cols 2>/dev/null || echo 80)
    while IFS= read -r line; do
        printf '%s\n' "$line" >>"$1"
        if [ -t 2 ]; then printf '\r\033[K%s' "${line:0:$((width - 1))}" >&2; fi
    done
    if [ -t 2 ]; then printf '\r\033[K' >&2; fi
}

# Configures (once) and builds the Release tree in build/. It says so first
# (the first build takes about half a minute); the build's output goes to a
# log, shown in place on a terminal, and its end is printed when it fails.
build_release() {
    local top log status
    top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    log=$(mktemp "${TMPDIR:-/tmp}/zarnix-build.XXXXXX.log")
    echo "building the Release programs in build/ (cmake --build --preset release) ..." >&2
    if (cd "$top" && { [ -f build/CMakeCache.txt ] || cmake --preset release; } &&
        cmake --build --preset release -j "$(nproc)") 2>&1 | show_progress "$log"
        status=${PIPESTATUS[0]}
        [ "$status" -ne 0 ]; then
        echo "the build failed (status $status); the end of its output, all of it in $log:" >&2
        tail -n 30 "$log" >&2
        return "$status"
    fi
    rm -f "$log"
}
