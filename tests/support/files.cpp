/*
 * Supplies conversions with input and reads back their output, through in-memory files, files on
 * disk, a scratch directory and sample texts. ScratchDir, WriteFile and ReadFixture pass their
 * failures to Fault, which does nothing while SupportFault is null, so without a handler the
 * caller has to look at the result. ScratchDir changes the current directory of the whole process,
 * and relative names in the other helpers follow it.
 */
#include "files.h"

#include <dirent.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "codes.h"

void (*SupportFault)(const std::string &what) = nullptr;

static void Fault(const std::string &what)
{
    if (SupportFault)
        SupportFault(what);
}

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
        out.push_back(' ');
    }
    return out;
}

std::string ReadAll(FILE *f)
{
    std::string out;
    fflush(f);
    fseeko(f, 0, SEEK_SET);
    char buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, got);
    return out;
}

FILE *MemFile(const std::string &bytes)
{
    const int fd = memfd_create("tolvane-test", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // A short write counts as failure, and the descriptor is closed here because no stream owns it
    // yet.
    if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        close(fd);
        return nullptr;
    }
    // fdopen does not truncate, even with "w", so the bytes stay. The stream starts where the
    // write left the offset, at the end, so a reader must seek to 0 first. From here on fclose
    // closes the descriptor.
    FILE *f = fdopen(fd, "w+b");
    if (!f)
        close(fd);
    return f;
}

std::string Contents(FILE *f)
{
    // Moves buffered output into the file, where pread can see it; pread takes its own offset and
    // leaves the shared file position alone.
    fflush(f);
    std::string out;
    char buf[8192];
    off_t at = 0;
    ssize_t got;
    while ((got = pread(fileno(f), buf, sizeof buf, at)) > 0) {
        out.append(buf, static_cast<size_t>(got));
        at += got;
    }
    return out;
}

ScratchDir::ScratchDir()
{
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd))
        previous = cwd;
    const char *tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/tolvane-job-XXXXXX";
    if (mkdtemp(name.data())) {
        path = name;
        // If chdir fails, path stays set, so the destructor still removes the directory.
        ok = chdir(path.c_str()) == 0;
    }
    if (!ok)
        Fault("no scratch directory");
}

ScratchDir::~ScratchDir()
{
    if (!previous.empty() && chdir(previous.c_str()) != 0)
        Fault("ScratchDir: cannot go back to " + previous);
    if (path.empty())
        return;
    std::error_code ignored;
    // Gives the owner access again in case a test took it away, since entries cannot be removed
    // from a directory without write permission. The error_code overloads keep file system errors
    // from being thrown out of the destructor.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path, ignored);
}

bool WriteFile(const std::string &name, const std::string &bytes)
{
    FILE *f = fopen(name.c_str(), "wb");
    bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may reach the file only at fclose, so a full disk can show here after a
    // successful fwrite.
    if (f && fclose(f) != 0)
        ok = false;
    if (!ok)
        Fault("cannot write " + name);
    return ok;
}

std::string ReadFile(const std::string &name, bool *exists)
{
    std::string out;
    FILE *f = fopen(name.c_str(), "rb");
    if (exists)
        *exists = f != nullptr;
    if (!f)
        return out;
    char buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, got);
    fclose(f);
    return out;
}

bool Exists(const std::string &name)
{
    struct stat st;
    return lstat(name.c_str(), &st) == 0;
}

std::set<std::string> DirEntries(const std::string &dir)
{
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

int OpenDescriptors()
{
    // Includes the descriptor DirEntries holds for the listing itself, so compare two results; 0
    // means the directory could not be opened.
    return static_cast<int>(DirEntries("/proc/self/fd").size());
}

std::vector<std::string> TempFilesIn(const std::string &dir)
{
    std::vector<std::string> found;
    for (const std::string &name : DirEntries(dir))
        if (name.rfind("~TRTemp", 0) == 0 || name.rfind(".tolvane-", 0) == 0)
            found.push_back(name);
    return found;
}

std::string ReadFixture(const std::string &name)
{
    bool exists = false;
    std::string text = ReadFile(std::string(TOLVANE_FIXTURE_DIR) + "/" + name, &exists);
    if (!exists)
        Fault("no fixture " + name);
    return text;
}

std::string SampleText(uint16_t code)
{
    switch (code) {
    case BIG5: return Bytes({'A', 0xA4, 0xE9, 0xA5, 0xBB, '\r', '\n'});
    case GB: return Bytes({'A', 0xC8, 0xD5, 0xB1, 0xBE, '\r', '\n'});
    case HZ: return "A~{HU1>~}\r\n";
    case SJIS: return Bytes({'A', 0x93, 0xFA, 0x96, 0x7B, '\r', '\n'});
    case JIS: return "A\x1B$BF|K\\\x1B(B\r\n";
    default: return Bytes({'A', 0xC6, 0xFC, 0xCB, 0xDC, '\r', '\n'});
    }
}

std::string SampleText(uint16_t code, size_t n)
{
    // Indexed by code, so the rows must follow the numeric order of the encodings, and code must
    // be below CodeCount.
    static const std::string patterns[CodeCount] = {
        "\xA4\x40\xA4\x41 A b\r\n",
        "\xB0\xA1\xB0\xA2 x~y\r\n",
        "a~{0!0\"~}b ~~c\r\n",
        "\x88\x9F\x88\xEA A\x82\xA0\r\n",
        "\x1B$B0!0\"\x1B(Bab \r\n",
        "\xB0\xA1\xB0\xA2 z\r\n",
    };
    std::string s;
    while (s.size() < n)
        s += patterns[code];
    // For BIG5 and n = 11, two 10-byte patterns are joined and cut after the second one's first
    // byte, which leaves a lone lead byte 0xA4 at the end.
    s.resize(n);
    return s;
}

// IsCopy knows the copy by its equal source and target, so the other rows must differ in the two.
const Kind Kinds[8] = {
    {"copy", SJIS, SJIS},        {"eight-bit", SJIS, EUC},     {"HZ writer", GB, HZ},
    {"JIS writer", SJIS, JIS},   {"HZ reader", HZ, GB},        {"JIS reader", JIS, SJIS},
    {"two-stage via BIG5", GB, SJIS}, {"two-stage via SJIS", JIS, BIG5},
};
