#include "parts.h"

#include <string.h> // memrchr

#include <cerrno>
#include <cstring>

#include "overlap.h"
#include "target.h"


int PartThreads(bool looking)
{
    // The reader and the writer have threads of their own beside them.
    const unsigned cores = std::thread::hardware_concurrency();
    const int spare = cores > 2 ? static_cast<int>(cores) - 2 : 0;
    const int most = looking ? PartThreadsLooking : PartThreadsMax;
    return spare < most ? spare : most;
}

// Converts a part into its place; false when it came out at another length
// than counted, which would leave a gap or an overlap in the group. A scan may
// store ScanSlack bytes past its output, where the next part's output may
// already be: so the part's last bytes (at least ScanSlack of them, which
// give at least as many) are scanned into a buffer of the thread's own and
// copied into place, over those stores.
constexpr int TailBytes = 2 * ScanSlack;
static bool Convert(PartRing::Part &p, int (*scan)(ScanBlock &))
{
    unsigned char *const start = p.block.out;
    ScanBlock &b = p.block;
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
    unsigned char *const at = b.out;
    ScanBlock t = b;
    t.str = b.str + body;
    t.n = t.avail = n - body;
    t.tavail = tavail - body;
    t.out = tail;
    scan(t);
    const size_t len = static_cast<size_t>(t.out - tail);
    std::memcpy(at, tail, len);
    b.flag = t.flag;
    b.out = at + len;
    b.n = b.avail = n;
    b.tavail = tavail;
    return static_cast<size_t>(b.out - start) == p.length;
}

// A reading family's part from byte `from` of it on, begun in the state
// `flag`, into out: block by block as the transfer's own loop takes them,
// where the last block sees the bytes after the part (PartLookAhead), so
// that a shift sequence or a character is read whole, and may consume them.
static void ConvertGuessed(PartRing::Part &p, int (*scan)(ScanBlock &), int from, int16_t flag, unsigned char *out)
{
    ScanBlock b = p.block;
    const int n = p.block.n;
    int at = from;
    unsigned char *o = out;
    while (at < n) {
        const int len = n - at < BlockSize ? n - at : BlockSize;
        const int room = p.room - at;
        b.str = p.block.str + at;
        b.n = len;
        b.avail = len + PartLookAhead < room ? len + PartLookAhead : room;
        b.tavail = len + 1 < room ? len + 1 : room;
        b.flag = flag;
        b.out = o;
        at += scan(b); // the position after the last byte consumed
        flag = b.flag;
        o = b.out;
    }
    p.end = p.offset + at;
    p.endFlag = flag;
    p.made = static_cast<size_t>(o - out);
}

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

// Hands the bytes a converted part consumed to the look, from byte `from`
// of it on, where it began in the state `flag`.
static void Look(PartRing &r, PartRing::Part &p, off_t from, int16_t flag)
{
    const int slot = static_cast<int>(&p - r.part);
    const unsigned char *str = p.block.str + from;
    if (!r.reading) {
        // The eight-bit family writes each unit in its place, as many bytes as it reads.
        const unsigned char *out = r.length ? nullptr : p.block.out - p.block.n;
        r.look->look(r.look->state, slot, str, out, static_cast<size_t>(p.block.n),
                     static_cast<size_t>(p.block.tavail), 0);
        return;
    }
    // (It consumes at most 2 bytes past its end, 3 short of the window's
    // end: avail is n only at the source's end.)
    const size_t n = static_cast<size_t>(p.end - p.offset - from), avail = static_cast<size_t>(p.room - from);
    r.look->look(r.look->state, slot, str, nullptr, n, avail, flag);
}

