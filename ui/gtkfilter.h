// File dialog filters from the patterns of an OPENFILENAME filter list.
#pragma once

#include <gtk/gtk.h>

// A filter named `name` that passes the names matching any of the
// ';'-separated DOS patterns: letters match either case, as they do on the
// file systems the patterns were written for, and "*.*" passes every name,
// with or without a dot. The caller owns the floating reference.
GtkFileFilter *NewFileFilter(const char *name, const char *patterns);
