#include "transfer.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "codes.h"
#include "count.h"
#include "scan.h"
#include "overlap.h"
#include "parts.h"
#include "trcode.h"

int16_t CtrlFlag = 0;

// The 1024-byte blocks decide the output (a held-back escape byte, the
// i > 1020 rule, the trail byte taken from position 1024), but each is a view
// into a window read in large chunks, so no seek is needed after the first.
// The streams are borrowed, possibly after I/O, so their own buffering is
// left as it is. Chunks of 256 KiB: the page cache takes large writes much
// faster than 64 KiB ones, and the memory stays small.
constexpr size_t ReadChunk = 256 * 1024;
// The most one block can write: five bytes per source byte (a shift sequence
// and a space), for 1025 bytes, and a closing shift-out sequence.
constexpr size_t BlockOutMax = 5 * (BlockSize + 1) + 8;
constexpr size_t OutSize = 256 * 1024;

// The buffers of one transfer, with room for the scans' whole-vector loads
// and stores past the bytes in use (scan.h): rings of read windows and of
// output buffers (overlap.h; the groups, parts.h, for a transfer in parts),
// of which the transfer's own thread uses a window, the one before it and one
// output buffer. A window begins with room for the bytes of the last chunk
// that the last block did not reach (fewer than a block and its trail). Each
// is sized by the source, so a small file takes little more than its bytes.
constexpr size_t WindowKeep = BlockSize + 1;
struct TransferScratch {
    std::unique_ptr<unsigned char[]> memory;
    TranslationCache *cache = nullptr;
    unsigned char *window[OverlapRing] = {};
    unsigned char *out[OverlapRing] = {};
};

// The buffers of a transfer of `length` bytes, whose reads and writes go in
// threads of their own if `threads`, in parts if `inParts`. False when the
// memory cannot be had.
static bool MakeScratch(TransferScratch &s, off_t length, bool threads, bool inParts)
{
    const size_t size = length > 0 ? static_cast<size_t>(length) : 0;
    const size_t chunk = size < ReadChunk ? size : ReadChunk;
    const size_t windowBytes = WindowKeep + chunk + ScanSlack;
    const size_t outBytes = inParts ? PartGroupSize + ScanSlack
                                    : (size < OutSize / 5 ? 5 * size : OutSize) + BlockOutMax + ScanSlack;
    const size_t windows = threads ? OverlapRing : 2, outs = threads ? OverlapRing : 1;
    const size_t total = sizeof(TranslationCache) + windows * windowBytes + outs * outBytes;
    s.memory.reset(new (std::nothrow) unsigned char[total]);
    if (!s.memory)
        return false;
    unsigned char *at = s.memory.get();
    s.cache = new (at) TranslationCache; // (left uninitialised: the transfer clears what it reads)
    at += sizeof(TranslationCache);
    for (size_t k = 0; k < windows; k++, at += windowBytes)
        s.window[k] = at;
    for (size_t k = 0; k < outs; k++, at += outBytes)
        s.out[k] = at;
    return true;
}

// Rows of the cache are filled as their lead bytes appear, or all at once for
// a source large enough that the 65,536 calls are lost in it (then the scan
// tests nothing per character). TrCode depends on nothing but its arguments.
constexpr off_t WholeCacheSize = 256 * 1024;

void FillRow(TranslationCache &cache, unsigned hi)
{
    // (Taken once: TrCode might change the cache, for all the compiler knows.)
    const uint16_t method = cache.Method;
    uint16_t *const table = cache.Table;
    uint32_t *const lost = cache.Lost;
    CountTables *const classes = cache.classes;
    if (classes && !classes->ready[hi])
        FillClassRow(*classes, hi);
    for (unsigned lo = 0; lo < 256; lo++) {
        const uint16_t no = TrCode(static_cast<uint16_t>(hi << 8 | lo), method);
        // Keyed and stored in native order: the bytes as they stand in the
        // source, the bytes as they are written (low 8 bits first).
        const unsigned key = LittleEndian ? lo << 8 | hi : hi << 8 | lo;
        table[key] = LittleEndian ? no : __builtin_bswap16(no);
        lost[key] = classes ? LossWeight(classes->cls[hi << 8 | lo]) : 0;
    }
    cache.Ready[hi] = true;
}

// The scan paths. The Whole form of each scan (no test per character) is
// about 1.2 times as fast in bench/transfer_bench on most methods.
static int ScanWordBlock(ScanBlock &b) { return ScanWith<WordVec>(b); }
#if defined(__x86_64__)
static int ScanSse2Block(ScanBlock &b) { return ScanWith<Sse2Vec>(b); }
#endif

