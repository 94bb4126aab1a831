/*
 * Runs one whole conversion job on real files in the current directory, steered by the input
 * bytes, and returns the first broken rule as text, or an empty string. Two leading bytes choose
 * the codes, the state of the target, the answer to the question and a possible alias of the
 * source; the rest is the source's content. The expected target comes from running the same
 * transfers in memory.
 */
#include <unistd.h>

#include <set>

#include "box.h"
#include "checks.h"
#include "codes.h"
#include "convert.h"
#include "message.h"

std::string ExpectedConversion(uint16_t method, const std::string &source)
{
    if (IsCopyMethod(method))
        return source;
    uint16_t first, second;
    // A two-stage method feeds the whole output of its first transfer to the second.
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
    // With data[1] = 6, bit 0 is clear (no old target), bit 1 is set (cancel) and 6 >> 2 gives 1,
    // "./source".
    const char *otherName = otherNames[(data[1] >> 2) & 3];
    const bool sameFile = otherName != nullptr;
    const std::string source(reinterpret_cast<const char *>(data + 2), size - 2);

    if (!WriteFile(Source, source) || (targetExists && !WriteFile(Target, OldTarget)))
        return "cannot prepare the files";
    // These compare pointers, which works because otherName was taken from this array. "./source"
    // needs no link.
    if ((otherName == otherNames[2] && symlink(Source, otherName) != 0) ||
        (otherName == otherNames[3] && link(Source, otherName) != 0))
        return "cannot make the link";
    SCode = static_cast<uint16_t>(pair / CodeCount);
    TCode = static_cast<uint16_t>(pair % CodeCount);
    const uint16_t method = CodeAble[SCode][TCode];
    ResetAnswers({cancel ? IDCANCEL : IDOK});
    // Counted after the setup, so that a difference later comes from the job.
    const int fds = OpenDescriptors();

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
    // The rules for every job come first; the branches after them depend on the case, and the
    // first match decides.
    if (openDuringBox)
        fault = Fault("a box was shown while a stream or the intermediate file was still there", method);
    else if (ReadFile(Source) != source)
        fault = Fault("the source changed", method);
    else if (OpenDescriptors() != fds)
        fault = Fault("a descriptor was left open", method);
    else if (!stray.empty())
        fault = Fault("a file was left behind: " + stray, method);
    else if (sameFile) {
        // Target is not passed to the job here, so it must exist exactly if it did before.
        if (LastMessage() != SameFileText || result != 0 || exists != targetExists)
            fault = Fault("one file under two names not refused", method);
    } else if (targetExists && cancel) {
        if (ShownMessages.size() != 1 || result != 0 || target != OldTarget)
            fault = Fault("a refused overwrite changed something", method);
    } else if (LastMessage() != ConvertedOk || result != (IsCopyMethod(method) ? 1 : 0)) {
        // A refused job also returns 0, so the last message is what tells success apart for
        // methods that don't copy.
        fault = Fault("a readable source not converted", method);
    } else if (target != ExpectedConversion(method, source)) {
        fault = Fault("the target differs from the transfers' output", method);
    } else if (ShownMessages.size() != (targetExists ? 2u : 1u)) {
        // Two boxes when the overwrite question came first, otherwise just the closing message.
        fault = Fault("wrong number of messages", method);
    }

    // Emptied even after a fault, since symlink and link fail on a name that already exists.
    for (const std::string &name : DirEntries("."))
        unlink(name.c_str());
    return fault;
}
