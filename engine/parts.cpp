#include "parts.h"

#include <cerrno>
#include <cstring>

#include "overlap.h"

bool PartsInline = false;

int PartThreads()
{
    // The reader and the writer have threads of their own beside them.
    const unsigned cores = std::thread::hardware_concurrency();
    const int spare = cores > 2 ? static_cast<int>(cores) - 2 : 0;
    return spare < PartThreadsMax ? spare : PartThreadsMax;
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

static int Write(PartRing &r, const PartRing::Group &g)
{
    errno = 0;
    if (std::fwrite(g.out, 1, g.len, r.target) != g.len || std::ferror(r.target))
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
        const bool right = Convert(p, r.scan);
        held.lock();
        if (!right)
            Fail(r, EIO);
        PartRing::Group &g = r.group[p.group];
        r.converted[p.window % 2]++;
        p.use = PartRing::Part::Free;
        if (--g.pending == 0 && g.sealed) {
            g.use = PartRing::Group::Ready;
            r.ready.notify_one();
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
    if (r.threads) {
        std::unique_lock<std::mutex> held(r.lock);
        r.room.wait(held, [&] { return g.use == PartRing::Group::Free; });
    }
    g.use = PartRing::Group::Filling;
    g.len = 0;
    g.pending = 0;
    g.sealed = false;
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

void StartParts(PartRing &r, int (*scan)(ScanBlock &), PartLength length, TransferFamily family, FILE *target,
                int16_t flag, unsigned char *const (&buffers)[PartGroups])
{
    r.scan = scan;
    r.length = family == FamilyEightBit ? nullptr : length;
    const ShiftCodes *codes = CtrlCodesOf(family);
    r.codeLen = codes ? codes->CodeLen : 0;
    r.target = target;
    r.flag = flag;
    r.submit = r.take = r.fill = r.write = 0;
    r.given[0] = r.given[1] = r.converted[0] = r.converted[1] = 0;
    r.failed = false;
    r.error = 0;
    r.quit = false;
    for (PartRing::Part &p : r.part) {
        p = PartRing::Part{};
        p.block.family = family;
        p.block.whole = true;
    }
    for (int k = 0; k < PartGroups; k++) {
        r.group[k] = PartRing::Group{};
        r.group[k].out = buffers[k];
    }
    r.writing = !PartsInline && StartAside(r.writer, [&r] { WriteLoop(r); });
    r.threads = 0;
    const int want = PartThreads();
    while (r.writing && r.threads < want && StartAside(r.converter[r.threads], [&r] { ConvertLoop(r); }))
        r.threads++;
    BeginGroup(r);
}

void SubmitPart(PartRing &r, const unsigned char *str, int n, bool last, size_t window)
{
    PartRing::Part &p = r.part[r.submit];
    std::unique_lock<std::mutex> held(r.lock, std::defer_lock);
    if (r.threads) {
        held.lock();
        r.room.wait(held, [&] { return p.use == PartRing::Part::Free; });
        held.unlock();
    }
    ScanBlock &b = p.block;
    b.str = str;
    b.n = b.avail = n;
    // The byte after the part is a trail byte, unless it is past the source's end.
    b.tavail = last ? n : n + 1;
    b.flag = r.flag;
    p.length = r.length ? r.length(str, n, b.tavail, r.codeLen, r.flag) : static_cast<size_t>(n);
    p.window = window;
    r.given[window % 2]++;
    if (r.group[r.fill].len > 0 && r.group[r.fill].len + p.length > PartGroupSize) {
        SealGroup(r);
        BeginGroup(r);
    }
    PartRing::Group &g = r.group[r.fill];
    b.out = g.out + g.len;
    p.group = r.fill;
    g.len += p.length;
    if (!r.threads) {
        // No thread to hand it to: converted now.
        if (!Convert(p, r.scan))
            Fail(r, EIO);
        r.converted[window % 2]++;
        return;
    }
    held.lock();
    g.pending++;
    p.use = PartRing::Part::Queued;
    r.submit = (r.submit + 1) % PartSlots;
    r.work.notify_one();
}

void AwaitWindow(PartRing &r, size_t window)
{
    const size_t parts = r.given[window % 2];
    std::unique_lock<std::mutex> held(r.lock, std::defer_lock);
    if (r.threads) {
        held.lock();
        r.room.wait(held, [&] { return r.converted[window % 2] >= parts; });
    }
    r.given[window % 2] = r.converted[window % 2] = 0;
}

bool PartsFailed(PartRing &r)
{
    std::lock_guard<std::mutex> held(r.lock);
    return r.failed;
}

int16_t StopParts(PartRing &r)
{
    if (r.group[r.fill].len > 0) {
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
    return r.flag;
}
