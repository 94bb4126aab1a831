#!/bin/sh
# Static analysis of the product code: cppcheck, then clang-tidy with the
# committed .clang-tidy, over whatever of engine/, cli/ and ui/ exists; then
# no mutable state at file scope in engine/ beyond the allowed globals
# (tools/globals_check.sh).
# Usage: tools/lint.sh BUILD_DIR   (a configured build with compile_commands.json)
# Fails on any finding.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: tools/lint.sh BUILD_DIR}
jobs=${LINT_JOBS:-4}
cd "$root"

# A conversion's state is a value the job hands down: nothing mutable at
# file scope in engine/ but the allowed globals.
check_globals=on

dirs=""
for d in engine cli ui; do
    [ -d "$d" ] && dirs="$dirs $d"
done

echo "cppcheck:$dirs"
# shellcheck disable=SC2086
cppcheck --quiet --error-exitcode=1 --std=c++20 --inline-suppr \
    --enable=warning,style,performance,portability \
    --suppressions-list=tools/cppcheck-suppressions.txt \
    -I engine -j "$jobs" $dirs

echo "clang-tidy:$dirs"
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json" >&2; exit 1; }
# Only the translation units the build compiles (a front end whose library is
# missing is not built and not checked); headers through HeaderFilterRegex.
regex="^$root/($(echo $dirs | tr ' ' '|'))/"
out=$(run-clang-tidy -p "$build" -quiet -j "$jobs" "$regex" 2>&1) || status=$?
findings=$(printf '%s\n' "$out" | grep -E '(warning|error):' || true)
if [ -n "$findings" ] || [ "${status:-0}" -ne 0 ]; then
    printf '%s\n' "$out" | grep -v '^clang-tidy-[0-9]* ' | grep -v 'warnings generated' >&2
    echo "clang-tidy: findings above" >&2
    exit 1
fi
if [ "$check_globals" = on ]; then
    echo "globals: engine"
    tools/globals_check.sh "$build"
fi
echo "lint: clean"
