// Thousands of jobs of every kind in one process: descriptors, memory and
// the files of the working directory stay flat.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "box.h"
#include "checks.h"
#include "codes.h"
#include "convert.h"
#include "message.h"

#if defined(__SANITIZE_ADDRESS__)
#define TOLVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANE_ASAN 1
#endif
#endif

namespace {

long ResidentKiB()
{
    long pages = 0, resident = 0;
    if (FILE *f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The variants of one job and the last message each must end with.
enum Variant { NewTarget, OverwriteOk, OverwriteCancel, EqualPaths, MissingSource, TargetIsDirectory, Variants };

// Runs job number i; returns "" or what went wrong.
std::string OneJob(int i)
{
    const int pair = i % (CodeCount * CodeCount);
    const auto variant = static_cast<Variant>(i / (CodeCount * CodeCount) % Variants);
    SCode = static_cast<uint16_t>(pair / CodeCount);
    TCode = static_cast<uint16_t>(pair % CodeCount);
    const bool copy = SCode == TCode;
    const std::string text = SampleText(SCode, static_cast<size_t>(i * 37 % 3000));
    if (!WriteFile("source", text))
        return "cannot write the source";
    unlink("target");
    rmdir("target");
    const char *source = "source", *target = "target";
    const char *want = ConvertedOk;
    switch (variant) {
    case NewTarget:
        break;
    case OverwriteOk:
    case OverwriteCancel:
        WriteFile("target", "old");
        if (variant == OverwriteCancel)
            want = ExistText;
        break;
    case EqualPaths:
        target = "./source";
        want = SameFileText;
        break;
    case MissingSource:
        source = "missing";
        want = copy ? CopyError : SourceOpenError;
        break;
    case TargetIsDirectory:
        mkdir("target", 0700);
        want = copy ? CopyError : TargetOpenError;
        break;
    case Variants:
        break;
    }
    ResetAnswers({variant == OverwriteCancel ? IDCANCEL : IDOK});
    DoConvert(source, target);
    for (const ShownMessage &m : ShownMessages)
        if (m.jobStillOpen)
            return "job " + std::to_string(i) + ": a box shown before the job closed its files";
    if (LastMessage() != want)
        return "job " + std::to_string(i) + ": \"" + LastMessage() + "\", not \"" + want + "\"";
    if (variant == NewTarget && ReadFile("target") != ExpectedConversion(CodeAble[SCode][TCode], text))
        return "job " + std::to_string(i) + ": wrong target";
    return {};
}

} // namespace

TEST(Soak, ThousandsOfJobsLeaveNothingBehind)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const int warmup = CodeCount * CodeCount * Variants; // every pair in every variant once
    // TOLVANE_SOAK_JOBS runs a longer soak by hand.
    const char *env = getenv("TOLVANE_SOAK_JOBS");
    const int jobs = env && atoi(env) > 0 ? atoi(env) : 4000;
    for (int i = 0; i < warmup; i++)
        ASSERT_EQ(OneJob(i), "");
    const int fds = OpenDescriptors();
    const long rss = ResidentKiB();
    for (int i = warmup; i < warmup + jobs; i++)
        ASSERT_EQ(OneJob(i), "");
    const int fdsAfter = OpenDescriptors();
    const long rssAfter = ResidentKiB();
    const std::set<std::string> left = DirEntries(".");
    std::cout << "soak: " << jobs << " jobs after " << warmup << " warm-up; descriptors " << fds << " -> "
              << fdsAfter << "; resident " << rss << " KiB -> " << rssAfter << " KiB; files left: " << left.size()
              << "\n";
    EXPECT_EQ(fdsAfter, fds);
    // The last job leaves its source and, by its variant, a target; nothing else.
    for (const std::string &name : left)
        EXPECT_TRUE(name == "source" || name == "target") << name;
#ifndef TOLVANE_ASAN
    // The sanitizer keeps freed memory in quarantine, so only the plain build
    // judges memory; the sanitizer run checks for leaks instead.
    EXPECT_LE(rssAfter - rss, 512) << "resident memory grew";
#endif
}