const char *ScanPathName(ScanPath path)
{
    static const char *const names[ScanPathCount] = {"word", "sse2", "avx2"};
    return path < ScanPathCount ? names[path] : "";
}

bool ScanPathRuns(ScanPath path)
{
#if defined(__x86_64__)
    if (path == ScanAVX2)
        return __builtin_cpu_supports("avx2");
    return path == ScanWord || path == ScanSSE2; // SSE2 is part of x86-64
#else
    return path == ScanWord;
#endif
}

ScanPath DefaultScanPath()
{
    static const ScanPath chosen = [] {
        ScanPath path = ScanWord;
        for (int p = ScanWord; p < ScanPathCount; p++)
            if (ScanPathRuns(static_cast<ScanPath>(p)))
                path = static_cast<ScanPath>(p);
        const char *forced = std::getenv("TOLVANE_SCAN");
        for (int p = ScanWord; forced && p < ScanPathCount; p++)
            if (std::strcmp(forced, ScanPathName(static_cast<ScanPath>(p))) == 0 &&
                ScanPathRuns(static_cast<ScanPath>(p)))
                path = static_cast<ScanPath>(p);
        return path;
    }();
    return chosen;
}

static int (*ScanOf(ScanPath path))(ScanBlock &)
{
    switch (path) {
#if defined(__x86_64__)
    case ScanSSE2:
        return ScanSse2Block;
    case ScanAVX2:
        return ScanAvx2;
#endif
    default:
        return ScanWordBlock;
    }
}

static size_t WritingLengthWord(const unsigned char *str, int n, int tavail, int codeLen, int16_t &flag)
{
    return WritingLength<WordVec>(str, n, tavail, codeLen, flag);
}
#if defined(__x86_64__)
static size_t WritingLengthSse2(const unsigned char *str, int n, int tavail, int codeLen, int16_t &flag)
{
    return WritingLength<Sse2Vec>(str, n, tavail, codeLen, flag);
}
#endif

static PartLength LengthOf(ScanPath path)
{
    switch (path) {
#if defined(__x86_64__)
    case ScanSSE2:
        return WritingLengthSse2;
    case ScanAVX2:
        return WritingLengthAvx2;
#endif
    default:
        return WritingLengthWord;
    }
}

TransferFamily FamilyOf(uint16_t Method)
{
    return IsSingleStageMethod(Method) ? PairFamily(SourceOf(Method), TargetOf(Method)) : FamilyNone;
}

const ShiftCodes *CtrlCodesOf(TransferFamily family)
{
    switch (family) {
    case FamilyWriteHZ:
    case FamilyReadHZ:
        return &HZ_CtrlCodes;
    case FamilyWriteJIS:
    case FamilyReadJIS:
        return &JIS_CtrlCodes;
    default:
        return nullptr;
    }
}

