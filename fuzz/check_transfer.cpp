#include <unistd.h>

#include <cstdio>
#include <vector>

#include "checks.h"
#include "codes.h"
#include "overlap.h"
#include "parts.h"
#include "reference_transfer.h"
#include "transfer.h"
#include "unicode.h"

namespace {

struct Run {
    std::string out;
    int result = -1;
    std::string fault;
};

// By the fast transfer as `tuning` says (the default Tuning when null), with
// `look` (telling `told`), or by the reference form when `plain`.
Run RunTransfer(uint16_t method, const std::string &source, const Tuning *tuning = nullptr,
                const SourceLook *look = nullptr, TransferStats *told = nullptr, bool plain = false)
{
    Run run;
    FILE *src = MemFile(source);
    FILE *dst = MemFile("");
    if (!src || !dst) {
        run.fault = "cannot make the in-memory files";
    } else {
        run.result = plain     ? ReferenceTransfer(method, src, dst)
                     : tuning ? TransferWith(method, src, dst, *tuning, look, told)
                              : StartTransfer(method, src, dst);
        run.out = Contents(dst);
        if (Contents(src) != source)
            run.fault = "the source changed";
    }
    if (src)
        fclose(src);
    if (dst)
        fclose(dst);
    return run;
}

// What is wrong with the look's results (Looked) after the transfer of
// `source` in parts, which told `told`, counted (else checked only): "" when
// nothing is.
std::string LookedFault(uint16_t method, const std::string &source, bool counted, const TransferStats &told,
                        const LookResult &Looked)
{
    if (!told.looked)
        return source.empty() ? "" : "the transfer in parts left parts unlooked at";
    // (A check that failed may not say the state it ended in.)
    if (!Looked.whole && (counted || Looked.passed))
        return "the look read a part otherwise than its conversion";
    FILE *src = MemFile(source);
    if (!src)
        return "cannot make the in-memory file";
    Tuning oneStretch;
    oneStretch.CountSplitMin = UINT64_MAX;
    MethodCounts whole;
    CountMethod(method, src, &whole, oneStretch);
    TextOptions o;
    o.Source = SourceOf(method);
    o.Target = TargetOf(method);
    o.Strict = true;
    o.Kana = false;
    TextCounts counts;
    const int validated = TextTransfer(o, src, nullptr, &counts);
    fclose(src);
    if (!Looked.whole)
        return "";
    if (validated != 1 && Looked.passed != (validated == 0))
        return Looked.passed ? "the look passed an invalid source" : "the look failed a valid source";
    if (!counted)
        return "";
    const MethodCounts &m = Looked.counts;
    const bool seven = Encodings[o.Source].family == ShiftingFamily; // whose count of suspects only says none or some
    if (m.Chars != whole.Chars || m.Fills != whole.Fills || m.Rejected != whole.Rejected ||
        (seven ? (m.Suspect > 0) != (whole.Suspect > 0) : m.Suspect != whole.Suspect) ||
        m.FillCodes.size() != whole.FillCodes.size())
        return "the look's counts differ from the count of the whole";
    for (size_t k = 0; k < m.FillCodes.size(); k++)
        if (m.FillCodes[k].Char != whole.FillCodes[k].Char || m.FillCodes[k].Count != whole.FillCodes[k].Count ||
            m.FillCodes[k].First != whole.FillCodes[k].First)
            return "the look's fills differ from those of the count of the whole";
    return "";
}

// One character of a valid text: a printable ASCII byte (no space, which the
// 7-bit writers turn into the ideographic space) or a JIS X 0208 row and cell.
struct Char {
    bool wide;
    uint8_t a, b;
};

std::vector<Char> DeriveText(const uint8_t *data, size_t size)
{
    std::vector<Char> text;
    for (size_t k = 0; k < size; k++) {
        const uint8_t c = data[k];
        if ((c > 0x20 && c < 0x7F) || c == '\r' || c == '\n') {
            text.push_back({false, c, 0});
        } else if (k + 1 < size) {
            text.push_back({true, static_cast<uint8_t>(c % 94 + 1), static_cast<uint8_t>(data[k + 1] % 94 + 1)});
            k++;
        }
    }
    return text;
}

// The text in one of the three Japanese encodings, JIS with the fewest shift
// sequences (the form the writer produces). Shift-JIS is computed here from
// row and cell, independently of the engine's transforms.
std::string Encode(const std::vector<Char> &text, uint16_t code)
{
    std::string out;
    bool wide = false;
    for (const Char &ch : text) {
        if (!ch.wide) {
            if (code == JIS && wide)
                out += "\x1B(B";
            wide = false;
            out.push_back(static_cast<char>(ch.a));
            continue;
        }
        const int r = ch.a, c = ch.b;
        if (code == JIS) {
            if (!wide)
                out += "\x1B$B";
            wide = true;
            out.push_back(static_cast<char>(r + 0x20));
            out.push_back(static_cast<char>(c + 0x20));
        } else if (code == EUC) {
            out.push_back(static_cast<char>(r + 0xA0));
            out.push_back(static_cast<char>(c + 0xA0));
        } else {
            const int lead = (r + 1) / 2 + (r <= 62 ? 0x80 : 0xC0);
            const int trail = r % 2 == 1 ? c + (c <= 63 ? 0x3F : 0x40) : c + 0x9E;
            out.push_back(static_cast<char>(lead));
            out.push_back(static_cast<char>(trail));
        }
    }
    if (code == JIS && wide)
        out += "\x1B(B";
    return out;
}

bool IsJapanese(uint16_t code) { return Encodings[code].side == JapaneseSide; }

std::string Describe(const char *what, uint16_t method)
{
    return std::string(what) + " (method " + std::to_string(method) + ")";
}

} // namespace

