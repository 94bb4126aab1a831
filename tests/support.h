// Small helpers shared by the tests: run a transfer on bytes in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Bytes from a list of numbers, for fixtures that hold NULs or high bytes.
std::string Bytes(std::initializer_list<int> values);

// Runs StartTransfer(Method) from a temporary file holding `source` into a
// temporary file, and returns what the target holds afterwards.
std::string Transfer(uint16_t Method, const std::string &source, int *result = nullptr);

// The whole content of an open stream, from offset 0.
std::string ReadAll(FILE *f);

// Hex dump for readable failure messages.
std::string Hex(const std::string &bytes);
