// A guessed source encoding (-f auto and --detect): the encoding that the
// whole file is valid in (as --strict validates), confirmed by the text
// itself where it is short or valid in more than one; uchardet's guess is
// told beside it.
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
    int validStandard = -1;     // HZ or JIS that the file is valid in only under --standard, -1 for none
    bool unconfirmed = false;   // valid in `valid`, but the text does not tell which (or is too short)
    std::vector<uint16_t> valid; // where no single one fits: every encoding the file is valid in
};

// Guesses the encoding of the file: of the encodings that the whole file is
// valid in, the one whose reading of the text is by far the likeliest, where
// that reading is likely enough (as Chinese or Japanese text) or the text
// long. Seven-bit text is ASCII unless a shift of HZ or JIS, anywhere in
// the file, makes it one of those. Under `standard` HZ and JIS are read as
// --standard reads them.
Guess GuessEncoding(const std::string &path, bool standard);

// Why a guess gives no encoding, as a message ("" when it gives one).
std::string GuessFailure(const Guess &g);
// The system's reason for a read or open error of a guess ("" for none).
std::string GuessReason(const Guess &g);

// --detect: one line per file on standard output (the name, the encoding,
// whether the whole file is valid in it); 0 when every file has one
// encoding that it is valid in and that its text confirms, else 1.
int DetectFiles(const std::vector<const char *> &files, bool standard);
