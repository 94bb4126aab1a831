#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "checks.h"
#include "overlap.h"
#include "transfer.h"
#include "unicode.h"

namespace {

struct Result {
    std::string out;
    int rc = -1;
    TextCounts counts;
};

Result Run(const TextOptions &o, const std::string &source, bool write = true)
{
    Result r;
    FILE *in = MemFile(source);
    FILE *out = write ? MemFile("") : nullptr;
    if (in && (out || !write)) {
        r.rc = TextTransfer(o, in, out, &r.counts);
        if (out)
            r.out = Contents(out);
    }
    if (in)
        fclose(in);
    if (out)
        fclose(out);
    return r;
}

// HZ and JIS as the six-encoding conversions read them, validated without a
// target a vector at a time and in parts on the scan path `path`, as a large
// source is: the same stop and counts as the plain decoding of a conversion.
// And counted in parts as CountMethod counts from start to end.
std::string CheckSevenFast(uint16_t source, const std::string &text, ScanPath path)
{
    TextOptions o;
    o.Source = source;
    o.Target = source == HZ ? GB : SJIS;
    TextOptions strict = o;
    strict.Strict = true;
    const Result plain = Run(o, text), plainChecked = Run(strict, text);
    std::string fault;
    if (ScanPathRuns(path)) {
        TextOptions fast = o, fastStrict = strict;
        fast.tuning.WholeRowsMin = fastStrict.tuning.WholeRowsMin = 0;
        fast.tuning.Scan = fastStrict.tuning.Scan = path;
        const Result counted = Run(fast, text, false), checked = Run(fastStrict, text, false);
        if (counted.rc != 0 || counted.counts.Chars != plain.counts.Chars ||
            counted.counts.Invalid != plain.counts.Invalid || counted.counts.FirstInvalid != plain.counts.FirstInvalid)
            fault = "the vector validation counts otherwise than the decoding";
        else if (checked.rc != plainChecked.rc || checked.counts.FirstInvalid != plainChecked.counts.FirstInvalid ||
                 checked.counts.FoundLen != plainChecked.counts.FoundLen ||
                 std::memcmp(checked.counts.Found, plainChecked.counts.Found, checked.counts.FoundLen) != 0 ||
                 checked.counts.Why != plainChecked.counts.Why)
            fault = "the vector validation stops otherwise than the decoding";
        if (!fault.empty())
            fault += std::string(" (") + ScanPathName(path) + ")";
    }
    FILE *in = MemFile(text);
    if (in && fault.empty()) {
        const uint16_t method = MethodOf(source, Encodings[source].hub);
        MethodCounts whole, parts;
        Tuning oneStretch, inParts;
        oneStretch.CountSplitMin = UINT64_MAX;
        inParts.CountSplitMin = 0;
        CountMethod(method, in, &whole, oneStretch);
        CountMethod(method, in, &parts, inParts);
        bool same = whole.Chars == parts.Chars && whole.Fills == parts.Fills && whole.Rejected == parts.Rejected &&
                    whole.FillCodes.size() == parts.FillCodes.size();
        for (size_t k = 0; same && k < whole.FillCodes.size(); k++)
            same = whole.FillCodes[k].Char == parts.FillCodes[k].Char &&
                   whole.FillCodes[k].Count == parts.FillCodes[k].Count &&
                   whole.FillCodes[k].First == parts.FillCodes[k].First;
        if (!same)
            fault = "the count in parts differs from the count from start to end";
    }
    if (in)
        fclose(in);
    return fault;
}

} // namespace

