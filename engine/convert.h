// The conversion job: what the Convert command does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// How a job ended: the target written whole; nothing written because the
// source and target are one file or the user would not overwrite; a
// failure, which its message names (the source found at the target's name
// only while the target was written is one: DoConvert gives 1 for it); or
// stopped by the target gate (below), with nothing written and no message.
enum class JobResult { Converted, Refused, Failed, Stopped };

// Converts the file named by SourceText in encoding SCode into the file named
// by TargetText in encoding TCode (the globals of codes.h), asking before it
// overwrites and reporting every outcome through ShowMessage (message.h).
JobResult RunJob(const char *SourceText, const char *TargetText);

// A descriptor that RunJob reads one byte from before it first changes the
// target: right after opening a target written in place, otherwise after the
// transfers, before the new file takes the target's place (and before a
// plain copy). '1' lets the job go on. Anything else, the end of the file or
// a failed read stops it: it discards what it wrote, leaves the old target as
// it was and returns Stopped, without a message (whoever answers tells why).
// -1, as the dialog leaves it, asks nothing. The command-line tool answers
// through a pipe, from the validation it runs beside the job.
extern int TargetGate;

// A look at the source beside the conversion (transfer.h), or null, as the
// dialog leaves it. RunJob takes it (it is null again after), hands it to the
// transfer that reads the source, and calls its `done` once: after that
// transfer, with whether every part was looked at (false when the transfer
// did not go in parts); or with false before a target written in place is
// first changed, and then looks at nothing. A job that fails before its
// transfer does not call it.
struct SourceLook;
extern const SourceLook *JobLook;

// RunJob as the dialog's Convert command returns it: 0 (paths equal,
// overwrite refused, converted) or 1 (any failure, and every plain copy).
int DoConvert(const char *SourceText, const char *TargetText);

// The job's state, kept after it ends for whoever wants to look.
extern std::string SourceFile, TargetFile; // the two path texts, whole
extern FILE *FSource, *FTarget, *FTemp;    // open only while a job runs
// Where the last job made its intermediate file (it has no name there),
// "" when it needed none: only two-stage methods do.
extern std::string TempDir;
extern uint16_t member;                    // the job's conversion method
extern int status;                         // the answer to the overwrite question
