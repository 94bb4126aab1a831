#include "transfer.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <bit>
#include <cstring>

#include "codes.h"
#include "trcode.h"

// 1 while the HZ or JIS stream is in double-byte mode, 0 in single-byte mode.
int16_t CtrlFlag = 0;

// The output is decided block by block: a block is the 1024 source bytes
// from Sindex on, and where the next one starts depends on the held-back
// escape byte, the i > 1020 rule and the trail byte taken from position 1024.
// Those rules are kept exactly; only the stream calls are fewer. The source
// is read in large chunks into a window, and each block is a view into it at
// Sindex, so no seek is needed after the first. A block's output is gathered
// in a buffer that goes to the target in one write when it is nearly full.
// The streams are borrowed, possibly after I/O, so their own buffering is
// left as it is. Chunks of 256 KiB: the page cache takes large writes much
// faster than 64 KiB ones, and the memory stays small.
constexpr int BlockSize = 1024;
constexpr size_t ReadChunk = 256 * 1024;
// The most one block can write: five bytes per source byte (a shift sequence
// and a space), for 1025 bytes, and a closing shift-out sequence.
constexpr size_t BlockOutMax = 5 * (BlockSize + 1) + 8;
constexpr size_t OutSize = 256 * 1024;

// The scratch of the one transfer that runs at a time (transfer.h), too
// large for the stack.
//
// TrCache holds TrCode's results for the current method, one look-up per
// character by its code word. Rows are filled as their lead bytes appear, or
// all at once for a source large enough that the 65,536 calls are lost in it
// (then the scan tests nothing per character). TrCode depends on nothing but
// its arguments.
struct TransferScratch {
    unsigned char Window[ReadChunk + BlockSize + 8]; // source bytes read ahead
    unsigned char Out[OutSize + BlockOutMax];        // output not yet written
    uint16_t TrCache[65536];                         // by code word
    bool TrReady[256];                               // rows of TrCache filled, by lead byte
    uint16_t TrMethod;                               // the method TrCache holds
};
static TransferScratch Scratch;
constexpr off_t WholeCacheSize = 256 * 1024;

static void FillRow(unsigned hi)
{
    for (unsigned lo = 0; lo < 256; lo++)
        Scratch.TrCache[hi << 8 | lo] = TrCode(static_cast<uint16_t>(hi << 8 | lo), Scratch.TrMethod);
    Scratch.TrReady[hi] = true;
}

constexpr bool Little = std::endian::native == std::endian::little;

// The code word of the character at p, lead byte high.
static inline unsigned Pair(const unsigned char *p)
{
    if constexpr (Little) {
        uint16_t w;
        std::memcpy(&w, p, 2);
        return __builtin_bswap16(w);
    } else {
        return p[0] << 8 | p[1];
    }
}

// The four bytes at p with the first byte highest: the code words of two
// characters, the first in the high 16 bits.
static inline uint32_t TwoPairs(const unsigned char *p)
{
    if constexpr (Little) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        return __builtin_bswap32(w);
    } else {
        return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    }
}

// Appends the translation of the character with that code word, low 8 bits first.
// Whole: every row of TrCache is filled, so the test per character goes. The
// scans are compiled both ways for it; bench/transfer_bench shows the whole
// form about 1.2 times as fast on most methods.
template <bool Whole>
static inline unsigned char *PutChar(unsigned code, unsigned char *out)
{
    if (!Whole && !Scratch.TrReady[code >> 8])
        FillRow(code >> 8);
    const uint16_t no = Scratch.TrCache[code];
    if constexpr (Little) {
        std::memcpy(out, &no, 2);
    } else {
        out[0] = static_cast<unsigned char>(no & 0xFF);
        out[1] = static_cast<unsigned char>(no >> 8);
    }
    return out + 2;
}

// Characters from i on while their lead bytes are above 0x80, up to
// position pairs; two at a time.
template <bool Whole>
static inline int PutChars(const unsigned char *str, int i, int pairs, unsigned char *&out)
{
    while (i + 2 < pairs) {
        const uint32_t w = TwoPairs(str + i);
        if ((w >> 24) <= 0x80 || (w >> 8 & 0xFF) <= 0x80)
            break;
        out = PutChar<Whole>(w >> 16, out);
        out = PutChar<Whole>(w & 0xFFFF, out);
        i += 4;
    }
    while (i < pairs && str[i] > 0x80) {
        out = PutChar<Whole>(Pair(str + i), out);
        i += 2;
    }
    return i;
}

