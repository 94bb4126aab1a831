// The runner of parts: its helper threads, the hand-off of a round, and a
// stream's slots.
#include "runner.h"

#include "overlap.h"

int PartThreads(bool looking)
{
    const unsigned cores = std::thread::hardware_concurrency();
    const int spare = cores > 2 ? static_cast<int>(cores) - 2 : 0;
    const int most = looking ? PartThreadsLooking : PartThreadsMax;
    return spare < most ? spare : most;
}

static int Slot(uint64_t j) { return static_cast<int>(j % RunPartsMax); }

// Settles a stream's converted parts in turn, unless another thread is at
// it; with the lock held, which the settling goes without, so that the
// others convert meanwhile. Whether it settled any.
static bool SettleInTurn(PartRunner &r, std::unique_lock<std::mutex> &held)
{
    if (r.settling)
        return false;
    const uint64_t before = r.settled;
    r.settling = true;
    while (r.settled < r.given && r.part[Slot(r.settled)].done) {
        const int k = Slot(r.settled);
        held.unlock();
        const bool wanted = r.settle(r.family, k, r.part[k]);
        held.lock();
        r.unwanted = r.unwanted || !wanted;
        r.part[k].done = false;
        r.settled++;
    }
    r.settling = false;
    return r.settled != before;
}

// Converts part k, taken with the lock held, without it; then a stream's
// parts are settled as far as they can be. The caller waits for a round's
// parts, or for a stream's to be settled.
static void ConvertTaken(PartRunner &r, std::unique_lock<std::mutex> &held, int k)
{
    void (*const convert)(void *, int, const RunPart &) = r.convert;
    void *const family = r.family;
    held.unlock();
    convert(family, k, r.part[k]);
    held.lock();
    r.part[k].done = true;
    if (!r.settle || SettleInTurn(r, held))
        r.done.notify_all();
}

static void Help(PartRunner &r)
{
    std::unique_lock<std::mutex> held(r.lock);
    for (;;) {
        r.work.wait(held, [&] { return r.quit || r.taken < r.given; });
        if (r.taken >= r.given)
            return;
        ConvertTaken(r, held, Slot(r.taken++));
    }
}

int StartRunner(PartRunner &r, int helpers, bool callerHelps)
{
    r.quit = false;
    r.given = r.taken = r.settled = 0;
    r.callerHelps = callerHelps;
    r.helpers = 0;
    const int want = helpers < RunHelpersMax ? helpers : RunHelpersMax;
    while (r.helpers < want && StartAside(r.helper[r.helpers], [&r] { Help(r); }))
        r.helpers++;
    return r.helpers;
}

void StopRunner(PartRunner &r)
{
    {
        std::lock_guard<std::mutex> held(r.lock);
        r.quit = true;
        r.work.notify_all();
    }
    for (int k = 0; k < r.helpers; k++)
        r.helper[k].join();
    r.helpers = 0;
}

void GiveParts(PartRunner &r, const RunPart *parts, int n, void (*convert)(void *, int, const RunPart &),
               void *family)
{
    {
        std::lock_guard<std::mutex> held(r.lock);
        for (int k = 0; k < n; k++)
            r.part[k] = parts[k];
        r.convert = convert;
        r.settle = nullptr;
        r.family = family;
        r.given = static_cast<uint64_t>(n);
        r.taken = r.settled = 0;
    }
    r.work.notify_all();
}

const RunPart &AwaitPart(PartRunner &r, int k)
{
    std::unique_lock<std::mutex> held(r.lock);
    while (!r.part[k].done) {
        if (r.callerHelps && r.taken < r.given)
            ConvertTaken(r, held, Slot(r.taken++));
        else
            r.done.wait(held);
    }
    return r.part[k];
}

void BeginStream(PartRunner &r, void (*convert)(void *, int, const RunPart &),
                 bool (*settle)(void *, int, const RunPart &), void *family)
{
    std::lock_guard<std::mutex> held(r.lock);
    r.convert = convert;
    r.settle = settle;
    r.family = family;
    r.given = r.taken = r.settled = 0;
    r.unwanted = false;
    for (RunPart &part : r.part)
        part.done = false;
}

int NextSlot(PartRunner &r)
{
    std::unique_lock<std::mutex> held(r.lock);
    r.done.wait(held, [&] { return r.given - r.settled < RunPartsMax; });
    return r.unwanted ? -1 : Slot(r.given);
}

void GivePart(PartRunner &r, int k, uint64_t from, uint64_t to)
{
    std::unique_lock<std::mutex> held(r.lock);
    r.part[k] = RunPart{from, to, false};
    r.given++;
    if (r.helpers == 0) {
        ConvertTaken(r, held, Slot(r.taken++));
        return;
    }
    held.unlock();
    r.work.notify_one();
}

void AwaitSettled(PartRunner &r, uint64_t parts)
{
    std::unique_lock<std::mutex> held(r.lock);
    r.done.wait(held, [&] { return r.settled >= parts; });
}

bool StreamUnwanted(PartRunner &r)
{
    std::lock_guard<std::mutex> held(r.lock);
    return r.unwanted;
}
