// The command line of tolvane-cli, parsed.
#pragma once

#include <string>
#include <vector>

struct CliOptions {
    enum Action { Convert, Check, Detect, Help, List, Version } action = Convert;
    const char *from = nullptr, *to = nullptr; // encoding names as typed
    const char *forms = nullptr;                // --forms SET
    const char *output = nullptr;               // -o DIR: many files, each to DIR/basename
    const char *suffix = nullptr;               // --suffix SUF: many files, each beside itself
    const char *jobs = nullptr;                 // -j N: files converted at a time
    bool yes = false, verbose = false, quiet = false, sync = false;
    bool strict = false, report = false, standard = false;
    std::vector<const char *> files;
};

// Parses argv (argv[0] is the program's name). Short options may be grouped
// (-yv) and take their value attached or as the next word (-fGB, -f GB); long
// ones take it after "=" or as the next word (--from=GB, --from GB); "--"
// ends the options. Returns false with `error` set for a usage error.
bool ParseOptions(int argc, char **argv, CliOptions *o, std::string *error);
