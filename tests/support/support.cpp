// The part of the support library that needs GoogleTest; linked into every
// test program as objects, so that the helpers' faults fail the test.
#include "support.h"

#include <gtest/gtest.h>

#include "transfer.h"

namespace {
const bool FaultsFail = [] {
    SupportFault = [](const std::string &what) { ADD_FAILURE() << what; };
    return true;
}();
} // namespace

std::string Transfer(uint16_t Method, const std::string &source, int *result)
{
    FILE *src = tmpfile();
    FILE *dst = tmpfile();
    EXPECT_NE(src, nullptr);
    EXPECT_NE(dst, nullptr);
    if (!src || !dst)
        return {};
    fwrite(source.data(), 1, source.size(), src);
    fflush(src);
    const int r = StartTransfer(Method, src, dst);
    if (result)
        *result = r;
    std::string out = ReadAll(dst);
    fclose(src);
    fclose(dst);
    return out;
}
