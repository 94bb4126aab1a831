// Conversions beyond the plain job: UTF-8 in and out, --forms, --strict,
// --report and --standard, and --check. They speak through ShowMessage like
// the job, so the command line reports them the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "convert.h"

struct Conversion {
    uint16_t source = 0, target = 0; // BIG5..EUC, or UTF8
    uint16_t forms;                  // NoForms, or BIG5, GB, SJIS
    bool strict = false, report = false, standard = false;
};

// Whether the plain job (DoConvert) does this conversion as it is.
bool PlainJob(const Conversion &c);

// Supplied by the front end's message box: while held, the job's overwrite
// question is answered OK and its success is not shown (the job then writes
// a file of the conversion's own).
void HoldJobMessages(bool hold);

// The private files of a conversion, named and remembered by the caller so
// that an interrupted run removes them.
struct Scratch {
    std::function<std::string(int)> name;              // spool file k (0-2), which exists nowhere yet
    std::function<void(const std::string &)> remember; // a file made beside the target ("" forgets it)
};

// Converts SOURCE into TARGET, asking before it overwrites; the outcome is
// the result and one message (ConvertedOk on success).
JobResult RunConversion(const Conversion &c, const std::string &source, const std::string &target, const Scratch &scratch);

// --check: validates each file as a source of the conversion (with no
// target, as text of `c.source` in itself), writing nothing. Prints only the
// failures; returns 0 when every file is valid, else 1.
int CheckFiles(const Conversion &c, bool hasTarget, const std::vector<const char *> &files);
