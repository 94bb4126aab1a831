// The AVX2 scans: this file alone is compiled for AVX2, and the transfer calls
// it only on a machine that runs it.
#include "scan.h"
#include "utf8scan.h"

// Instantiates the shared scan templates with Avx2Vec and gives each instance an ordinary function
// name, so a caller needs neither the vector type nor the templates. The wrappers hold no state:
// arguments go through unchanged, and what a scan has to hand back travels in its return value or
// through the caller's references.
int ScanAvx2(ScanBlock &b) { return ScanWith<Avx2Vec>(b); }
size_t WritingLengthAvx2(const unsigned char *str, int n, int tavail, int codeLen, int16_t &flag)
{
    return WritingLength<Avx2Vec>(str, n, tavail, codeLen, flag);
}
size_t AsciiSpanAvx2(const unsigned char *p, size_t i, size_t lim) { return AsciiSpan<Avx2Vec>(p, i, lim); }
// o is a reference to the caller's own pointer, so a change the template makes to it is still
// there after the return.
size_t AsciiCopyAvx2(const unsigned char *p, size_t i, size_t lim, unsigned char *&o)
{
    return AsciiCopy<Avx2Vec>(p, i, lim, o);
}
size_t ValidPairsAvx2(const unsigned char *p, size_t i, size_t lim, const uint64_t *valid, const PairRanges &ranges,
                      uint64_t &chars)
{
    return ValidPairs<Avx2Vec>(p, i, lim, valid, ranges, chars);
}
size_t PairsToUtf8Avx2(const unsigned char *p, size_t i, size_t lim, size_t end, const uint32_t *cache,
                       unsigned char *&o, uint64_t &chars)
{
    return PairsToUtf8<Avx2Vec>(p, i, lim, end, cache, o, chars);
}
size_t ThreeByteRunToWordsAvx2(const unsigned char *p, size_t i, size_t lim, size_t end, const void *cache,
                         unsigned char *&o, uint64_t &chars)
{
    // false selects the words form at compile time; cache is a bare const void *, so the compiler
    // cannot catch a table meant for the forms variant.
    return ThreeByteRun<Avx2Vec, false>(p, i, lim, end, cache, o, chars);
}
size_t ThreeByteRunToFormsAvx2(const unsigned char *p, size_t i, size_t lim, size_t end, const void *cache,
                         unsigned char *&o, uint64_t &chars)
{
    return ThreeByteRun<Avx2Vec, true>(p, i, lim, end, cache, o, chars);
}
size_t ValidSevenAvx2(const unsigned char *p, size_t i, size_t lim, const uint64_t *valid, const PairRanges &ranges,
                      bool jis, int16_t &shift, uint64_t &chars)
{
    // Here jis stays a run-time argument, so one instance serves both of its values.
    return ValidSevenOf<Avx2Vec>(p, i, lim, valid, ranges, jis, shift, chars);
}
size_t AsksOutAvx2(const unsigned char *p, const unsigned char *out, size_t i, size_t lim, const PairRanges &quiet,
                   const unsigned char (&fill)[2], OutAsk *asks, size_t room, size_t &nasks, OutCount &c)
{
    // fill keeps its array type: only an array of exactly two bytes binds to it, not a pointer.
    return AsksOut<Avx2Vec>(p, out, i, lim, quiet, fill, asks, room, nasks, c);
}
size_t HzJisLookUpsAvx2(const unsigned char *p, size_t i, size_t lim, const uint64_t *classes, const PairRanges &plain,
                     bool jis, int16_t &shift, OutAsk *asks, size_t room, size_t &nasks, OutCount &c)
{
    return HzJisLookUpsOf<Avx2Vec>(p, i, lim, classes, plain, jis, shift, asks, room, nasks, c);
}
