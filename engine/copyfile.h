// The raw copy for equal encodings.
#pragma once

// Copies source byte for byte into target through low-level handles.
// Returns 0, 12 (ENOMEM) when no buffer can be had, or the error number of
// the failed open, read or write (ENOSPC for a short write).
int copyfile(const char *source, const char *target);
