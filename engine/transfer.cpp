#include "transfer.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstring>

#include "trcode.h"

// 1 while the HZ or JIS stream is in double-byte mode, 0 in single-byte mode.
int16_t CtrlFlag = 0;

// Shift sequences: HZ "~{" enters GB 2312 mode and "~}" leaves it; JIS
// ESC $ B enters JIS X 0208 mode and ESC ( B returns to ASCII.
static const unsigned char HZ_StartCtrlCode[2] = {0x7E, 0x7B};
static const unsigned char HZ_EndCtrlCode[2] = {0x7E, 0x7D};
static const unsigned char JIS_StartCtrlCode[3] = {0x1B, 0x24, 0x42};
static const unsigned char JIS_EndCtrlCode[3] = {0x1B, 0x28, 0x42};

// The output is decided block by block: a block is the 1024 source bytes
// from Sindex on, and where the next one starts depends on the held-back
// escape byte, the i > 1020 rule and the trail byte taken from position 1024.
// Those rules are kept exactly; only the stream calls are fewer. The source
// is read in large chunks into a window, and each block is a view into it at
// Sindex, so no seek is needed after the first. A block's output is gathered
// in a buffer that goes to the target in one write when it is nearly full.
// The streams are borrowed, possibly after I/O, so their own buffering is
// left as it is.
constexpr int BlockSize = 1024;
constexpr size_t ReadChunk = 64 * 1024;
// The most one block can write: five bytes per source byte (a shift sequence
// and a space), for 1025 bytes, and a closing shift-out sequence.
constexpr size_t BlockOutMax = 5 * (BlockSize + 1) + 8;
constexpr size_t OutSize = 64 * 1024;

// Scratch of the one transfer that runs at a time (as CtrlFlag requires).
static unsigned char Window[ReadChunk + BlockSize + 8];
static unsigned char Out[OutSize + BlockOutMax];

// TrCode's results for the current method, row by row as lead bytes appear:
// one look-up per character. TrCode depends on nothing but its arguments.
static uint16_t TrCache[65536];
static bool TrReady[256];
static uint16_t TrMethod;

static void FillRow(unsigned hi)
{
    for (unsigned lo = 0; lo < 256; lo++)
        TrCache[hi << 8 | lo] = TrCode(static_cast<uint16_t>(hi << 8 | lo), TrMethod);
    TrReady[hi] = true;
}

// Appends the translation of the character hi, lo, low 8 bits first.
static inline void PutChar(unsigned hi, unsigned lo, unsigned char *out, size_t &o)
{
    if (!TrReady[hi])
        FillRow(hi);
    const uint16_t no = TrCache[hi << 8 | lo];
    out[o] = static_cast<unsigned char>(no & 0xFF);
    out[o + 1] = static_cast<unsigned char>(no >> 8);
    o += 2;
}

static inline void PutBytes(const unsigned char *from, size_t count, unsigned char *out, size_t &o)
{
    std::memcpy(out + o, from, count);
    o += count;
}

// Bytes below 0x80, eight at a time.
static inline bool AllAscii(const unsigned char *p)
{
    uint64_t w;
    std::memcpy(&w, p, 8);
    return (w & 0x8080808080808080ULL) == 0;
}

// In each scan, n is the count of bytes the block consumes and tavail the
// count of bytes in str that a lead byte may take its trail byte from: the
// block's bytes, with the held-back byte, or with the byte at position 1024
// when the source has one after a full block. Each returns the position
// after the last byte consumed.

static int ScanEightBit(const unsigned char *str, int n, int tavail, unsigned char *out, size_t &o)
{
    int i = 0;
    while (i < n) {
        const unsigned char c = str[i];
        if (c > 0x80) {
            if (i + 1 < tavail) {
                PutChar(c, str[i + 1], out, o);
                i += 2;
            } else {
                out[o++] = c; // lead byte without trail
                i += 1;
            }
        } else {
            out[o++] = c;
            i += 1;
            while (i + 8 <= n && AllAscii(str + i)) {
                PutBytes(str + i, 8, out, o);
                i += 8;
            }
            while (i < n && str[i] <= 0x80)
                out[o++] = str[i++];
        }
    }
    return i;
}

