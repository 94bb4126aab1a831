// How the conversion job speaks to the user: one blocking message box with a
// text, a caption and OK or OK and Cancel. The engine depends on no user
// interface; every program that links the job supplies ShowMessage.
#pragma once

#include <string>

enum : unsigned { MB_OK = 0x0000, MB_OKCANCEL = 0x0001 };
enum : int { IDOK = 1, IDCANCEL = 2 };

// Shows the box and returns the button that closed it (IDOK or IDCANCEL).
int ShowMessage(const char *text, const char *caption, unsigned style);

// What a failure box is about, for a front end that can say more than its
// fixed text: the file concerned and the system's reason ("" for none). Set
// only while the box is shown.
extern std::string MessageFile, MessageReason;
