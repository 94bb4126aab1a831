#include "reference_transfer.h"

#include <sys/stat.h>
#include <sys/types.h>

#include "codes.h"
#include "transfer.h"
#include "trcode.h"

namespace {

// The methods of each family, written out rather than derived, so that the
// fast form's own choice of family is checked too.
enum Family { None, EightBit, WritesHZ, WritesJIS, ReadsHZ, ReadsJIS };

Family FamilyFor(uint16_t Method)
{
    static const struct {
        Family family;
        uint16_t methods[8];
    } families[] = {
        {EightBit,
         {MethodOf(BIG5, GB), MethodOf(BIG5, SJIS), MethodOf(BIG5, EUC), MethodOf(GB, BIG5), MethodOf(SJIS, BIG5),
          MethodOf(SJIS, GB), MethodOf(SJIS, EUC), MethodOf(EUC, SJIS)}},
        {WritesHZ, {MethodOf(BIG5, HZ), MethodOf(GB, HZ), MethodOf(SJIS, HZ)}},
        {WritesJIS, {MethodOf(BIG5, JIS), MethodOf(SJIS, JIS), MethodOf(EUC, JIS)}},
        {ReadsHZ, {MethodOf(HZ, BIG5), MethodOf(HZ, GB)}},
        {ReadsJIS, {MethodOf(JIS, SJIS), MethodOf(JIS, EUC)}},
    };
    for (const auto &f : families)
        for (const uint16_t m : f.methods)
            if (m == Method && m != 0) // 0 ends a row; BIG5 to BIG5 is no transfer anyway
                return f.family;
    return None;
}

const unsigned char HZ_StartCtrlCode[] = {0x7E, 0x7B};       // "~{"
const unsigned char HZ_EndCtrlCode[] = {0x7E, 0x7D};         // "~}"
const unsigned char JIS_StartCtrlCode[] = {0x1B, 0x24, 0x42}; // ESC $ B
const unsigned char JIS_EndCtrlCode[] = {0x1B, 0x28, 0x42};   // ESC ( B

} // namespace

