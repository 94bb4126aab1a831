// The conversion job: what the Convert command does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tuning.h"

// How a job ended: the target written whole (or, for a check, the source
// found valid); nothing written because the source and target are one file
// or the user would not overwrite; or a failure, which its message names
// (the source found at the target's name only while the target was written
// is one: DoConvert gives 1 for it).
enum class JobResult { Converted, Refused, Failed };

// The six encodings' job (RunConversion, job.h, of SCode into TCode, the
// globals of codes.h): converts the file named by SourceText into the file
// named by TargetText, asking before it overwrites and reporting every
// outcome through ShowMessage (message.h). With `sync` the target is flushed
// to the disk before it takes its place (the dialog's way); `tuning` is a
// test's.
JobResult RunJob(const char *SourceText, const char *TargetText, bool sync = false, const Tuning &tuning = {});

// RunJob as the dialog's Convert command returns it: 0 (paths equal,
// overwrite refused, converted) or 1 (any failure, and every plain copy).
int DoConvert(const char *SourceText, const char *TargetText, bool sync = false, const Tuning &tuning = {});

// The job's state, kept after it ends for whoever wants to look.
extern std::string SourceFile, TargetFile; // the two path texts, whole
extern FILE *FSource, *FTarget, *FTemp;    // open only while a job runs
// Where the last job made its intermediate file (it has no name there),
// "" when it needed none: only two-stage methods do.
extern std::string TempDir;
extern uint16_t member;                    // the job's conversion method
extern int status;                         // the answer to the overwrite question
