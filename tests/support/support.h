// Everything the GoogleTest programs share: the helpers without GoogleTest
// (files.h), the scripted message box (box.h, in tolvane_scriptedbox), and
// what needs GoogleTest itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "box.h"
#include "files.h"
#include "unicode.h"

// Every single-stage method of the matrix, source by source.
std::vector<uint16_t> SingleStageMethods();

// Runs StartTransfer(Method) from a temporary file holding `source` into a
// temporary file, and returns what the target holds afterwards.
std::string Transfer(uint16_t Method, const std::string &source, int *result = nullptr);

// The counts, fills and their order of the two counts agree (the suspects
// are left to the caller: HZ and JIS count them by 64 bytes).
void ExpectSameCounts(const MethodCounts &got, const MethodCounts &want);
