/*
 * Lets tests treat the engine and the file system as byte strings: Transfer passes a source
 * through StartTransfer by way of temporary files, and the other helpers prepare and inspect what
 * a job leaves on disk. ScratchDir moves the whole process into its directory, so relative names
 * given to WriteFile, ReadFile and Exists resolve there. Nested ScratchDir objects must end in
 * reverse order to restore the right directory.
 */
#include "support.h"

#include <gtest/gtest.h>

#include "transfer.h"

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

std::string ReadAll(FILE *f)
{
    std::string out;
    fflush(f);
    // C also requires a flush or a seek between writing to an update stream and reading from it.
    fseeko(f, 0, SEEK_SET);
    char buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, got);
    return out;
}

std::string Transfer(uint16_t Method, const std::string &source, int *result)
{
    FILE *src = tmpfile();
    FILE *dst = tmpfile();
    EXPECT_NE(src, nullptr);
    EXPECT_NE(dst, nullptr);
    if (!src || !dst)
        return {};
    fwrite(source.data(), 1, source.size(), src);
    // Puts the bytes into the file itself, so that a size taken from the descriptor counts them.
    fflush(src);
    const int r = StartTransfer(Method, src, dst);
    if (result)
        *result = r;
    std::string out = ReadAll(dst);
    fclose(src);
    fclose(dst);
    return out;
}

std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps a byte such as 0xA4 from becoming a negative index; it comes out as
    // "A4 ".
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
        out.push_back(' ');
    }
    return out;
}

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

ScratchDir::ScratchDir()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/tolvane-job-XXXXXX";
    if (!mkdtemp(name.data()))
        ADD_FAILURE() << "no scratch directory";
    path = name;
    previous = std::filesystem::current_path();
    std::filesystem::current_path(path);
}

ScratchDir::~ScratchDir()
{
    // Goes back first, so that the process is not left in a directory that is about to vanish.
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path, ignored);
}

void WriteFile(const std::string &name, const std::string &bytes)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << name;
}

std::string ReadFile(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool Exists(const std::string &name)
{
    struct stat st;
    return lstat(name.c_str(), &st) == 0;
}

int OpenDescriptors()
{
    int count = 0;
    DIR *d = opendir("/proc/self/fd");
    if (!d)
        return -1;
    // Counts ".", ".." and the descriptor of this listing as well, so the number serves to compare
    // before and after.
    while (readdir(d))
        count++;
    closedir(d);
    return count;
}

std::vector<std::string> TempFilesIn(const std::string &dir)
{
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename();
        if (name.rfind("~TRTemp", 0) == 0 || name.rfind(".tolvane-", 0) == 0)
            found.push_back(name);
    }
    return found;
}

std::string SampleText(uint16_t code)
{
    switch (code) {
    case 0: return Bytes({'A', 0xA4, 0xE9, 0xA5, 0xBB, '\r', '\n'});
    case 1: return Bytes({'A', 0xC8, 0xD5, 0xB1, 0xBE, '\r', '\n'});
    // The pairs between the shifts are the GB bytes less 0x80: C8 D5 B1 BE become 48 55 31 3E,
    // which reads "HU1>".
    case 2: return "A~{HU1>~}\r\n";
    case 3: return Bytes({'A', 0x93, 0xFA, 0x96, 0x7B, '\r', '\n'});
    case 4: return "A\x1B$BF|K\\\x1B(B\r\n";
    default: return Bytes({'A', 0xC6, 0xFC, 0xCB, 0xDC, '\r', '\n'});
    }
}
