// The dialog layer over an in-memory model of the controls, for tests.
#include "testlayer.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <stdexcept>
#include <strings.h>

struct DlgInstance {
    int unused;
};

// One type stands for both the dialog and its controls. The dialog owns its controls through
// `children`, so a handle to either is good only until DialogBox returns.
struct DlgWindow {
    explicit DlgWindow(DlgControlKind k) : kind(k) {}
    const DlgControlKind kind;
    int id = -1;
    std::string text;
    // Byte offsets into `text`, the end exclusive; equal offsets are a plain cursor.
    size_t selStart = 0, selEnd = 0;  // an edit field's selection
    std::vector<std::string> entries;
    // -1 for none, the same value as CB_ERR, so CB_GETCURSEL can hand it out as it is.
    int selection = -1;               // a combo's current entry
    // The dialog itself:
    DLGPROC proc = nullptr;
    std::vector<std::unique_ptr<DlgWindow>> children;
    bool ended = false;
    int result = 0;
};

namespace {
// Everything a test sets up or reads back outside a running dialog. The default values are the
// clean start that Reset returns to.
struct State {
    std::function<void(HWND)> script;
    bool failCreate = false;
    int created = 0;
    std::deque<int> messageAnswers;
    std::vector<TestUi::MessageSeen> messages;
    struct FileAnswer {
        bool chosen;
        std::string path;
    };
    std::deque<FileAnswer> fileAnswers;
    std::vector<TestUi::FileDialogSeen> fileDialogs;
};
State &S()
{
    static State s;
    return s;
}
DlgInstance TheInstance;
}  // namespace

// Unlike GetDlgItem, throws for an ID the dialog lacks, so that a mistaken ID in a test shows up
// at once instead of passing as a null handle.
static DlgWindow *Control(HWND hDlg, int id)
{
    if (!hDlg)
        throw std::logic_error("no dialog");
    for (auto &c : hDlg->children)
        if (c->id == id)
            return c.get();
    throw std::logic_error("the dialog has no control " + std::to_string(id));
}

// Calls the dialog procedure directly and returns its result. A script that goes on acting after
// EndDialog gets an exception, as a user could not press anything then.
static LRESULT Command(HWND hDlg, int id, LPARAM code)
{
    if (hDlg->ended)
        throw std::logic_error("the dialog has ended");
    return hDlg->proc(hDlg, WM_COMMAND, static_cast<WPARAM>(id), code);
}

// ---------------------------------------------------------------------------
// The layer.

DLGPROC MakeProcInstance(DLGPROC proc, HINSTANCE)
{
    return proc;
}

int DialogBox(HINSTANCE, int templateId, HWND, DLGPROC proc)
{
    const DlgTemplate *t = FindDialogTemplate(templateId);
    State &s = S();
    if (!t || !proc || s.failCreate) {
        // The failure is used up by this one attempt; the next dialog can be created again.
        s.failCreate = false;
        return -1;
    }
    s.created++;
    // The dialog lives on this stack frame, so a test must read its controls from within the
    // script.
    DlgWindow dlg(DlgControlKind::Dialog);
    dlg.proc = proc;
    for (int i = 0; i < t->itemCount; i++) {
        auto c = std::make_unique<DlgWindow>(t->items[i].kind);
        c->id = t->items[i].id;
        c->text = t->items[i].text;
        dlg.children.push_back(std::move(c));
    }
    // The controls must all exist by now, because the procedure looks them up and fills them while
    // handling this message.
    proc(&dlg, WM_INITDIALOG, 0, 0);
    // Taken out before it runs, so that a script serves one dialog only and may itself set the
    // script for the next. The moved-from function has no specified content, hence the explicit
    // null.
    auto script = std::move(s.script);
    s.script = nullptr;
    if (!dlg.ended && script)
        script(&dlg);
    return dlg.ended ? dlg.result : -1;
}

void EndDialog(HWND hDlg, int result)
{
    // The first result stands; a second call changes nothing. The dialog is only marked here, and
    // DialogBox returns once the script has finished.
    if (hDlg && !hDlg->ended) {
        hDlg->ended = true;
        hDlg->result = result;
    }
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
    hWnd->text = text ? text : "";
    // With the cursor at the start, clearing a field and then sending EM_REPLACESEL leaves just
    // the inserted text.
    hWnd->selStart = hWnd->selEnd = 0;
    if (hWnd->kind == DlgControlKind::ComboBox)
        hWnd->selection = -1;
}

