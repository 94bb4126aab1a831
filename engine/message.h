// How the conversion job speaks to the user: one blocking message box with a
// text, a caption and OK or OK and Cancel. The engine depends on no user
// interface; every program that links the job supplies ShowMessage.
#pragma once

enum : unsigned { MB_OK = 0x0000, MB_OKCANCEL = 0x0001 };
enum : int { IDOK = 1, IDCANCEL = 2 };

// Shows the box and returns the button that closed it (IDOK or IDCANCEL).
int ShowMessage(const char *text, const char *caption, unsigned style);
