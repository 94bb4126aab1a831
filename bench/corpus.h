// Deterministic text corpora in the six encodings, for benchmarks and tests.
//
// About 70% of the bytes are double-byte characters drawn from the common
// part of each character set (GB 2312 level-1 hanzi, Big5 level-1 hanzi,
// JIS X 0208 kana and level-1 kanji, with a little punctuation); the rest is
// ASCII words with spaces and line ends. HZ and JIS text carries its shift
// sequences around every double-byte run, and line ends only in single-byte
// mode, so it reads back as the 8-bit text it was made from.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Writes a corpus of at least `bytes` bytes (it stops after the run that
// reaches the size, and closes an open shift state) in encoding `code` (an
// index of codes.h) to `out`. Returns the count written, or -1 on a write error.
// The same code, size and seed give the same bytes. `wide` is the share of
// double-byte bytes in percent: 0 gives pure ASCII words, 100 pure
// double-byte text (one run, no line ends), to time each scan alone.
long long WriteCorpus(uint16_t code, unsigned long long bytes, uint64_t seed, FILE *out, unsigned wide = 70);

// The same corpus in memory.
std::string MakeCorpus(uint16_t code, size_t bytes, uint64_t seed, unsigned wide = 70);