// Takes a reading family's converted part in its turn: one that was not
// begun where and in the state the part before ended is converted again from
// there. Its output is moved up against that of the part before in its
// group. False when it began past where the one before ended, which would
// leave source bytes out. Called for one part at a time, in turn.
static bool Settle(PartRing &r, PartRing::Part &p)
{
    if (r.settledEnd < p.offset)
        return false;
    if (r.settledEnd != p.offset || r.settledFlag != p.guess) {
        const off_t from = r.settledEnd - p.offset;
        ConvertGuessed(p, r.scan, from < p.block.n ? static_cast<int>(from) : p.block.n, r.settledFlag, p.block.out);
        if (from > p.block.n)
            p.end = r.settledEnd; // all consumed by the part before
        r.redone++;
        if (r.look)
            Look(r, p, from, r.settledFlag);
    }
    PartRing::Group &g = r.group[p.group];
    if (g.out + g.settled != p.block.out)
        std::memmove(g.out + g.settled, p.block.out, p.made);
    g.settled += p.made;
    r.settledEnd = p.end;
    r.settledFlag = p.endFlag;
    return true;
}

static int Write(PartRing &r, const PartRing::Group &g)
{
    const size_t len = r.reading ? g.settled : g.len;
    TakeAhead(r.target, len);
    errno = 0;
    if (std::fwrite(g.out, 1, len, r.target) != len || std::ferror(r.target))
        return errno ? errno : EIO;
    return 0;
}

static void Fail(PartRing &r, int error)
{
    if (!r.failed) {
        r.failed = true;
        r.error = error;
    }
}

// A part's group is ready to write once every part given to it is done.
static void PartDone(PartRing &r, PartRing::Part &p)
{
    PartRing::Group &g = r.group[p.group];
    r.converted[p.window % PartWindows]++;
    p.use = PartRing::Part::Free;
    if (--g.pending == 0 && g.sealed) {
        g.use = PartRing::Group::Ready;
        r.ready.notify_one();
    }
}

// Settles a reading family's parts converted, and gives the look its
// results, in their turn, unless another thread is at it. Called with the
// lock held; the settling is done without it, so that the others convert
// meanwhile.
static void SettleInTurn(PartRing &r, std::unique_lock<std::mutex> &held)
{
    if (r.settling)
        return;
    r.settling = true;
    while (r.part[r.settle].use == PartRing::Part::Converted) {
        PartRing::Part &p = r.part[r.settle];
        held.unlock();
        const bool right = !r.reading || Settle(r, p);
        if (r.look)
            r.look->take(r.look->state, r.settle);
        held.lock();
        if (!right)
            Fail(r, EIO);
        r.settle = (r.settle + 1) % PartSlots;
        PartDone(r, p);
    }
    r.settling = false;
}

static void ConvertLoop(PartRing &r)
{
    std::unique_lock<std::mutex> held(r.lock);
    for (;;) {
        r.work.wait(held, [&] { return r.quit || r.part[r.take].use == PartRing::Part::Queued; });
        PartRing::Part &p = r.part[r.take];
        if (p.use != PartRing::Part::Queued)
            return;
        p.use = PartRing::Part::Converting;
        r.take = (r.take + 1) % PartSlots;
        held.unlock();
        bool right = true;
        if (r.reading)
            ConvertGuessed(p, r.scan, 0, p.guess, p.block.out);
        else
            right = Convert(p, r.scan);
        if (r.look)
            Look(r, p, 0, p.guess);
        held.lock();
        if (!right)
            Fail(r, EIO);
        if (r.reading || r.look) {
            p.use = PartRing::Part::Converted;
            SettleInTurn(r, held);
        } else {
            PartDone(r, p);
        }
        r.room.notify_one();
    }
}

// The groups are written in turn as their parts are converted. After a
// failure nothing more is written, and the groups are let go unwritten.
static void WriteLoop(PartRing &r)
{
    std::unique_lock<std::mutex> held(r.lock);
    for (;;) {
        PartRing::Group &g = r.group[r.write];
        r.ready.wait(held, [&] { return g.use == PartRing::Group::Ready || (r.quit && g.use == PartRing::Group::Free); });
        if (g.use != PartRing::Group::Ready)
            return;
        g.use = PartRing::Group::Writing;
        const bool failed = r.failed;
        held.unlock();
        const int error = failed ? 0 : Write(r, g);
        held.lock();
        if (error)
            Fail(r, error);
        g.use = PartRing::Group::Free;
        r.write = (r.write + 1) % PartGroups;
        r.room.notify_one();
    }
}

