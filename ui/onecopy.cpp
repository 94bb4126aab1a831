#include "onecopy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

// A folder, not a link, that is ours and that no one else may enter.
static bool PrivateFolder(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

std::string OneCopyFolder(const char *runtimeDir, const char *tmpDir)
{
    if (runtimeDir && runtimeDir[0] == '/' && PrivateFolder(runtimeDir))
        return runtimeDir;
    const std::string base = tmpDir && tmpDir[0] == '/' ? tmpDir : "/tmp";
    const std::string folder = base + "/tolvane-" + std::to_string(geteuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return "";
    return PrivateFolder(folder) ? folder : "";
}

// "0xWINDOW PID\n", as NoteOneCopyWindow writes it; anything else names none.
static void ReadNote(int fd, OneCopy *copy)
{
    char text[64];
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return;
    text[n] = '\0';
    // strtoul and strtol would pass over spaces and take a sign.
    if (text[0] != '0' || text[1] != 'x' || !std::isxdigit(static_cast<unsigned char>(text[2])))
        return;
    char *end;
    errno = 0;
    const unsigned long window = std::strtoul(text, &end, 16);
    if (errno || *end != ' ' || !std::isdigit(static_cast<unsigned char>(end[1])))
        return;
    const char *pidText = end + 1;
    const long pid = std::strtol(pidText, &end, 10);
    if (errno || *end != '\n' || end[1] != '\0' || window == 0 || pid <= 0)
        return;
    copy->window = window;
    copy->pid = pid;
}

OneCopy TakeOneCopyLock(const std::string &folder)
{
    OneCopy copy;
    if (folder.empty())
        return copy;
    const std::string path = folder + "/tolvane.lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0)
        return copy;
    // Only a plain file of ours that no one else can write tells the truth.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0) {
        close(fd);
        return copy;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // The kernel drops the lock when the process ends, however it ends;
        // what an earlier holder noted goes with it.
        if (ftruncate(fd, 0) != 0) {
            close(fd);
            return copy;
        }
        copy.fd = fd;
        return copy;
    }
    if (errno == EWOULDBLOCK) {
        copy.another = true;
        ReadNote(fd, &copy);
    }
    close(fd);
    return copy;
}

bool NoteOneCopyWindow(int fd, unsigned long window)
{
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%#lx %ld\n", window, static_cast<long>(getpid()));
    return fd >= 0 && ftruncate(fd, 0) == 0 && pwrite(fd, text, static_cast<size_t>(n), 0) == n;
}