std::string TransferBytes(uint16_t method, const std::string &source)
{
    return RunTransfer(method, source).out;
}

std::string CheckTransferInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return {};
    // Every single-stage pair of the matrix, source by source.
    std::vector<uint16_t> methods;
    for (uint16_t source = 0; source < CodeCount; source++)
        for (uint16_t target = 0; target < CodeCount; target++)
            if (IsSingleStageMethod(MethodOf(source, target)))
                methods.push_back(MethodOf(source, target));
    const uint16_t method = methods[data[0] % methods.size()];
    const std::string source(reinterpret_cast<const char *>(data + 1), size - 1);

    const Run run = RunTransfer(method, source);
    if (!run.fault.empty())
        return Describe(run.fault.c_str(), method);
    if (run.result != 0)
        return Describe("a readable source reported as a read error", method);
    if (run.out.size() > 8 * source.size() + 8)
        return Describe("more than 8 bytes written per source byte", method);
    // The fast transfer must match the plain one byte for byte, shift state
    // too, on every scan path the machine runs.
    const int16_t state = CtrlFlag;
    const Run plain = RunTransfer(method, source, nullptr, nullptr, nullptr, true);
    if (plain.out != run.out || plain.result != run.result || CtrlFlag != state)
        return Describe("the transfer differs from the reference transfer", method);
    for (int p = 0; p < ScanPathCount; p++) {
        Tuning tuning;
        if (p == tuning.Scan || !ScanPathRuns(static_cast<ScanPath>(p)))
            continue;
        tuning.Scan = static_cast<ScanPath>(p);
        const Run other = RunTransfer(method, source, &tuning);
        const int16_t otherState = CtrlFlag;
        if (other.out != plain.out || other.result != plain.result || otherState != state)
            return Describe((std::string("the ") + ScanPathName(static_cast<ScanPath>(p)) +
                             " scan differs from the reference transfer").c_str(),
                            method);
    }
    // And with the reads and writes in threads of their own, as for a large
    // source converted in parts: by threads, in parts of the full size and of
    // a few dozen bytes (so that the cuts fall among the input's sequences),
    // and by the transfer's own thread.
    const struct {
        bool ownThread;
        size_t partSize;
        const char *what;
    } modes[] = {
        {false, PartMax, "the transfer with its reads and writes in threads differs from the reference transfer"},
        {false, 37, "the transfer in small parts differs from the reference transfer"},
        {true, 53, "the transfer in small parts in its own thread differs from the reference transfer"},
    };
    auto tuningOf = [](const auto &mode) {
        Tuning tuning;
        tuning.OverlapMin = 0;
        tuning.PartsInline = mode.ownThread;
        tuning.PartSize = mode.partSize;
        return tuning;
    };
    for (const auto &mode : modes) {
        const Tuning tuning = tuningOf(mode);
        const Run threaded = RunTransfer(method, source, &tuning);
        const int16_t threadedState = CtrlFlag;
        if (threaded.out != plain.out || threaded.result != plain.result || threadedState != state)
            return Describe(mode.what, method);
    }
    // Looked at in small parts as they are converted (--report and --strict
    // on a large source), the source is counted as it is counted whole, and
    // passes the check exactly when the validation finds nothing invalid.
    for (int k = 0; k < 2 * 3 && PartThreads() >= 2; k++) {
        const auto &mode = modes[k / 2];
        const bool count = k % 2 == 0; // counted and checked, or checked only
        const Tuning tuning = tuningOf(mode);
        const LookBeside look = BeginLook(method, count, true, tuning);
        TransferStats told;
        const Run looked = RunTransfer(method, source, &tuning, &look.source, &told);
        const std::string fault = LookedFault(method, source, count, told, look.Results());
        if (looked.out != plain.out || !fault.empty())
            return Describe((fault.empty() ? "the transfer with a look differs" : fault).c_str(), method);
    }

    // Between the Japanese codes the methods are pure arithmetic: a valid
    // text must arrive exactly in the target form and come back unchanged.
    const uint16_t from = SourceOf(method), to = TargetOf(method);
    if (IsJapanese(from) && IsJapanese(to)) {
        const std::vector<Char> text = DeriveText(data + 1, size - 1);
        const std::string in = Encode(text, from), want = Encode(text, to);
        const Run there = RunTransfer(method, in);
        if (there.out != want)
            return Describe("valid JIS X 0208 text converted wrongly", method);
        const uint16_t back = MethodOf(to, from);
        const Run again = RunTransfer(back, there.out);
        if (again.out != in)
            return Describe("valid JIS X 0208 text changed by a round trip", back);
    }
    return {};
}
