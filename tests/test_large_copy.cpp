// A plain copy of a source past 4 GiB through the job copies it whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codes.h"
#include "convert.h"
#include "message.h"
#include "support.h"

// Writes a short tail far past the start of an otherwise empty source, runs the job with equal
// codes on both sides, then checks the target's size and final bytes, where an offset cut to 32
// bits would show.
TEST(LargeFile, PlainCopyOverFourGiBCopiesWhole)
{
    ScratchDir dir;
    const off_t hole = (off_t{1} << 32) + 65280 * 3 + 11; // past 4 GiB, not on a pass boundary
    const std::string tail = "end of a long text\r\n";
    {
        const int fd = open("src.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // The skipped range reads back as zero bytes, without being written.
        ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), hole), static_cast<ssize_t>(tail.size()));
        close(fd);
    }
    SCode = TCode = SJIS;
    ScriptAnswers();
    EXPECT_EQ(DoConvert("src.txt", "out.txt"), 1);
    EXPECT_EQ(MessagesShown(), (std::vector<ShownMessage>{{ConvertedOk, ProgramCaption, MB_OK}}));
    struct stat st;
    ASSERT_EQ(stat("out.txt", &st), 0);
    EXPECT_EQ(st.st_size, hole + static_cast<off_t>(tail.size()));
    // One byte longer than the tail, to take in the gap's last zero.
    std::string last(tail.size() + 1, 'x');
    const int fd = open("out.txt", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pread(fd, last.data(), last.size(), hole - 1), static_cast<ssize_t>(last.size()));
    close(fd);
    EXPECT_EQ(Hex(last), Hex(std::string(1, '\0') + tail));
}
