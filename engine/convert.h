// The conversion job: what the Convert command does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// How a job ended: the target written whole; nothing written because the
// source and target are one file or the user would not overwrite; or a
// failure, which its message names.
enum class JobResult { Converted, Refused, Failed };

// Converts the file named by SourceText in encoding SCode into the file named
// by TargetText in encoding TCode (the globals of codes.h), asking before it
// overwrites and reporting every outcome through ShowMessage (message.h).
JobResult RunJob(const char *SourceText, const char *TargetText);

// RunJob as the dialog's Convert command returns it: 0 (paths equal,
// overwrite refused, converted) or 1 (any failure, and every plain copy).
int DoConvert(const char *SourceText, const char *TargetText);

// The job's state, kept after it ends for whoever wants to look.
extern std::string SourceFile, TargetFile; // the two path texts, whole
extern FILE *FSource, *FTarget, *FTemp;    // open only while a job runs
extern std::string TempFile;               // intermediate file of the last job, "" if none was made
extern uint16_t member;                    // the job's conversion method
extern int status;                         // the answer to the overwrite question

// Deletes the intermediate file of the job that is running, if it has one.
// Safe in a signal handler, so that an interrupted job leaves nothing behind.
void RemoveTempFile();

// Prefix and suffix of every intermediate file's name ("~TRTemp" + unique + ".tmp").
extern const char TempPrefix[];
extern const char TempSuffix[];
