// The conversion job: what the Convert command does.
#pragma once

#include <cstdint>

// Converts the file named by SourceText in encoding SCode into the file named
// by TargetText in encoding TCode (the globals of codes.h), asking before it
// overwrites and reporting every outcome through ShowMessage.
// Returns 0 (paths equal, overwrite refused, converted) or 1 (any failure,
// and every plain copy).
int DoConvert(const char *SourceText, const char *TargetText);
