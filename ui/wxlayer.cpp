// The dialog layer on wxWidgets and GTK 3: real modal dialogs built from the
// program's templates, GTK message boxes and the GTK file chooser.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <wx/wx.h>
#include <wx/fontenum.h>

#include "dlglayer.h"
#include "gtkfilter.h"
#include "onecopy.h"
#include "raisewindow.h"

// Last, so that X's macros (None, Status, Bool, ...) reach no header above.
#include <gdk/gdkx.h>

struct DlgInstance {
    int unused;
};

struct DlgWindow {
    explicit DlgWindow(DlgControlKind k) : kind(k) {}
    const DlgControlKind kind;
    int id = -1;
    wxWindow *win = nullptr;
    // The dialog itself:
    wxDialog *dialog = nullptr;
    DLGPROC proc = nullptr;
    std::vector<std::unique_ptr<DlgWindow>> children;
    bool ready = false;  // WM_INITDIALOG has returned
    bool ended = false;
    bool shown = false;
    int result = -1;  // until EndDialog says otherwise
};

constexpr int ClosedComboHeight = 13;  // dialog units

static int ArgCount;
static char **ArgValues;
static bool ToolkitUp;
static int CopyLock = -1;  // held while this is the one copy

// ---------------------------------------------------------------------------
// Process entry: one copy per user, then the program's WinMain.

