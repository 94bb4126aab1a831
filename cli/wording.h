// How tolvane-cli words what a job found: the first invalid byte of a
// source, and the summary of --report.
#pragma once

#include <string>

#include "job.h"

// "Source file is not valid GB: line 3, column 7 (byte 58): 0xE4 0xB8 …"
std::string InvalidText(const InvalidByte &b);

// The summary of --report, on standard error: the counts, then the ten
// characters (or source code words) that most often became the fill.
void PrintReport(const Conversion &c, const JobCounts &counts);
