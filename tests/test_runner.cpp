// The runner of parts on its own: a family that cuts a range into parts,
// sums each part's numbers in whichever thread takes it, and settles in turn.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "runner.h"

namespace {
// Cuts before every multiple of `size`, or at `lim`; a part's sum is that of
// its offsets. Settle checks that the parts come in order and meet, and says
// no more are wanted from part `stopAt` on.
struct SumFamily {
    uint64_t size = 10;
    int stopAt = RunPartsMax;
    uint64_t sum[RunPartsMax] = {};
    std::atomic<int> converted[RunPartsMax] = {};
    std::thread::id by[RunPartsMax];
    std::vector<int> settled;
    uint64_t end = 0;  // where the last part settled ended
    bool met = true;   // each settled part began where the one before ended
    uint64_t total = 0;

    uint64_t Cut(int, uint64_t from, uint64_t lim) const { return lim - from > size ? from + size : lim; }
    void Convert(int k, const RunPart &p)
    {
        for (uint64_t i = p.from; i < p.to; i++)
            sum[k] += i;
        by[k] = std::this_thread::get_id();
        converted[k]++;
    }
    bool Settle(int k, const RunPart &p)
    {
        met = met && (settled.empty() ? true : p.from == end);
        settled.push_back(k);
        end = p.to;
        total += sum[k];
        return k + 1 < stopAt;
    }
};
} // namespace

// Every part is converted once and settled in source order, with or without
// helpers (none: the caller converts them all), and the parts cover the range.
TEST(Runner, PartsAreConvertedOnceAndSettledInOrder)
{
    for (const int helpers : {0, 1, 3, RunHelpersMax}) {
        SCOPED_TRACE(std::to_string(helpers) + " helpers");
        PartRunner r;
        const int had = StartRunner(r, helpers, true);
        EXPECT_LE(had, helpers);
        // Two rounds on one runner, the second of one short part.
        for (const auto &[from, lim] : {std::pair<uint64_t, uint64_t>{5, 205}, {300, 303}}) {
            SumFamily f;
            EXPECT_EQ(RunRound(r, f, from, lim), lim);
            const int parts = static_cast<int>((lim - from + f.size - 1) / f.size);
            ASSERT_EQ(f.settled.size(), static_cast<size_t>(parts));
            for (int k = 0; k < parts; k++) {
                EXPECT_EQ(f.settled[k], k);
                EXPECT_EQ(f.converted[k], 1);
            }
            EXPECT_TRUE(f.met);
            EXPECT_EQ(f.end, lim);
            EXPECT_EQ(f.total, (from + lim - 1) * (lim - from) / 2);
        }
        StopRunner(r);
    }
}

// With helpers and no help from the caller, the parts are the helpers' work.
TEST(Runner, HelpersAloneConvertWhenTheCallerDoesNot)
{
    PartRunner r;
    if (StartRunner(r, 2, false) == 0)
        GTEST_SKIP() << "no thread to be had";
    SumFamily f;
    EXPECT_EQ(RunRound(r, f, 0, 100), 100u);
    StopRunner(r);
    for (int k = 0; k < 10; k++)
        EXPECT_NE(f.by[k], std::this_thread::get_id()) << k;
    EXPECT_EQ(f.total, 99u * 100 / 2);
}

// A Settle that wants no more stops the settling, but every part given is
// still converted (and awaited) before the round returns; a range of more
// parts than a round holds, or than it is let hold, ends where its last part
// does.
TEST(Runner, RoundsEndWhereTheirPartsDo)
{
    PartRunner r;
    StartRunner(r, 3, true);
    SumFamily stopped;
    stopped.stopAt = 4;
    EXPECT_EQ(RunRound(r, stopped, 0, 100), 100u);
    EXPECT_EQ(stopped.settled, (std::vector<int>{0, 1, 2, 3}));
    for (int k = 0; k < 10; k++)
        EXPECT_EQ(stopped.converted[k], 1) << k;

    SumFamily many;
    const uint64_t lim = 10 * RunPartsMax + 55;
    const uint64_t end = RunRound(r, many, 0, lim);
    EXPECT_EQ(end, 10u * RunPartsMax);
    EXPECT_EQ(many.settled.size(), static_cast<size_t>(RunPartsMax));
    SumFamily few, rest;
    EXPECT_EQ(RunRound(r, few, end, lim, 3), end + 30);
    EXPECT_EQ(few.settled.size(), 3u);
    EXPECT_EQ(RunRound(r, rest, end + 30, lim), lim);
    EXPECT_EQ(many.total + few.total + rest.total, (lim - 1) * lim / 2);
    StopRunner(r);
}

