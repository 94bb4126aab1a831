#!/bin/sh
# Mutable state at file scope in engine/: clang-tidy's
# cppcoreguidelines-avoid-non-const-global-variables over every translation
# unit of engine/ (and the engine headers they include), less the names that
# may stay. Prints each variable that is not allowed, as FILE:LINE NAME, and
# fails if there is any.
# Usage: tools/globals_check.sh BUILD_DIR   (a configured build with compile_commands.json)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: tools/globals_check.sh BUILD_DIR}
jobs=${LINT_JOBS:-4}
cd "$root"
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json" >&2; exit 1; }

# Allowed anywhere in engine/: the program's own globals, which the dialog
# and the job share and a front end reads after a job: the selected codes,
# the shift state, the job's paths, streams, method and answer, and where it
# made its intermediate file.
allowed="SCode TCode CtrlFlag SourceFile TargetFile FSource FTarget FTemp TempFile TempDir member status"
# The dialog's own, should one of them ever be kept in the engine.
allowed="$allowed hInst hWnd SCodeListWnd TCodeListWnd SFileWnd TFileWnd ofn szFilterSpec szFileName szFileTitle"
# Allowed in engine/target.cpp alone: what a signal handler must reach, the
# names of the job's own files with the flags raised once they are complete,
# and the registry of the job's own streams with its lock.
allowed_target="NewName NewNameSet TempName TempNameSet OwnStreams OwnLock"
# The default scan path is chosen once, in a function-local static of
# DefaultScanPath, which the check does not count.

units=$(ls engine/*.cpp engine/*/*.cpp 2>/dev/null)
out=$(printf '%s\n' "$units" | xargs -P "$jobs" -n 1 clang-tidy -p "$build" --quiet \
    -checks='-*,cppcoreguidelines-avoid-non-const-global-variables' --warnings-as-errors='' \
    --header-filter="^$root/engine/" 2>/dev/null || true)
# A unit that does not compile is checked for nothing.
broken=$(printf '%s\n' "$out" | grep -E 'error: .*\[clang-diagnostic-error\]' || true)
if [ -n "$broken" ]; then
    printf '%s\n' "$broken" >&2
    echo "globals: clang-tidy could not read the units above" >&2
    exit 1
fi
# One line per variable and place: FILE:LINE NAME.
found=$(printf '%s\n' "$out" |
    sed -n "s|^$root/\([^:]*\):\([0-9]*\):[0-9]*: [a-z]*: variable '\([^']*\)' is non-const and globally accessible.*|\1:\2 \3|p" |
    sort -u)

left=$(printf '%s\n' "$found" | while read -r place name; do
    [ -n "$place" ] || continue
    file=${place%%:*}
    ok=0
    for a in $allowed; do
        [ "$name" = "$a" ] && ok=1
    done
    if [ "$file" = engine/target.cpp ]; then
        for a in $allowed_target; do
            [ "$name" = "$a" ] && ok=1
        done
    fi
    [ $ok = 1 ] || echo "$place $name"
done)

if [ -n "$left" ]; then
    printf '%s\n' "$left"
    names=$(printf '%s\n' "$left" | awk '{ print $2 }' | sort -u | wc -l)
    echo "globals: $names mutable variables at file scope in engine/ beyond the allowed ones (above)" >&2
    exit 1
fi
echo "globals: only the allowed ones"
