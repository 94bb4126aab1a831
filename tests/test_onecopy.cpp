// One copy per user: where the lock lives, who holds it, and what a later copy
// reads from it; nothing there that others can write is believed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "onecopy.h"

namespace fs = std::filesystem;

namespace {

// A private scratch folder (mkdtemp makes it 0700), removed afterwards.
class OneCopyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tolvane-onecopy-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        fallback = dir + "/tolvane-" + std::to_string(geteuid());
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir, fallback;
};

int Mode(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

TEST_F(OneCopyTest, FolderIsThePrivateRuntimeFolderElseOurOwnUnderTmp)
{
    struct Case {
        const char *what;
        std::function<void(const std::string &run)> setup;  // run: the runtime folder's path
        bool useRuntime;                                      // else nullptr for $XDG_RUNTIME_DIR
        const char *expect;  // "run", "fallback" or "" (no lock)
    };
    const bool root = geteuid() == 0;
    const Case cases[] = {
        {"private runtime folder", [](const std::string &run) { mkdir(run.c_str(), 0700); }, true, "run"},
        {"no runtime folder set", [](const std::string &) {}, false, "fallback"},
        {"runtime folder missing", [](const std::string &) {}, true, "fallback"},
        {"others may enter it", [](const std::string &run) { mkdir(run.c_str(), 0700), chmod(run.c_str(), 0755); },
         true, "fallback"},
        {"others may write in it", [](const std::string &run) { mkdir(run.c_str(), 0700), chmod(run.c_str(), 0777); },
         true, "fallback"},
        {"it is a link to a private folder",
         [this](const std::string &run) { mkdir((dir + "/real").c_str(), 0700), symlink("real", run.c_str()); }, true,
         "fallback"},
        {"fallback made before", [this](const std::string &) { mkdir(fallback.c_str(), 0700); }, false, "fallback"},
        {"fallback open to others", [this](const std::string &) { mkdir(fallback.c_str(), 0700), chmod(fallback.c_str(), 0777); },
         false, ""},
        {"fallback a link to a private folder",
         [this](const std::string &) { mkdir((dir + "/real").c_str(), 0700), symlink("real", fallback.c_str()); },
         false, ""},
        {"fallback a file", [this](const std::string &) { close(open(fallback.c_str(), O_CREAT | O_WRONLY, 0600)); },
         false, ""},
        {"fallback another user's (as root only)",
         [this, root](const std::string &) {
             mkdir(fallback.c_str(), 0700);
             if (root)
                 (void)!chown(fallback.c_str(), 65534, 65534);
         },
         false, root ? "" : "fallback"},
    };
    for (const Case &c : cases) {
        fs::remove_all(dir + "/real");
        fs::remove_all(dir + "/run");
        fs::remove_all(fallback);
        const std::string run = dir + "/run";
        c.setup(run);
        const std::string got = OneCopyFolder(c.useRuntime ? run.c_str() : nullptr, dir.c_str());
        const std::string want = std::string(c.expect) == "run" ? run : std::string(c.expect) == "fallback" ? fallback : "";
        EXPECT_EQ(got, want) << c.what;
        if (want == fallback) {
            EXPECT_EQ(Mode(fallback), 0700) << c.what;
        }
    }
    // A relative runtime folder names no folder of ours.
    fs::remove_all(fallback);
    EXPECT_EQ(OneCopyFolder("run", dir.c_str()), fallback);
}

// The first copy holds the lock until it ends, however it ends; a later copy
// reads the window it noted, and never what an earlier holder noted.
TEST_F(OneCopyTest, LaterCopyFindsTheWindowOfTheOneThatRuns)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        const OneCopy mine = TakeOneCopyLock(dir);
        const char ok = mine.fd >= 0 && !mine.another && NoteOneCopyWindow(mine.fd, 0x2a00007) ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        pause();  // until killed
        _exit(0);
    }
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    EXPECT_EQ(ok, 'y');
    EXPECT_EQ(Mode(dir + "/tolvane.lock"), 0600);

    const OneCopy later = TakeOneCopyLock(dir);
    EXPECT_TRUE(later.another);
    EXPECT_EQ(later.fd, -1);
    EXPECT_EQ(later.window, 0x2a00007u);
    EXPECT_EQ(later.pid, first);

    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    const OneCopy next = TakeOneCopyLock(dir);
    EXPECT_GE(next.fd, 0);
    EXPECT_FALSE(next.another);
    const OneCopy after = TakeOneCopyLock(dir);  // before `next` notes a window
    EXPECT_TRUE(after.another);
    EXPECT_EQ(after.window, 0u);
    EXPECT_EQ(after.pid, 0);
    close(next.fd);
}

