// Conversions beyond the plain job: UTF-8 in and out, --forms, --strict,
// --report and --standard, and --check. They speak through ShowMessage like
// the job, so the command line reports them the same way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class JobResult; // convert.h

struct StreamCloser {
    void operator()(FILE *f) const
    {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, StreamCloser>;

// Opens a source read-only, and only a regular file, as the job does; on
// failure errno tells why (0 for a file that is not regular).
File OpenSourceStream(const std::string &name);

struct Conversion {
    uint16_t source = 0, target = 0; // BIG5..EUC, or UTF8
    uint16_t forms;                  // NoForms, or BIG5, GB, SJIS
    bool strict = false, report = false, standard = false;
};

// Whether the plain job (DoConvert) does this conversion as it is.
bool PlainJob(const Conversion &c);

// Converts SOURCE into TARGET, asking before it overwrites, and writing the
// target as the job does (a new file that replaces it only when whole); the
// outcome is the result and one message (ConvertedOk on success). Private
// files have no name.
JobResult RunConversion(const Conversion &c, const std::string &source, const std::string &target);

// --check: validates each file as a source of the conversion (with no
// target, as text of `c.source` in itself), writing nothing. Prints only the
// failures; returns 0 when every file is valid, else 1.
int CheckFiles(const Conversion &c, bool hasTarget, const std::vector<const char *> &files);