void SetDlgItemText(HWND hDlg, int id, const char *text)
{
    if (HWND item = GetDlgItem(hDlg, id))
        SetWindowText(item, text);
}

int GetWindowText(HWND hWnd, char *text, int maxCount)
{
    if (!hWnd || !text || maxCount <= 0)
        return 0;
    // Leaves room for the NUL: with maxCount 5, "target" is cut to "targ" and the answer is 4.
    const size_t n = std::min(hWnd->text.size(), static_cast<size_t>(maxCount - 1));
    std::memcpy(text, hWnd->text.data(), n);
    text[n] = '\0';
    return static_cast<int>(n);
}

int GetWindowTextLength(HWND hWnd)
{
    return hWnd ? static_cast<int>(hWnd->text.size()) : 0;
}

LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!hWnd)
        return 0;
    const char *text = reinterpret_cast<const char *>(lParam);
    if (hWnd->kind == DlgControlKind::ComboBox) {
        switch (message) {
        case CB_RESETCONTENT:
            hWnd->entries.clear();
            hWnd->selection = -1;
            hWnd->text.clear();
            return 0;
        case CB_ADDSTRING:
            hWnd->entries.push_back(text ? text : "");
            return static_cast<LRESULT>(hWnd->entries.size() - 1);
        case CB_GETCURSEL:
            return hWnd->selection;
        case CB_SELECTSTRING: {
            const int count = static_cast<int>(hWnd->entries.size());
            const int after = static_cast<int>(static_cast<intptr_t>(wParam));
            const size_t n = text ? std::strlen(text) : 0;
            // Begins after the given entry and wraps round, trying that entry last: with three
            // entries, `after` 1 tries 2, 0, 1, and -1 tries 0, 1, 2. An empty list skips the
            // loop, so the remainder is never taken by zero.
            for (int k = 1; k <= count; k++) {
                const int i = ((after < 0 ? -1 : after) + k) % count;
                const std::string &e = hWnd->entries[static_cast<size_t>(i)];
                // Matches a prefix in either case; an empty text matches the first entry tried.
                if (e.size() >= n && strncasecmp(e.c_str(), text ? text : "", n) == 0) {
                    hWnd->selection = i;
                    hWnd->text = e;
                    hWnd->selStart = hWnd->selEnd = 0;  // where the toolkit leaves the cursor
                    return i;
                }
            }
            return CB_ERR;
        }
        }
        return 0;
    }
    if (hWnd->kind == DlgControlKind::Edit && message == EM_REPLACESEL) {
        const std::string insert = text ? text : "";
        hWnd->text.replace(hWnd->selStart, hWnd->selEnd - hWnd->selStart, insert);
        // The right side still reads the old start: replacing offsets 2 to 5 with four characters
        // puts the cursor at 6, just after the insertion.
        hWnd->selStart = hWnd->selEnd = hWnd->selStart + insert.size();
        return 0;
    }
    return 0;
}

int MessageBox(HWND hWndOwner, const char *text, const char *caption, unsigned style)
{
    State &s = S();
    s.messages.push_back({text ? text : "", caption ? caption : "", style, hWndOwner});
    if (s.messageAnswers.empty())
        return IDOK;
    const int answer = s.messageAnswers.front();
    s.messageAnswers.pop_front();
    return answer;
}

int GetOpenFileName(OPENFILENAME *ofn, FileChoice choice)
{
    State &s = S();
    TestUi::FileDialogSeen seen{};
    seen.title = ofn->lpstrTitle ? ofn->lpstrTitle : "";
    seen.startPath = ofn->lpstrFile ? ofn->lpstrFile : "";
    // Steps over each string and its NUL until it meets the empty string that ends the list.
    for (const char *p = ofn->lpstrFilter; p && *p; p += std::strlen(p) + 1)
        seen.filter.push_back(p);
    seen.structSize = ofn->lStructSize;
    seen.filterIndex = ofn->nFilterIndex;
    seen.maxFile = ofn->nMaxFile;
    seen.maxFileTitle = ofn->nMaxFileTitle;
    seen.flags = ofn->Flags;
    seen.defExt = ofn->lpstrDefExt ? ofn->lpstrDefExt : "";
    seen.hasCustomFilter = ofn->lpstrCustomFilter != nullptr || ofn->nMaxCustFilter != 0;
    seen.hasInitialDir = ofn->lpstrInitialDir != nullptr;
    seen.owner = ofn->hwndOwner;
    seen.choice = choice;
    // Recorded before any answer is applied, so cancelled dialogs are listed too and startPath
    // holds what was there before StoreChosenPath writes to the record.
    s.fileDialogs.push_back(seen);
    if (s.fileAnswers.empty())
        return 0;
    const State::FileAnswer answer = s.fileAnswers.front();
    s.fileAnswers.pop_front();
    // A chosen path can still give 0, when StoreChosenPath finds that it does not fit.
    return answer.chosen ? StoreChosenPath(ofn, answer.path.c_str()) : 0;
}

