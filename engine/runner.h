// A stretch of a source cut into parts that a few helper threads convert at
// once, each part on a guess that a unit starts where it does; the parts are
// then taken in source order and settled, which keeps a part's result where
// its guess held and makes it good where it did not. The UTF-8 pieces, the
// quick checks and the count in parts run on it.
//
// A family of parts is a class with three calls:
//   uint64_t Cut(int k, uint64_t from, uint64_t lim)
//       where part k, which begins at `from`, ends: at lim, or before it at
//       a place where a unit most likely starts (at `from`: part k is empty).
//       Called by the caller's thread, before any part is converted.
//   void Convert(int k, const RunPart &part)
//       converts part k, in any thread, beside the others: it writes only
//       what is part k's own and reads what no part writes.
//   bool Settle(int k, const RunPart &part)
//       takes part k, converted, in the caller's thread and in source order:
//       false says the parts after it are not wanted (they are still
//       awaited, since they read what the caller owns).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// Parts in one round at most, and the helper threads of a runner.
constexpr int RunPartsMax = 32;
constexpr int RunHelpersMax = 8;

struct RunPart {
    uint64_t from = 0, to = 0;
    bool done = false;
};

// One runner's helpers and the round in hand: made and started by the caller,
// which alone gives rounds. The helpers share the round's parts under the
// lock, and the family through its Convert.
struct PartRunner {
    void (*convert)(void *family, int k, const RunPart &part) = nullptr;
    void *family = nullptr;
    RunPart part[RunPartsMax];
    int count = 0; // parts in this round
    int next = 0;  // the part taken next
    bool quit = false;
    // The caller converts parts no helper has taken while it waits, so that
    // a runner with no helpers (none could be had) converts them all itself.
    bool callerHelps = false;
    int helpers = 0;
    std::thread helper[RunHelpersMax];
    std::mutex lock;
    // Notified with the lock held: parts given or the end (work); a part done (done).
    std::condition_variable work, done;
};

// Starts up to `helpers` helper threads (at most RunHelpersMax); returns how
// many could be had.
int StartRunner(PartRunner &r, int helpers, bool callerHelps);
void StopRunner(PartRunner &r);

// Hands the helpers the parts of parts[0..n), converted by convert(family, ...).
void GiveParts(PartRunner &r, const RunPart *parts, int n, void (*convert)(void *, int, const RunPart &),
               void *family);
// Waits for part k of the round (converting untaken parts meanwhile if the
// caller helps).
const RunPart &AwaitPart(PartRunner &r, int k);

// One round: [from, lim) cut by the family into parts (`most` at most, up
// to RunPartsMax), converted at once and settled in turn. Returns where the
// parts end: lim, unless `most` parts end before it.
template <class Family>
uint64_t RunRound(PartRunner &r, Family &family, uint64_t from, uint64_t lim, int most = RunPartsMax)
{
    RunPart parts[RunPartsMax];
    int n = 0;
    if (most > RunPartsMax)
        most = RunPartsMax;
    while (from < lim && n < most) {
        const uint64_t to = family.Cut(n, from, lim);
        parts[n++] = RunPart{from, to, false};
        from = to;
    }
    GiveParts(r, parts, n,
              [](void *f, int k, const RunPart &part) { static_cast<Family *>(f)->Convert(k, part); }, &family);
    bool wanted = true;
    for (int k = 0; k < n; k++) {
        const RunPart &part = AwaitPart(r, k);
        wanted = wanted && family.Settle(k, part);
    }
    return from;
}

// A whole stretch run once on a runner of its own: `helpers` threads beside
// the caller's, which converts parts too.
template <class Family>
uint64_t RunOnce(Family &family, int helpers, uint64_t from, uint64_t lim)
{
    PartRunner r;
    StartRunner(r, helpers, true);
    const uint64_t end = RunRound(r, family, from, lim);
    StopRunner(r);
    return end;
}
