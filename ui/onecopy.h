// One copy of the dialog per user. The first copy holds a lock file in the
// user's private runtime folder and notes its window there; a later copy finds
// the lock held and reads which window to raise.
#pragma once

#include <string>

struct OneCopy {
    int fd = -1;                // our lock, held for the life of the process
    bool another = false;       // another copy holds the lock
    unsigned long window = 0;   // that copy's window, once it noted one
    long pid = 0;               // and its process
};

// The folder for the lock: `runtimeDir` ($XDG_RUNTIME_DIR) when it is an
// absolute path to a folder of ours that no one else can enter, else our
// private folder "tolvane-UID" under `tmpDir`, made if missing; "" when
// neither is safe (the fallback exists but is not ours alone).
std::string OneCopyFolder(const char *runtimeDir, const char *tmpDir);

// Takes the lock in `folder`, or finds who holds it. A lock that cannot be
// had or trusted gives neither: better two copies than none.
OneCopy TakeOneCopyLock(const std::string &folder);

// Notes our window in the lock we hold, for a later copy to raise.
bool NoteOneCopyWindow(int fd, unsigned long window);
