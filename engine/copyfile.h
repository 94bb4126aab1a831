// The raw copy for equal encodings.
#pragma once

// Copies source byte for byte into target through low-level handles and one
// buffer of at most 65,280 bytes (the source's size when that is less). A new
// target is an ordinary file, mode 0666 less the umask; on failure the target
// keeps what was written. The caller makes sure the two do not name one file.
// Returns 0, 12 (ENOMEM) when no buffer can be had, or the error number of
// the failed open, read or write (ENOSPC for a short write; EISDIR or EINVAL
// for a source that is a directory or another file that is not regular).
int copyfile(const char *source, const char *target);
