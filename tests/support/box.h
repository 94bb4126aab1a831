// The scripted message box, for the programs that run the conversion job
// without a user: the tests, the fuzz targets. Linking tolvane_scriptedbox
// supplies this ShowMessage. OK boxes answer IDOK; OK/Cancel boxes take the
// next scripted answer. Every box shown is recorded, with whether a stream of
// the job was open while it was up.
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct ShownMessage {
    std::string text, caption;
    unsigned style;
    // A stream of the job was open while an OK box was up: every job must
    // close first.
    bool jobStillOpen = false;
    bool operator==(const ShownMessage &) const = default;
};
std::ostream &operator<<(std::ostream &out, const ShownMessage &m);

// Every box shown since the last ScriptAnswers or ResetAnswers, in order.
extern std::vector<ShownMessage> ShownMessages;
const std::vector<ShownMessage> &MessagesShown();

// Forgets what was shown and scripts the answers to the next questions. A
// question beyond them, or an OK box shown while the job still has a file
// open, is a fault (SupportFault; a failure in a test), and is answered
// IDCANCEL.
void ScriptAnswers(const std::vector<int> &answers = {});

// The same, for jobs whose boxes the caller checks itself (jobStillOpen):
// questions beyond the script are answered IDOK.
void ResetAnswers(std::vector<int> answers = {});

// The text of the last box, or "" when none was shown.
std::string LastMessage();
