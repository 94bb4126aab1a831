// Unicode: the six encodings' characters as Unicode, UTF-8 in and out, form
// conversion of Unicode text, and the validation of a source. These are
// conversions of their own beside the 36 methods of CodeAble, which they
// leave as they are.
//
// Each call below makes what its conversion changes while it runs (buffers,
// caches, tables, counts) for itself and frees it at its end, and reads no
// state of the process but constant tables: calls on different streams may
// run at once, from any threads. The threads a call starts share only what
// it hands them, and are joined before it returns. The streams are the
// caller's; a call moves their positions. (DESIGN.md's map tells which
// file holds which.)
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "codes.h"
#include "transfer.h"
#include "tuning.h"

// No form conversion (TextOptions::Forms).
constexpr uint16_t NoForms = 0xFFFF;

// The character of a code word (lead byte high) of the set BIG5, GB or SJIS,
// 0 where the set holds none. BIG5 includes the ETEN cells, the radical block
// and the lead-0x81 area; GB the list cells of rows 8 and 10; SJIS row 13
// and the list cells of rows 2, 4 and 5.
uint32_t CharOfCode(uint16_t set, uint16_t word);
// The code word of a character in the set BIG5, GB or SJIS, 0 where none.
uint16_t CodeOfChar(uint16_t set, uint32_t ch);
// The word that UTF-8 text gives in the set: its own code, else a code the
// tables reach from another set (GB: through B5_GB from Big5, else from
// Shift-JIS; BIG5: through GB_B5, else SJIS_B5; SJIS: through B5_SJIS, else
// GB_B5 and B5_SJIS); 0 where neither gives a character.
uint16_t WordForChar(uint16_t set, uint32_t ch);
// The form of an ideograph in the set BIG5 (traditional), GB (simplified) or
// SJIS (Japanese), through the tables; any other character, and one that
// the tables give no ideograph for, stays as it is.
uint32_t FormOf(uint16_t forms, uint32_t ch);
// The form in `forms` of an ideograph of the set `from` (GB, BIG5 or SJIS;
// another), through the tables from its code there as the six-encoding
// methods chain them (GB and Shift-JIS through Big5); a character `from`
// lacks, as FormOf gives it.
uint32_t FormAcross(uint16_t from, uint16_t forms, uint32_t ch);

struct TextOptions {
    uint16_t Source = BIG5, Target = UTF8; // any encoding of Encodings
    uint16_t Forms = NoForms;              // BIG5, GB, SJIS: converted forms (UTF-8 target; through Unicode, another group's)
    uint16_t FormsFrom = NoForms;          // through Unicode from another group: the source's set that Forms starts from
    bool Standard = false;                 // HZ as RFC 1843, JIS as RFC 1468, half-width kana widened
    bool Strict = false;                   // stop at the first invalid byte
    bool Kana = true;                      // half-width kana and EUC's 0x8E pairs are valid input
    bool Raw = false;                      // pass code words through untranslated (the --standard filters)
    Tuning tuning;                         // the scan path, and the sizes of the threaded paths
};

// A character in the conversion's forms (Forms is not NoForms).
inline uint32_t FormFor(const TextOptions &o, uint32_t ch)
{
    return o.FormsFrom == NoForms ? FormOf(o.Forms, ch) : FormAcross(o.FormsFrom, o.Forms, ch);
}

// A character that became the fill: how often, and its first source offset.
struct FillChar {
    uint32_t Char;
    uint64_t Count;
    uint64_t First; // its first line, where known
};

struct TextCounts {
    uint64_t Chars = 0;     // characters read (single bytes included)
    uint64_t Fills = 0;     // characters that became the target's fill
    uint64_t Invalid = 0;   // invalid source bytes
    uint64_t FirstInvalid = 0;                  // offset of the first one
    unsigned char Found[4] = {0, 0, 0, 0};     // the bytes there (FoundLen of them)
    unsigned FoundLen = 0;
    const char *Why = nullptr;                  // a named region it lies in, or null
    std::vector<FillChar> FillChars;            // distinct, in order of first appearance
};

// Converts the whole source stream into the target stream (null: only
// validates) by the options. Returns 0, 1 when the source could not be read
// to its end, 2 when Strict stopped at an invalid byte (the target then holds
// part of the text: the caller discards it). Output errors leave the
// target's error indicator set.
int TextTransfer(const TextOptions &opt, FILE *FSource, FILE *FTarget, TextCounts *counts);

// Line and column (characters from 1) of the source offset `at`, as the
// options decode the source up to it.
void TextPosition(const TextOptions &opt, FILE *FSource, uint64_t at, uint64_t *line, uint64_t *column);
// The first line of each of the characters, as the options decode and
// convert the source; 0 where one does not occur.
std::vector<uint64_t> TextFirstLines(const TextOptions &opt, FILE *FSource, const std::vector<uint32_t> &chars);

// Characters and rejected pairs of a six-encoding conversion by the method
// (single or two-stage): how many characters the source has, how many come
// out as the target's fill, how many pairs are written as two zero bytes;
// with the distinct filled characters as source code words, in order of
// first appearance. The source is a regular file, read with pread (the
// stream's position stays).
struct MethodCounts {
    uint64_t Chars = 0, Fills = 0, Rejected = 0;
    // Of an 8-bit source, the units that are no character of its set (a pair
    // the set does not assign, a lone 0x80, a lead byte at the end): none
    // means the source is valid, some that only the validation can say
    // which bytes are invalid. Of HZ and JIS: the pairs outside the set
    // (a line end or escape byte in double-byte mode among them), the 8-bit
    // bytes and a pair cut by the end; none means valid.
    uint64_t Suspect = 0;
    std::vector<FillChar> FillCodes; // Char holds the source code word
};
// From tuning.CountSplitMin bytes on, the source is counted in parts at once.
void CountMethod(uint16_t Method, FILE *FSource, MethodCounts *counts, const Tuning &tuning = Tuning{});

// The job's source looked at beside its conversion in parts (SourceLook,
// transfer.h), so that it is not read a second time: counted as CountMethod
// counts it for `Method` (when count), and checked as the validation checks
// a large source before it goes unit by unit (when check): passed means that
// no byte is invalid; else only the validation can say which is. BeginLook
// fills the tables before the job, on the scan path of `tuning`, and returns
// the look; hand `&source` to the transfer (its `done` is the caller's to
// set). Once the transfer has looked at every part (TransferStats::looked),
// Results() holds what the look found, unless `whole` is false: a part was
// read otherwise than its conversion read it (the parts do not meet at a
// unit's start in one state), and the source must be counted or validated
// the usual way. The look owns its state (`source` points into it, moved or
// not); one transfer at a time uses it, and it must outlive that transfer.
struct LookResult {
    bool whole = true;
    bool passed = true;
    MethodCounts counts;
};
struct LookState;
struct LookStateFree {
    void operator()(LookState *s) const;
};
struct LookBeside {
    SourceLook source{};
    std::unique_ptr<LookState, LookStateFree> state;
    const LookResult &Results() const;
};
LookBeside BeginLook(uint16_t Method, bool count, bool check, const Tuning &tuning);
