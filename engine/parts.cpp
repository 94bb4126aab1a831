#include "parts.h"

#include <string.h> // memrchr

#include <cerrno>
#include <cstring>

size_t SequenceCut(const unsigned char *p, size_t at, size_t lo, size_t hi, size_t room, const ShiftCodes &codes,
                   int16_t &guess)
{
    const unsigned char open = codes.StartCode[1], close = codes.EndCode[1];
    const bool hz = codes.CodeLen == 2;
    // In double-byte mode a unit starts an even distance after the sequence.
    auto after = [hi](size_t from, int16_t state) { return state == 1 ? hi - ((hi - from) & 1) : hi; };
    int escapes = 0; // looked at; text of escape bytes alone goes no further
    for (size_t k = hi; k > at && escapes < SequenceCutLooks; escapes++) {
        const void *found = memrchr(p + at, codes.escape, k - at);
        if (!found)
            return after(at, guess); // no sequence: the state at `at` runs on
        const size_t e = static_cast<size_t>(static_cast<const unsigned char *>(found) - p);
        k = e;
        if (e + 3 >= room || (p[e + 1] != open && p[e + 1] != close))
            continue;
        size_t end = e + codes.CodeLen;
        // HZ: "~}~" drops the third "~" too, unless it opens "~{".
        if (hz && p[e + 1] == close && p[e + 2] == codes.escape && p[e + 3] != open)
            end += 1;
        if (end > hi)
            continue;
        guess = p[e + 1] == open ? 1 : 0;
        // Before lo, the state it sets runs on to hi.
        return end >= lo ? end : after(end, guess);
    }
    guess = 0;
    return hi;
}

namespace {

// A part in its slot of the runner.
struct Part {
    ScanBlock block{};
    unsigned char *out = nullptr; // its room in its group
    // Its room: the bytes its scan writes, or for a reading family the most
    // it can write.
    size_t length = 0;
    size_t group = 0; // its group, counted from the transfer's start
    // A reading family's part: its source offset, the bytes that may be
    // read from its start (PartLookAhead after it, unless the source ends
    // first), and the state guessed at its start. Once converted: the
    // offset after the last byte it consumed and the state there, and (every
    // family) the bytes it wrote.
    off_t offset = 0;
    int room = 0;
    int16_t guess = 0;
    off_t end = 0;
    int16_t endFlag = 0;
    size_t made = 0;
    LossTally tally; // what its last conversion lost (its block's)
};

// Each read window is cut into parts of Tuning::PartSize bytes or fewer, up
// to the window's last unit start; the bytes after it begin the next window.
// The eight-bit and shift-writing families cut at a unit's start. A reading
// family cuts just after a shift sequence, looked for in the last CutSearch
// bytes before where the cut would be, and leaves PartLookAhead bytes after a
// window's last part, so that its scan sees a sequence or a character whole.
constexpr size_t CutSearch = 4096;

// The transfer's family of parts. Cut and the window are the caller's;
// Convert writes part k's own; Settle and what follows `settling` are the
// settler's, one thread at a time.
struct TransferParts {
    const PartsJob &job;
    WriteBehind &writer;
    bool reading;
    size_t partBytes;
    Part part[RunPartsMax] = {};
    const unsigned char *window = nullptr;
    size_t winLen = 0;
    off_t base = 0; // the window's source offset
    bool sourceEnd = false;
    bool cut = false;  // the window's last part is given
    int16_t flag = 0;  // the state after the last part given
    int16_t guess = 0; // a reading family: the state guessed at the next part's start
    size_t fill = 0, filled = 0, fillParts = 0; // the group being filled: its number, bytes and parts
    // The settler's: the group being settled and its bytes so far; a reading
    // family's source offset and state after the last part settled, and the
    // parts converted again.
    size_t settling = 0, settled = 0;
    off_t settledEnd = 0;
    int16_t settledFlag = 0;
    size_t redone = 0;
    LossTally lost{}; // of the parts settled
    bool failed = false;

