// How tolvane-cli words what a job found: the first invalid byte of a
// source, the summary of --report, and the names of files.
#pragma once

#include <string>

#include "job.h"

// "Source file is not valid GB: line 3, column 7 (byte 58): 0xE4 0xB8 …"
std::string InvalidText(const InvalidByte &b);

// The summary of --report, on standard error: the counts, then the ten
// characters (or source code words) that most often became the fill.
void PrintReport(const Conversion &c, const JobCounts &counts);

// A file's name as every message prints it: control bytes written as \n, \t
// or \xHH, so that no name breaks a line or forges one; all else as it is.
std::string ShownName(const std::string &name);

// The line on standard error after a conversion that lost something: the
// file, the totals, and where more is said.
void PrintLoss(const std::string &file, const JobCounts &counts, bool kana);
