// How the conversion job speaks to the user: one blocking message box with a
// text, a caption and OK or OK and Cancel. The engine depends on no user
// interface; every program that links the job supplies ShowMessage.
#pragma once

enum : unsigned { MB_OK = 0x0000, MB_OKCANCEL = 0x0001 };
enum : int { IDOK = 1, IDCANCEL = 2 };

// Shows the box and returns the button that closed it (IDOK or IDCANCEL).
int ShowMessage(const char *text, const char *caption, unsigned style);

// A box carries its fixed text and caption alone; what it is about is in the
// job's outcome (JobOutcome, job.h). The job calls ShowMessage from its own
// thread only.

// The texts and captions of the job's boxes, word for word as the user sees
// them (the space at the end of SpaceError is part of its text).
inline constexpr char ConvertedOk[] = "Converted OK !!";
inline constexpr char ProgramCaption[] = "Tolvane";
inline constexpr char SameFileText[] = "Source file = Target file";
inline constexpr char SameFileCaption[] = "FILE ERROR";
inline constexpr char ExistText[] = "Target file is exist !! Overwrite it !!";
inline constexpr char ExistCaption[] = "FILE EXIST";
inline constexpr char CopyError[] = "Copy File Error";
inline constexpr char CopyCaption[] = "FILE COPY ERROR";
inline constexpr char SourceOpenError[] = "Source file Open error";
inline constexpr char TargetOpenError[] = "Target file Open error";
inline constexpr char OpenCaption[] = "FILE OPEN ERROR";
inline constexpr char SpaceError[] = "Harddisk haven't enought space ";
inline constexpr char SpaceCaption[] = "MEMORY ERROR";
inline constexpr char ReadError[] = "Source file Read error";
inline constexpr char ReadCaption[] = "FILE READ ERROR";
inline constexpr char InvalidSource[] = "Source file is not valid";
inline constexpr char WriteError[] = "Target file Write error";
inline constexpr char WriteCaption[] = "FILE WRITE ERROR";
