// Scripted answers to the job's message boxes, for the fuzz targets and the
// fault and soak tests: this ShowMessage records every box and answers the
// OK/Cancel question from a script.
#pragma once

#include <string>
#include <vector>

struct ShownMessage {
    std::string text, caption;
    unsigned style;
    // A stream of the job was open while the box was up: every job must
    // close first.
    bool jobStillOpen;
};

// Every box shown since the last ResetAnswers, in order.
extern std::vector<ShownMessage> ShownMessages;

// Clears the record; the next OK/Cancel boxes get `answers` in turn (IDOK or
// IDCANCEL), then IDOK. Boxes with OK alone always get IDOK.
void ResetAnswers(std::vector<int> answers = {});

// The text of the last box, or "" when none was shown.
std::string LastMessage();
