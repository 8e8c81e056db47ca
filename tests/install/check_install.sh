#!/usr/bin/env bash
# Installs a build into a scratch prefix and builds a small C program against
# it twice, through pkg-config and through find_package(zarnix), and runs both.
# Usage: check_install.sh BUILD_DIR SCRATCH_DIR C_COMPILER [C_FLAGS]
set -euo pipefail
build=$1 scratch=$2 cc=$3 cflags=${4:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
prefix=$scratch/prefix
rm -rf "$scratch"
mkdir -p "$scratch"

cmake --install "$build" --prefix "$prefix" >/dev/null
for header in zarnix.h complex_types.h; do
    [ -f "$prefix/include/zarnix/$header" ] || { echo "include/zarnix/$header is not installed"; exit 1; }
    [ ! -e "$prefix/include/$header" ] || { echo "include/$header is installed at the top"; exit 1; }
done

pc_dir=$(dirname "$(find "$prefix" -name zarnix.pc)")
echo "== pkg-config ($pc_dir)"
export PKG_CONFIG_PATH=$pc_dir
libdir=$(pkg-config --variable=libdir zarnix)
# shellcheck disable=SC2046,SC2086
"$cc" -std=c11 -Wall -Wextra -Werror $cflags $(pkg-config --cflags zarnix) "$here/use_zarnix.c" \
    -o "$scratch/use_zarnix_pc" $(pkg-config --libs zarnix) -lm -Wl,-rpath,"$libdir"
"$scratch/use_zarnix_pc"

echo "== find_package(zarnix)"
cmake -S "$here" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_C_FLAGS="-Wall -Wextra -Werror $cflags" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$scratch/cmake-build" >/dev/null
"$scratch/cmake-build/use_zarnix"
