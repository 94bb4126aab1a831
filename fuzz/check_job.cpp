#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "answers.h"
#include "checks.h"
#include "codes.h"
#include "convert.h"
#include "message.h"

std::string ReadFile(const char *name, bool *exists)
{
    std::string out;
    FILE *f = fopen(name, "rb");
    if (exists)
        *exists = f != nullptr;
    if (!f)
        return out;
    char buf[8192];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, got);
    fclose(f);
    return out;
}

bool WriteFile(const char *name, const std::string &bytes)
{
    FILE *f = fopen(name, "wb");
    if (!f)
        return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

std::set<std::string> DirEntries(const char *dir)
{
    std::set<std::string> names;
    if (DIR *d = opendir(dir)) {
        while (const dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

size_t OpenDescriptors()
{
    return DirEntries("/proc/self/fd").size();
}

std::string ExpectedConversion(uint16_t method, const std::string &source)
{
    if (IsCopyMethod(method))
        return source;
    uint16_t first, second;
    if (SplitMethod(method, &first, &second))
        return TransferBytes(second, TransferBytes(first, source));
    return TransferBytes(method, source);
}

namespace {

const char Source[] = "source";
const char Target[] = "target";
const char OldTarget[] = "what the target held";

std::string Fault(const std::string &what, uint16_t method)
{
    return what + " (method " + std::to_string(method) + ", last message \"" + LastMessage() + "\")";
}

} // namespace

std::string CheckJobInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return {};
    const int pair = data[0] % (CodeCount * CodeCount);
    const bool targetExists = data[1] & 1;
    const bool cancel = data[1] & 2;
    // The target may be the source again, under another name.
    static const char *const otherNames[] = {nullptr, "./source", "symbolic-link", "hard-link"};
    const char *otherName = otherNames[(data[1] >> 2) & 3];
    const bool sameFile = otherName != nullptr;
    const std::string source(reinterpret_cast<const char *>(data + 2), size - 2);

    if (!WriteFile(Source, source) || (targetExists && !WriteFile(Target, OldTarget)))
        return "cannot prepare the files";
    if ((otherName == otherNames[2] && symlink(Source, otherName) != 0) ||
        (otherName == otherNames[3] && link(Source, otherName) != 0))
        return "cannot make the link";
    SCode = static_cast<uint16_t>(pair / CodeCount);
    TCode = static_cast<uint16_t>(pair % CodeCount);
    const uint16_t method = CodeAble[SCode][TCode];
    ResetAnswers({cancel ? IDCANCEL : IDOK});
    const size_t fds = OpenDescriptors();

    const int result = DoConvert(Source, sameFile ? otherName : Target);

    std::string fault;
    bool exists = false;
    const std::string target = ReadFile(Target, &exists);
    std::string stray; // a file neither the source nor the target
    for (const std::string &name : DirEntries("."))
        if (name != Source && name != Target && !(otherName && name == otherName))
            stray = name;
    bool openDuringBox = false;
    for (const ShownMessage &m : ShownMessages)
        openDuringBox = openDuringBox || m.jobStillOpen;
    if (openDuringBox)
        fault = Fault("a box was shown while a stream or the intermediate file was still there", method);
    else if (ReadFile(Source) != source)
        fault = Fault("the source changed", method);
    else if (OpenDescriptors() != fds)
        fault = Fault("a descriptor was left open", method);
    else if (!stray.empty())
        fault = Fault("a file was left behind: " + stray, method);
    else if (sameFile) {
        if (LastMessage() != SameFileText || result != 0 || exists != targetExists)
            fault = Fault("one file under two names not refused", method);
    } else if (targetExists && cancel) {
        if (ShownMessages.size() != 1 || result != 0 || target != OldTarget)
            fault = Fault("a refused overwrite changed something", method);
    } else if (LastMessage() != ConvertedOk || result != (IsCopyMethod(method) ? 1 : 0)) {
        fault = Fault("a readable source not converted", method);
    } else if (target != ExpectedConversion(method, source)) {
        fault = Fault("the target differs from the transfers' output", method);
    } else if (ShownMessages.size() != (targetExists ? 2u : 1u)) {
        fault = Fault("wrong number of messages", method);
    }

    for (const std::string &name : DirEntries("."))
        unlink(name.c_str());
    return fault;
}

ScratchDir::ScratchDir()
{
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd))
        previous_ = cwd;
    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tolvane-test-XXXXXX";
    if (mkdtemp(dir.data())) {
        path_ = dir;
        ok_ = chdir(dir.c_str()) == 0;
    }
}

ScratchDir::~ScratchDir()
{
    if (!previous_.empty() && chdir(previous_.c_str()) != 0)
        perror("ScratchDir: back to the previous directory");
    if (!path_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
}
