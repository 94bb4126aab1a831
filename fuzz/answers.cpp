/*
 * ShowMessage appends to one global list and takes its answers through a cursor into the script,
 * so ResetAnswers has to run before each job to start both afresh.
 */
#include "answers.h"

#include <cstddef>

#include "convert.h"
#include "message.h"

std::vector<ShownMessage> ShownMessages;
static std::vector<int> Script;
static size_t Next = 0;

void ResetAnswers(std::vector<int> answers)
{
    ShownMessages.clear();
    Script = std::move(answers);
    Next = 0;
}

std::string LastMessage()
{
    return ShownMessages.empty() ? std::string() : ShownMessages.back().text;
}

int ShowMessage(const char *text, const char *caption, unsigned style)
{
    // Sampled while the box is up, because the streams may be closed later.
    const bool open = FSource || FTarget || FTemp;
    ShownMessages.push_back({text ? text : "", caption ? caption : "", style, open});
    if (style != MB_OKCANCEL)
        return IDOK;
    return Next < Script.size() ? Script[Next++] : IDOK;
}
