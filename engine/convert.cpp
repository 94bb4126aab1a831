/*
 * Hands the encodings selected in SCode and TCode to RunConversion as one Conversion, then reduces
 * its JobResult to the dialog's 0 or 1.
 */
#include "convert.h"

#include "codes.h"
#include "job.h"
#include "target.h"

std::string SourceFile, TargetFile;
FILE *FSource = nullptr, *FTarget = nullptr, *FTemp = nullptr;
std::string TempDir;
uint16_t member = 0;
int status = 0;

JobResult RunJob(const char *SourceText, const char *TargetText, bool sync, const Tuning &tuning)
{
    // UTF8 is 6, equal to CodeCount, so it fails here despite its record in Encodings.
    if (SCode >= CodeCount || TCode >= CodeCount)
        return JobResult::Failed; // no such encoding: the front ends never pass one
    Conversion c;
    c.source = SCode;
    c.target = TCode;
    c.sync = sync;
    c.tuning = tuning;
    return RunConversion(c, SourceText, TargetText).result;
}

int DoConvert(const char *SourceText, const char *TargetText, bool sync, const Tuning &tuning)
{
    switch (RunJob(SourceText, TargetText, sync, tuning)) {
    case JobResult::Refused:
        return 0;
    case JobResult::Converted:
        // GB to GB is method 7, a copy: 1. GB to BIG5 is 6: 0.
        return IsCopyMethod(member) ? 1 : 0; // a plain copy gives 1 whatever its outcome
    case JobResult::Failed:
        break;
    }
    return 1;
}