    uint64_t Cut(int k, uint64_t from, uint64_t lim);
    void Convert(int k, const RunPart &);
    bool Settle(int k, const RunPart &);
    void Place(Part &p);
    void ConvertGuessed(Part &p, int from, int16_t state);
    void Look(int k, const Part &p, off_t from, int16_t state) const;
    bool Resume(int k, Part &p);
};

// Where a reading family's part from `at` ends, short of the source's end,
// and in `guess` (the state guessed at `at`) the state guessed there. A
// window's last part ends PartLookAhead bytes before the window does, and no
// further back than the bytes the next window keeps.
size_t GuessedCut(const unsigned char *Window, size_t at, size_t WinLen, bool last, size_t partBytes, size_t keep,
                  const ShiftCodes &codes, int16_t &guess)
{
    size_t lo, hi;
    if (last) {
        hi = WinLen >= at + PartLookAhead ? WinLen - PartLookAhead : at;
        lo = WinLen > keep ? WinLen - keep : 0;
    } else {
        hi = at + partBytes;
        lo = hi > CutSearch ? hi - CutSearch : 0;
    }
    lo = lo > at ? lo : at;
    return hi > lo ? SequenceCut(Window, at, lo, hi, WinLen, codes, guess) : at;
}

uint64_t TransferParts::Cut(int k, uint64_t from, uint64_t)
{
    const size_t at = static_cast<size_t>(from);
    if (cut)
        return at;
    Part &p = part[k];
    ScanBlock &b = p.block;
    b.str = window + at;
    if (!reading) {
        cut = winLen - at <= partBytes;
        const size_t to = !cut      ? UnitStartAt(window, at, at + partBytes)
                          : sourceEnd ? winLen
                                      : UnitStartAt(window, at, winLen);
        if (to == at)
            return at;
        b.n = b.avail = static_cast<int>(to - at);
        // The byte after the part is a trail byte, unless it is past the source's end.
        b.tavail = sourceEnd && to == winLen ? b.n : b.n + 1;
        b.flag = flag;
        p.length = job.length ? job.length(b.str, b.n, b.tavail, job.codes->CodeLen, flag) : to - at;
        Place(p);
        return to;
    }
    cut = winLen - at <= partBytes + (sourceEnd ? 0 : PartLookAhead);
    int16_t next = guess;
    const size_t to = cut && sourceEnd ? winLen
                                       : GuessedCut(window, at, winLen, cut, partBytes, job.keep, *job.codes, next);
    if (to == at)
        return at;
    b.n = b.avail = b.tavail = static_cast<int>(to - at);
    p.room = static_cast<int>(winLen - at);
    p.offset = base + static_cast<off_t>(at);
    p.guess = guess;
    guess = next;
    // Room for the most it can write: it consumes at most PartLookAhead
    // bytes past its end (converted again, it begins at its start or after
    // it), writes no more bytes than it consumes, and its scans store
    // ScanSlack bytes past their output.
    p.length = to - at + PartLookAhead + ScanSlack;
    Place(p);
    return to;
}

// Gives the part its room in the group being filled, or in the next one,
// once that one's buffer is written, when the part does not fit.
void TransferParts::Place(Part &p)
{
    if (fillParts > 0 && filled + p.length > PartGroupSize) {
        fill++;
        filled = fillParts = 0;
        if (fill >= OverlapRing)
            AwaitWritten(writer, fill - OverlapRing + 1);
    }
    p.out = p.block.out = job.groups[fill % OverlapRing] + filled;
    p.group = fill;
    filled += p.length;
    fillParts++;
}

// Converts an eight-bit or shift-writing part into its place; returns the
// bytes written. A scan may store ScanSlack bytes past its output, where the
// next part's output may already be: so the part's last bytes (at least
// ScanSlack of them, which give at least as many) are scanned into a buffer
// of the thread's own and copied into place, over those stores.
constexpr int TailBytes = 2 * ScanSlack;
static size_t ConvertInPlace(ScanBlock &b, int (*scan)(ScanBlock &))
{
    unsigned char *const start = b.out;
    const int n = b.n, tavail = b.tavail;
    int body = 0;
    if (n >= 2 * TailBytes) {
        // The body ends at a unit's end: past n - TailBytes when a lead byte
        // there takes its trail.
        b.n = b.avail = n - TailBytes;
        b.tavail = b.n + 1;
        body = scan(b);
    }
    unsigned char tail[5 * 2 * TailBytes + 8 + ScanSlack]; // the whole of a small part
    ScanBlock t = b;
    t.str = b.str + body;
    t.n = t.avail = n - body;
    t.tavail = tavail - body;
    t.out = tail;
    scan(t);
    const size_t len = static_cast<size_t>(t.out - tail);
    std::memcpy(b.out, tail, len);
    b.flag = t.flag;
    b.out += len;
    b.n = b.avail = n;
    b.tavail = tavail;
    return static_cast<size_t>(b.out - start);
}

// A reading family's part from byte `from` of it on, begun in `state`, into
// its room: block by block as the transfer's own loop takes them, where the
// last block sees the bytes after the part (PartLookAhead), so that a shift
// sequence or a character is read whole, and may consume them.
void TransferParts::ConvertGuessed(Part &p, int from, int16_t state)
{
    ScanBlock b = p.block;
    const int n = p.block.n;
    int at = from;
    unsigned char *o = p.out;
    p.tally = LossTally{};
    while (at < n) {
        const int len = n - at < BlockSize ? n - at : BlockSize;
        const int room = p.room - at;
        b.str = p.block.str + at;
        b.n = len;
        b.avail = len + PartLookAhead < room ? len + PartLookAhead : room;
        b.tavail = len + 1 < room ? len + 1 : room;
        b.flag = state;
        b.out = o;
        at += job.scan(b); // the position after the last byte consumed
        state = b.flag;
        o = b.out;
    }
    p.end = p.offset + at;
    p.endFlag = state;
    p.made = static_cast<size_t>(o - p.out);
}

// Hands the bytes part k consumed to the look, from byte `from` of it on,
// where it began in `state`.
void TransferParts::Look(int k, const Part &p, off_t from, int16_t state) const
{
    const SourceLook &look = *job.look;
    const unsigned char *str = p.block.str + from;
    if (!reading) {
        // The eight-bit family writes each unit in its place, as many bytes as it reads.
        look.look(look.state, k, str, job.length ? nullptr : p.out, static_cast<size_t>(p.block.n),
                  static_cast<size_t>(p.block.tavail), 0);
        return;
    }
    // (It consumes at most 2 bytes past its end, 3 short of the window's
    // end: avail is n only at the source's end.)
    const size_t n = static_cast<size_t>(p.end - p.offset - from), avail = static_cast<size_t>(p.room - from);
    look.look(look.state, k, str, nullptr, n, avail, state);
}

void TransferParts::Convert(int k, const RunPart &)
{
    Part &p = part[k];
    p.tally = LossTally{};
    if (reading)
        ConvertGuessed(p, 0, p.guess);
    else
        p.made = ConvertInPlace(p.block, job.scan);
    if (job.look)
        Look(k, p, 0, p.guess);
}

// Takes a reading family's part on from where the one before ended: one not
// begun there and in the state that one ended in is converted again from
// there. False when it began past there, which would leave source bytes out.
bool TransferParts::Resume(int k, Part &p)
{
    if (settledEnd < p.offset)
        return false;
    if (settledEnd != p.offset || settledFlag != p.guess) {
        const off_t from = settledEnd - p.offset;
        ConvertGuessed(p, from < p.block.n ? static_cast<int>(from) : p.block.n, settledFlag);
        if (from > p.block.n)
            p.end = settledEnd; // all consumed by the part before
        redone++;
        if (job.look)
            Look(k, p, from, settledFlag);
    }
    settledEnd = p.end;
    settledFlag = p.endFlag;
    return true;
}

// A part settled: its output moved up against the one before in its group
// (an eight-bit or shift-writing part lies there already, unless it came out
// at another length than counted, which fails the transfer); the group before
// it handed to the writer once the part is the first of the next group.
bool TransferParts::Settle(int k, const RunPart &)
{
    Part &p = part[k];
    const bool right = reading ? Resume(k, p) : p.made == p.length;
    if (job.look)
        job.look->take(job.look->state, k);
    if (p.group != settling) {
        failed = !HandOver(writer, job.groups[settling % OverlapRing], settled) || failed;
        settling = p.group;
        settled = 0;
    }
    if (!right && !failed) {
        FailWrites(writer, EIO);
        failed = true;
    }
    if (right) {
        unsigned char *const to = job.groups[p.group % OverlapRing] + settled;
        if (to != p.out)
            std::memmove(to, p.out, p.made);
        settled += p.made;
        lost.Add(p.tally);
    }
    return !failed;
}

} // namespace

