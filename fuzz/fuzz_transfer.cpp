// libFuzzer entry: the stream transfer on any bytes, by any single-stage method.
#include <cstdio>
#include <cstdlib>

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string fault = CheckTransferInput(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "fuzz_transfer: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