// Without a session bus, GLib's settings fall back on dconf, which cannot
// reach its service and warns on the terminal each time the file chooser
// stores a setting. The program keeps no settings: hold them in memory then.
static void QuietSettingsWithoutSessionBus()
{
    if (std::getenv("GSETTINGS_BACKEND") || std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (runtime && stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        return;
    setenv("GSETTINGS_BACKEND", "memory", 0);
}

int main(int argc, char **argv)
{
    static DlgInstance self, previous;
    QuietSettingsWithoutSessionBus();
    ArgCount = argc;
    ArgValues = argv;
    // A later copy brings the first one's window to the front, and ends.
    const OneCopy copy = TakeOneCopyLock(OneCopyFolder(std::getenv("XDG_RUNTIME_DIR"), std::getenv("TMPDIR")));
    CopyLock = copy.fd;
    if (copy.another)
        RaiseWindowOf(copy.window, copy.pid);
    const int result = WinMain(&self, copy.another ? &previous : nullptr, "", 1);
    if (ToolkitUp)
        wxEntryCleanup();
    return result;
}

// ---------------------------------------------------------------------------
// Toolkit start-up.

namespace {
class LayerApp : public wxApp {
public:
    bool OnInit() override { return true; }
};
}  // namespace

static bool StartToolkit()
{
    if (ToolkitUp)
        return true;
    const char *name = ArgCount > 0 ? ArgValues[0] : "tolvane";
    wxApp::SetInstance(new LayerApp);
    bool started;
    {
        wxLogNull quiet;  // the one line below says it better
        started = wxEntryStart(ArgCount, ArgValues) && wxTheApp->CallOnInit();
    }
    if (!started) {
        std::fprintf(stderr,
                     "%s: a graphical session is needed to show the dialog (no display could be "
                     "opened); to try it without one, run: xvfb-run -a %s\n",
                     name, name);
        return false;
    }
    ToolkitUp = true;
    // Every window shows the program's icon, as the desktop entry names it.
    gtk_window_set_default_icon_name("org.tolvane.Tolvane");
    return true;
}

// The platform's controls are roomier than dialog units allow for an 8-point
// font; trim their padding inside our dialogs so that each control fits the
// rectangle its template gives it.
static void TrimControlPadding()
{
    static bool done;
    if (done)
        return;
    done = true;
    static const char css[] =
        "#tolvane-dialog button { min-height: 0; min-width: 0; padding: 0 4px; }\n"
        "#tolvane-dialog entry { min-height: 0; padding: 0 3px; }\n"
        "#tolvane-dialog combobox button { padding: 0 2px; }\n"
        "#tolvane-dialog frame > label { margin: 0 2px 0 5px; }\n";
    GtkCssProvider *provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

// The template's face if installed, else its metric-compatible stand-in.
static wxFont DialogFont(const DlgTemplate *t)
{
    wxString face = wxString::FromUTF8(t->fontFace);
    if (!wxFontEnumerator::IsValidFacename(face) && face.CmpNoCase("Arial") == 0)
        face = "Liberation Sans";
    return wxFont(wxFontInfo(t->fontPoints).FaceName(face));
}

static wxString FromBytes(const char *text)
{
    return text ? wxString::FromUTF8(text) : wxString();
}

// ---------------------------------------------------------------------------
// Dialogs.

// The window a later copy raises: the program's dialog, noted once shown.
static void NoteShownWindow(GtkWidget *widget, gpointer)
{
    GdkWindow *window = gtk_widget_get_window(widget);
    if (CopyLock >= 0 && window && GDK_IS_X11_WINDOW(window))
        NoteOneCopyWindow(CopyLock, gdk_x11_window_get_xid(window));
}

static void NoFocusOnButtons(GtkWidget *widget, gpointer)
{
    if (GTK_IS_BUTTON(widget))
        gtk_widget_set_can_focus(widget, FALSE);
    else if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), NoFocusOnButtons, nullptr);
}

static LRESULT Send(DlgWindow *dlg, int id, LPARAM code)
{
    if (!dlg->ready || dlg->ended)
        return 0;
    return dlg->proc(dlg, WM_COMMAND, static_cast<WPARAM>(id), code);
}

static void AddControl(DlgWindow *dlg, const DlgItemTemplate &item)
{
    wxDialog *parent = dlg->dialog;
    const wxPoint pos = parent->ConvertDialogToPixels(wxPoint(item.x, item.y));
    wxSize size = parent->ConvertDialogToPixels(wxSize(item.cx, item.cy));
    const wxString text = FromBytes(item.text);
    const wxWindowID wid = item.id > 0 ? item.id : wxID_ANY;
    const int id = item.id;

    auto ctl = std::make_unique<DlgWindow>(item.kind);
    ctl->id = id;
    switch (item.kind) {
    case DlgControlKind::ComboBox: {
        // The template's height includes the dropped-down list; closed, the
        // combo is as high as a path field.
        size.y = parent->ConvertDialogToPixels(wxSize(0, ClosedComboHeight)).y;
        auto *combo = new wxComboBox(parent, wid, text, pos, size, 0, nullptr, wxCB_DROPDOWN);
        combo->Bind(wxEVT_COMBOBOX, [dlg, id](wxCommandEvent &) { Send(dlg, id, CBN_SELCHANGE); });
        combo->Bind(wxEVT_TEXT, [dlg, id](wxCommandEvent &) { Send(dlg, id, CBN_EDITCHANGE); });
        combo->Bind(wxEVT_COMBOBOX_DROPDOWN, [dlg, id](wxCommandEvent &) { Send(dlg, id, CBN_DROPDOWN); });
        combo->Bind(wxEVT_SET_FOCUS, [dlg, id](wxFocusEvent &e) {
            e.Skip();
            Send(dlg, id, CBN_SETFOCUS);
        });
        combo->Bind(wxEVT_KILL_FOCUS, [dlg, id](wxFocusEvent &e) {
            e.Skip();
            Send(dlg, id, CBN_KILLFOCUS);
        });
        // One tab stop, as on the platform: the arrow takes no focus.
        gtk_container_forall(GTK_CONTAINER(combo->GetHandle()), NoFocusOnButtons, nullptr);
        // Enter in the field presses the default button.
        gtk_entry_set_activates_default(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(combo->GetHandle()))), TRUE);
        ctl->win = combo;
        break;
    }
    case DlgControlKind::PushButton:
    case DlgControlKind::DefPushButton: {
        auto *button = new wxButton(parent, wid, text, pos, size);
        if (item.kind == DlgControlKind::DefPushButton)
            button->SetDefault();
        button->Bind(wxEVT_BUTTON, [dlg, id](wxCommandEvent &) { Send(dlg, id, BN_CLICKED); });
        ctl->win = button;
        break;
    }
    case DlgControlKind::Edit: {
        auto *edit = new wxTextCtrl(parent, wid, text, pos, size, wxTE_LEFT);
        // Enter in a field presses the default button.
        gtk_entry_set_activates_default(GTK_ENTRY(edit->GetConnectWidget()), TRUE);
        edit->Bind(wxEVT_TEXT, [dlg, id](wxCommandEvent &) { Send(dlg, id, EN_CHANGE); });
        ctl->win = edit;
        break;
    }
    case DlgControlKind::GroupBox:
        ctl->win = new wxStaticBox(parent, wid, text, pos, size);
        break;
    case DlgControlKind::Static:
        ctl->win = new wxStaticText(parent, wid, text, pos, size, wxALIGN_LEFT | wxST_NO_AUTORESIZE);
        break;
    case DlgControlKind::Dialog:
        return;  // a template lists controls only
    }
    dlg->children.push_back(std::move(ctl));
}