bool TransfersInParts(FILE *FSource, const Tuning &tuning)
{
    struct stat st;
    return fstat(fileno(FSource), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
           static_cast<size_t>(st.st_size) >= tuning.OverlapMin && PartThreads() >= 2;
}

int StartTransfer(uint16_t Method, FILE *FSource, FILE *FTarget)
{
    return TransferWith(Method, FSource, FTarget, Tuning{});
}

int TransferWith(uint16_t Method, FILE *FSource, FILE *FTarget, const Tuning &tuning, const SourceLook *look,
                 TransferStats *stats)
{
    TransferStats unwanted;
    TransferStats &told = stats ? *stats : unwanted;
    CountTables *const classes = told.classes;
    told = TransferStats{};
    told.classes = classes;
    const TransferFamily family = FamilyOf(Method);
    if (family == FamilyNone)
        return 0;
    const bool writing = family == FamilyWriteHZ || family == FamilyWriteJIS;
    const bool reading = family == FamilyReadHZ || family == FamilyReadJIS;
    const ShiftCodes *codes = CtrlCodesOf(family);

    const ScanPath path = ScanPathRuns(tuning.Scan) ? tuning.Scan : DefaultScanPath();
    int (*const scan)(ScanBlock &) = ScanOf(path);
    // Every family that uses the shift state starts it afresh; the eight-bit
    // family leaves CtrlFlag as it is.
    int16_t flag = 0;

    fseeko(FTarget, 0, SEEK_SET);
    off_t Sindex = 0;
    struct stat st;
    off_t length = fstat(fileno(FSource), &st) == 0 ? st.st_size : 0;
    int shortread = 0;

    // Where the memory for the threads' buffers cannot be had, the transfer
    // reads and writes by its own thread (the same bytes, in the same calls);
    // where not even that can be had, std::bad_alloc.
    bool threads = length > 0 && static_cast<size_t>(length) >= tuning.OverlapMin;
    bool inParts = threads && PartThreads() >= 2;
    TransferScratch scratch;
    if (!MakeScratch(scratch, length, threads, inParts)) {
        threads = inParts = false;
        if (!MakeScratch(scratch, length, false, false))
            throw std::bad_alloc();
    }
    // The parts' threads share the cache: every row is filled before them.
    TranslationCache &cache = *scratch.cache;
    cache.Method = Method;
    cache.classes = classes;
    std::memset(cache.Ready, 0, sizeof cache.Ready);
    const bool whole = length >= WholeCacheSize || inParts;
    if (whole)
        for (unsigned hi = 0; hi < 256; hi++)
            FillRow(cache, hi);

    // Window holds the source bytes from offset WinPos on, WinLen of them;
    // the stream stands at WinPos + WinLen. SourceEnd: a read came up short.
    off_t WinPos = 0;
    size_t WinLen = 0;
    bool SourceEnd = false;
    if (length > 0)
        fseeko(FSource, 0, SEEK_SET);
    unsigned char *Window = scratch.window[0];
    unsigned char *Out = scratch.out[0];
    unsigned char *o = Out;
    if (inParts) {
        const PartsJob job{family,  codes,   scan,   writing ? LengthOf(path) : nullptr,
                           &cache,  FSource, FTarget, length, scratch.window, scratch.out, WindowKeep, ReadChunk,
                           look};
        shortread = TransferInParts(job, flag, tuning, told);
        if (family != FamilyEightBit)
            CtrlFlag = flag;
        if (ferror(FSource))
            shortread = 1;
        return shortread;
    }
    // Up to the size at the start: what the source gains meanwhile is not converted.
    ReadAhead reader;
    WriteBehind writer;
    StartReader(reader, FSource, length, scratch.window, WindowKeep, ReadChunk, threads, 1, tuning.OverlapMin);
    StartWriter(writer, FTarget, length, scratch.out, threads ? tuning.OverlapMin : SIZE_MAX);

    while (length > 0) {
        // The window must reach past this block's position 1024, if the
        // source does.
        size_t at = static_cast<size_t>(Sindex - WinPos);
        if (WinLen - at < BlockSize + 1 && !SourceEnd) {
            Window = NextChunk(reader, Window + WinLen, WinLen - at, &WinLen, &SourceEnd);
            WinPos = Sindex;
            at = 0;
            // (length is what is left of the starting size from Sindex on)
            if (static_cast<off_t>(WinLen) >= length) {
                WinLen = static_cast<size_t>(length);
                SourceEnd = true;
            }
        }
        const size_t ahead = WinLen - at;
        const unsigned char *str = Window + at;
        int n = ahead < BlockSize ? static_cast<int>(ahead) : BlockSize;
        if (n <= 0) {
            shortread = 1;
            break;
        }
        // Fewer bytes than the size promised: the source was shortened
        // meanwhile. This block is its last; holding its final escape byte
        // back would read that byte again without end.
        if (n < BlockSize && n < length) {
            shortread = 1;
            length = n;
        }
        // A reading family holds back an escape byte at the block's end so
        // that no shift sequence is split between blocks; the last byte of
        // the source is never held, so the loop always ends.
        int held = 0;
        if (reading && str[n - 1] == codes->escape && length > n) {
            n -= 1;
            held = 1;
        }
        const int avail = n + held;
        // A lead byte at position 1023 of a full block takes the byte after
        // the block as its trail, when the source has one.
        const int tavail = avail + (n == BlockSize && length > n && ahead > BlockSize ? 1 : 0);

        if (o > Out + OutSize) {
            Out = WriteOut(writer, Out, static_cast<size_t>(o - Out));
            o = Out;
            if (WriterFailed(writer))
                break;
        }
        ScanBlock block{str, n, avail, tavail, family, whole, flag, o, &cache, classes ? &told.lost : nullptr};
        const int i = scan(block);
        n = block.n;
        flag = block.flag;
        o = block.out;

        if (i > BlockSize) {
            Sindex += 1; // the trail byte after a full block
            length -= 1;
        }
        if (held && i > n)
            n += 1; // the held byte was consumed by this block
        Sindex += n;
        length -= n;
    }
    if (writing && flag == 1) {
        std::memcpy(o, codes->EndCode, codes->CodeLen);
        o += codes->CodeLen;
    }
    if (o > Out && !WriterFailed(writer))
        WriteOut(writer, Out, static_cast<size_t>(o - Out));
    StopReader(reader);
    StopWriter(writer);
    if (family != FamilyEightBit)
        CtrlFlag = flag;
    if (ferror(FSource))
        shortread = 1;
    return shortread;
}
