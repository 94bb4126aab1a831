// The part of the support library that needs GoogleTest; linked into every
// test program as objects, so that the helpers' faults fail the test.
#include "support.h"

#include <gtest/gtest.h>

#include "transfer.h"

namespace {
// Initialising this constant installs the handler as the program starts, with no call from a test;
// the value true itself carries nothing.
const bool FaultsFail = [] {
    SupportFault = [](const std::string &what) { ADD_FAILURE() << what; };
    return true;
}();
} // namespace

std::vector<uint16_t> SingleStageMethods()
{
    std::vector<uint16_t> methods;
    for (uint16_t source = 0; source < CodeCount; source++)
        for (uint16_t target = 0; target < CodeCount; target++)
            if (IsSingleStageMethod(MethodOf(source, target)))
                methods.push_back(MethodOf(source, target));
    return methods;
}

std::string Transfer(uint16_t Method, const std::string &source, int *result)
{
    FILE *src = tmpfile();
    FILE *dst = tmpfile();
    EXPECT_NE(src, nullptr);
    EXPECT_NE(dst, nullptr);
    // ASSERT_NE cannot be used in a function that returns a value, so this check stops the run;
    // *result is then left unset.
    if (!src || !dst)
        return {};
    fwrite(source.data(), 1, source.size(), src);
    // Bytes still in the stream's buffer are missing from the size fstat reports, and
    // ReferenceTransfer, for one, takes the source's length that way.
    fflush(src);
    const int r = StartTransfer(Method, src, dst);
    if (result)
        *result = r;
    std::string out = ReadAll(dst);
    fclose(src);
    fclose(dst);
    return out;
}

void ExpectSameCounts(const MethodCounts &got, const MethodCounts &want)
{
    EXPECT_EQ(got.Chars, want.Chars);
    EXPECT_EQ(got.Fills, want.Fills);
    EXPECT_EQ(got.Rejected, want.Rejected);
    // Equal sizes keep the indexing below in range; a mismatch returns from this function only,
    // and the calling test goes on.
    ASSERT_EQ(got.FillCodes.size(), want.FillCodes.size());
    for (size_t k = 0; k < want.FillCodes.size(); k++) {
        EXPECT_EQ(got.FillCodes[k].Char, want.FillCodes[k].Char);
        EXPECT_EQ(got.FillCodes[k].Count, want.FillCodes[k].Count);
        EXPECT_EQ(got.FillCodes[k].First, want.FillCodes[k].First);
    }
}