DLGPROC MakeProcInstance(DLGPROC proc, HINSTANCE)
{
    return proc;  // no per-instance data segment to bind here
}

int DialogBox(HINSTANCE, int templateId, HWND hWndParent, DLGPROC proc)
{
    const DlgTemplate *t = FindDialogTemplate(templateId);
    if (!t || !proc || !StartToolkit())
        return -1;
    TrimControlPadding();

    long style = 0;
    if (t->style & DLG_CAPTION)
        style |= wxCAPTION;
    if (t->style & DLG_SYSMENU)
        style |= wxSYSTEM_MENU | wxCLOSE_BOX;
    if (t->style & DLG_MINIMIZEBOX)
        style |= wxMINIMIZE_BOX;
    wxWindow *owner = hWndParent ? hWndParent->win : nullptr;

    DlgWindow dlg(DlgControlKind::Dialog);
    dlg.proc = proc;
    dlg.dialog = new wxDialog(owner, wxID_ANY, FromBytes(t->caption), wxDefaultPosition, wxDefaultSize,
                              style | (owner ? 0 : wxDIALOG_NO_PARENT));
    dlg.win = dlg.dialog;
    gtk_widget_set_name(dlg.dialog->GetHandle(), "tolvane-dialog");
    dlg.dialog->SetFont(DialogFont(t));
    dlg.dialog->SetClientSize(dlg.dialog->ConvertDialogToPixels(wxSize(t->cx, t->cy)));
    dlg.dialog->Move(dlg.dialog->ConvertDialogToPixels(wxPoint(t->x, t->y)));

    for (int i = 0; i < t->itemCount; i++)
        AddControl(&dlg, t->items[i]);

    // Escape presses the cancel button; the window's close button sends the
    // same command, and only the procedure's EndDialog ends the dialog.
    dlg.dialog->SetEscapeId(IDCANCEL);
    DlgWindow *self = &dlg;
    dlg.dialog->Bind(wxEVT_CLOSE_WINDOW, [self](wxCloseEvent &e) {
        if (e.CanVeto())
            e.Veto();
        Send(self, IDCANCEL, BN_CLICKED);
    });

    if (!owner)
        g_signal_connect(dlg.dialog->GetHandle(), "map", G_CALLBACK(NoteShownWindow), nullptr);

    proc(&dlg, WM_INITDIALOG, 0, 0);
    dlg.ready = true;
    if (!dlg.ended) {
        for (auto &c : dlg.children)
            if (c->win->CanAcceptFocus()) {
                c->win->SetFocus();
                break;
            }
        dlg.shown = true;
        dlg.dialog->ShowModal();
    }
    // Take the windows down now, while the handles their events name are
    // still there; the procedure hears nothing more.
    dlg.ended = true;
    delete dlg.dialog;
    return dlg.result;
}

void EndDialog(HWND hDlg, int result)
{
    if (!hDlg || !hDlg->dialog || hDlg->ended)
        return;
    hDlg->ended = true;
    hDlg->result = result;
    if (hDlg->shown)
        hDlg->dialog->EndModal(result);
}

HWND GetDlgItem(HWND hDlg, int id)
{
    if (!hDlg)
        return nullptr;
    for (auto &c : hDlg->children)
        if (c->id == id)
            return c.get();
    return nullptr;
}

static void SetWindowText(HWND hWnd, const char *text)
{
    const wxString value = FromBytes(text);
    switch (hWnd->kind) {
    case DlgControlKind::Edit:
        static_cast<wxTextCtrl *>(hWnd->win)->ChangeValue(value);
        break;
    case DlgControlKind::ComboBox:
        static_cast<wxComboBox *>(hWnd->win)->ChangeValue(value);
        break;
    default:
        hWnd->win->SetLabel(value);
        break;
    }
}

void SetDlgItemText(HWND hDlg, int id, const char *text)
{
    if (HWND item = GetDlgItem(hDlg, id))
        SetWindowText(item, text);
}

static std::string WindowText(HWND hWnd)
{
    wxString value;
    switch (hWnd->kind) {
    case DlgControlKind::Edit:
        value = static_cast<wxTextCtrl *>(hWnd->win)->GetValue();
        break;
    case DlgControlKind::ComboBox:
        value = static_cast<wxComboBox *>(hWnd->win)->GetValue();
        break;
    default:
        value = hWnd->win->GetLabel();
        break;
    }
    return std::string(value.utf8_str());
}

