#include "detect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <uchardet.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "codes.h"
#include "message.h"
#include "job.h"
#include "target.h"
#include "unicode.h"
#include "wording.h"

namespace {

// uchardet's names for the encodings we have. Its GB18030 stands for GB 2312
// too (GB 2312 is a subset); the validation decides.
struct SaidName {
    const char *said;
    uint16_t code;
};
const SaidName SaidNames[] = {
    {"GB18030", GB},  {"GB2312", GB},       {"BIG5", BIG5},       {"HZ-GB-2312", HZ},
    {"SHIFT_JIS", SJIS}, {"ISO-2022-JP", JIS}, {"EUC-JP", EUC},   {"UTF-8", UTF8},
};

int CodeOfSaid(const std::string &said)
{
    for (const SaidName &s : SaidNames)
        if (strcasecmp(s.said, said.c_str()) == 0)
            return s.code;
    return -1;
}

// Whether the whole file is valid text of `code` (half-width katakana
// included: they belong to Shift-JIS and EUC-JP): 0, 2 when it is not, 1
// when it could not be read.
int ValidIn(const std::string &path, uint16_t code, bool standard)
{
    Conversion c;
    c.source = code;
    c.target = UTF8;
    c.standard = standard;
    c.checkOnly = true;
    c.quiet = true;
    const JobOutcome outcome = RunConversion(c, path.c_str(), nullptr);
    if (outcome.result == JobResult::Converted)
        return 0;
    return outcome.invalidFound ? 2 : 1;
}

struct StreamCloser {
    void operator()(FILE *f) const
    {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, StreamCloser>;

// The file as the job reads it (a pseudo file read whole first).
File OpenRead(const std::string &path)
{
    struct stat st;
    const int fd = OpenSource(path.c_str(), &st);
    FILE *f = fd == -1 ? nullptr : fdopen(fd, "rb");
    if (!f && fd != -1)
        close(fd);
    return File(f);
}

// The encodings the guess tries after uchardet's, in the order a list of them reads.
constexpr uint16_t Candidates[] = {GB, BIG5, HZ, SJIS, JIS, EUC, UTF8};

// uchardet reads at most this much once the text has shown a byte that is
// not ASCII; an ASCII file is read to its end, where the first such byte may be.
constexpr size_t GuessWindow = 1 << 20;

} // namespace

Guess GuessEncoding(const std::string &path, bool standard)
{
    Guess g;
    File f = OpenRead(path);
    if (!f) {
        g.readError = g.openError = true;
        g.error = errno == EINVAL || errno == EISDIR ? 0 : errno; // not a regular file: no reason to tell
        return g;
    }
    const std::unique_ptr<struct uchardet, void (*)(uchardet_t)> ud(uchardet_new(), uchardet_delete);
    static char buf[65536];
    size_t fed = 0, got;
    bool sevenBit = true, escapes = false;
    while ((got = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
        for (size_t k = 0; k < got && sevenBit; k++) {
            const auto b = static_cast<unsigned char>(buf[k]);
            sevenBit = b < 0x80;
            escapes |= b == 0x1B || (b == '~' && k + 1 < got && buf[k + 1] == '{');
        }
        if (fed < GuessWindow) {
            uchardet_handle_data(ud.get(), buf, got);
            fed += got;
        } else if (!sevenBit) {
            break;
        }
    }
    if (std::ferror(f.get())) {
        g.readError = true;
        g.error = errno;
        return g;
    }
    uchardet_data_end(ud.get());
    const char *said = uchardet_get_charset(ud.get());
    g.said = said ? said : "";
    g.saidCode = CodeOfSaid(g.said);
    // Seven bits with no shift of HZ or JIS: ASCII, which every encoding reads alike.
    if (sevenBit && (!escapes || (g.saidCode != HZ && g.saidCode != JIS))) {
        g.ascii = true;
        return g;
    }
    if (g.saidCode >= 0) {
        const int r = ValidIn(path, static_cast<uint16_t>(g.saidCode), standard);
        if (r == 1) {
            g.readError = true;
            return g;
        }
        if (r == 0) {
            g.code = g.saidCode;
            return g;
        }
        g.validStandard = !standard && (g.saidCode == HZ || g.saidCode == JIS) &&
                          ValidIn(path, static_cast<uint16_t>(g.saidCode), true) == 0;
    }
    for (uint16_t code : Candidates) {
        if (static_cast<int>(code) == g.saidCode)
            continue;
        const int r = ValidIn(path, code, standard);
        if (r == 1) {
            g.readError = true;
            return g;
        }
        if (r == 0)
            g.valid.push_back(code);
    }
    if (g.valid.size() == 1)
        g.code = g.valid[0];
    return g;
}

namespace {

std::string SaidText(const Guess &g)
{
    if (g.said.empty())
        return "uchardet has no guess";
    return "uchardet says " + g.said + (g.saidCode >= 0 ? ", which it is not valid in" : "");
}

std::string ValidList(const Guess &g)
{
    std::string list;
    for (size_t k = 0; k < g.valid.size(); k++)
        list += std::string(k == 0 ? "" : k + 1 == g.valid.size() ? " and " : ", ") + CodeName(g.valid[k]);
    return list;
}

} // namespace

std::string GuessFailure(const Guess &g)
{
    if (g.readError)
        return g.openError ? SourceOpenError : ReadError;
    if (g.ascii || g.code >= 0)
        return "";
    if (g.validStandard)
        return "Cannot tell the encoding of the source: uchardet says " + g.said +
               ", which it is valid in only as --standard reads it (give --standard)";
    const std::string text = "Cannot tell the encoding of the source: " + SaidText(g) + "; ";
    if (g.valid.empty())
        return text + "it is valid in none of the encodings (give -f)";
    return text + "it is valid in " + ValidList(g) + " (give -f)";
}

int DetectFiles(const std::vector<const char *> &files, bool standard)
{
    int result = 0;
    for (const char *file : files) {
        const Guess g = GuessEncoding(file, standard);
        const std::string shown = ShownName(file);
        const char *name = shown.c_str();
        if (g.readError) {
            std::fprintf(stderr, "%s: %s: %s%s%s\n", g.openError ? OpenCaption : ReadCaption,
                         GuessFailure(g).c_str(), name, g.error ? ": " : "", g.error ? std::strerror(g.error) : "");
            result = 1;
        } else if (g.ascii) {
            std::printf("%s: ASCII valid\n", name);
        } else if (g.code >= 0) {
            std::printf("%s: %s valid%s\n", name, CodeName(static_cast<uint16_t>(g.code)),
                        g.code == g.saidCode ? "" : (" (" + SaidText(g) + ")").c_str());
        } else {
            const std::string said = g.saidCode >= 0 ? CodeName(static_cast<uint16_t>(g.saidCode))
                                     : g.said.empty() ? "unknown" : g.said;
            std::printf("%s: %s not valid%s%s\n", name, said.c_str(), g.validStandard ? " (valid with --standard)" : "",
                        g.valid.empty() ? "" : ("; valid in " + ValidList(g)).c_str());
            result = 1;
        }
    }
    return std::fflush(stdout) == 0 ? result : 1;
}