int TransferInParts(const PartsJob &job, int16_t &flag, const Tuning &tuning, TransferStats &stats)
{
    WriteBehind writer;
    StartWriter(writer, job.target, job.size, job.groups, tuning.PartsInline ? SIZE_MAX : 0);
    TransferParts f{.job = job,
                    .writer = writer,
                    .reading = job.family == FamilyReadHZ || job.family == FamilyReadJIS,
                    .partBytes = tuning.PartSize < 16 ? 16 : tuning.PartSize < PartMax ? tuning.PartSize : PartMax};
    for (Part &p : f.part) {
        p.block.family = job.family;
        p.block.whole = true;
        p.block.cache = job.cache;
        p.block.tally = job.cache->classes ? &p.tally : nullptr;
    }
    f.flag = f.guess = f.settledFlag = flag;
    PartRunner runner;
    StartRunner(runner, writer.aside ? PartThreads(job.look != nullptr) : 0, false);
    BeginStream(runner, f);
    // The parts of the last PartWindows windows may still be converted: the
    // reader reads into none of them.
    ReadAhead reader;
    StartReader(reader, job.source, job.size, job.windows, job.keep, job.chunk, true, PartWindows,
                tuning.OverlapMin);
    unsigned char *Window = job.windows[0];
    size_t WinLen = 0, at = 0; // the window's bytes, and those given as parts
    off_t left = job.size;     // bytes of the size at the start, from the window's start on
    off_t handed = 0;
    uint64_t given[PartWindows] = {}; // the parts given by the end of each of the last windows
    bool SourceEnd = false;
    for (size_t w = 0; !SourceEnd && !StreamUnwanted(runner); w++) {
        // Taking the next window lets go of the one PartWindows before it.
        if (w >= PartWindows)
            AwaitSettled(runner, given[w % PartWindows]);
        left -= static_cast<off_t>(at);
        Window = NextChunk(reader, Window + WinLen, WinLen - at, &WinLen, &SourceEnd);
        if (static_cast<off_t>(WinLen) >= left) {
            WinLen = static_cast<size_t>(left);
            SourceEnd = true;
        }
        f.window = Window;
        f.winLen = WinLen;
        f.base = handed;
        f.sourceEnd = SourceEnd;
        f.cut = false;
        at = static_cast<size_t>(StreamParts(runner, f, 0, WinLen));
        handed += static_cast<off_t>(at);
        given[w % PartWindows] = runner.given;
    }
    AwaitSettled(runner, runner.given);
    StopRunner(runner);
    if (f.fillParts > 0)
        HandOver(writer, job.groups[f.settling % OverlapRing], f.settled);
    StopWriter(writer);
    const bool failed = WriterFailed(writer);
    StopReader(reader);
    flag = f.reading ? f.settledFlag : f.flag;
    stats.looked = job.look && !failed && handed == job.size;
    stats.redone = f.redone;
    stats.lost = f.lost;
    const bool writing = job.family == FamilyWriteHZ || job.family == FamilyWriteJIS;
    if (writing && flag == 1 && !failed)
        std::fwrite(job.codes->EndCode, 1, job.codes->CodeLen, job.target);
    // (A failed write stops the transfer before the source's end.)
    return !failed && handed < job.size ? 1 : 0;
}
