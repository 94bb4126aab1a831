#include "maindlg.h"

#include <strings.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codes.h"
#include "convert.h"
#include "message.h"
#include "target.h"

HINSTANCE hInst;
HWND hWnd;
HWND SCodeListWnd, TCodeListWnd;
HWND SFileWnd, TFileWnd;
OPENFILENAME ofn;
// Two pairs of description and pattern; the array's zero fill ends the list.
char szFilterSpec[FilterRoom] = "Text Files (*.TXT)\0*.TXT\0All Files (*.*)\0*.*\0";
char szFileName[PathRoom];
char szFileTitle[TitleRoom];

// The conversion job's message boxes belong to the dialog: the window
// manager keeps them with it, and the dialog takes no input while one shows.
int ShowMessage(const char *text, const char *caption, unsigned style)
{
    return MessageBox(hWnd, text, caption, style);
}

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, const char *, int)
{
    if (hPrevInstance)
        return 0;
    hInst = hInstance;
    CatchJobSignals(); // an interrupted job leaves no file
    const DLGPROC lpfnDlgBox = MakeProcInstance(MainDlgProc, hInstance);
    return DialogBox(hInstance, IDD_MAIN, nullptr, lpfnDlgBox);
}

void ShowList(HWND ListWnd, const char *file, int total)
{
    char FileName[80];
    SendMessage(ListWnd, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < total; i++) {
        std::snprintf(FileName, sizeof FileName, "%.*s", CodeNameField, file);
        file += CodeNameField;
        SendMessage(ListWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(FileName));
    }
}

void InitParm()
{
    SFileWnd = GetDlgItem(hWnd, IDC_SFILE);
    TFileWnd = GetDlgItem(hWnd, IDC_TFILE);
    SCodeListWnd = GetDlgItem(hWnd, IDC_SCODE);
    ShowList(SCodeListWnd, CodeList, CodeCount);
    SendMessage(SCodeListWnd, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(CodeList));
    TCodeListWnd = GetDlgItem(hWnd, IDC_TCODE);
    ShowList(TCodeListWnd, CodeList, CodeCount);
    SendMessage(TCodeListWnd, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(CodeList));
}

static void InitOfn()
{
    ofn = OPENFILENAME{};
    ofn.lStructSize = 72;  // the record's size where it was first laid out
    ofn.hwndOwner = hWnd;
    ofn.lpstrFilter = szFilterSpec;
    ofn.lpstrCustomFilter = nullptr;
    ofn.nMaxCustFilter = 0;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = szFileName;
    ofn.nMaxFile = sizeof szFileName;
    ofn.lpstrFileTitle = szFileTitle;
    ofn.nMaxFileTitle = sizeof szFileTitle;
    ofn.lpstrInitialDir = nullptr;
    ofn.lpstrTitle = nullptr;
    ofn.Flags = 0;
    ofn.lpstrDefExt = "TXT";
}

// A File button: on a choice, the chosen path replaces the text of each field
// in `fields`; a cancelled dialog changes nothing. The source must exist; the
// target may be a new name.
static void PickFile(const char *title, FileChoice choice, std::initializer_list<int> fields)
{
    ofn.lpstrTitle = title;
    if (!GetOpenFileName(&ofn, choice))
        return;
    for (int id : fields)
        SetDlgItemText(hWnd, id, "");
    for (int id : fields)
        SendMessage(GetDlgItem(hWnd, id), EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(ofn.lpstrFile));
}

// The whole text of a path field, however long.
static std::string FieldText(HWND field)
{
    std::vector<char> text(static_cast<size_t>(GetWindowTextLength(field)) + 1);
    GetWindowText(field, text.data(), static_cast<int>(text.size()));
    return text.data();
}

// The encoding whose name `text` is, in any case, or -1.
static int CodeNamed(const std::string &text)
{
    for (int code = 0; code < CodeCount; code++)
        if (strncasecmp(text.c_str(), CodeList + code * CodeNameField, CodeNameField) == 0 &&
            text.size() <= static_cast<size_t>(CodeNameField))
            return code;
    return -1;
}

// The list's selection chooses the encoding. Typing leaves the list without
// one: a typed name of an encoding chooses it at once, and the box keeps the
// text as typed, so that the cursor stays where the user types. Once `settle`
// says the user is done with the box (it lost the focus, or Convert was
// pressed), the box selects the encoding chosen, and so shows what is
// converted; text that names none gives way to the encoding chosen before.
static void TakeSelection(HWND ListWnd, uint16_t *Code, bool settle)
{
    LRESULT selected = SendMessage(ListWnd, CB_GETCURSEL, 0, 0);
    if (selected == CB_ERR) {
        const int named = CodeNamed(FieldText(ListWnd));
        if (named >= 0)
            *Code = static_cast<uint16_t>(named);
        if (!settle)
            return;
        const char *name = CodeList + *Code * CodeNameField;
        selected = SendMessage(ListWnd, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name));
    }
    if (selected != CB_ERR)
        *Code = static_cast<uint16_t>(selected);
}

LRESULT MainDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        hWnd = hDlg;
        InitOfn();
        InitParm();
        return 0;
    case WM_COMMAND:
        switch (wParam) {
        case IDC_SCODE:
            TakeSelection(SCodeListWnd, &SCode, lParam == CBN_KILLFOCUS);
            return 0;
        case IDC_TCODE:
            TakeSelection(TCodeListWnd, &TCode, lParam == CBN_KILLFOCUS);
            return 0;
        case IDC_SBROWSE:
            PickFile("Open Source File", FileChoice::Existing, {IDC_SFILE, IDC_TFILE});
            return 0;
        case IDC_TBROWSE:
            PickFile("Open Target File", FileChoice::AnyName, {IDC_TFILE});
            return 0;
        case IDC_CONVERT: {
            TakeSelection(SCodeListWnd, &SCode, true);
            TakeSelection(TCodeListWnd, &TCode, true);
            const std::string source = FieldText(SFileWnd);
            const std::string target = FieldText(TFileWnd);
            // One file at a time, and the user waits for "Converted OK !!":
            // it is on the disk when the box says so.
            return DoConvert(source.c_str(), target.c_str(), /*sync=*/true);
        }
        case IDC_CLOSE:
            EndDialog(hDlg, 0);
            return 1;
        }
        return 0;
    }
    return 0;
}