// Begins the next group, once its buffer has been written.
static void BeginGroup(PartRing &r)
{
    PartRing::Group &g = r.group[r.fill];
    // The writer reads the group's use under the lock: it changes under it too.
    std::unique_lock<std::mutex> held(r.lock, std::defer_lock);
    if (r.threads) {
        held.lock();
        r.room.wait(held, [&] { return g.use == PartRing::Group::Free; });
    }
    g.use = PartRing::Group::Filling;
    g.len = 0;
    g.pending = 0;
    g.sealed = false;
    g.settled = 0;
    g.parts = 0;
}

// The group being filled is complete: it is written once its parts are converted.
static void SealGroup(PartRing &r)
{
    PartRing::Group &g = r.group[r.fill];
    r.fill = (r.fill + 1) % PartGroups;
    if (!r.threads) {
        if (!r.failed) {
            const int error = Write(r, g);
            if (error)
                Fail(r, error);
        }
        g.use = PartRing::Group::Free;
        return;
    }
    std::lock_guard<std::mutex> held(r.lock);
    g.sealed = true;
    if (g.pending == 0) {
        g.use = PartRing::Group::Ready;
        r.ready.notify_one();
    }
}

void StartParts(PartRing &r, int (*scan)(ScanBlock &), PartLength length, TransferFamily family,
                TranslationCache *cache, FILE *target, int16_t flag, unsigned char *const (&buffers)[PartGroups],
                const SourceLook *look, bool inlineOnly)
{
    r.scan = scan;
    r.reading = family == FamilyReadHZ || family == FamilyReadJIS;
    r.length = family == FamilyEightBit || r.reading ? nullptr : length;
    const ShiftCodes *codes = CtrlCodesOf(family);
    r.codeLen = codes ? codes->CodeLen : 0;
    r.target = target;
    r.look = look;
    r.flag = flag;
    r.settledEnd = 0;
    r.settledFlag = flag;
    r.redone = 0;
    r.settling = false;
    r.submit = r.take = r.fill = r.write = r.settle = 0;
    for (int k = 0; k < PartWindows; k++)
        r.given[k] = r.converted[k] = 0;
    r.failed = false;
    r.error = 0;
    r.quit = false;
    for (PartRing::Part &p : r.part) {
        p = PartRing::Part{};
        p.block.family = family;
        p.block.whole = true;
        p.block.cache = cache;
    }
    for (int k = 0; k < PartGroups; k++) {
        r.group[k] = PartRing::Group{};
        r.group[k].out = buffers[k];
    }
    r.writing = !inlineOnly && StartAside(r.writer, [&r] { WriteLoop(r); });
    r.threads = 0;
    const int want = PartThreads(r.look != nullptr);
    while (r.writing && r.threads < want && StartAside(r.converter[r.threads], [&r] { ConvertLoop(r); }))
        r.threads++;
    BeginGroup(r);
}

// Gives the part its room in the group being filled, after sealing that one
// and beginning the next when it is full.
static PartRing::Group &Place(PartRing &r, PartRing::Part &p)
{
    const PartRing::Group &full = r.group[r.fill];
    if (full.parts > 0 && full.len + p.length > PartGroupSize) {
        SealGroup(r);
        BeginGroup(r);
    }
    PartRing::Group &g = r.group[r.fill];
    p.block.out = g.out + g.len;
    p.group = r.fill;
    g.len += p.length;
    g.parts++;
    return g;
}