// A shift sequence, without a copy of variable length.
static inline unsigned char *PutCode(const unsigned char *code, unsigned CodeLen, unsigned char *out)
{
    out[0] = code[0];
    out[1] = code[1];
    if (CodeLen == 3)
        out[2] = code[2];
    return out + CodeLen;
}

static inline unsigned char *PutBytes(const unsigned char *from, size_t count, unsigned char *out)
{
    std::memcpy(out, from, count);
    return out + count;
}

// How many of the eight bytes at p, from the first on, are below 0x80 and,
// when space stops the run, not 0x20. Byte order decides which byte is
// first in the word; elsewhere than on little-endian machines it takes the
// bytes one by one.
static inline int PlainBytes(const unsigned char *p, bool space)
{
    if constexpr (Little) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        uint64_t stop = w & 0x8080808080808080ULL;
        if (space) {
            // A zero byte of w ^ 0x20... is a space; the lowest flag is exact.
            const uint64_t x = w ^ 0x2020202020202020ULL;
            stop |= (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
        }
        return stop ? std::countr_zero(stop) >> 3 : 8;
    } else {
        int k = 0;
        while (k < 8 && p[k] < 0x80 && !(space && p[k] == 0x20))
            k++;
        return k;
    }
}

// Copies the single bytes from i on, eight at a time while at least eight
// remain before n; stops at the first byte that may end the run, which the
// caller looks at.
static inline int CopyPlain(const unsigned char *str, int i, int n, bool space, unsigned char *&out)
{
    while (i + 8 <= n) {
        const int k = PlainBytes(str + i, space);
        std::memcpy(out, str + i, 8); // the buffers have room to spare
        out += k;
        i += k;
        if (k < 8)
            break;
    }
    return i;
}

// Copies the bytes from i on that are not the escape byte, eight at a time
// while at least eight remain before n; stops where CopyPlain would.
static inline int CopyToEscape(const unsigned char *str, int i, int n, unsigned char escape, unsigned char *&out)
{
    if constexpr (Little) {
        const uint64_t all = 0x0101010101010101ULL * escape;
        while (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, str + i, 8);
            const uint64_t x = w ^ all; // zero where the escape byte is
            const uint64_t stop = (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
            const int k = stop ? std::countr_zero(stop) >> 3 : 8;
            std::memcpy(out, str + i, 8); // the buffers have room to spare
            out += k;
            i += k;
            if (k < 8)
                break;
        }
    }
    return i;
}

// In each scan, n is the count of bytes the block consumes and tavail the
// count of bytes in str that a lead byte may take its trail byte from: the
// block's bytes, with the held-back byte, or with the byte at position 1024
// when the source has one after a full block. Each returns the position
// after the last byte consumed.

template <bool Whole>
[[gnu::noinline]] static int ScanEightBit(const unsigned char *str, int n, int tavail, unsigned char *&outp)
{
    unsigned char *out = outp;
    // A lead byte before position pairs has its trail byte in the block.
    const int pairs = tavail - 1 < n ? tavail - 1 : n;
    int i = 0;
    while (i < n) {
        // A run of characters, then a run of single bytes.
        i = PutChars<Whole>(str, i, pairs, out);
        if (i >= n)
            break;
        if (str[i] > 0x80) {
            *out++ = str[i++]; // lead byte without trail
            continue;
        }
        *out++ = str[i++];
        i = CopyPlain(str, i, n, false, out);
        while (i < n && str[i] <= 0x80)
            *out++ = str[i++];
    }
    outp = out;
    return i;
}

