#!/usr/bin/env bash
# Runs one command under valgrind memcheck. Passes when valgrind reports no
# error (invalid access, uninitialised value, definite or indirect leak) and
# the command ends with the status expected of it.
# Usage: run.sh VALGRIND EXPECTED_STATUS [NAME=VALUE ...] -- COMMAND [ARGUMENT ...]
set -uo pipefail
valgrind=$1
expected=$2
shift 2
env_args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    env_args+=("$1")
    shift
done
shift
# 99 is no status that any of the commands gives itself.
env ${env_args[@]+"${env_args[@]}"} "$valgrind" --quiet --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
    --track-origins=yes --num-callers=30 "$@"
status=$?
if [ "$status" -eq 99 ]; then
    echo "memcheck: valgrind found errors in: $*" >&2
    exit 1
fi
if [ "$status" -ne "$expected" ]; then
    echo "memcheck: $* ended with status $status, expected $expected" >&2
    exit 1
fi
