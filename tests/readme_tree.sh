#!/bin/bash
# The command lines of the README's "Converting a large tree", run as they
# stand on a scratch tree, with this machine (":") as parallel's only login.
# Usage: readme_tree.sh README.md TOLVANE_CLI_DIR
set -u
readme=$(realpath "$1")
export PATH="$(realpath "$2"):$PATH"
work=$(mktemp -d /tmp/tolvane-tree.XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
# parallel's notice about citing it, once for this scratch home.
export HOME=$work/home
mkdir -p "$HOME/.parallel" && touch "$HOME/.parallel/will-cite"

# The section's indented lines that run find.
mapfile -t lines < <(awk '/^## Converting a large tree/ { on = 1; next } /^## / { on = 0 }
                          on && /^    find / { sub(/^    /, ""); print }' "$readme")
[ ${#lines[@]} -eq 2 ] || { echo "FAIL: the section has ${#lines[@]} find command lines, not 2" >&2; exit 1; }
[[ ${lines[1]} == *"--sshlogin "* ]] || fail "the second command line does not use --sshlogin"

for line in "${lines[@]}"; do
    line=$(sed -E 's/--sshlogin [^ ]+/--sshlogin :/' <<<"$line")
    rm -rf "$work/run" && mkdir -p "$work/run/texts/a" "$work/run/texts/b/with space" && cd "$work/run"
    # GB text: the same names in several folders, a space in one.
    for name in a/x b/x "b/with space/y z" a/other; do
        printf 'abc \xc8\xd5\xb1\xbe %s\n' "$name" >"texts/$name.txt"
    done
    printf 'unchanged' >texts/a/readme.md
    bash -c "$line" 2>"$work/err" || fail "'$line' failed: $(cat "$work/err")"
    for name in a/x b/x "b/with space/y z" a/other; do
        expected=$(printf 'abc \xa4\xe9\xa5\xbb %s\n' "$name" | od -An -tx1)
        [ "$(od -An -tx1 "texts/$name-big5.txt" 2>/dev/null)" = "$expected" ] ||
            fail "'$line': texts/$name-big5.txt is not the Big5 text"
    done
    [ "$(find texts -type f | wc -l)" -eq 9 ] || fail "'$line' left other files: $(find texts -type f)"
    grep -q . "$work/err" || fail "'$line' printed no summary"
    cd "$work"
done
[ $failed -eq 0 ] && echo PASS
exit $failed
