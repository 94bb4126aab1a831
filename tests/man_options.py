#!/usr/bin/env python3
"""The manual page of tolvane-cli against its --help: every option that --help
names has an entry under OPTIONS in the page, and every entry there is an
option that --help names. The generated pages must render without warnings.

Usage: man_options.py TOLVANE_CLI PAGE.scd [ROFF_PAGE...]
"""
import os
import re
import subprocess
import sys

# An option: one or two dashes and a letter, standing after a space, a bracket,
# a bar, a comma or at the start of a line (so "Shift-JIS" is none).
OPTION = re.compile(r"(?:^|(?<=[\s\[|,(*]))(--?[A-Za-z][A-Za-z0-9-]*)")


def help_options(cli):
    text = subprocess.run([cli, "--help"], check=True, capture_output=True, text=True).stdout
    return set(OPTION.findall(text))


def page_options(scd):
    """The options that begin the entries of the page's OPTIONS section."""
    options, inside = set(), False
    for line in open(scd, encoding="utf-8"):
        if line.startswith("# "):
            inside = line.strip() == "# OPTIONS"
        elif inside and line.startswith("*-"):
            options.update(re.findall(r"\*(--?[A-Za-z][A-Za-z0-9-]*)\*", line))
    return options


def render_warnings(page):
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    done = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True, env=env)
    return done.stderr.strip() if done.returncode == 0 or done.stderr else f"man exited {done.returncode}"


def main():
    cli, scd, pages = sys.argv[1], sys.argv[2], sys.argv[3:]
    in_help, in_page = help_options(cli), page_options(scd)
    failures = []
    if not in_help:
        failures.append("no option found in --help")
    for option in sorted(in_help - in_page):
        failures.append(f"{option} is in --help but has no entry under OPTIONS in {scd}")
    for option in sorted(in_page - in_help):
        failures.append(f"{option} has an entry in {scd} but is not in --help")
    for page in pages:
        if warnings := render_warnings(page):
            failures.append(f"{page} renders with warnings:\n{warnings}")
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print("options in both:", " ".join(sorted(in_help)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