int GetWindowText(HWND hWnd, char *text, int maxCount)
{
    if (!hWnd || !text || maxCount <= 0)
        return 0;
    const std::string value = WindowText(hWnd);
    const size_t n = std::min(value.size(), static_cast<size_t>(maxCount - 1));
    std::memcpy(text, value.data(), n);
    text[n] = '\0';
    return static_cast<int>(n);
}

int GetWindowTextLength(HWND hWnd)
{
    return hWnd ? static_cast<int>(WindowText(hWnd).size()) : 0;
}

LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!hWnd)
        return 0;
    const char *text = reinterpret_cast<const char *>(lParam);
    if (hWnd->kind == DlgControlKind::ComboBox) {
        auto *combo = static_cast<wxComboBox *>(hWnd->win);
        switch (message) {
        case CB_RESETCONTENT:
            combo->Clear();
            combo->ChangeValue(wxString());
            return 0;
        case CB_ADDSTRING:
            return combo->Append(FromBytes(text));
        case CB_GETCURSEL:
            return combo->GetSelection() == wxNOT_FOUND ? CB_ERR : combo->GetSelection();
        case CB_SELECTSTRING: {
            // The first entry after wParam, wrapping round, whose text begins
            // with lParam whatever the case.
            const int count = static_cast<int>(combo->GetCount());
            const int after = static_cast<int>(static_cast<intptr_t>(wParam));
            const wxString prefix = FromBytes(text).Lower();
            for (int k = 1; k <= count; k++) {
                const int i = ((after < 0 ? -1 : after) + k) % count;
                if (combo->GetString(i).Lower().StartsWith(prefix)) {
                    combo->SetSelection(i);
                    return i;
                }
            }
            return CB_ERR;
        }
        }
        return 0;
    }
    if (hWnd->kind == DlgControlKind::Edit && message == EM_REPLACESEL)
        static_cast<wxTextCtrl *>(hWnd->win)->WriteText(FromBytes(text));
    return 0;
}

// ---------------------------------------------------------------------------
// Message boxes.

// A message box is as wide as its caption needs, so that the title bar shows
// it whole: the caption in the bold face title bars use, with room for the
// window's menu and close buttons.
static void FitCaption(GtkWidget *box, const char *caption)
{
    PangoLayout *layout = gtk_widget_create_pango_layout(box, caption);
    PangoAttrList *bold = pango_attr_list_new();
    pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    pango_layout_set_attributes(layout, bold);
    pango_attr_list_unref(bold);
    int width, height;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    gtk_widget_set_size_request(box, width * 5 / 4 + 6 * height, -1);
}

// The platform's message box can be moved and closed, nothing else: no
// minimize or maximize button, no resizing.
static void MessageBoxFrame(GtkWidget *box, gpointer)
{
    GdkWindow *window = gtk_widget_get_window(box);
    gdk_window_set_functions(window, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
    gdk_window_set_decorations(window,
                               static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));
}

int MessageBox(HWND hWndOwner, const char *text, const char *caption, unsigned style)
{
    if (!StartToolkit())
        return style == MB_OKCANCEL ? IDCANCEL : IDOK;
    wxWindow *ownerWin = hWndOwner && hWndOwner->win ? wxGetTopLevelParent(hWndOwner->win) : nullptr;
    GtkWindow *owner = ownerWin ? GTK_WINDOW(ownerWin->GetHandle()) : nullptr;
    const bool askOkCancel = style == MB_OKCANCEL;
    GtkWidget *box = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                            askOkCancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                            text ? text : "");
    gtk_window_set_title(GTK_WINDOW(box), caption ? caption : "");
    gtk_window_set_resizable(GTK_WINDOW(box), FALSE);
    gtk_window_set_position(GTK_WINDOW(box), owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    g_signal_connect(box, "realize", G_CALLBACK(MessageBoxFrame), nullptr);
    FitCaption(box, caption ? caption : "");
    // The owner looks as it behaves while the box is up: insensitive.
    GtkWidget *focus = owner ? gtk_window_get_focus(owner) : nullptr;
    if (focus)
        g_object_ref(focus);
    if (ownerWin)
        ownerWin->Disable();
    const int answer = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    if (ownerWin)
        ownerWin->Enable();
    if (focus) {
        // An insensitive control loses the focus; a field gets it back with
        // its cursor and selection as they were.
        if (!gtk_window_get_focus(owner) && gtk_widget_get_toplevel(focus) == GTK_WIDGET(owner)) {
            if (GTK_IS_ENTRY(focus))
                gtk_entry_grab_focus_without_selecting(GTK_ENTRY(focus));
            else
                gtk_widget_grab_focus(focus);
        }
        g_object_unref(focus);
    }
    if (!askOkCancel)
        return IDOK;
    return answer == GTK_RESPONSE_OK ? IDOK : IDCANCEL;
}

