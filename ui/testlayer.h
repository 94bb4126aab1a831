// The test back end of the dialog layer: dialogs over an in-memory model of
// their controls, with scripted answers for message boxes and file dialogs.
// A test sets a script that stands for the user while the dialog is up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dlglayer.h"

namespace TestUi {

struct MessageSeen {
    std::string text, caption;
    unsigned style;
    HWND owner;  // the window the box belongs to, or nullptr
};

struct FileDialogSeen {
    std::string title;
    std::string startPath;  // what lpstrFile held when the dialog opened
    std::vector<std::string> filter;  // descriptions and patterns in order
    uint32_t structSize, filterIndex, maxFile, maxFileTitle, flags;
    std::string defExt;
    bool hasCustomFilter, hasInitialDir;
    HWND owner;
    FileChoice choice;
};

// Forgets every script, answer and record.
void Reset();

// What the user does while the next dialog is up. Without a script, or when
// the script ends without the dialog ending, DialogBox answers -1.
void Script(std::function<void(HWND hDlg)> user);
// The next dialog cannot be created.
void FailCreate();
HINSTANCE Instance();
int DialogsCreated();

// Answers for the next message boxes; without one a box answers IDOK.
void AnswerMessage(int answer);
const std::vector<MessageSeen> &Messages();

// Answers for the next file dialogs; without one a file dialog is cancelled.
void ChooseFile(const std::string &path);
void CancelFile();
const std::vector<FileDialogSeen> &FileDialogs();

// The user's actions; each answers what the dialog procedure returned.
LRESULT Click(HWND hDlg, int id);
LRESULT Choose(HWND hDlg, int id, int index);             // picks a list entry
LRESULT Type(HWND hDlg, int id, const std::string &text); // replaces a field's text
// Types `keys` one at a time at the field's cursor, as the keyboard does: each
// takes the place of the selection, and the dialog hears of each change.
LRESULT Keys(HWND hDlg, int id, const std::string &keys);
LRESULT Notify(HWND hDlg, int id, LPARAM code);           // focus, drop-down, ...
LRESULT PressEnter(HWND hDlg);   // the default button
LRESULT PressEscape(HWND hDlg);  // the cancel command, as the close button sends

// What the controls show.
std::string Text(HWND hDlg, int id);
std::vector<std::string> Entries(HWND hDlg, int id);
int Selection(HWND hDlg, int id);
bool Ended(HWND hDlg);

}  // namespace TestUi
