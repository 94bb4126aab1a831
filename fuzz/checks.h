// The properties the fuzz targets hold the engine to. Each check takes one
// fuzz input and returns an empty text when every property holds, else what
// went wrong. The libFuzzer entry points abort on a non-empty result; the
// corpus test in tests/ runs the same checks over the seeds and the inputs of
// past findings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "files.h"

// What StartTransfer(method) makes of `source`, through in-memory files.
std::string TransferBytes(uint16_t method, const std::string &source);

// First byte: one of the single-stage methods; the rest: the source.
std::string CheckTransferInput(const uint8_t *data, size_t size);

// First byte: source and target of a Unicode conversion (source + 7 * target,
// 0-5 the six encodings, 6 UTF-8); second byte: --standard (bit 0), half-width
// katakana valid (bit 1), forms (bits 2-3: none, BIG5, GB, SJIS), the scan
// path of an HZ or JIS source's vector validation (bits 4-5); the rest: the
// source. Between two of the six encodings it runs the --standard filter.
std::string CheckUnicodeInput(const uint8_t *data, size_t size);

// First byte: the pair of encodings; second byte: whether the target exists
// (bit 0), the answer to the overwrite question (bit 1: Cancel) and whether
// the target names the source by another path (bits 2-3: none, "./source", a
// symbolic link, a hard link); the rest: the source.
// Runs in the current directory, which must be empty and writable.
std::string CheckJobInput(const uint8_t *data, size_t size);

// What the job must write for `method`: the source itself, one transfer, or two.
std::string ExpectedConversion(uint16_t method, const std::string &source);
