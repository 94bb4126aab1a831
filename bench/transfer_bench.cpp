// Throughput of StartTransfer for every single-stage method, on generated
// corpora of TOLVANE_BENCH_MIB MiB (64 by default) in a temporary directory.
// The files are written just before use, so they sit in the page cache.
//
//   build/release/bench/transfer_bench [--benchmark_filter=REGEX]
// e.g. --benchmark_filter=^StartTransfer for the fast form alone.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "codes.h"
#include "count.h"
#include "corpus.h"
#include "files.h"
#include "reference_transfer.h"
#include "transfer.h"
#include "unicode.h"

namespace {

std::string Dir;

// The corpora: the usual mix, and pure ASCII words and pure double-byte
// text to time each scan alone.
enum Mix { Mixed, Ascii, Wide, MixCount };
const struct { const char *name; unsigned wide; } Mixes[MixCount] = {{"", 70}, {"ascii", 0}, {"wide", 100}};
std::string Files[MixCount][CodeCount];

unsigned long long CorpusBytes()
{
    const char *mib = std::getenv("TOLVANE_BENCH_MIB");
    const unsigned long long n = mib && *mib ? std::strtoull(mib, nullptr, 10) : 64;
    return (n ? n : 64) << 20;
}

// The corpus file of one encoding and mix, written on first use.
const std::string &CorpusFile(uint16_t code, Mix mix)
{
    std::string &file = Files[mix][code];
    if (file.empty()) {
        const std::string name = Dir + "/" + CodeName(code) + Mixes[mix].name + ".txt";
        FILE *f = std::fopen(name.c_str(), "wb");
        if (!f || WriteCorpus(code, CorpusBytes(), 1, f, Mixes[mix].wide) < 0 || std::fclose(f) != 0) {
            std::perror(name.c_str());
            std::exit(1);
        }
        file = name;
    }
    return file;
}

void BM_Transfer(benchmark::State &state, int (*transfer)(uint16_t, FILE *, FILE *), uint16_t Method, Mix mix)
{
    FILE *src = std::fopen(CorpusFile(SourceOf(Method), mix).c_str(), "rb");
    const std::string target = Dir + "/target";
    FILE *dst = std::fopen(target.c_str(), "w+b");
    struct stat st;
    if (!src || !dst || fstat(fileno(src), &st) != 0) {
        state.SkipWithError("cannot open the corpus or the target");
        return;
    }
    for (auto _ : state) {
        const int r = transfer(Method, src, dst);
        if (r != 0 || std::fflush(dst) != 0 || ferror(dst)) {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * st.st_size);
    std::fclose(src);
    std::fclose(dst);
    unlink(target.c_str());
}

// StartTransfer as the command line runs it to tell what it lost: with the
// method's classes, their rows filled as they are met, tallying the losses.
int Tallied(uint16_t Method, FILE *src, FILE *dst, const Tuning &tuning)
{
    const auto classes = std::make_unique<CountTables>();
    PrepareCount(*classes, Method, tuning.Scan, false);
    TransferStats stats;
    stats.classes = classes.get();
    return TransferWith(Method, src, dst, tuning, nullptr, &stats);
}
int TallyTransfer(uint16_t Method, FILE *src, FILE *dst) { return Tallied(Method, src, dst, Tuning{}); }

// Both on one thread (reads, parts and writes all the transfer's own), so
// that the figure is the scan's work on one core, steadier on a busy machine.
Tuning OneThread()
{
    Tuning t;
    t.OverlapMin = SIZE_MAX;
    t.PartsInline = true;
    return t;
}
int OneThreadTransfer(uint16_t Method, FILE *src, FILE *dst) { return TransferWith(Method, src, dst, OneThread()); }
int OneThreadTally(uint16_t Method, FILE *src, FILE *dst) { return Tallied(Method, src, dst, OneThread()); }

// The count of --report alone (CountMethod), in one part on one thread, so
// that the figure is the count's work on one core.
void BM_Count(benchmark::State &state, uint16_t Method)
{
    FILE *src = std::fopen(CorpusFile(SourceOf(Method), Mixed).c_str(), "rb");
    struct stat st;
    if (!src || fstat(fileno(src), &st) != 0) {
        state.SkipWithError("cannot open the corpus");
        return;
    }
    Tuning onePart;
    onePart.CountSplitMin = UINT64_MAX;
    for (auto _ : state) {
        MethodCounts counts;
        std::rewind(src);
        CountMethod(Method, src, &counts, onePart);
        if (counts.Chars == 0) {
            state.SkipWithError("nothing counted");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * st.st_size);
    std::fclose(src);
}

} // namespace

int main(int argc, char **argv)
{
    const ScratchDir scratch; // the corpora and the target, removed at the end
    if (!scratch.Ok()) {
        std::perror("scratch directory");
        return 1;
    }
    Dir = scratch.path;
    // Every single-stage method, grouped by family in the name.
    static const struct { uint16_t method; const char *family; } methods[] = {
        {MethodOf(SJIS, EUC), "eight-bit"},  {MethodOf(EUC, SJIS), "eight-bit"}, {MethodOf(BIG5, GB), "eight-bit"},
        {MethodOf(BIG5, SJIS), "eight-bit"}, {MethodOf(BIG5, EUC), "eight-bit"}, {MethodOf(GB, BIG5), "eight-bit"},
        {MethodOf(SJIS, BIG5), "eight-bit"}, {MethodOf(SJIS, GB), "eight-bit"},  {MethodOf(GB, HZ), "write-HZ"},
        {MethodOf(BIG5, HZ), "write-HZ"},    {MethodOf(SJIS, HZ), "write-HZ"},   {MethodOf(SJIS, JIS), "write-JIS"},
        {MethodOf(EUC, JIS), "write-JIS"},   {MethodOf(BIG5, JIS), "write-JIS"}, {MethodOf(HZ, GB), "read-HZ"},
        {MethodOf(HZ, BIG5), "read-HZ"},     {MethodOf(JIS, SJIS), "read-JIS"},  {MethodOf(JIS, EUC), "read-JIS"},
    };
    // The plain reference form (tests/reference_transfer.cpp) runs beside
    // the fast one, for the figures before and after.
    static const struct { const char *name; int (*transfer)(uint16_t, FILE *, FILE *); } forms[] = {
        {"StartTransfer", StartTransfer}, {"TallyTransfer", TallyTransfer},
        {"OneThreadTransfer", OneThreadTransfer}, {"OneThreadTally", OneThreadTally},
        {"ReferenceTransfer", ReferenceTransfer}};
    auto add = [](const char *form, int (*transfer)(uint16_t, FILE *, FILE *), uint16_t method,
                  const char *family, Mix mix) {
        const std::string name = std::string(form) + (mix == Mixed ? "" : "/") + Mixes[mix].name + "/" + family +
                                 "/" + CodeName(SourceOf(method)) + "->" + CodeName(TargetOf(method)) + "/" +
                                 std::to_string(method);
        benchmark::RegisterBenchmark(name.c_str(), BM_Transfer, transfer, method, mix)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5);
    };
    for (const auto &f : forms)
        for (const auto &m : methods)
            add(f.name, f.transfer, m.method, m.family, Mixed);
    // Each scan alone, one method of each family: single-byte runs (spaces
    // framed as double-byte in the writers), and characters only.
    static const struct { uint16_t method; const char *family; } scans[] = {
        {MethodOf(SJIS, EUC), "eight-bit"}, {MethodOf(GB, HZ), "write-HZ"}, {MethodOf(SJIS, JIS), "write-JIS"},
        {MethodOf(HZ, GB), "read-HZ"}, {MethodOf(JIS, SJIS), "read-JIS"}};
    for (const Mix mix : {Ascii, Wide})
        for (const auto &m : scans)
            add("StartTransfer", StartTransfer, m.method, m.family, mix);
    // The count alone, for each source family (the 8-bit one by its output
    // where the job writes each unit in its place: not here, by itself).
    static const struct { uint16_t method; const char *family; } counts[] = {
        {MethodOf(SJIS, EUC), "eight-bit"}, {MethodOf(BIG5, GB), "eight-bit"}, {MethodOf(HZ, GB), "read-HZ"},
        {MethodOf(HZ, BIG5), "read-HZ"}, {MethodOf(JIS, SJIS), "read-JIS"}, {MethodOf(JIS, EUC), "read-JIS"}};
    for (const auto &m : counts) {
        const std::string name = std::string("CountMethod/") + m.family + "/" + CodeName(SourceOf(m.method)) + "->" +
                                 CodeName(TargetOf(m.method)) + "/" + std::to_string(m.method);
        benchmark::RegisterBenchmark(name.c_str(), BM_Count, m.method)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