// ---------------------------------------------------------------------------
// The test's side.

namespace TestUi {

void Reset()
{
    S() = State{};
}

void Script(std::function<void(HWND)> user)
{
    S().script = std::move(user);
}

void FailCreate()
{
    S().failCreate = true;
}

HINSTANCE Instance()
{
    return &TheInstance;
}

int DialogsCreated()
{
    return S().created;
}

void AnswerMessage(int answer)
{
    S().messageAnswers.push_back(answer);
}

const std::vector<MessageSeen> &Messages()
{
    return S().messages;
}

void ChooseFile(const std::string &path)
{
    S().fileAnswers.push_back({true, path});
}

void CancelFile()
{
    S().fileAnswers.push_back({false, {}});
}

const std::vector<FileDialogSeen> &FileDialogs()
{
    return S().fileDialogs;
}

LRESULT Click(HWND hDlg, int id)
{
    // Called only for its check that the control exists.
    Control(hDlg, id);
    return Command(hDlg, id, BN_CLICKED);
}

LRESULT Choose(HWND hDlg, int id, int index)
{
    DlgWindow *c = Control(hDlg, id);
    if (c->kind != DlgControlKind::ComboBox || index < 0 || index >= static_cast<int>(c->entries.size()))
        throw std::logic_error("no such list entry");
    // The selection and text change before the procedure hears of it, since it asks for them while
    // handling the notification.
    c->selection = index;
    c->text = c->entries[static_cast<size_t>(index)];
    return Command(hDlg, id, CBN_SELCHANGE);
}

LRESULT Type(HWND hDlg, int id, const std::string &text)
{
    DlgWindow *c = Control(hDlg, id);
    c->text = text;
    // The cursor goes behind the text, so that Keys carries on from there.
    c->selStart = c->selEnd = text.size();
    if (c->kind == DlgControlKind::ComboBox) {
        c->selection = -1;  // typing leaves no entry selected
        return Command(hDlg, id, CBN_EDITCHANGE);
    }
    return Command(hDlg, id, EN_CHANGE);
}

LRESULT Keys(HWND hDlg, int id, const std::string &keys)
{
    DlgWindow *c = Control(hDlg, id);
    LRESULT result = 0;
    for (char key : keys) {
        // Offsets can lie beyond the text, since Choose changes it without moving the cursor:
        // after typing six characters and choosing a three-letter entry, 6 is cut back to 3.
        const size_t start = std::min(c->selStart, c->text.size());
        const size_t end = std::min(std::max(c->selEnd, start), c->text.size());
        c->text.replace(start, end - start, 1, key);
        // Set before the notification, because the procedure may move the cursor itself; the next
        // key then goes where it left it.
        c->selStart = c->selEnd = start + 1;
        if (c->kind == DlgControlKind::ComboBox) {
            c->selection = -1;
            result = Command(hDlg, id, CBN_EDITCHANGE);
        } else {
            result = Command(hDlg, id, EN_CHANGE);
        }
    }
    // The answer to the last key, or 0 when there were no keys.
    return result;
}

LRESULT Notify(HWND hDlg, int id, LPARAM code)
{
    Control(hDlg, id);
    return Command(hDlg, id, code);
}

LRESULT PressEnter(HWND hDlg)
{
    for (auto &c : hDlg->children)
        if (c->kind == DlgControlKind::DefPushButton)
            return Command(hDlg, c->id, BN_CLICKED);
    throw std::logic_error("the dialog has no default button");
}

LRESULT PressEscape(HWND hDlg)
{
    // Sent without looking for a control, so it works even if the template lists none with this
    // ID.
    return Command(hDlg, IDCANCEL, BN_CLICKED);
}

std::string Text(HWND hDlg, int id)
{
    return Control(hDlg, id)->text;
}

std::vector<std::string> Entries(HWND hDlg, int id)
{
    return Control(hDlg, id)->entries;
}

int Selection(HWND hDlg, int id)
{
    return Control(hDlg, id)->selection;
}

bool Ended(HWND hDlg)
{
    return hDlg->ended;
}

}  // namespace TestUi