std::string CheckUnicodeInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return "";
    TextOptions o;
    o.Source = data[0] % EncodingCount;
    o.Target = (data[0] / EncodingCount) % EncodingCount;
    const unsigned flags = data[1];
    o.Standard = flags & 1;
    o.Kana = flags & 2;
    const uint16_t forms[4] = {NoForms, BIG5, GB, SJIS};
    o.Forms = o.Target == UTF8 ? forms[flags >> 2 & 3] : NoForms;
    // The --standard filters pass code words from a six-encoding source into a six-encoding target.
    o.Raw = o.Source != UTF8 && o.Target != UTF8;
    if (o.Raw)
        o.Standard = true;
    const std::string source(reinterpret_cast<const char *>(data + 2), size - 2);

    const Result plain = Run(o, source);
    if (plain.rc != 0)
        return "the conversion failed on a readable source";
    if (Encodings[o.Source].family == ShiftingFamily) {
        const std::string fault = CheckSevenFast(o.Source, source, static_cast<ScanPath>((flags >> 4 & 3) % ScanPathCount));
        if (!fault.empty())
            return fault;
    }
    TextOptions strict = o;
    strict.Strict = true;
    const Result checked = Run(strict, source, false);
    // Every scan path the machine runs gives the same text, counts and stop.
    for (int p = 0; p < ScanPathCount; p++) {
        if (p == o.tuning.Scan || !ScanPathRuns(static_cast<ScanPath>(p)))
            continue;
        TextOptions onPath = o, strictOnPath = strict;
        onPath.tuning.Scan = strictOnPath.tuning.Scan = static_cast<ScanPath>(p);
        const Result other = Run(onPath, source), otherChecked = Run(strictOnPath, source, false);
        if (other.out != plain.out || other.rc != plain.rc || other.counts.Chars != plain.counts.Chars ||
            other.counts.Invalid != plain.counts.Invalid || otherChecked.rc != checked.rc ||
            otherChecked.counts.FirstInvalid != checked.counts.FirstInvalid)
            return std::string("the ") + ScanPathName(static_cast<ScanPath>(p)) + " scan gives another result";
    }
    // And so do the writes in a thread of their own, as for a large source,
    // and a source in small pieces at once (8-bit into UTF-8, or UTF-8).
    TextOptions overlapped = o;
    overlapped.tuning.OverlapMin = 0;
    const Result threaded = Run(overlapped, source);
    TextOptions small = overlapped, smallStrict = strict;
    small.tuning.WholeRowsMin = 0;
    small.tuning.Utf8PieceSize = 64;
    smallStrict.tuning = small.tuning;
    const Result pieces = Run(small, source), piecesChecked = Run(smallStrict, source);
    if (threaded.out != plain.out || threaded.rc != plain.rc || threaded.counts.Chars != plain.counts.Chars ||
        threaded.counts.Invalid != plain.counts.Invalid)
        return "the writes in a thread of their own give another result";
    if (pieces.out != plain.out || pieces.rc != plain.rc || pieces.counts.Chars != plain.counts.Chars ||
        pieces.counts.Invalid != plain.counts.Invalid || pieces.counts.Fills != plain.counts.Fills ||
        piecesChecked.rc != checked.rc || piecesChecked.counts.FirstInvalid != checked.counts.FirstInvalid)
        return "the conversion in pieces gives another result";
    // --report leaves the count of invalid bytes out when the count finds
    // nothing suspect: it must find something exactly when the validation,
    // as the six-encoding conversions read, finds invalid bytes. (For half of
    // the inputs: each count first fills a class for every code word.)
    if ((flags & 0x10) && o.Source < CodeCount && !o.Standard) {
        TextOptions six;
        six.Source = o.Source;
        six.Target = o.Source == GB || o.Source == HZ ? BIG5 : GB;
        six.Kana = false;
        const Result valid = Run(six, source, false);
        FILE *in = MemFile(source);
        MethodCounts m;
        if (in) {
            CountMethod(CodeAble[six.Source][six.Target], in, &m);
            fclose(in);
        }
        if (in && (m.Suspect > 0) != (valid.counts.Invalid > 0))
            return "the count's suspect units and the validation's invalid bytes disagree";
    }
    if ((checked.rc == 2) != (plain.counts.Invalid > 0))
        return "--strict and the invalid count disagree";
    if (checked.rc == 2) {
        if (checked.counts.FirstInvalid != plain.counts.FirstInvalid || checked.counts.FirstInvalid >= source.size())
            return "the first invalid byte moves under --strict";
        FILE *in = MemFile(source);
        uint64_t line = 0, column = 0;
        TextPosition(strict, in, checked.counts.FirstInvalid, &line, &column);
        fclose(in);
        if (line == 0 || column == 0 || column > checked.counts.FirstInvalid + 1)
            return "no sensible line and column for the first invalid byte";
    }
    if (o.Target == UTF8) {
        // What is written as UTF-8 is valid UTF-8, and reads back as itself.
        TextOptions again;
        again.Source = again.Target = UTF8;
        const Result back = Run(again, plain.out);
        if (back.counts.Invalid != 0)
            return "invalid UTF-8 written";
        if (back.out != plain.out && !(plain.out.rfind("\xEF\xBB\xBF", 0) == 0))
            return "UTF-8 output does not read back as itself";
        if (o.Source == UTF8 && o.Forms == NoForms && plain.counts.Invalid == 0 && plain.out != source &&
            source.rfind("\xEF\xBB\xBF", 0) != 0)
            return "valid UTF-8 is not copied as it is";
    }
    return "";
}
