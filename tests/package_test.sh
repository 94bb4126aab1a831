#!/bin/bash
# The Debian package as CPack builds it: its file list and dependencies,
# lintian without errors, and the installed tool run from a scratch root
# that `dpkg -x` unpacked it into.
# Usage: package_test.sh BUILD_DIR
set -u
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/tolvane-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; exit 1; }
debs=("$work"/out/tolvane_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no single .deb in $work/out" >&2; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort >"$work/files"
diff -u "$here/installed_files.txt" "$work/files" >&2 || fail "the package's files differ from tests/installed_files.txt"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 libstdc++6 libwxgtk3.2 libuchardet0; do
    [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib"
done

lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log" >&2; fail "lintian reports errors"; }
grep -E '^[EW]:' "$work/lintian.log" >&2

root=$work/root
dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x" >&2; exit 1; }
cli=$root/usr/bin/tolvane-cli
[[ $("$cli" --version) == "tolvane-cli "[0-9]* ]] || fail "the packaged tolvane-cli --version failed"
# The dialog's binary loads its libraries, and says it needs a display.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/tolvane" 2>&1)
[ $? -eq 255 ] && [[ $out == *"graphical session"* ]] || fail "the packaged tolvane without a display said: $out"
# A two-stage conversion, GB to Shift-JIS through Big5: U+65E5 U+672C.
printf 'abc \xc8\xd5\xb1\xbe xyz\n' >"$work/source.txt"
printf 'abc \x93\xfa\x96\x7b xyz\n' >"$work/expected.txt"
"$cli" -f GB -t SJIS "$work/source.txt" "$work/target.txt" || fail "the packaged tolvane-cli could not convert"
cmp -s "$work/target.txt" "$work/expected.txt" || fail "the packaged tolvane-cli wrote $(od -An -tx1 "$work/target.txt")"

[ $failed -eq 0 ] && echo PASS
exit $failed
