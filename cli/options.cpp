/*
 * Turns argv into a CliOptions. ParseOptions walks the words, looks each option up in one table by
 * long name or by letter, settles whether it has a value, and passes the long name to Set, so both
 * spellings end in the same branch. Values are stored as pointers into argv, unchecked, so argv
 * must outlive the struct. After an error, whatever was read before it stays set.
 */
#include "options.h"

#include <cstring>

namespace {

// A long option, its short form, and whether it takes a value.
struct LongOption {
    const char *name;
    char letter;    // its short form, or 0
    bool takesValue;
};
// An option needs a row here and a branch in Set: ParseOptions ignores Set's result, so a row
// alone would be accepted without effect.
const LongOption Longs[] = {
    {"from", 'f', true},  {"to", 't', true},     {"yes", 'y', false},     {"verbose", 'v', false},
    {"help", 'h', false}, {"list", 'l', false},  {"version", 'V', false}, {"forms", 0, true},
    {"strict", 0, false}, {"check", 0, false},   {"report", 0, false},    {"standard", 0, false},
    {"sync", 0, false},   {"output", 'o', true}, {"suffix", 0, true},     {"jobs", 'j', true},
    {"detect", 0, false}, {"quiet", 'q', false},
};

// A repeated value replaces the earlier one. Actions have ranks instead: check and detect only
// replace Convert, so the first of them stays; list and version replace anything but Help; help
// replaces all. For example, --check --list --detect ends as List.
bool Set(CliOptions *o, const char *name, const char *value)
{
    if (!std::strcmp(name, "from"))
        o->from = value;
    else if (!std::strcmp(name, "to"))
        o->to = value;
    else if (!std::strcmp(name, "forms"))
        o->forms = value;
    else if (!std::strcmp(name, "output"))
        o->output = value;
    else if (!std::strcmp(name, "suffix"))
        o->suffix = value;
    else if (!std::strcmp(name, "jobs"))
        o->jobs = value;
    else if (!std::strcmp(name, "yes"))
        o->yes = true;
    else if (!std::strcmp(name, "verbose"))
        o->verbose = true;
    else if (!std::strcmp(name, "quiet"))
        o->quiet = true;
    else if (!std::strcmp(name, "strict"))
        o->strict = true;
    else if (!std::strcmp(name, "report"))
        o->report = true;
    else if (!std::strcmp(name, "standard"))
        o->standard = true;
    else if (!std::strcmp(name, "sync"))
        o->sync = true;
    else if (!std::strcmp(name, "check"))
        o->action = o->action == CliOptions::Convert ? CliOptions::Check : o->action;
    else if (!std::strcmp(name, "detect"))
        o->action = o->action == CliOptions::Convert ? CliOptions::Detect : o->action;
    else if (!std::strcmp(name, "help"))
        o->action = CliOptions::Help;
    else if (!std::strcmp(name, "list"))
        o->action = o->action == CliOptions::Help ? o->action : CliOptions::List;
    else if (!std::strcmp(name, "version"))
        o->action = o->action == CliOptions::Help ? o->action : CliOptions::Version;
    else
        return false;
    return true;
}

// `name` need not end at `len`, as in "from=GB" with len 4. Comparing lengths first keeps "for"
// from matching "forms", so abbreviations are unknown options.
const LongOption *ByName(const char *name, size_t len)
{
    for (const LongOption &l : Longs)
        if (std::strlen(l.name) == len && std::strncmp(l.name, name, len) == 0)
            return &l;
    return nullptr;
}

// Rows with letter 0 are never found, because the caller stops at the word's terminating zero.
const LongOption *ByLetter(char c)
{
    for (const LongOption &l : Longs)
        if (l.letter == c)
            return &l;
    return nullptr;
}

} // namespace

bool ParseOptions(int argc, char **argv, CliOptions *o, std::string *error)
{
    bool options = true;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        // A lone "-" and an empty word count as files, as does every word after "--".
        if (!options || arg[0] != '-' || arg[1] == '\0') {
            o->files.push_back(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            options = false;
        } else if (arg[1] == '-') {
            const char *eq = std::strchr(arg + 2, '=');
            // For "--from=GB" the "=" is at index 6, so len is 6 - 2 = 4.
            const size_t len = eq ? static_cast<size_t>(eq - arg - 2) : std::strlen(arg + 2);
            const LongOption *l = ByName(arg + 2, len);
            if (!l) {
                *error = std::string("unknown option '") + arg + "'";
                return false;
            }
            const char *value = nullptr;
            if (l->takesValue) {
                // "--from=" gives an empty value, not an error. A following word is taken even if
                // it starts with "-", and ++i keeps it from being read again as an option or file.
                value = eq ? eq + 1 : (i + 1 < argc ? argv[++i] : nullptr);
                if (!value) {
                    *error = std::string("option --") + l->name + " needs a value";
                    return false;
                }
            } else if (eq) {
                *error = std::string("option --") + l->name + " takes no value";
                return false;
            }
            Set(o, l->name, value);
        } else {
            // Single-letter options, grouped or not: -yv, -fGB, -f GB.
            for (const char *p = arg + 1; *p; p++) {
                const LongOption *l = ByLetter(*p);
                if (!l) {
                    *error = std::string("unknown option '-") + *p + "'";
                    return false;
                }
                if (!l->takesValue) {
                    Set(o, l->name, nullptr);
                    continue;
                }
                // In -yfGB, y is set first, then f takes the rest, "GB".
                const char *value = p[1] ? p + 1 : (i + 1 < argc ? argv[++i] : nullptr);
                if (!value) {
                    *error = std::string("option -") + *p + " needs a value";
                    return false;
                }
                Set(o, l->name, value);
                // The rest of the word was the value, or there was none left; going on would read
                // the value's letters as options.
                break;
            }
        }
    }
    return true;
}
