// A small dialog layer in the manner of the Windows 3.1 dialog manager: the
// handful of handles, messages and operations the main dialog is written
// against. Two back ends implement it: wxWidgets on GTK for the program, and
// an in-memory model for the tests. A program links exactly one of them.
#pragma once

#include <cstdint>

// Handles. A window handle names the dialog or one of its controls; what it
// points to is the back end's business.
struct DlgWindow;
using HWND = DlgWindow *;
struct DlgInstance;
using HINSTANCE = DlgInstance *;

using UINT = unsigned;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = int32_t;  // a dialog procedure's 32-bit result

using DLGPROC = LRESULT (*)(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);

// Messages to a dialog procedure. For WM_COMMAND, wParam is the control's ID
// and lParam the notification code (which the main dialog ignores).
enum : UINT { WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111 };

// Notification codes carried in lParam of WM_COMMAND.
enum : LPARAM {
    BN_CLICKED = 0,
    CBN_SELCHANGE = 1,
    CBN_SETFOCUS = 3,
    CBN_KILLFOCUS = 4,
    CBN_EDITCHANGE = 5,
    CBN_DROPDOWN = 7,
    EN_CHANGE = 0x0300,
};

// Combo-box and edit messages.
enum : UINT {
    CB_ADDSTRING = 1027,     // lParam: text; answers the new index
    CB_GETCURSEL = 1031,     // answers the selected index, or CB_ERR
    CB_RESETCONTENT = 1035,  // empties the list and the field
    CB_SELECTSTRING = 1037,  // wParam: index to search after (-1: from the start),
                             // lParam: prefix; answers the index selected, or CB_ERR
    EM_REPLACESEL = 1042,    // lParam: text put in place of the selection
};
enum : LRESULT { CB_ERR = -1 };

// Message boxes: MB_OK, MB_OKCANCEL, IDOK and IDCANCEL are shared with the
// engine. IDCANCEL is also the cancel command: Escape and the window's close
// button arrive as WM_COMMAND from the control with that ID.
#include "message.h"

// ---------------------------------------------------------------------------
// Dialog templates, kept as data by the program.

// The kinds of window: the dialog itself, and the controls a template lists.
enum class DlgControlKind { Dialog, ComboBox, PushButton, DefPushButton, Edit, GroupBox, Static };

// Styles of a control.
enum : unsigned {
    ITEM_TABSTOP = 0x1,     // reached with the tab key
    ITEM_GROUP = 0x2,       // starts a group of controls
    ITEM_VSCROLL = 0x4,     // a combo's list scrolls vertically
    ITEM_AUTOHSCROLL = 0x8, // an edit field scrolls horizontally
    ITEM_BORDER = 0x10,     // an edit field has a border
};

// Styles of the dialog window.
enum : unsigned {
    DLG_CAPTION = 0x1,
    DLG_SYSMENU = 0x2,
    DLG_MINIMIZEBOX = 0x4,
    DLG_MODALFRAME = 0x8,
    DLG_VISIBLE = 0x10,
};

struct DlgItemTemplate {
    DlgControlKind kind;
    int id;             // -1 for controls nobody asks for
    const char *text;
    unsigned style;
    short x, y, cx, cy;  // dialog units
};

struct DlgTemplate {
    const char *caption;
    unsigned style;
    const char *fontFace;
    int fontPoints;
    short x, y, cx, cy;  // dialog units; cx, cy is the client area
    const DlgItemTemplate *items;  // in tab order
    int itemCount;
};

// Supplied by the program: its dialog templates by number, or nullptr.
const DlgTemplate *FindDialogTemplate(int id);

// ---------------------------------------------------------------------------
// Operations.

// The process entry calls this with the program's handles; defined by the
// program. hPrevInstance is non-null when another copy runs for this user;
// the layer has then brought that copy's window to the front.
int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, const char *lpszCmdLine, int nCmdShow);

DLGPROC MakeProcInstance(DLGPROC proc, HINSTANCE hInstance);

// Runs the modal dialog of template `templateId`; returns what EndDialog was
// given, or -1 when the dialog cannot be created.
int DialogBox(HINSTANCE hInstance, int templateId, HWND hWndParent, DLGPROC proc);
void EndDialog(HWND hDlg, int result);

HWND GetDlgItem(HWND hDlg, int id);
void SetDlgItemText(HWND hDlg, int id, const char *text);
// Copies at most maxCount - 1 characters and a NUL; answers the number copied.
int GetWindowText(HWND hWnd, char *text, int maxCount);
// The length of the whole text, so that a caller can take it uncut.
int GetWindowTextLength(HWND hWnd);
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// A box with an owner is the owner's: it stands centred over the owner's
// window, which is drawn insensitive and takes no input until the box closes.
int MessageBox(HWND hWndOwner, const char *text, const char *caption, unsigned style);

// Flags of the file dialog. Without OFN_FILEMUSTEXIST any name may be typed,
// a file that does not exist yet included.
enum : uint32_t { OFN_FILEMUSTEXIST = 0x1000 };

// The file-open dialog's parameter record.
struct OPENFILENAME {
    uint32_t lStructSize;
    HWND hwndOwner;
    const char *lpstrFilter;    // pairs of description and pattern, ended by ""
    char *lpstrCustomFilter;
    uint32_t nMaxCustFilter;
    uint32_t nFilterIndex;      // 1-based; the pair chosen comes back here
    char *lpstrFile;            // start path in, chosen full path out
    uint32_t nMaxFile;
    char *lpstrFileTitle;       // chosen bare name out
    uint32_t nMaxFileTitle;
    const char *lpstrInitialDir;  // nullptr: the current directory
    const char *lpstrTitle;
    uint32_t Flags;
    const char *lpstrDefExt;    // added to a new name typed without extension
};

// What the file dialog lets the user name: only a file that exists (an
// open-style chooser), or any name, a new one included (a chooser with a name
// entry). The record's Flags stay as the caller set them; OFN_FILEMUSTEXIST
// asks for an existing file either way.
enum class FileChoice { Existing, AnyName };

// Runs the file dialog; answers 0 when cancelled or when the chosen path does
// not fit nMaxFile (nothing is written then), else non-zero.
int GetOpenFileName(OPENFILENAME *ofn, FileChoice choice = FileChoice::AnyName);

// Shared by the back ends: what a file dialog does with the path the user
// chose. A name typed without extension that names no file gets lpstrDefExt;
// the full path goes to lpstrFile and the bare name to lpstrFileTitle, each
// only if it fits. Answers 1, or 0 with nothing written.
int StoreChosenPath(OPENFILENAME *ofn, const char *path);
