// libFuzzer entry: the Unicode conversions (UTF-8 in and out, forms, --strict,
// --standard and its filters) on any bytes.
#include <cstdio>
#include <cstdlib>

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string fault = CheckUnicodeInput(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "fuzz_unicode: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
