// The raw copy for equal encodings.
#pragma once

// Copies source byte for byte into target through low-level handles and one
// buffer of at most 65,280 bytes (the source's size when that is less), up to
// the size the source had when it was opened. The target is written as the
// conversion job writes it (target.h): a new file that replaces the old one
// only when the copy is whole, or in place for a device or FIFO.
// Returns 0, 12 (ENOMEM) when no buffer can be had, SameAsSource when the
// target turned out to be the source, or the error number of the failed
// open, read, write, flush, close or rename (ENOSPC for a short write; EISDIR
// or EINVAL for a source that is a directory or another file that is not
// regular; EIO for a source that ended before the size it had when it was
// opened). It keeps nothing between calls but what a job keeps of its own
// files (target.h), so, like a job, one at a time in a process.
int copyfile(const char *source, const char *target);
// copyfile into the job's target `t` (target.h: what it asks for, and what
// the sequence found, such as a copy in place cut short), which also tells
// in *sourceFailed (unless null) whether a failure was the source's (its
// open or a read) rather than the target's. copyfile asks for the defaults.
struct JobTarget;
int CopyWith(const char *source, const char *target, JobTarget &t, bool *sourceFailed);