// Waits for the slot the next part goes into to be free.
static PartRing::Part &FreeSlot(PartRing &r)
{
    PartRing::Part &p = r.part[r.submit];
    if (r.threads) {
        std::unique_lock<std::mutex> held(r.lock);
        r.room.wait(held, [&] { return p.use == PartRing::Part::Free; });
    }
    return p;
}

// Hands a placed part to the converters, or converts it now when there are none.
static void Queue(PartRing &r, PartRing::Part &p, PartRing::Group &g)
{
    if (!r.threads) {
        bool right;
        if (r.reading) {
            ConvertGuessed(p, r.scan, 0, p.guess, p.block.out);
            if (r.look)
                Look(r, p, 0, p.guess);
            right = Settle(r, p); // the parts before are settled
        } else {
            right = Convert(p, r.scan);
            if (r.look)
                Look(r, p, 0, 0);
        }
        if (r.look)
            r.look->take(r.look->state, static_cast<int>(&p - r.part));
        if (!right)
            Fail(r, EIO);
        r.converted[p.window % PartWindows]++;
        return;
    }
    {
        std::lock_guard<std::mutex> held(r.lock);
        g.pending++;
        p.use = PartRing::Part::Queued;
        r.submit = (r.submit + 1) % PartSlots;
    }
    r.work.notify_one();
}

void SubmitPart(PartRing &r, const unsigned char *str, int n, bool last, size_t window)
{
    PartRing::Part &p = FreeSlot(r);
    ScanBlock &b = p.block;
    b.str = str;
    b.n = b.avail = n;
    // The byte after the part is a trail byte, unless it is past the source's end.
    b.tavail = last ? n : n + 1;
    b.flag = r.flag;
    p.length = r.length ? r.length(str, n, b.tavail, r.codeLen, r.flag) : static_cast<size_t>(n);
    p.window = window;
    r.given[window % PartWindows]++;
    Queue(r, p, Place(r, p));
}

void SubmitGuessedPart(PartRing &r, const unsigned char *str, int n, int room, off_t offset, int16_t guess,
                       size_t window)
{
    PartRing::Part &p = FreeSlot(r);
    p.block.str = str;
    p.block.n = p.block.avail = p.block.tavail = n;
    p.room = room;
    p.offset = offset;
    p.guess = guess;
    // Room for the most it can write: it consumes at most PartLookAhead
    // bytes past its end (converted again, it begins at its start or after
    // it), writes no more bytes than it consumes, and its scans store
    // ScanSlack bytes past their output.
    p.length = static_cast<size_t>(n) + PartLookAhead + ScanSlack;
    p.window = window;
    r.given[window % PartWindows]++;
    Queue(r, p, Place(r, p));
}

void AwaitWindow(PartRing &r, size_t window)
{
    const size_t parts = r.given[window % PartWindows];
    std::unique_lock<std::mutex> held(r.lock, std::defer_lock);
    if (r.threads) {
        held.lock();
        r.room.wait(held, [&] { return r.converted[window % PartWindows] >= parts; });
    }
    r.given[window % PartWindows] = r.converted[window % PartWindows] = 0;
}

bool PartsFailed(PartRing &r)
{
    std::lock_guard<std::mutex> held(r.lock);
    return r.failed;
}

int16_t StopParts(PartRing &r)
{
    if (r.group[r.fill].parts > 0) {
        SealGroup(r);
    } else {
        // Nothing for the writer in the group begun last (it waits for no Filling group).
        std::lock_guard<std::mutex> held(r.lock);
        r.group[r.fill].use = PartRing::Group::Free;
    }
    {
        std::lock_guard<std::mutex> held(r.lock);
        r.quit = true;
        r.work.notify_all();
        r.ready.notify_one();
    }
    for (int k = 0; k < r.threads; k++)
        r.converter[k].join();
    if (r.writing)
        r.writer.join();
    r.threads = 0;
    r.writing = false;
    if (r.failed)
        errno = r.error;
    return r.reading ? r.settledFlag : r.flag;
}
