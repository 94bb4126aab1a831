// The scripted message box of the test programs.
#include <gtest/gtest.h>

#include <deque>

#include "convert.h"
#include "message.h"
#include "support.h"

namespace {
std::deque<int> Answers;
std::vector<ShownMessage> Shown;
} // namespace

std::ostream &operator<<(std::ostream &out, const ShownMessage &m)
{
    return out << '"' << m.caption << ": " << m.text << "\" " << (m.style == MB_OKCANCEL ? "OK/Cancel" : "OK");
}

void ScriptAnswers(const std::vector<int> &answers)
{
    Answers.assign(answers.begin(), answers.end());
    Shown.clear();
}

const std::vector<ShownMessage> &MessagesShown() { return Shown; }

int ShowMessage(const char *text, const char *caption, unsigned style)
{
    Shown.push_back({text, caption, style});
    // The job closes what it opened before it tells the user the outcome.
    if (style == MB_OK) {
        EXPECT_TRUE(!FSource && !FTarget && !FTemp) << "a stream is open at " << Shown.back();
    }
    if (style != MB_OKCANCEL)
        return IDOK;
    if (Answers.empty()) {
        ADD_FAILURE() << "unexpected question: " << Shown.back();
        return IDCANCEL;
    }
    const int answer = Answers.front();
    Answers.pop_front();
    return answer;
}
