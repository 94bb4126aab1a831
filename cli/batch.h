// Many files in one run: -o DIR or --suffix SUF, -j N at a time.
#pragma once

#include <string>

#include "options.h"
#include "job.h"

// One conversion of the command line as the two-file form runs it (SOURCE
// or TARGET "-" for standard input or output; `guess`: -f auto, the source
// encoding guessed first): 0 converted, 1 not, after the message saying why.
// Supplied by cli.cpp.
int ConvertOne(Conversion c, bool guess, std::string source, std::string target);

// While a file of many is converted: its name heads each message about it,
// and the job's overwrite question is answered by `overwrite` (-y, or the
// run's one question) without asking again. Supplied by cli.cpp.
void ConvertingOneOfMany(const char *file, bool overwrite);

// One answer typed on the terminal: the first character of a whole line
// (what follows it on the line is read and dropped), EOF at the end of the
// input. Supplied by cli.cpp.
int ReadAnswer();

// The name FILE is converted to: DIR/basename, or FILE with SUF before its
// last extension (at its end where it has none, or is a dot-file); "" when
// FILE has no base name.
std::string OutputName(const std::string &file, const char *dir, const char *suffix);

// The many-files form: every check before anything is written, the
// overwrite question once for all, then each file; one line per failure and
// a summary line. 0 when every file was converted, 1 when any was not, 2 for
// a usage error.
int RunBatch(const Conversion &c, bool guess, const CliOptions &o);