static int ScanWriting(const unsigned char *str, int n, int tavail, bool hz, int16_t &flag, unsigned char *out,
                       size_t &o)
{
    const unsigned char *StartCode = hz ? HZ_StartCtrlCode : JIS_StartCtrlCode;
    const unsigned char *EndCode = hz ? HZ_EndCtrlCode : JIS_EndCtrlCode;
    const size_t CodeLen = hz ? 2 : 3;
    int i = 0;
    while (i < n) {
        const unsigned char c = str[i];
        if ((c > 0x80 && i + 1 < tavail) || c == 0x20) {
            if (flag != 1) {
                PutBytes(StartCode, CodeLen, out, o);
                flag = 1;
            }
            // A stretch of characters and spaces, all in double-byte mode.
            for (;;) {
                const unsigned char d = str[i];
                if (d > 0x80 && i + 1 < tavail) {
                    PutChar(d, str[i + 1], out, o);
                    i += 2;
                } else if (d == 0x20) {
                    out[o] = 0x21; // ideographic space, not translated
                    out[o + 1] = 0x21;
                    o += 2;
                    i += 1;
                } else {
                    break;
                }
                if (i >= n)
                    break;
            }
        } else {
            if (flag == 1) {
                PutBytes(EndCode, CodeLen, out, o);
                flag = 0;
            }
            // A lead byte without trail goes out alone, like a single byte.
            out[o++] = c;
            i += 1;
            while (i < n && str[i] <= 0x80 && str[i] != 0x20)
                out[o++] = str[i++];
        }
    }
    return i;
}

// Reading families; avail is the count of bytes read for this block (the
// held-back byte included), *n may shrink when a sequence starts too late.
static int ScanReading(const unsigned char *str, int *n, int avail, int tavail, bool hz, int16_t &flag,
                       unsigned char *out, size_t &o)
{
    const unsigned char escape = hz ? 0x7E : 0x1B;
    const unsigned char open = hz ? 0x7B : 0x24;
    const unsigned char close = hz ? 0x7D : 0x28;
    const int end = *n;
    int i = 0;
    while (i < end) {
        const unsigned char c = str[i];
        if (c == escape) {
            if (i > BlockSize - 4) {
                *n = i; // this sequence begins the next block
                return i;
            }
            if (i + 1 < avail) {
                const unsigned char d = str[i + 1];
                if (hz) {
                    if (d == 0x7B) {
                        flag = 1;
                        i += 2;
                        continue;
                    }
                    if (d == 0x7D) {
                        // "~}~" drops the third "~" too, unless it opens "~{".
                        const bool third =
                            i + 2 < avail && str[i + 2] == 0x7E && !(i + 3 < avail && str[i + 3] == 0x7B);
                        flag = 0;
                        i += third ? 3 : 2;
                        continue;
                    }
                } else if (d == 0x24 || d == 0x28) {
                    if (i + 2 < avail) {
                        flag = d == 0x24 ? 1 : 0; // the third byte is not looked at
                        i += 3;
                    } else {
                        PutBytes(str + i, 2, out, o); // cut off by the end of the source
                        i += 2;
                    }
                    continue;
                }
            }
        }
        if (flag == 1) {
            if (i + 1 < tavail) {
                PutChar(c, str[i + 1], out, o);
                i += 2;
                // Characters up to the next escape byte at a lead position.
                while (i < end && i + 1 < tavail && str[i] != escape) {
                    PutChar(str[i], str[i + 1], out, o);
                    i += 2;
                }
            } else {
                out[o++] = c; // lone last byte
                i += 1;
            }
        } else {
            // Up to an escape byte that opens or closes a run.
            int j = i + 1;
            while (j < end) {
                const void *hit = std::memchr(str + j, escape, static_cast<size_t>(end - j));
                if (!hit) {
                    j = end;
                    break;
                }
                j = static_cast<int>(static_cast<const unsigned char *>(hit) - str);
                if (j + 1 < avail && (str[j + 1] == open || str[j + 1] == close))
                    break;
                j += 1;
            }
            PutBytes(str + i, static_cast<size_t>(j - i), out, o);
            i = j;
        }
    }
    return i;
}

