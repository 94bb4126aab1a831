// Helpers shared by the tests, the fuzz targets and the benchmarks, without
// GoogleTest: bytes, files and directories, sample texts and fixtures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

// Where a helper meets a fault of its own (no scratch directory, a file that
// cannot be written or a fixture that cannot be read); the GoogleTest part
// of the support library turns it into a test failure, elsewhere it is
// ignored and the helper's result tells.
extern void (*SupportFault)(const std::string &what);

// Bytes from a list of numbers, for fixtures that hold NULs or high bytes.
std::string Bytes(std::initializer_list<int> values);

// Hex dump for readable failure messages.
std::string Hex(const std::string &bytes);

// The 16-bit word with its two bytes exchanged.
constexpr uint16_t Swap(uint16_t w) { return static_cast<uint16_t>((w & 0xFF) << 8 | w >> 8); }

// The whole content of an open stream, from offset 0, through the stream.
std::string ReadAll(FILE *f);

// An anonymous in-memory file holding `bytes`, as a stream opened "w+b";
// nothing on disk to clean up. Null when none can be made.
FILE *MemFile(const std::string &bytes);

// The file behind a stream, read through its descriptor so that the stream's
// own position and buffer play no part.
std::string Contents(FILE *f);

// A fresh directory under $TMPDIR (or /tmp) made the current directory for
// the object's life; afterwards the previous one is current again and the
// directory is removed with all it holds (whatever its permissions).
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    bool Ok() const { return ok; }
    std::string path;     // "" when none could be made
    std::string previous; // the current directory before
    bool ok = false;      // made and current
};

bool WriteFile(const std::string &name, const std::string &bytes);
// A whole file ("" when it cannot be read; *exists tells whether it opened).
std::string ReadFile(const std::string &name, bool *exists = nullptr);
bool Exists(const std::string &name); // the name exists (lstat), link or not
int OpenDescriptors();                // the descriptors the process has open
// The names in a directory, without "." and "..".
std::set<std::string> DirEntries(const std::string &dir);
// Names in `dir` that a job's own files could have: "~TRTemp..." (an
// intermediate file) and ".tolvane-..." (a new target).
std::vector<std::string> TempFilesIn(const std::string &dir);

// A file of tests/fixtures, whole.
std::string ReadFixture(const std::string &name);

// "A日本\r\n" in encoding `code`: the same text in all six, so every pair
// converts one into another.
std::string SampleText(uint16_t code);

// `n` bytes of text in encoding `code`: characters, spaces, line ends and,
// for HZ and JIS, shift sequences, cut wherever n falls.
std::string SampleText(uint16_t code, size_t n);

// One job of each way the job can run: the plain copy, every transfer family,
// and both routes of the two-stage pairs.
struct Kind {
    const char *what;
    uint16_t source, target;
};
extern const Kind Kinds[8];
inline bool IsCopy(const Kind &k) { return k.source == k.target; }
