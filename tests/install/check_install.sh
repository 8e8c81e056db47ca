#!/usr/bin/env bash
# Installs a build into a scratch prefix, checks the installed programs and the
# run paths of every program and library of the build and the install, and
# that the installed library exports exactly what the installed header
# declares; builds the C example against the install twice, through
# pkg-config and through find_package(zarnix), with nothing but what each
# gives, and runs both without LD_LIBRARY_PATH: each must start, load the
# installed library and find its outputs right.
# Usage: check_install.sh BUILD_DIR SCRATCH_DIR C_COMPILER [C_FLAGS]
set -euo pipefail
build=$1 scratch=$(realpath -m "$2") cc=$3 cflags=${4:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
example=$here/../../examples/zarnix_example.c
prefix=$scratch/prefix
rm -rf "$scratch"
mkdir -p "$scratch"

cmake --install "$build" --prefix "$prefix" >/dev/null
for header in zarnix.h complex_types.h; do
    [ -f "$prefix/include/zarnix/$header" ] || { echo "include/zarnix/$header is not installed"; exit 1; }
    [ ! -e "$prefix/include/$header" ] || { echo "include/$header is installed at the top"; exit 1; }
done

for program in bench_chzt_fact_opt1 bench_chzt_fact_opt0 bench_gga_plan bench_gga \
    bench_chzt_grid bench_gga_grid zarnix_accuracy zarnix_info zarnix_plan_time; do
    [ -x "$prefix/bin/$program" ] || { echo "bin/$program is not installed"; exit 1; }
done
"$prefix/bin/zarnix_info" | grep -q '^zarnix [0-9]' || { echo "the installed zarnix_info does not run"; exit 1; }

# Every entry of a run path is an absolute folder or one relative to $ORIGIN:
# an empty or relative entry is a folder relative to the caller's current
# directory, from which the loader would then take a libzarnix.so.1.
run_path_of() {
    readelf -d "$1" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p'
}
check_run_path() {
    local file=$1 runpath rest entry
    runpath=$(run_path_of "$file")
    [ -n "$runpath" ] || return 0
    rest=$runpath:
    while [ -n "$rest" ]; do
        entry=${rest%%:*} rest=${rest#*:}
        case $entry in
            /* | '$ORIGIN' | '$ORIGIN/'*) ;;
            *) echo "$file: run path [$runpath] has the entry '$entry', relative to the current folder"; exit 1 ;;
        esac
    done
}
echo "== run paths"
checked=0
while IFS= read -r -d '' file; do
    head -c 4 "$file" | grep -q $'^\x7fELF' || continue
    check_run_path "$file"
    checked=$((checked + 1))
done < <(find "$build/bin" "$build/lib" "$prefix/bin" "$prefix/lib" -maxdepth 1 -type f -print0)
[ "$checked" -ge 10 ] || { echo "only $checked programs and libraries found to check"; exit 1; }
echo "$checked programs and libraries: every run path entry absolute or \$ORIGIN-relative"

# The installed library exports exactly what the installed header declares.
echo "== exports"
library=$(find "$prefix" -name 'libzarnix.so.*.*.*' -type f | head -n 1)
[ -n "$library" ] || { echo "no libzarnix.so installed"; exit 1; }
cmake -DNM=nm -DLIBRARY="$library" -DHEADER="$prefix/include/zarnix/zarnix.h" \
    -P "$here/../../cmake/check_exports.cmake"

# A program built against the install starts with no LD_LIBRARY_PATH, loads
# the installed library (not one found elsewhere) and passes its own check.
installed=$(realpath "$(find "$prefix" -name libzarnix.so.1)")
runs_on_install() {
    local program=$1 found loaded
    check_run_path "$program"
    found=$(env -u LD_LIBRARY_PATH ldd "$program" | sed -n 's/^[[:space:]]*libzarnix\.so\.1 => //p')
    loaded=$(echo "$found" | sed -n 's/^\(\/[^ ]*\) (0x[0-9a-f]*)$/\1/p')
    [ -n "$loaded" ] && [ "$(realpath "$loaded")" = "$installed" ] || {
        echo "$program: without LD_LIBRARY_PATH libzarnix.so.1 is ${found:-not linked}, not $installed"
        echo "run path: [$(run_path_of "$program")]"
        exit 1
    }
    env -u LD_LIBRARY_PATH "$program" >"$program.out" || {
        cat "$program.out"
        echo "$program failed without LD_LIBRARY_PATH"
        exit 1
    }
    grep -q '^largest error against the naive sums' "$program.out" || { echo "$program printed no check"; exit 1; }
}

pc_dir=$(dirname "$(find "$prefix" -name zarnix.pc)")
echo "== pkg-config ($pc_dir)"
export PKG_CONFIG_PATH=$pc_dir
# shellcheck disable=SC2046,SC2086
"$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror $cflags $(pkg-config --cflags zarnix) "$example" \
    -o "$scratch/zarnix_example_pc" $(pkg-config --libs zarnix) -lm
runs_on_install "$scratch/zarnix_example_pc"
echo "built through pkg-config: starts without LD_LIBRARY_PATH, run path [$(run_path_of "$scratch/zarnix_example_pc")]"

echo "== find_package(zarnix)"
cmake -S "$here" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_C_FLAGS="-Wall -Wextra -Wpedantic -Werror $cflags" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$scratch/cmake-build" >/dev/null
runs_on_install "$scratch/cmake-build/zarnix_example"
echo "built through find_package: starts without LD_LIBRARY_PATH, run path [$(run_path_of "$scratch/cmake-build/zarnix_example")]"