TransferFamily FamilyOf(uint16_t Method)
{
    switch (Method) {
    case 1: case 3: case 5: case 6: case 18: case 19: case 23: case 33:
        return FamilyEightBit;
    case 2: case 8: case 20:
        return FamilyWriteHZ;
    case 4: case 22: case 34:
        return FamilyWriteJIS;
    case 12: case 13:
        return FamilyReadHZ;
    case 27: case 29:
        return FamilyReadJIS;
    default:
        return FamilyNone;
    }
}

int StartTransfer(uint16_t Method, FILE *FSource, FILE *FTarget)
{
    const TransferFamily family = FamilyOf(Method);
    if (family == FamilyNone)
        return 0;
    const bool writing = family == FamilyWriteHZ || family == FamilyWriteJIS;
    const bool reading = family == FamilyReadHZ || family == FamilyReadJIS;
    const bool hz = family == FamilyWriteHZ || family == FamilyReadHZ;
    const unsigned char escape = family == FamilyReadHZ ? 0x7E : 0x1B;

    TrMethod = Method;
    std::memset(TrReady, 0, sizeof TrReady);
    int16_t flag = CtrlFlag;
    if (family != FamilyEightBit)
        flag = 0;

    const off_t Tindex = 0;
    fseeko(FTarget, Tindex, SEEK_SET);
    off_t Sindex = 0;
    struct stat st;
    off_t length = fstat(fileno(FSource), &st) == 0 ? st.st_size : 0;
    int shortread = 0;

    // Window holds the source bytes from offset WinPos on, WinLen of them;
    // the stream stands at WinPos + WinLen. SourceEnd: a read came up short.
    off_t WinPos = 0;
    size_t WinLen = 0;
    bool SourceEnd = false;
    if (length > 0)
        fseeko(FSource, 0, SEEK_SET);
    size_t o = 0;

    while (length > 0) {
        // The window must reach past this block's position 1024, if the
        // source does.
        size_t at = static_cast<size_t>(Sindex - WinPos);
        if (WinLen - at < BlockSize + 1 && !SourceEnd) {
            std::memmove(Window, Window + at, WinLen - at);
            WinLen -= at;
            WinPos = Sindex;
            at = 0;
            const size_t want = sizeof Window - 8 - WinLen;
            const size_t got = fread(Window + WinLen, 1, want, FSource);
            WinLen += got;
            if (got < want)
                SourceEnd = true;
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
        if (reading && str[n - 1] == escape && length > n) {
            n -= 1;
            held = 1;
        }
        const int avail = n + held;
        // A lead byte at position 1023 of a full block takes the byte after
        // the block as its trail, when the source has one.
        const int tavail = avail + (n == BlockSize && length > n && ahead > BlockSize ? 1 : 0);

        if (o > OutSize) {
            fwrite(Out, 1, o, FTarget);
            o = 0;
            if (ferror(FTarget))
                break;
        }
        int i;
        if (family == FamilyEightBit)
            i = ScanEightBit(str, n, tavail, Out, o);
        else if (writing)
            i = ScanWriting(str, n, tavail, hz, flag, Out, o);
        else
            i = ScanReading(str, &n, avail, tavail, hz, flag, Out, o);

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
        const unsigned char *EndCode = hz ? HZ_EndCtrlCode : JIS_EndCtrlCode;
        PutBytes(EndCode, hz ? 2 : 3, Out, o);
    }
    if (o > 0)
        fwrite(Out, 1, o, FTarget);
    if (family != FamilyEightBit)
        CtrlFlag = flag;
    if (ferror(FSource))
        shortread = 1;
    return shortread;
}
