// The properties the fuzz targets hold the engine to. Each check takes one
// fuzz input and returns an empty text when every property holds, else what
// went wrong. The libFuzzer entry points abort on a non-empty result; the
// corpus test in tests/ runs the same checks over the seeds and the inputs of
// past findings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// First byte: one of the single-stage methods; the rest: the source.
std::string CheckTransferInput(const uint8_t *data, size_t size);

// First byte: the pair of encodings; second byte: the scripted answers and
// whether the target exists; the rest: the source. Runs in the current
// directory, which must be empty and writable.
std::string CheckJobInput(const uint8_t *data, size_t size);
