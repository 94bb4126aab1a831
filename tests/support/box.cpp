/*
 * Stands in for the user: ShowMessage records each box and answers questions from a queue filled
 * by ScriptAnswers or ResetAnswers. Both clear the record and replace the queue; they differ in
 * Strict, which decides whether open streams and unscripted questions are reported through
 * SupportFault. This state is global, so answers left over from one job remain until either
 * function is called again.
 */
#include "box.h"

#include <deque>
#include <sstream>

#include "convert.h"
#include "files.h"
#include "message.h"

std::vector<ShownMessage> ShownMessages;

namespace {
std::deque<int> Answers;
bool Strict = false; // a question beyond the script is a fault
} // namespace

std::ostream &operator<<(std::ostream &out, const ShownMessage &m)
{
    return out << '"' << m.caption << ": " << m.text << "\" " << (m.style == MB_OKCANCEL ? "OK/Cancel" : "OK");
}

const std::vector<ShownMessage> &MessagesShown() { return ShownMessages; }

void ScriptAnswers(const std::vector<int> &answers)
{
    ShownMessages.clear();
    Answers.assign(answers.begin(), answers.end());
    Strict = true;
}

void ResetAnswers(std::vector<int> answers)
{
    ShownMessages.clear();
    Answers.assign(answers.begin(), answers.end());
    Strict = false;
}

std::string LastMessage()
{
    return ShownMessages.empty() ? std::string() : ShownMessages.back().text;
}

int ShowMessage(const char *text, const char *caption, unsigned style)
{
    // Recorded for questions too, though only an OK box in strict mode is reported for it.
    const bool open = FSource || FTarget || FTemp;
    ShownMessages.push_back({text ? text : "", caption ? caption : "", style, open});
    const ShownMessage &m = ShownMessages.back();
    auto describe = [&m] {
        std::ostringstream s;
        s << m;
        return s.str();
    };
    // The job closes what it opened before it tells the user the outcome.
    if (Strict && style == MB_OK && open && SupportFault)
        SupportFault("a stream is open at " + describe());
    if (style != MB_OKCANCEL)
        return IDOK;
    if (Answers.empty()) {
        // Also applies before any script is set, as Strict starts false.
        if (!Strict)
            return IDOK;
        if (SupportFault)
            SupportFault("unexpected question: " + describe());
        return IDCANCEL;
    }
    const int answer = Answers.front();
    Answers.pop_front();
    return answer;
}
