// The runner of parts: its helper threads and the hand-off of a round.
#include "runner.h"

#include "overlap.h"

static void Help(PartRunner &r)
{
    std::unique_lock<std::mutex> held(r.lock);
    for (;;) {
        r.work.wait(held, [&] { return r.quit || r.next < r.count; });
        if (r.next >= r.count)
            return;
        const int k = r.next++;
        const RunPart &part = r.part[k];
        void (*const convert)(void *, int, const RunPart &) = r.convert;
        void *const family = r.family;
        held.unlock();
        convert(family, k, part);
        held.lock();
        r.part[k].done = true;
        r.done.notify_one();
    }
}

int StartRunner(PartRunner &r, int helpers, bool callerHelps)
{
    r.quit = false;
    r.count = r.next = 0;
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
        r.family = family;
        r.count = n;
        r.next = 0;
    }
    r.work.notify_all();
}

const RunPart &AwaitPart(PartRunner &r, int k)
{
    std::unique_lock<std::mutex> held(r.lock);
    while (!r.part[k].done) {
        if (r.callerHelps && r.next < r.count) {
            const int j = r.next++;
            held.unlock();
            r.convert(r.family, j, r.part[j]);
            held.lock();
            r.part[j].done = true;
            continue;
        }
        r.done.wait(held);
    }
    return r.part[k];
}