int ReferenceTransfer(uint16_t Method, FILE *FSource, FILE *FTarget)
{
    const Family family = FamilyFor(Method);
    if (family == None)
        return 0;
    const bool hz = family == WritesHZ || family == ReadsHZ;
    const bool reading = family == ReadsHZ || family == ReadsJIS;
    const unsigned char *StartCtrlCode = hz ? HZ_StartCtrlCode : JIS_StartCtrlCode;
    const unsigned char *EndCtrlCode = hz ? HZ_EndCtrlCode : JIS_EndCtrlCode;
    const size_t CtrlLen = hz ? 2 : 3;
    const unsigned char escape = hz ? 0x7E : 0x1B;

    unsigned char str[1028];
    int n = 0, i = 0, j = 0;
    off_t Sindex = 0;
    const off_t Tindex = 0;
    off_t length = 0;
    int shortread = 0; // the source could not be read to the size it had

    if (family != EightBit)
        CtrlFlag = 0;
    fseeko(FTarget, Tindex, SEEK_SET);
    struct stat st;
    if (fstat(fileno(FSource), &st) == 0)
        length = st.st_size;

    // Writes the bytes of one translated character, its low 8 bits first.
    auto put = [&](uint16_t no) {
        const unsigned char two[2] = {static_cast<unsigned char>(no & 0xFF), static_cast<unsigned char>(no >> 8)};
        fwrite(two, 1, 2, FTarget);
    };
    // Whether the lead byte at i has a trail byte: the next byte of the
    // block, or at the last position of a full block the next byte of the
    // source, read into str[1024] (the next block then starts after it). A
    // lead byte that ends the source has none and is written alone.
    int held = 0; // the block's last byte, an escape byte, left for the next one
    auto hasTrail = [&]() {
        if (i + 1 < n + held)
            return true;
        if (i != 1023 || length <= n)
            return false;
        if (fread(str + 1024, 1, 1, FSource) != 1) {
            shortread = 1;
            return false;
        }
        Sindex += 1;
        length -= 1;
        return true;
    };
    auto doubleByte = [&]() {
        const unsigned char hi = str[i], lo = str[i + 1];
        put(TrCode(static_cast<uint16_t>(hi << 8 | lo), Method));
        i += 2;
    };

    while (length > 0) {
        fseeko(FSource, Sindex, SEEK_SET);
        // Never past the size taken at the start, if the source grows.
        const size_t want = length < 1024 ? static_cast<size_t>(length) : 1024;
        n = static_cast<int>(fread(str, 1, want, FSource));
        if (n <= 0) {
            shortread = 1;
            break;
        }
        if (static_cast<size_t>(n) < want) {
            // Shortened meanwhile: this block is the source's last.
            shortread = 1;
            length = n;
        }
        // The escape byte that ends a block begins the next one, unless it is
        // the source's last byte (which would be held back again and again).
        held = 0;
        if (reading && str[n - 1] == escape && length > n) {
            n -= 1;
            held = 1;
        }
        i = 0;
        while (i < n) {
            if (family == EightBit) {
                if (str[i] > 0x80 && hasTrail()) {
                    doubleByte();
                } else {
                    for (j = 1; i + j < n && str[i + j] <= 0x80; j++) {
                    }
                    fwrite(str + i, 1, static_cast<size_t>(j), FTarget);
                    i += j;
                }
            } else if (!reading) {
                if (str[i] == 0x20 || (str[i] > 0x80 && hasTrail())) {
                    if (CtrlFlag != 1) {
                        fwrite(StartCtrlCode, 1, CtrlLen, FTarget);
                        CtrlFlag = 1;
                    }
                    if (str[i] == 0x20) {
                        put(0x2121); // as it stands: written 0x21 0x21
                        i += 1;
                    } else {
                        doubleByte();
                    }
                } else {
                    if (CtrlFlag == 1) {
                        fwrite(EndCtrlCode, 1, CtrlLen, FTarget);
                        CtrlFlag = 0;
                    }
                    for (j = 1; i + j < n && str[i + j] <= 0x80 && str[i + j] != 0x20; j++) {
                    }
                    fwrite(str + i, 1, static_cast<size_t>(j), FTarget);
                    i += j;
                }
            } else {
                // A sequence that would reach past the block begins the next one.
                if (i > 1020 && str[i] == escape) {
                    n = i;
                    break;
                }
                const int avail = n + held;
                const unsigned char next = i + 1 < avail ? str[i + 1] : 0;
                const unsigned char open = hz ? 0x7B : 0x24, close = hz ? 0x7D : 0x28;
                if (str[i] == escape && (next == open || next == close)) {
                    if (hz && next == open) {
                        i += 2;
                        CtrlFlag = 1;
                    } else if (hz) {
                        // "~}~" drops its third "~" as well, but "~}~{"
                        // leaves and enters again.
                        const bool third =
                            i + 2 < avail && str[i + 2] == escape && !(i + 3 < avail && str[i + 3] == open);
                        i += third ? 3 : 2;
                        CtrlFlag = 0;
                    } else if (i + 2 < avail) {
                        CtrlFlag = next == open ? 1 : 0; // whatever the third byte
                        i += 3;
                    } else {
                        // ESC $ or ESC ( as the source's last two bytes: copied.
                        fwrite(str + i, 1, 2, FTarget);
                        i += 2;
                    }
                    continue;
                }
                if (CtrlFlag == 1) {
                    if (hasTrail()) {
                        doubleByte();
                    } else {
                        fwrite(str + i, 1, 1, FTarget); // the source's lone last byte
                        i += 1;
                    }
                } else {
                    for (j = 1; i + j < n; j++) {
                        const unsigned char after = i + j + 1 < avail ? str[i + j + 1] : 0;
                        if (str[i + j] == escape && (after == open || after == close))
                            break;
                    }
                    fwrite(str + i, 1, static_cast<size_t>(j), FTarget);
                    i += j;
                }
            }
        }
        // The held byte taken as a trail byte or the end of a sequence
        // belongs to this block.
        if (held && i > n)
            n += 1;
        Sindex += n;
        length -= n;
        // A failed write ends the transfer, as it does the fast form's.
        if (ferror(FTarget))
            break;
    }
    if ((family == WritesHZ || family == WritesJIS) && CtrlFlag == 1)
        fwrite(EndCtrlCode, 1, CtrlLen, FTarget);
    if (ferror(FSource))
        shortread = 1;
    return shortread;
}
