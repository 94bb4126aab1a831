// libFuzzer entry: the conversion job on any source, for any pair of
// encodings, with the overwrite question answered either way. It runs in a
// private empty directory of its own, removed at exit.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "checks.h"

static std::string WorkDir;

static void RemoveWorkDir()
{
    if (!WorkDir.empty() && chdir("/") == 0)
        rmdir(WorkDir.c_str());
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tolvane-fuzz-job-XXXXXX";
    if (!mkdtemp(dir.data()) || chdir(dir.c_str()) != 0) {
        std::perror("fuzz_job: working directory");
        std::abort();
    }
    WorkDir = dir;
    std::atexit(RemoveWorkDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string fault = CheckJobInput(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "fuzz_job: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
