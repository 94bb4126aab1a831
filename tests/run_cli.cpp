/*
 * Runs the built program as a child process, with its streams on files or on a pseudo-terminal fed
 * with typed input, and hands back its exit status and error or terminal output.
 */
#include "run_cli.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "support.h"

CliRun Cli(const std::vector<std::string> &args, const char *typed)
{
    std::vector<char *> argv{const_cast<char *>(TOLVANE_CLI)};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    int master = -1;
    const pid_t child = typed ? forkpty(&master, nullptr, nullptr, nullptr) : fork();
    if (child == 0) {
        if (!typed) {
            const int in = open("/dev/null", O_RDONLY), err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644),
                      out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
        }
        execv(argv[0], argv.data());
        // Reached only when execv fails: 127 becomes the status, and _exit skips the exit handlers
        // inherited from the test program.
        _exit(127);
    }
    CliRun r{-1, ""};
    if (child < 0)
        return r;
    if (typed) {
        EXPECT_EQ(write(master, typed, std::strlen(typed)), static_cast<ssize_t>(std::strlen(typed)));
        char buf[4096];
        ssize_t got;
        // Drained before waitpid, since a child blocked on a full terminal would not exit; on
        // Linux the read fails once the child's side is closed, which ends the loop.
        while ((got = read(master, buf, sizeof buf)) > 0)
            r.err.append(buf, static_cast<size_t>(got));
        close(master);
    }
    int status;
    waitpid(child, &status, 0);
    // Death by signal 11 gives 139.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!typed)
        r.err = ReadFile("stderr.txt");
    return r;
}

