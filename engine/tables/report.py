"""Prints the composition of each generated table beside the documented figures.

Hook: for a table NAME built by module M (generate.TABLES), report.py calls
M.report_<name in lower case>(tables), where `tables` maps every built table's
name to its list of (entry, rule) pairs. The function returns rows
(what is counted, our count, documented figure or None, exact?). An exact
figure must hold: `generate.py --check` fails when one differs. A figure that
is not exact is given to the nearest ten and moves with the per-character
choices (fewer fills where a character is converted instead of lost); the
report prints how far ours has drifted from it. A table whose module has no
such function gets a plain count of its rule tags. So a new table family only
adds report_<name> functions to its own module.
"""

import collections
import importlib

import charsets

# Helpers for the report_<name> hooks.
def by_code(tables, name):
    """source code -> (entry, rule tag) for every cell of one table, in table order."""
    return dict(zip(charsets.table_codes(name), tables[name]))


def split_cells(tables, name, source, fill):
    """The cells of one table, split by whether the source set holds a character
    there: ([(code, character, entry, tag) for cells with one], how many cells
    without one hold the fill, how many hold another entry)."""
    chars, empty_fill, empty_other = [], 0, 0
    for code, (entry, tag) in by_code(tables, name).items():
        ch = source.get(code)
        if ch is not None:
            chars.append((code, ch, entry, tag))
        elif entry == fill:
            empty_fill += 1
        else:
            empty_other += 1
    return chars, empty_fill, empty_other


def verdict(ours, figure, exact):
    if figure is None:
        return ""
    if exact:
        return "ok" if ours == figure else "DIFFERS"
    return f"drift {ours - figure:+d} ({(ours - figure) / figure:+.1%})"


def table_rows(name, module, tables):
    hook = getattr(importlib.import_module(module), "report_" + name.lower(), None)
    if hook is not None:
        return hook(tables)
    tags = collections.Counter(tag for _, tag in tables[name])
    return [(f"rule {tag}", count, None, False) for tag, count in sorted(tags.items())]


def exact_figures_that_differ(tables):
    """One line for every exact figure that a built table does not hold."""
    import generate

    wrong = []
    for name, _, module, _ in generate.TABLES:
        for label, ours, figure, exact in table_rows(name, module, tables):
            if exact and ours != figure:
                wrong.append(f"{name} {label.strip()}: {ours}, expected {figure}")
    return wrong


def print_report(tables):
    import generate

    for name, size, module, _ in generate.TABLES:
        if name not in tables:
            continue
        print(f"{name} ({size} entries)")
        print(f"  {'':52} {'ours':>7} {'figure':>7}")
        for label, ours, figure, exact in table_rows(name, module, tables):
            shown = "" if figure is None else (f"{figure}" if exact else f"~{figure}")
            print(f"  {label:52} {ours:7} {shown:>7}  {verdict(ours, figure, exact)}")
        tags = collections.Counter(tag for _, tag in tables[name])
        print("  by rule tag: " + ", ".join(f"{tag} {n}" for tag, n in sorted(tags.items())))
        print()
