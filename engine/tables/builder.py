"""The skeleton every table module shares.

A table is built cell by cell: each source code ends up with one entry and
the tag of the rule that gave it (the tag is kept in the listing). Every cell
takes the first rule that applies, so a module puts its fixed pairs first,
then its named cells, then sweeps the remaining codes through its general
rules; whatever was put first stays.

    cells = builder.Cells()
    cells.put_pairs(SYMBOL_PAIRS, "symbol-pair")
    cells.put_all(KEEP_FILL, FILL, "kept-fill")
    cells.sweep(charsets.gb_b5_codes(), general_rule)   # general_rule(code) -> (entry, tag)
    entries = cells.in_order(charsets.gb_b5_codes())
"""


class Cells:
    """Source code -> (entry, rule tag) for one table; the first put wins."""

    def __init__(self):
        self.by_code = {}

    def put(self, code, entry, tag):
        self.by_code.setdefault(code, (entry, tag))

    def put_pairs(self, pairs, tag):
        """(source code, entry) pairs, from a list of pairs or a dict."""
        for code, entry in (pairs.items() if isinstance(pairs, dict) else pairs):
            self.put(code, entry, tag)

    def put_all(self, codes, entry, tag):
        """One entry (a fill, as a rule) for every code of codes."""
        for code in codes:
            self.put(code, entry, tag)

    def sweep(self, codes, rule):
        """Every code not yet put takes rule(code), an (entry, tag) pair."""
        for code in codes:
            if code not in self.by_code:
                self.put(code, *rule(code))
        return self

    def in_order(self, codes):
        """The (entry, tag) pairs in table order, as generate.py writes them."""
        return [self.by_code[code] for code in codes]

    def producers(self, fill):
        """entry -> the source codes that give it, lowest first, the fill
        left out: what an inverse table chooses from."""
        out = {}
        for code, (entry, _) in sorted(self.by_code.items()):
            if entry != fill:
                out.setdefault(entry, []).append(code)
        return out
