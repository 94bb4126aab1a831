// A stretch of a source cut into parts that a few helper threads convert at
// once, each on a guess that a unit starts where it does, then settled in
// source order (DESIGN.md, "The runner of parts").
//
// A family of parts is a class with three calls:
//   uint64_t Cut(int k, uint64_t from, uint64_t lim)
//       where part k, which begins at `from`, ends: at lim, or before it at
//       a place where a unit most likely starts (at `from`: part k is empty;
//       in a stream, no part k is given, and the stretch ends). Called by
//       the caller's thread, in source order, before part k is converted:
//       it may note in part k's own place what its conversion needs.
//   void Convert(int k, const RunPart &part)
//       converts part k, in any thread, beside the others: it writes only
//       what is part k's own and reads what no part writes.
//   bool Settle(int k, const RunPart &part)
//       takes part k, converted, in source order, one part at a time: false
//       says the parts after it are not wanted.
//
// In a round (RunRound), the parts after one not wanted are still awaited,
// since they read what the caller owns, but not settled. In a stream
// (StreamParts), part k goes into slot k % RunPartsMax once the part before
// in that slot is settled, and is settled by whichever thread finds it next
// and converted; every part is settled, and one not wanted makes the stream
// take no more.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// Parts in hand at once: a round's, or a stream's slots. A stream of large
// windows cut into parts of 32 KiB holds those of a few windows.
constexpr int RunPartsMax = 48;
constexpr int RunHelpersMax = 8;
// The helpers a stream has at most: more than four were no faster, but a
// part looked at beside its conversion (SourceLook) takes about twice the
// work, and then six are (more were slower).
constexpr int PartThreadsMax = 4;
constexpr int PartThreadsLooking = 6;

// How many helpers would convert parts on this machine, beside the caller's
// thread and one more (a reader or a writer); parts are worth it only with
// two or more.
int PartThreads(bool looking = false);

struct RunPart {
    uint64_t from = 0, to = 0;
    bool done = false; // converted
};

// One runner's helpers and the parts in hand: made and started by the
// caller, which alone gives parts. The helpers share the parts under the
// lock, and the family through its Convert and a stream's Settle.
struct PartRunner {
    void (*convert)(void *family, int k, const RunPart &part) = nullptr;
    // A stream's: a round's caller settles its parts itself.
    bool (*settle)(void *family, int k, const RunPart &part) = nullptr;
    void *family = nullptr;
    RunPart part[RunPartsMax];
    // Parts given, taken by a converter and settled, counted from the
    // round's or stream's start: part j is in slot j % RunPartsMax.
    uint64_t given = 0, taken = 0, settled = 0;
    bool settling = false; // a thread settles a stream's parts
    bool unwanted = false; // a stream's Settle said false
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

template <class Family>
void ConvertPart(void *family, int k, const RunPart &part)
{
    static_cast<Family *>(family)->Convert(k, part);
}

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
    GiveParts(r, parts, n, ConvertPart<Family>, &family);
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

// A stream on a started runner (whose caller does not help: with no
// helpers, each part is converted and settled as it is given).
void BeginStream(PartRunner &r, void (*convert)(void *, int, const RunPart &),
                 bool (*settle)(void *, int, const RunPart &), void *family);
template <class Family>
void BeginStream(PartRunner &r, Family &family)
{
    BeginStream(
        r, ConvertPart<Family>,
        [](void *f, int k, const RunPart &part) { return static_cast<Family *>(f)->Settle(k, part); }, &family);
}
// The slot of the next part, once it is free; -1 once the stream wants no more.
int NextSlot(PartRunner &r);
// Gives part k, [from, to), into the slot NextSlot gave.
void GivePart(PartRunner &r, int k, uint64_t from, uint64_t to);
// Gives the parts of [from, lim) as the family cuts them; returns where they
// end: lim, or before it where a cut ended the stretch or the stream wants
// no more.
template <class Family>
uint64_t StreamParts(PartRunner &r, Family &family, uint64_t from, uint64_t lim)
{
    int k;
    while (from < lim && (k = NextSlot(r)) >= 0) {
        const uint64_t to = family.Cut(k, from, lim);
        if (to == from)
            break;
        GivePart(r, k, from, to);
        from = to;
    }
    return from;
}
// Waits until the first `parts` parts of the stream are settled.
void AwaitSettled(PartRunner &r, uint64_t parts);
// Whether a Settle has said false.
bool StreamUnwanted(PartRunner &r);
