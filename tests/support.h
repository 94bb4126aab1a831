// Small helpers shared by the tests: a transfer on bytes in memory, files and
// directories for the job, and the scripted message box.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

// Bytes from a list of numbers, for fixtures that hold NULs or high bytes.
std::string Bytes(std::initializer_list<int> values);

// Runs StartTransfer(Method) from a temporary file holding `source` into a
// temporary file, and returns what the target holds afterwards.
std::string Transfer(uint16_t Method, const std::string &source, int *result = nullptr);

// The whole content of an open stream, from offset 0.
std::string ReadAll(FILE *f);

// Hex dump for readable failure messages.
std::string Hex(const std::string &bytes);

// ---- The job's files -------------------------------------------------------

// A private directory that is the current directory while the object lives,
// so that each test sees only its own intermediate files.
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    std::string path;
    std::string previous;
};

void WriteFile(const std::string &name, const std::string &bytes);
std::string ReadFile(const std::string &name); // "" when it cannot be read
bool Exists(const std::string &name);          // the name exists (lstat), link or not
int OpenDescriptors();                         // entries of /proc/self/fd
// Names in `dir` that a job's own files could have: "~TRTemp..." (an
// intermediate file) and ".tolvane-..." (a new target).
std::vector<std::string> TempFilesIn(const std::string &dir);

// "A日本\r\n" in encoding `code`: the same text in all six, so every pair
// converts one into another.
std::string SampleText(uint16_t code);

// ---- Scripted message box (support_message.cpp) ----------------------------
// Test programs that link tolvane_scriptedbox get this ShowMessage: OK boxes
// answer IDOK, OK/Cancel boxes take the next scripted answer (none left fails
// the test and answers IDCANCEL). Every box shown is recorded, and an OK box
// shown while a stream of the job is open fails the test.

struct ShownMessage {
    std::string text, caption;
    unsigned style;
    bool operator==(const ShownMessage &) const = default;
};
std::ostream &operator<<(std::ostream &out, const ShownMessage &m);

// Forgets what was shown and scripts the answers to the next questions.
void ScriptAnswers(const std::vector<int> &answers = {});
const std::vector<ShownMessage> &MessagesShown();