namespace {
// A stream's family: parts of `size` from where each begins, cut until a
// part would begin at `end` or past it (a cut at `from` ends the stretch).
// Cut notes a part's start in its slot, which a later part reuses; Settle
// checks that the parts come in order, meet, and are settled one at a time,
// and says no more are wanted once `stopAt` parts are settled.
struct StreamFamily {
    uint64_t size = 7, end = UINT64_MAX;
    uint64_t stopAt = UINT64_MAX;
    std::thread::id caller = std::this_thread::get_id();
    uint64_t start[RunPartsMax] = {}, sum[RunPartsMax] = {};
    std::atomic<uint64_t> converted{0}, byCaller{0};
    std::atomic<int> settling{0};
    bool alone = true; // no two Settles at once
    bool met = true;
    uint64_t next = 0, settled = 0, total = 0;

    uint64_t Cut(int k, uint64_t from, uint64_t lim)
    {
        if (from >= end)
            return from;
        start[k] = from;
        sum[k] = 0;
        return lim - from > size ? from + size : lim;
    }
    void Convert(int k, const RunPart &p)
    {
        for (uint64_t i = p.from; i < p.to; i++)
            sum[k] += i;
        converted++;
        if (std::this_thread::get_id() == caller)
            byCaller++;
    }
    bool Settle(int k, const RunPart &p)
    {
        alone = alone && settling++ == 0;
        met = met && p.from == next && start[k] == p.from;
        next = p.to;
        total += sum[k];
        settled++;
        settling--;
        return settled < stopAt;
    }
};
} // namespace

// A stream gives its parts as they are cut, over and over the same slots,
// in stretches: each part is converted once, by the helpers alone (by the
// caller as it is given, where there are none), and settled once, in order,
// one at a time; a cut at a part's start ends a stretch there.
TEST(Runner, StreamSettlesEveryPartInOrder)
{
    for (const int helpers : {0, 1, 3, RunHelpersMax}) {
        SCOPED_TRACE(std::to_string(helpers) + " helpers");
        PartRunner r;
        const int had = StartRunner(r, helpers, false);
        StreamFamily f;
        BeginStream(r, f);
        EXPECT_EQ(StreamParts(r, f, 0, 500), 500u);
        if (had == 0) {
            EXPECT_EQ(r.settled, r.given); // each as it was given
        }
        f.end = 800;
        const uint64_t cut = StreamParts(r, f, 500, 1000);
        EXPECT_EQ(cut, 500 + 7 * 43u); // the first part from 800 on is not given
        f.end = UINT64_MAX;
        EXPECT_EQ(StreamParts(r, f, cut, 1000), 1000u);
        AwaitSettled(r, r.given);
        const uint64_t parts = 72 + 43 + (1000 - cut + 6) / 7;
        EXPECT_EQ(r.given, parts);
        EXPECT_EQ(f.settled, parts);
        EXPECT_EQ(f.converted, parts);
        EXPECT_EQ(f.byCaller, had == 0 ? parts : 0u);
        EXPECT_TRUE(f.alone);
        EXPECT_TRUE(f.met);
        EXPECT_EQ(f.total, 999u * 1000 / 2);
        EXPECT_FALSE(StreamUnwanted(r));
        StopRunner(r);
    }
}

// A Settle that wants no more ends the stream: the caller gives no more
// parts (those given meanwhile are at most a ring's worth), and every part
// given is still converted and settled.
TEST(Runner, StreamThatWantsNoMoreTakesNoMore)
{
    for (const int helpers : {0, 3}) {
        SCOPED_TRACE(std::to_string(helpers) + " helpers");
        PartRunner r;
        const int had = StartRunner(r, helpers, false);
        StreamFamily f;
        f.stopAt = 5;
        BeginStream(r, f);
        const uint64_t end = StreamParts(r, f, 0, 100000);
        EXPECT_TRUE(StreamUnwanted(r));
        EXPECT_EQ(NextSlot(r), -1);
        AwaitSettled(r, r.given);
        EXPECT_EQ(end, 7 * r.given);
        if (had == 0) {
            EXPECT_EQ(r.given, 5u);
        }
        EXPECT_GE(r.given, 5u);
        EXPECT_LE(r.given, 4u + RunPartsMax);
        EXPECT_EQ(f.settled, r.given);
        EXPECT_EQ(f.converted, r.given);
        EXPECT_TRUE(f.met);
        StopRunner(r);
    }
}
