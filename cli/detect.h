// A guessed source encoding: uchardet's guess, confirmed by the validation
// of --strict (-f auto and --detect).
#pragma once

#include <string>
#include <vector>

#include <cstdint>

struct Guess {
    int code = -1;              // BIG5..EUC or UTF8; -1 when no single encoding fits
    bool ascii = false;         // pure ASCII: valid in every encoding
    bool readError = false;     // the file could not be opened or read
    bool openError = false;     // ... opened (not a regular file, or `error`)
    int error = 0;              // errno of either, 0 for none
    std::string said;           // uchardet's charset name ("" for none)
    int saidCode = -1;          // its name among ours, -1 for none
    bool validStandard = false; // uchardet's HZ or JIS is not valid as such, but is under --standard
    std::vector<uint16_t> valid; // where no single one fits: every encoding the file is valid in
};

// Guesses the encoding of the file: uchardet's guess where the whole file
// is valid in it, else the only encoding that the file is valid in. Under
// `standard` HZ and JIS are read as --standard reads them.
Guess GuessEncoding(const std::string &path, bool standard);

// Why a guess gives no encoding, as a message ("" when it gives one).
std::string GuessFailure(const Guess &g);

// --detect: one line per file on standard output (the name, the encoding,
// whether the whole file is valid in it); 0 when every file has one
// encoding that it is valid in, else 1.
int DetectFiles(const std::vector<const char *> &files, bool standard);
