// The fuzz targets' checks over their committed seeds and over every input
// that once made a target fail, in the ordinary (and sanitizer) test runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "checks.h"
#include "codes.h"

namespace fs = std::filesystem;

namespace {

// Files come straight from each directory, without descending into subdirectories, and in whatever
// order the file system lists them, so no check may depend on that order.
std::vector<fs::path> Inputs(std::initializer_list<const char *> dirs)
{
    std::vector<fs::path> files;
    for (const char *d : dirs) {
        const fs::path dir = fs::path(TOLVANE_SOURCE_DIR) / d;
        // An absent directory adds nothing instead of throwing from the iterator; the size
        // assertions in the tests catch an absent seed corpus.
        if (!fs::is_directory(dir))
            continue;
        for (const auto &e : fs::directory_iterator(dir))
            if (e.is_regular_file() && e.path().extension() != ".md")
                files.push_back(e.path());
    }
    return files;
}

std::string Load(const fs::path &p)
{
    // Binary mode keeps each byte as stored; an empty file gives an empty string, so the checks
    // also run on size 0.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(FuzzCorpus, TransferSeedsAndFindings)
{
    const auto files = Inputs({"fuzz/transfer_corpus", "tests/fuzz_findings/transfer"});
    // The count covers both directories together. Without it, an empty list would skip the loop
    // and the test would pass having checked nothing.
    ASSERT_GT(files.size(), 50u) << "seed corpus missing";
    for (const fs::path &p : files) {
        const std::string data = Load(p);
        // An empty string means the input passed; any other text is printed with the path, and the
        // loop goes on to the next file.
        EXPECT_EQ(CheckTransferInput(reinterpret_cast<const uint8_t *>(data.data()), data.size()), "") << p;
    }
}

TEST(FuzzCorpus, UnicodeSeedsAndFindings)
{
    const auto files = Inputs({"fuzz/unicode_corpus", "tests/fuzz_findings/unicode"});
    ASSERT_GT(files.size(), 40u) << "seed corpus missing";
    for (const fs::path &p : files) {
        const std::string data = Load(p);
        EXPECT_EQ(CheckUnicodeInput(reinterpret_cast<const uint8_t *>(data.data()), data.size()), "") << p;
    }
}

TEST(FuzzCorpus, JobSeedsAndFindings)
{
    const auto files = Inputs({"fuzz/job_corpus", "tests/fuzz_findings/job"});
    ASSERT_GT(files.size(), 36u) << "seed corpus missing";
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    for (const fs::path &p : files) {
        const std::string data = Load(p);
        EXPECT_EQ(CheckJobInput(reinterpret_cast<const uint8_t *>(data.data()), data.size()), "") << p;
    }
    // These globals outlive the test, so they are set to BIG5 for whatever runs later in the same
    // process.
    SCode = TCode = BIG5;
}
