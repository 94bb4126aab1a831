// A source past 4 GiB converts whole: offsets and sizes are 64-bit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support.h"
#include "transfer.h"

// Runs a sparse Shift-JIS source through StartTransfer to EUC, then checks the target's size and
// last bytes, so output cut short or shifted past 4 GiB shows up.
TEST(LargeFile, SparseSourceOverFourGiBConvertsWhole)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tolvane-large-XXXXXX";
    // mkdtemp fills in the X's in place, so the file names can only be built afterwards.
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string srcName = dir + "/source", dstName = dir + "/target";

    // Zeros (single bytes) up to just past 4 GiB, then Shift-JIS text.
    const off_t hole = (off_t{1} << 32) + 1024 * 3 + 7;
    const std::string tail = Bytes({0x88, 0x9F, 'a', ' ', 0x88, 0xEA, '\n'});
    const std::string expected = Bytes({0xB0, 0xA1, 'a', ' ', 0xB0, 0xEC, '\n'});
    {
        const int fd = open(srcName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // Writing at offset 4294970375 of an empty file leaves a hole before it that reads as
        // zeros.
        ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), hole), static_cast<ssize_t>(tail.size()));
        close(fd);
    }
    FILE *src = fopen(srcName.c_str(), "rb");
    FILE *dst = fopen(dstName.c_str(), "w+b");
    ASSERT_TRUE(src && dst);
    EXPECT_EQ(StartTransfer(MethodOf(SJIS, EUC), src, dst), 0);
    // fstat and pread bypass the stdio buffer, so it must be written out first.
    EXPECT_EQ(fflush(dst), 0);
    struct stat st;
    ASSERT_EQ(fstat(fileno(dst), &st), 0);
    // Both kanji stay two bytes wide, giving 4294970382; truncated to 32 bits that would be 3086.
    EXPECT_EQ(st.st_size, hole + static_cast<off_t>(expected.size()));
    std::string last(expected.size() + 1, '\0');
    // Starts on the last zero, so a tail shifted by one byte fails too.
    ASSERT_EQ(pread(fileno(dst), last.data(), last.size(), hole - 1), static_cast<ssize_t>(last.size()));
    EXPECT_EQ(Hex(last), Hex(std::string(1, '\0') + expected));
    fclose(src);
    fclose(dst);
    unlink(srcName.c_str());
    unlink(dstName.c_str());
    rmdir(dir.c_str());
}
