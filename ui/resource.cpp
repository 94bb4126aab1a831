// Dialog template 1, the main dialog, in dialog units.
#include "maindlg.h"

// Keeps the main dialog as constant tables and hands it out by ID; DialogBox calls
// FindDialogTemplate to turn a template number into a caption, font, size and items. DialogBox
// creates the controls in array order, and GetDlgItem returns the first match, so the labels and
// group boxes that share ID -1 cannot be told apart by ID.
static const DlgItemTemplate MainItems[] = {
    {DlgControlKind::ComboBox, IDC_SCODE, "", ITEM_VSCROLL | ITEM_TABSTOP | ITEM_GROUP, 34, 24, 75, 73},
    {DlgControlKind::PushButton, IDC_SBROWSE, "File", ITEM_TABSTOP, 7, 47, 24, 13},
    {DlgControlKind::Edit, IDC_SFILE, "", ITEM_AUTOHSCROLL | ITEM_BORDER | ITEM_TABSTOP, 34, 47, 134, 14},
    {DlgControlKind::ComboBox, IDC_TCODE, "", ITEM_VSCROLL | ITEM_TABSTOP, 215, 24, 75, 73},
    {DlgControlKind::PushButton, IDC_TBROWSE, "File", ITEM_TABSTOP, 185, 47, 24, 13},
    {DlgControlKind::Edit, IDC_TFILE, "", ITEM_AUTOHSCROLL | ITEM_BORDER | ITEM_TABSTOP, 212, 47, 134, 13},
    {DlgControlKind::DefPushButton, IDC_CONVERT, "&Convert", ITEM_TABSTOP, 217, 83, 67, 15},
    {DlgControlKind::PushButton, IDC_CLOSE, "&Close", ITEM_TABSTOP, 70, 83, 67, 15},
    {DlgControlKind::GroupBox, -1, "Source", 0, 3, 8, 169, 67},
    {DlgControlKind::GroupBox, -1, "Target", 0, 181, 8, 169, 67},
    {DlgControlKind::Static, -1, "Code:", ITEM_GROUP, 7, 26, 23, 8},
    {DlgControlKind::Static, -1, "Code:", ITEM_GROUP, 186, 26, 23, 8},
};

static const DlgTemplate MainDialog = {
    "Tolvane  V1.01",
    DLG_CAPTION | DLG_SYSMENU | DLG_MINIMIZEBOX | DLG_MODALFRAME | DLG_VISIBLE,
    "Arial",
    8,
    0, 0, 353, 106,
    MainItems,
    static_cast<int>(sizeof MainItems / sizeof MainItems[0]),
};

const DlgTemplate *FindDialogTemplate(int id)
{
    // An unknown ID yields null, which DialogBox reports as -1.
    return id == IDD_MAIN ? &MainDialog : nullptr;
}
