// The files a job writes: the new file that replaces the target only when the
// whole conversion has succeeded, the target written in place when it is not
// a regular file, the private unnamed files (intermediate file, spools), and
// what a signal leaves of them (nothing).
//
// Who may call what, and when: one job at a time in a process, and its
// target sequence (OpenTarget, SealTarget, PlaceTarget, DiscardTarget),
// CreateUnnamed, SpoolWhole and OpenSource from that job's thread alone. The
// state of one target is the caller's JobTarget; what stays in this file is
// only what a signal handler must reach: the name a job's file has for a
// moment (one new target and one private file at a time, hence one job), and
// the registry of the job's own streams, which TakeAhead serves from any
// thread under its lock. RemoveJobFiles, and the handler CatchJobSignals
// installs, touch the names alone.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

// How the job writes its target.
enum TargetWay {
    TargetNew,      // a new file in the target's directory, renamed over it at the end
    TargetInPlace,  // a device, a FIFO or a file without a name: written as it stands
    TargetViaTemp,  // a private file in $TMPDIR, copied over the target in place at the end
};

// One job's target, from OpenTarget to PlaceTarget or DiscardTarget. The job
// makes one for each target it writes, sets what it asks for, and hands the
// same value to every call of the sequence; those calls fill in the rest,
// which the job may read (how, dir, cut) but does not change. The value owns
// the descriptor of a copy in place while it runs (DiscardTarget closes it);
// the descriptor that OpenTarget gives is the caller's to close.
struct JobTarget {
    // Asked for by the job, before OpenTarget.
    bool sync = false;        // flush the new file, then its directory, to the disk
    bool unnamedFiles = true; // false: every file a named one, as where O_TMPFILE is missing
    // Found and chosen by the sequence.
    TargetWay how = TargetNew;
    std::string path; // the file replaced (a symbolic link followed)
    std::string dir;  // where the new file is ($TMPDIR for a copy in place); "" when written in place
    bool cut = false; // the copy in place failed after it began: the target is incomplete
    bool hadOld = false; // the target existed, with status `old`
    struct stat old {};
    dev_t sourceDev = 0; // the source's identity, which the target must never turn out to be
    ino_t sourceIno = 0;
    mode_t newMode = 0;  // a new target's permissions: the source's less the umask
    int inPlaceFd = -1;  // the target's descriptor while the copy in place writes it
};

// A result beyond the error numbers: the target turned out to be the source.
constexpr int SameAsSource = -1;

// Opens the source read-only if it is a regular file; *st is its status. A
// file of a pseudo file system (proc, sysfs), whose size says nothing of its
// content, is read whole into a spool first, and the spool's descriptor is
// returned (st_size its size). -1 with errno on failure (EISDIR, EINVAL for a
// file that is not regular).
int OpenSource(const char *name, struct stat *st);

// Prepares to write the target `name` for the source of status `source`:
// *fd is the descriptor to write (and read) it through. Returns 0, an error
// number (the target may not be written, a dangling link, no file can be
// made) or SameAsSource; nothing has changed on any failure.
int OpenTarget(JobTarget &t, const char *name, const struct stat &source, int *fd);

// After the last write, before fd is closed: the file's mode and owner, the
// flush to disk when asked, and its name (or the copy in place). Then, after
// the close, PlaceTarget renames it over the target. Each returns 0, an error
// number or SameAsSource; on any failure the caller calls DiscardTarget.
int SealTarget(JobTarget &t, int fd);
int PlaceTarget(JobTarget &t);
void DiscardTarget(JobTarget &t);

// A stream of a file the job made itself (the new target, a private file
// below), written from its start by the job alone, has its blocks taken
// AheadStep bytes ahead of its writes once it has grown past AheadFrom, its
// size that of what was written (DESIGN.md, "Take-ahead"; not on tmpfs).
// SealTarget gives back what was taken past the target's end; a private file
// gives it back as it goes. TakeAheadOn marks the stream, TakeAheadOff before
// it is closed; TakeAhead comes before each large write to any stream, from
// any thread.
constexpr off_t AheadFrom = 1 << 20;
constexpr off_t AheadStep = 4 << 20;
void TakeAheadOn(FILE *f);
void TakeAheadOff(FILE *f);
void TakeAhead(FILE *f, size_t len);

// A private file (0600) without a name in `dir`, open for reading and
// writing; where a file system has no such files (or unnamedFiles is false),
// one is made and its name removed at once. -1 with errno on failure.
int CreateUnnamed(const char *dir, bool unnamedFiles = true);
// Where private files go: $TMPDIR, else /tmp.
std::string SpoolDir();
// Reads descriptor `from` to its end into a new unnamed file in SpoolDir(),
// positioned at its start; -1 with errno on failure.
int SpoolWhole(int from);

// Removes whatever name a job's file has at this moment. Safe in a signal
// handler.
void RemoveJobFiles();

// Signal `sig` removes the job's files before it ends the program.
void RemoveJobFilesOn(int sig);

// SIGINT, SIGTERM and SIGHUP remove the job's files before they end the
// program, unless the program inherited them ignored (nohup); SIGXFSZ is
// ignored, so that a file size limit fails a write instead of killing.
void CatchJobSignals();