// ---------------------------------------------------------------------------
// The file dialog.

static void AddFilters(GtkFileChooser *chooser, const char *list, uint32_t index, std::vector<GtkFileFilter *> *filters)
{
    while (list && *list) {
        const char *name = list;
        const char *patterns = name + std::strlen(name) + 1;
        if (!*patterns)
            break;
        GtkFileFilter *filter = NewFileFilter(name, patterns);
        gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the reference
        filters->push_back(filter);
        list = patterns + std::strlen(patterns) + 1;
    }
    if (index >= 1 && index <= filters->size())
        gtk_file_chooser_set_filter(chooser, (*filters)[index - 1]);
}

// Starts in the folder of the path the record holds, with its name selected
// or typed in; an empty path starts in the initial or the current directory.
static void SetStartPath(GtkFileChooser *chooser, const OPENFILENAME *ofn)
{
    std::string path = ofn->lpstrFile ? ofn->lpstrFile : "";
    if (path.empty()) {
        gchar *cwd = g_get_current_dir();
        gtk_file_chooser_set_current_folder(chooser, ofn->lpstrInitialDir ? ofn->lpstrInitialDir : cwd);
        g_free(cwd);
        return;
    }
    if (path[0] != '/') {
        gchar *cwd = g_get_current_dir();
        path = std::string(cwd) + "/" + path;
        g_free(cwd);
    }
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    gchar *folder = g_path_get_dirname(path.c_str());
    gchar *name = g_path_get_basename(path.c_str());
    gtk_file_chooser_set_current_folder(chooser, folder);
    if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
        gtk_file_chooser_select_filename(chooser, path.c_str());
    if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE)
        gtk_file_chooser_set_current_name(chooser, name);
    g_free(folder);
    g_free(name);
}

static void FitOnScreen(GtkWidget *widget, gpointer)
{
    GdkRectangle area;
    GdkDisplay *display = gtk_widget_get_display(widget);
    GdkMonitor *monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(widget));
    if (!monitor)
        return;
    gdk_monitor_get_workarea(monitor, &area);
    int width, height;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    if (width > area.width * 9 / 10 || height > area.height * 9 / 10) {
        gtk_window_resize(GTK_WINDOW(widget), std::min(width, area.width * 9 / 10),
                          std::min(height, area.height * 9 / 10));
        gtk_window_move(GTK_WINDOW(widget), area.x + area.width / 20, area.y + area.height / 20);
    }
}

int GetOpenFileName(OPENFILENAME *ofn, FileChoice choice)
{
    if (!ofn || !StartToolkit())
        return 0;
    // The chooser with a name entry lets a new file be named; the plain
    // open chooser only picks files that exist.
    const bool existing = choice == FileChoice::Existing || (ofn->Flags & OFN_FILEMUSTEXIST);
    const GtkFileChooserAction action = existing ? GTK_FILE_CHOOSER_ACTION_OPEN : GTK_FILE_CHOOSER_ACTION_SAVE;
    GtkWindow *owner = nullptr;
    if (ofn->hwndOwner && ofn->hwndOwner->win)
        owner = GTK_WINDOW(gtk_widget_get_toplevel(ofn->hwndOwner->win->GetHandle()));
    GtkWidget *dialog = gtk_file_chooser_dialog_new(ofn->lpstrTitle ? ofn->lpstrTitle : "Open", owner, action,
                                                    "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT,
                                                    nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // The chooser sizes itself from its saved size or the font; keep it on a
    // small screen.
    g_signal_connect(dialog, "map", G_CALLBACK(FitOnScreen), nullptr);
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    std::vector<GtkFileFilter *> filters;
    AddFilters(chooser, ofn->lpstrFilter, ofn->nFilterIndex, &filters);
    SetStartPath(chooser, ofn);

    int chosen = 0;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar *path = gtk_file_chooser_get_filename(chooser)) {
            chosen = StoreChosenPath(ofn, path);
            g_free(path);
        }
        GtkFileFilter *current = gtk_file_chooser_get_filter(chooser);
        for (size_t i = 0; chosen && i < filters.size(); i++)
            if (filters[i] == current)
                ofn->nFilterIndex = static_cast<uint32_t>(i + 1);
    }
    gtk_widget_destroy(dialog);
    return chosen;
}
