// One conversion, whatever it is: the six encodings' job, UTF-8 in and out,
// --forms, --standard, --strict, --report and the check of a source alone.
// A front end names the conversion in a Conversion, calls RunConversion once,
// and reads the JobOutcome; every message of it has gone through ShowMessage
// (message.h) by then. The job fills the globals of convert.h and codes.h
// as it goes, as the dialog's Convert command does; its target's state is
// its own (a JobTarget, target.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert.h"
#include "tuning.h"
#include "unicode.h"

struct Conversion {
    uint16_t source = 0, target = 0; // BIG5..EUC, or UTF8
    uint16_t forms = NoForms;        // NoForms, or BIG5, GB, SJIS: ideographs in that set's forms (a UTF-8 target)
    bool standard = false;           // HZ and JIS as the RFCs have them, half-width katakana widened
    bool strict = false;             // a source with an invalid byte is refused, and no target written
    bool report = false;             // the counts of the conversion, in the outcome
    bool sync = false;               // the target flushed to the disk before it takes its place
    bool checkOnly = false;          // the source validated, nothing written (the target is ignored)
    bool quiet = false;              // no box is shown: the outcome alone tells (a guess tries encodings)
    bool noteLoss = false;           // whether anything was lost, in the outcome (with its counts when so)
    Tuning tuning;
};

// The first invalid byte of a source: where it is, what is there, and the
// named region it lies in (null for none).
struct InvalidByte {
    uint16_t code = 0;   // the encoding the source is not valid in
    uint64_t offset = 0; // from 0
    uint64_t line = 0, column = 0; // from 1, in characters
    unsigned char bytes[4] = {0, 0, 0, 0};
    unsigned length = 0; // of bytes
    bool more = false;   // the source goes on after them
    const char *why = nullptr;
};

// The counts of --report. `filled` are the distinct characters that became
// the fill, each with its count and its first line: code words of the source
// encoding (`sourceWords`) or Unicode characters.
struct JobCounts {
    uint64_t chars = 0, fills = 0, rejected = 0, invalid = 0;
    std::vector<FillChar> filled;
    bool sourceWords = false;
};

struct JobOutcome {
    JobResult result = JobResult::Failed;
    // The last box shown (ConvertedOk on success; the question is not one),
    // with the file it concerns and the system's reason ("" for none).
    const char *text = nullptr, *caption = nullptr;
    std::string file, reason;
    bool invalidFound = false; // the source is invalid: `invalid` says where
    InvalidByte invalid;
    bool counted = false; // the conversion was counted (--report, and it converted)
    // (noteLoss, and it converted) characters became the fill, pairs two
    // zero bytes, or bytes were invalid: `counts` has their totals; kana
    // says that half-width katakana, read as pairs, were among the invalid.
    bool lost = false, kana = false;
    JobCounts counts;
};

// Runs the conversion from the file named by SourceText into the one named
// by TargetText (ignored, and may be null, when checkOnly). The front end
// hands in whatever path its spools have (/proc/self/fd/N).
JobOutcome RunConversion(const Conversion &c, const char *SourceText, const char *TargetText);
