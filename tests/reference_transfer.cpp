#include "reference_transfer.h"

#include <sys/stat.h>
#include <sys/types.h>

#include "transfer.h"
#include "trcode.h"

constexpr int BlockSize = 1024;

static void WriteWord(uint16_t no, FILE *FTarget)
{
    const unsigned char out[2] = {static_cast<unsigned char>(no & 0xFF), static_cast<unsigned char>(no >> 8)};
    fwrite(out, 1, 2, FTarget);
}

int ReferenceTransfer(uint16_t Method, FILE *FSource, FILE *FTarget)
{
    const TransferFamily family = FamilyOf(Method);
    if (family == FamilyNone)
        return 0;
    const bool writing = family == FamilyWriteHZ || family == FamilyWriteJIS;
    const bool reading = family == FamilyReadHZ || family == FamilyReadJIS;
    // The shift sequences of HZ or JIS; the eight-bit family has none.
    static constexpr ShiftCodes None{};
    const ShiftCodes &codes = CtrlCodesOf(family) ? *CtrlCodesOf(family) : None;
    const unsigned char escape = codes.escape;
    const unsigned char open = codes.StartCode[1];  // '{' or '$'
    const unsigned char close = codes.EndCode[1];   // '}' or '('

    unsigned char str[BlockSize + 4];
    if (family != FamilyEightBit)
        CtrlFlag = 0;

    fseeko(FTarget, 0, SEEK_SET);
    off_t Sindex = 0;
    struct stat st;
    off_t length = fstat(fileno(FSource), &st) == 0 ? st.st_size : 0;
    int shortread = 0;

    // Reads the trail byte of a lead byte at the last position of a full
    // block into str[1024]; false when the source has no more bytes.
    auto fetchTrail = [&](int n) {
        if (length <= n || fread(str + BlockSize, 1, 1, FSource) != 1) {
            if (length > n)
                shortread = 1;
            return false;
        }
        Sindex += 1;
        length -= 1;
        return true;
    };

    while (length > 0) {
        fseeko(FSource, Sindex, SEEK_SET);
        // No further than the size at the start.
        const size_t want = length < BlockSize ? static_cast<size_t>(length) : BlockSize;
        int n = static_cast<int>(fread(str, 1, want, FSource));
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
        const int avail = n + held; // bytes of str that came from the source

        int i = 0;
        while (i < n) {
            const unsigned char c = str[i];
            if (family == FamilyEightBit) {
                if (c > 0x80) {
                    if (i + 1 < avail || (i == BlockSize - 1 && fetchTrail(n))) {
                        WriteWord(TrCode(static_cast<uint16_t>(c << 8 | str[i + 1]), Method), FTarget);
                        i += 2;
                    } else {
                        fwrite(str + i, 1, 1, FTarget); // lead byte without trail
                        i += 1;
                    }
                } else {
                    int j = 1;
                    while (i + j < n && str[i + j] <= 0x80)
                        j++;
                    fwrite(str + i, 1, j, FTarget);
                    i += j;
                }
            } else if (writing) {
                const bool pair = c > 0x80 && (i + 1 < avail || (i == BlockSize - 1 && fetchTrail(n)));
                if (c == 0x20 || pair) {
                    if (CtrlFlag != 1) {
                        fwrite(codes.StartCode, 1, codes.CodeLen, FTarget);
                        CtrlFlag = 1;
                    }
                    if (c == 0x20) {
                        WriteWord(0x2121, FTarget); // ideographic space, not translated
                        i += 1;
                    } else {
                        WriteWord(TrCode(static_cast<uint16_t>(c << 8 | str[i + 1]), Method), FTarget);
                        i += 2;
                    }
                } else {
                    if (CtrlFlag == 1) {
                        fwrite(codes.EndCode, 1, codes.CodeLen, FTarget);
                        CtrlFlag = 0;
                    }
                    // A lead byte without trail goes out alone, like a single byte.
                    int j = 1;
                    while (i + j < n && str[i + j] <= 0x80 && str[i + j] != 0x20)
                        j++;
                    fwrite(str + i, 1, j, FTarget);
                    i += j;
                }
            } else {
                // Reading families: the shift sequences first, scanned again
                // after each one, then a character or a single-byte run.
                if (i > BlockSize - 4 && c == escape) {
                    n = i; // this sequence begins the next block
                    break;
                }
                if (c == escape && i + 1 < avail) {
                    const unsigned char d = str[i + 1];
                    if (family == FamilyReadHZ) {
                        if (d == open) {
                            CtrlFlag = 1;
                            i += 2;
                            continue;
                        }
                        if (d == close) {
                            // "~}~" drops the third "~" too, unless it opens "~{".
                            const bool third = i + 2 < avail && str[i + 2] == escape &&
                                               !(i + 3 < avail && str[i + 3] == open);
                            CtrlFlag = 0;
                            i += third ? 3 : 2;
                            continue;
                        }
                    } else if (d == open || d == close) {
                        if (i + 2 < avail) {
                            CtrlFlag = d == open ? 1 : 0; // the third byte is not looked at
                            i += 3;
                        } else {
                            fwrite(str + i, 1, 2, FTarget); // cut off by the end of the source
                            i += 2;
                        }
                        continue;
                    }
                }
                if (CtrlFlag == 1) {
                    if (i + 1 < avail || (i == BlockSize - 1 && fetchTrail(n))) {
                        WriteWord(TrCode(static_cast<uint16_t>(c << 8 | str[i + 1]), Method), FTarget);
                        i += 2;
                    } else {
                        fwrite(str + i, 1, 1, FTarget); // lone last byte
                        i += 1;
                    }
                } else {
                    int j = 1;
                    while (i + j < n &&
                           !(str[i + j] == escape && i + j + 1 < avail &&
                             (str[i + j + 1] == open || str[i + j + 1] == close)))
                        j++;
                    fwrite(str + i, 1, j, FTarget);
                    i += j;
                }
            }
        }
        if (held && i > n)
            n += 1; // the held byte was consumed by this block
        Sindex += n;
        length -= n;
        if (ferror(FTarget))
            break;
    }
    if (writing && CtrlFlag == 1)
        fwrite(codes.EndCode, 1, codes.CodeLen, FTarget);
    if (ferror(FSource))
        shortread = 1;
    return shortread;
}