template <bool Whole>
[[gnu::noinline]] static int ScanWriting(const unsigned char *str, int n, int tavail, const ShiftCodes &codes,
                                         int16_t &flagp, unsigned char *&outp)
{
    unsigned char *out = outp;
    int16_t flag = flagp;
    const unsigned char *StartCode = codes.StartCode;
    const unsigned char *EndCode = codes.EndCode;
    const unsigned CodeLen = codes.CodeLen;
    // A lead byte before position pairs has its trail byte in the block.
    const int pairs = tavail - 1 < n ? tavail - 1 : n;
    int i = 0;
    while (i < n) {
        const unsigned char c = str[i];
        if ((c > 0x80 && i < pairs) || c == 0x20) {
            if (flag != 1) {
                out = PutCode(StartCode, CodeLen, out);
                flag = 1;
            }
            // A stretch of characters and spaces, all in double-byte mode.
            for (;;) {
                i = PutChars<Whole>(str, i, pairs, out);
                while (i < n && str[i] == 0x20) {
                    out[0] = 0x21; // ideographic space, not translated
                    out[1] = 0x21;
                    out += 2;
                    i += 1;
                }
                if (i >= n || str[i] <= 0x80 || i >= pairs)
                    break;
            }
        } else {
            if (flag == 1) {
                out = PutCode(EndCode, CodeLen, out);
                flag = 0;
            }
            // A lead byte without trail goes out alone, like a single byte.
            *out++ = c;
            i += 1;
            for (;;) {
                i = CopyPlain(str, i, n, true, out);
                while (i < n && str[i] <= 0x80 && str[i] != 0x20)
                    *out++ = str[i++];
                // A space between two single bytes: shift-in, the space,
                // shift-out, and the run goes on.
                if (!(i + 1 < n && str[i] == 0x20 && str[i + 1] <= 0x80 && str[i + 1] != 0x20))
                    break;
                out = PutCode(StartCode, CodeLen, out);
                out[0] = 0x21;
                out[1] = 0x21;
                out = PutCode(EndCode, CodeLen, out + 2);
                *out++ = str[i + 1];
                i += 2;
            }
        }
    }
    outp = out;
    flagp = flag;
    return i;
}

// Reading families; avail is the count of bytes read for this block (the
// held-back byte included); n shrinks when a sequence starts too late.
template <bool Whole>
[[gnu::noinline]] static int ScanReading(const unsigned char *str, int &n, int avail, int tavail,
                                         const ShiftCodes &codes, int16_t &flagp, unsigned char *&outp)
{
    unsigned char *out = outp;
    int16_t flag = flagp;
    const bool hz = &codes == &HZ_CtrlCodes;
    const unsigned char escape = codes.escape;
    const unsigned char open = codes.StartCode[1];  // '{' or '$'
    const unsigned char close = codes.EndCode[1];   // '}' or '('
    int end = n;
    int i = 0;
    while (i < end) {
        const unsigned char c = str[i];
        if (c == escape) {
            if (i > BlockSize - 4) {
                end = i; // this sequence begins the next block
                break;
            }
            if (i + 1 < avail) {
                const unsigned char d = str[i + 1];
                if (hz) {
                    if (d == open) {
                        flag = 1;
                        i += 2;
                        continue;
                    }
                    if (d == close) {
                        // "~}~" drops the third "~" too, unless it opens "~{".
                        const bool third =
                            i + 2 < avail && str[i + 2] == escape && !(i + 3 < avail && str[i + 3] == open);
                        flag = 0;
                        i += third ? 3 : 2;
                        continue;
                    }
                } else if (d == open || d == close) {
                    if (i + 2 < avail) {
                        flag = d == open ? 1 : 0; // the third byte is not looked at
                        i += 3;
                    } else {
                        out = PutBytes(str + i, 2, out); // cut off by the end of the source
                        i += 2;
                    }
                    continue;
                }
            }
        }
        if (flag == 1) {
            if (i + 1 < tavail) {
                out = PutChar<Whole>(Pair(str + i), out);
                i += 2;
                // Characters up to the next escape byte at a lead position,
                // two at a time.
                const int pairs = tavail - 1 < end ? tavail - 1 : end;
                while (i + 2 < pairs) {
                    const uint32_t w = TwoPairs(str + i);
                    if ((w >> 24) == escape || (w >> 8 & 0xFF) == escape)
                        break;
                    out = PutChar<Whole>(w >> 16, out);
                    out = PutChar<Whole>(w & 0xFFFF, out);
                    i += 4;
                }
                while (i < pairs && str[i] != escape) {
                    out = PutChar<Whole>(Pair(str + i), out);
                    i += 2;
                }
            } else {
                *out++ = c; // lone last byte
                i += 1;
            }
        } else {
            // Up to an escape byte that opens or closes a run.
            *out++ = str[i++];
            for (;;) {
                i = CopyToEscape(str, i, end, escape, out);
                while (i < end && str[i] != escape)
                    *out++ = str[i++];
                if (i >= end || (i + 1 < avail && (str[i + 1] == open || str[i + 1] == close)))
                    break;
                *out++ = str[i++]; // an escape byte that is copied
            }
        }
    }
    n = end;
    outp = out;
    flagp = flag;
    return i;
}

