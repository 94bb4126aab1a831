// The main dialog: its controls, its state and its procedure.
#pragma once

#include "dlglayer.h"

// Control IDs of dialog template 1.
enum : int {
    IDC_SFILE = 1001,    // source path field
    IDC_SCODE = 1002,    // source encoding list
    IDC_TCODE = 1003,    // target encoding list
    IDC_TFILE = 1004,    // target path field
    IDC_CONVERT = 1005,  // Convert, the default button
    IDC_SBROWSE = 1014,  // source File button
    IDC_TBROWSE = 1024,  // target File button
    IDC_CLOSE = IDCANCEL,
};
enum : int { IDD_MAIN = 1 };  // the main dialog's template

// Room for any path the system can name: the path fields and the file dialog
// keep a path whole.
constexpr int PathRoom = 4096;
constexpr int TitleRoom = 256;
constexpr int FilterRoom = 128;

extern HINSTANCE hInst;
extern HWND hWnd;
extern HWND SCodeListWnd, TCodeListWnd;
extern HWND SFileWnd, TFileWnd;
extern OPENFILENAME ofn;
extern char szFilterSpec[FilterRoom];
extern char szFileName[PathRoom];
extern char szFileTitle[TitleRoom];

LRESULT MainDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
void InitParm();
void ShowList(HWND ListWnd, const char *file, int total);
