// The built tolvane-cli run as a user runs it, for the tests of many files
// and of the guessed encoding.
#pragma once

#include <string>
#include <vector>

struct CliRun {
    int status;      // the exit status (128 + a signal's number), -1 when it could not run
    std::string err; // standard error (on a terminal: everything it showed)
};

// Runs tolvane-cli ARGS in the current directory with standard input from
// /dev/null and standard output into "stdout.txt", or, when `typed` is
// given, on a pseudo-terminal where `typed` is typed.
CliRun Cli(const std::vector<std::string> &args, const char *typed = nullptr);