// A note is taken only whole: anything else names no window to raise.
TEST_F(OneCopyTest, OnlyAWholeNoteNamesAWindow)
{
    struct Case {
        const char *note;
        unsigned long window;
        long pid;
    };
    const Case cases[] = {
        {"0x2a00007 4711\n", 0x2a00007, 4711},
        {"", 0, 0},
        {"0x2a00007 4711", 0, 0},        // cut short
        {"0x2a00007 4711\n9", 0, 0},     // more after it
        {"0x2a00007\n", 0, 0},
        {"0x2a00007 -5\n", 0, 0},
        {"0x2a00007 0\n", 0, 0},
        {"0 4711\n", 0, 0},
        {"window 4711\n", 0, 0},
        {"2a00007 4711\n", 0, 0},
        {" 0x2a00007 4711\n", 0, 0},
        {"0x2a00007 +4711\n", 0, 0},
        {"0x2a00007  4711\n", 0, 0},
        {"0xffffffffffffffffff 4711\n", 0, 0},  // out of range
    };
    const OneCopy holder = TakeOneCopyLock(dir);
    ASSERT_GE(holder.fd, 0);
    for (const Case &c : cases) {
        const std::string note = c.note;
        ASSERT_EQ(ftruncate(holder.fd, 0), 0);
        ASSERT_EQ(pwrite(holder.fd, note.data(), note.size(), 0), static_cast<ssize_t>(note.size()));
        const OneCopy later = TakeOneCopyLock(dir);
        EXPECT_TRUE(later.another) << note;
        EXPECT_EQ(later.window, c.window) << note;
        EXPECT_EQ(later.pid, c.pid) << note;
    }
    close(holder.fd);
}

// A lock file that others could have written, or that is no plain file of
// ours, is no lock: the copy runs as if alone and reads nothing from it.
TEST_F(OneCopyTest, UntrustedLockFileIsNoLock)
{
    const std::string lock = dir + "/tolvane.lock";
    struct Case {
        const char *what;
        std::function<void()> setup;
    };
    const bool root = geteuid() == 0;
    const Case cases[] = {
        {"writable by others", [&] { close(open(lock.c_str(), O_CREAT | O_WRONLY, 0600)), chmod(lock.c_str(), 0666); }},
        {"writable by the group", [&] { close(open(lock.c_str(), O_CREAT | O_WRONLY, 0600)), chmod(lock.c_str(), 0620); }},
        {"a link to a file of ours",
         [&] { close(open((dir + "/real").c_str(), O_CREAT | O_WRONLY, 0600)), symlink("real", lock.c_str()); }},
        {"a folder", [&] { mkdir(lock.c_str(), 0700); }},
        {"a pipe", [&] { mkfifo(lock.c_str(), 0600); }},
        {"another user's (as root only)",
         [&] {
             close(open(lock.c_str(), O_CREAT | O_WRONLY, 0600));
             if (root)
                 (void)!chown(lock.c_str(), 65534, 65534);
             else
                 chmod(lock.c_str(), 0622);
         }},
    };
    for (const Case &c : cases) {
        fs::remove_all(lock);
        fs::remove_all(dir + "/real");
        c.setup();
        // Someone holds it, with a note that would name a window.
        const int held = open(lock.c_str(), O_RDWR | O_NONBLOCK);
        if (held >= 0) {
            flock(held, LOCK_EX | LOCK_NB);
            (void)!pwrite(held, "0x2a00007 4711\n", 15, 0);
        }
        const OneCopy copy = TakeOneCopyLock(dir);
        EXPECT_EQ(copy.fd, -1) << c.what;
        EXPECT_FALSE(copy.another) << c.what;
        EXPECT_EQ(copy.window, 0u) << c.what;
        if (held >= 0)
            close(held);
    }
    EXPECT_EQ(TakeOneCopyLock("").fd, -1);  // no safe folder: no lock
}

}  // namespace
