#!/bin/bash
# `cmake --install` into a scratch prefix: the file list, the desktop entry and
# the AppStream metainfo through their validators, the installed tool, and the
# bash completion of tolvane-cli.
# Usage: install_test.sh BUILD_DIR
set -u
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/tolvane-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }

(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/files"
diff -u "$here/installed_files.txt" "$work/files" >&2 || fail "installed files differ from tests/installed_files.txt"
for exe in bin/tolvane bin/tolvane-cli; do
    [ -x "$prefix/$exe" ] || fail "$exe is not executable"
done

desktop-file-validate "$prefix/share/applications/org.tolvane.Tolvane.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/org.tolvane.Tolvane.metainfo.xml" || fail "appstreamcli validate"
grep -qx 'Icon=org.tolvane.Tolvane' "$prefix/share/applications/org.tolvane.Tolvane.desktop" || fail "the desktop entry names another icon"

version=$("$prefix/bin/tolvane-cli" --version) || fail "the installed tolvane-cli --version failed"
[[ $version == "tolvane-cli "[0-9]* ]] || fail "tolvane-cli --version said '$version'"

# Completion: what bash offers for the command line WORDS..., the cursor on
# the last word, with the tools in $1 first on PATH.
complete_line() {
    local path=$1
    shift
    (cd "$work/cwd" && PATH="$path:$PATH" bash --norc --noprofile -c '
        . "$0"
        COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _tolvane_cli
        printf "%s\n" "${COMPREPLY[@]}" | sort' \
        "$prefix/share/bash-completion/completions/tolvane-cli" "$@")
}
expect() {
    local want=$1 got
    shift
    got=$(complete_line "$prefix/bin" "$@" | tr '\n' ' ')
    [ "$got" = "$want" ] || fail "completing '$*' offered '$got', not '$want'"
}
mkdir "$work/cwd" && touch "$work/cwd/source.txt" "$work/cwd/other.txt"
names=$("$prefix/bin/tolvane-cli" --list | awk '{print $1}' | sort | tr '\n' ' ')
[ "$(complete_line "$prefix/bin" tolvane-cli -t '' | grep -xE 'BIG5|GB|HZ|SJIS|JIS|EUC|UTF-8|GBK|UTF-16|UTF-16LE|UTF-16BE|CP950|CP932' | sort | tr '\n' ' ')" = "$names" ] ||
    fail "completing after -t does not offer every encoding of --list"
expect "EUC EUC-CN EUC-JP EUCCN EUCJP " tolvane-cli -f eu
expect "SHIFT-JIS SHIFT_JIS " tolvane-cli -f GB -t Shift
expect "-fSJIS " tolvane-cli -fsj
expect "-yvtHZ -yvtHZ-GB-2312 " tolvane-cli -yvth
expect "--version " tolvane-cli --vers
expect "--quiet " tolvane-cli --qu
expect "source.txt " tolvane-cli -f GB -t SJIS so
expect "auto " tolvane-cli -f au
expect "--from=auto " tolvane-cli --from=AU
expect " " tolvane-cli -f GB -t au
# A value after "=", split as bash splits it where COMP_WORDBREAKS holds "=":
# "--from", "=", "G"; the cursor on the "=" itself before a value is typed.
expect "GB GB-2312 GB2312 GBK " tolvane-cli --from = G
expect "U8 UTF-16 UTF-16BE UTF-16LE UTF-8 UTF16 UTF16BE UTF16LE UTF8 " tolvane-cli --to = u
expect "BIG5 GB SJIS " tolvane-cli --forms ''
expect "BIG5 GB SJIS " tolvane-cli --forms =
expect "SJIS " tolvane-cli -t UTF-8 --forms = s
expect "--forms=BIG5 " tolvane-cli --forms=b
mkdir "$work/cwd/sub"
expect "sub " tolvane-cli -f GB -t SJIS -o s
expect "sub " tolvane-cli -f GB -t SJIS --output = s
# Names come from the tool at completion time: one it adds appears.
mkdir "$work/newer"
printf '#!/bin/sh\n"%s" "$@"\n[ "$1" = --list ] && echo "  KOI8  KOI8-R (also KOI8-R)"\n' \
    "$prefix/bin/tolvane-cli" >"$work/newer/tolvane-cli"
chmod +x "$work/newer/tolvane-cli"
got=$(complete_line "$work/newer" tolvane-cli -t ko | tr '\n' ' ')
[ "$got" = "KOI8 KOI8-R " ] || fail "a name the tool lists was not offered: '$got'"

[ $failed -eq 0 ] && echo PASS
exit $failed