TransferFamily FamilyOf(uint16_t Method)
{
    if (!IsSingleStageMethod(Method))
        return FamilyNone;
    // A single stage never runs between HZ and JIS: they lie on two sides.
    const uint16_t source = SourceOf(Method), target = TargetOf(Method);
    if (source == HZ)
        return FamilyReadHZ;
    if (source == JIS)
        return FamilyReadJIS;
    if (target == HZ)
        return FamilyWriteHZ;
    if (target == JIS)
        return FamilyWriteJIS;
    return FamilyEightBit;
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

int StartTransfer(uint16_t Method, FILE *FSource, FILE *FTarget)
{
    const TransferFamily family = FamilyOf(Method);
    if (family == FamilyNone)
        return 0;
    const bool writing = family == FamilyWriteHZ || family == FamilyWriteJIS;
    const bool reading = family == FamilyReadHZ || family == FamilyReadJIS;
    const ShiftCodes *codes = CtrlCodesOf(family);

    Scratch.TrMethod = Method;
    // Every family that uses the shift state starts it afresh; the eight-bit
    // family leaves CtrlFlag as it is.
    int16_t flag = 0;

    fseeko(FTarget, 0, SEEK_SET);
    off_t Sindex = 0;
    struct stat st;
    off_t length = fstat(fileno(FSource), &st) == 0 ? st.st_size : 0;
    int shortread = 0;

    std::memset(Scratch.TrReady, 0, sizeof Scratch.TrReady);
    const bool whole = length >= WholeCacheSize;
    if (whole)
        for (unsigned hi = 0; hi < 256; hi++)
            FillRow(hi);

    // Window holds the source bytes from offset WinPos on, WinLen of them;
    // the stream stands at WinPos + WinLen. SourceEnd: a read came up short.
    off_t WinPos = 0;
    size_t WinLen = 0;
    bool SourceEnd = false;
    if (length > 0)
        fseeko(FSource, 0, SEEK_SET);
    unsigned char *const Out = Scratch.Out;
    unsigned char *const Window = Scratch.Window;
    unsigned char *o = Out;

    while (length > 0) {
        // The window must reach past this block's position 1024, if the
        // source does.
        size_t at = static_cast<size_t>(Sindex - WinPos);
        if (WinLen - at < BlockSize + 1 && !SourceEnd) {
            std::memmove(Window, Window + at, WinLen - at);
            WinLen -= at;
            WinPos = Sindex;
            at = 0;
            const size_t want = sizeof Scratch.Window - 8 - WinLen;
            const size_t got = fread(Window + WinLen, 1, want, FSource);
            WinLen += got;
            if (got < want)
                SourceEnd = true;
            // Up to the size at the start (length is what is left of it from
            // Sindex on): what the source gained meanwhile is not converted.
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
            fwrite(Out, 1, static_cast<size_t>(o - Out), FTarget);
            o = Out;
            if (ferror(FTarget))
                break;
        }
        int i;
        if (family == FamilyEightBit)
            i = whole ? ScanEightBit<true>(str, n, tavail, o) : ScanEightBit<false>(str, n, tavail, o);
        else if (writing)
            i = whole ? ScanWriting<true>(str, n, tavail, *codes, flag, o)
                      : ScanWriting<false>(str, n, tavail, *codes, flag, o);
        else
            i = whole ? ScanReading<true>(str, n, avail, tavail, *codes, flag, o)
                      : ScanReading<false>(str, n, avail, tavail, *codes, flag, o);

        if (i > BlockSize) {
            Sindex += 1; // the trail byte after a full block
            length -= 1;
        }
        if (held && i > n)
            n += 1; // the held byte was consumed by this block
        Sindex += n;
        length -= n;
    }
    if (writing && flag == 1)
        o = PutBytes(codes->EndCode, codes->CodeLen, o);
    if (o > Out)
        fwrite(Out, 1, static_cast<size_t>(o - Out), FTarget);
    if (family != FamilyEightBit)
        CtrlFlag = flag;
    if (ferror(FSource))
        shortread = 1;
    return shortread;
}
