// The main dialog driven through the in-memory back end of the dialog layer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "codes.h"
#include "maindlg.h"
#include "message.h"
#include "support.h"
#include "testlayer.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> Names = {"BIG5", "GB", "HZ", "SJIS", "JIS", "EUC"};

// Each test starts as the program does, in a directory of its own (the job
// makes its intermediate file in the current directory).
class MainDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestUi::Reset();
        SCode = TCode = 0;
        szFileName[0] = '\0';
        szFileTitle[0] = '\0';
        char pattern[] = "/tmp/tolvane-ui-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = fs::path(pattern);
        previous = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override
    {
        fs::current_path(previous);
        fs::remove_all(dir);
    }

    // Runs the program with `user` standing for the user; answers the exit code.
    int Run(std::function<void(HWND)> user)
    {
        TestUi::Script(std::move(user));
        return WinMain(TestUi::Instance(), nullptr, "", 1);
    }

    fs::path dir, previous;
};

TEST_F(MainDialog, AnotherCopyRunningEndsAtOnceShowingNothing)
{
    TestUi::Script([](HWND) { FAIL() << "a dialog was shown"; });
    EXPECT_EQ(WinMain(TestUi::Instance(), TestUi::Instance(), "", 1), 0);
    EXPECT_EQ(TestUi::DialogsCreated(), 0);
}

TEST_F(MainDialog, DialogThatCannotBeCreatedGivesMinusOne)
{
    TestUi::FailCreate();
    EXPECT_EQ(WinMain(TestUi::Instance(), nullptr, "", 1), -1);
}

TEST_F(MainDialog, CloseAndEscapeEndWithZero)
{
    LRESULT closed = -5;
    EXPECT_EQ(Run([&](HWND d) { closed = TestUi::Click(d, IDC_CLOSE); }), 0);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(Run([](HWND d) { TestUi::PressEscape(d); }), 0);
    EXPECT_TRUE(TestUi::Messages().empty());
}

TEST_F(MainDialog, StartsWithBig5InBothListsAndEmptyFields)
{
    HWND dialog = nullptr;
    EXPECT_EQ(Run([&](HWND d) {
                  dialog = d;
                  EXPECT_EQ(hWnd, d);
                  for (int list : {IDC_SCODE, IDC_TCODE}) {
                      EXPECT_EQ(TestUi::Entries(d, list), Names);
                      EXPECT_EQ(TestUi::Selection(d, list), 0);
                      EXPECT_EQ(TestUi::Text(d, list), "BIG5");
                  }
                  EXPECT_EQ(TestUi::Text(d, IDC_SFILE), "");
                  EXPECT_EQ(TestUi::Text(d, IDC_TFILE), "");
                  EXPECT_EQ(SCodeListWnd, GetDlgItem(d, IDC_SCODE));
                  EXPECT_EQ(TCodeListWnd, GetDlgItem(d, IDC_TCODE));
                  EXPECT_EQ(SFileWnd, GetDlgItem(d, IDC_SFILE));
                  EXPECT_EQ(TFileWnd, GetDlgItem(d, IDC_TFILE));
                  // Convert at once, and Enter, which presses it.
                  EXPECT_EQ(TestUi::Click(d, IDC_CONVERT), 0);
                  EXPECT_EQ(TestUi::PressEnter(d), 0);
                  TestUi::PressEscape(d);
              }),
              0);
    EXPECT_EQ(SCode, 0);
    EXPECT_EQ(TCode, 0);
    ASSERT_EQ(TestUi::Messages().size(), 2u);
    for (const auto &m : TestUi::Messages()) {
        EXPECT_EQ(m.text, SameFileText);
        EXPECT_EQ(m.caption, SameFileCaption);
        EXPECT_EQ(m.style, MB_OK);
        EXPECT_EQ(m.owner, dialog);  // stacked with the dialog, which waits for it
    }
}

TEST_F(MainDialog, ListSelectionSetsTheCodes)
{
    bool ran = false;
    EXPECT_EQ(Run([&](HWND d) {
        EXPECT_EQ(TestUi::Choose(d, IDC_TCODE, EUC), 0);
        EXPECT_EQ(TCode, 5);
        EXPECT_EQ(TestUi::Choose(d, IDC_TCODE, BIG5), 0);
        EXPECT_EQ(TCode, 0);
        EXPECT_EQ(TestUi::Choose(d, IDC_SCODE, JIS), 0);
        EXPECT_EQ(SCode, 4);
        EXPECT_EQ(TCode, 0);
        // Any notification reads the selection again.
        TestUi::Choose(d, IDC_SCODE, HZ);
        SCode = 0;
        EXPECT_EQ(TestUi::Notify(d, IDC_SCODE, CBN_DROPDOWN), 0);
        EXPECT_EQ(SCode, 2);
        ran = true;
        TestUi::PressEscape(d);
    }), 0);
    EXPECT_TRUE(ran);
}

// A typed name of an encoding, in any case, chooses it; the text stays as
// typed while the user types, and gives way to the chosen encoding when the
// box loses the focus, so the box shows what is converted.
TEST_F(MainDialog, TypedTextInACodeBox)
{
    struct Case {
        const char *typed;
        LPARAM then;         // a notification after the typing, or 0
        int selection;       // the list's selection afterwards
        const char *shown;   // the box's text afterwards
        uint16_t code;       // TCode afterwards (JIS was chosen before)
    };
    const Case cases[] = {
        {"EUC", 0, -1, "EUC", EUC},
        {"sjis", 0, -1, "sjis", SJIS},
        {"sjis", CBN_KILLFOCUS, SJIS, "SJIS", SJIS},
        {"Big5", CBN_KILLFOCUS, BIG5, "BIG5", BIG5},
        {"gb", CBN_SETFOCUS, -1, "gb", GB},
        {"EU", 0, -1, "EU", JIS},                    // not yet a name
        {"EU", CBN_KILLFOCUS, JIS, "JIS", JIS},      // put back on leaving
        {"EUC-JP", CBN_KILLFOCUS, JIS, "JIS", JIS},  // an alias is no list entry
        {"", CBN_KILLFOCUS, JIS, "JIS", JIS},
        {" HZ", CBN_KILLFOCUS, JIS, "JIS", JIS},
    };
    for (const Case &c : cases) {
        bool ran = false;
        EXPECT_EQ(Run([&](HWND d) {
            TestUi::Choose(d, IDC_TCODE, JIS);
            TestUi::Type(d, IDC_TCODE, c.typed);
            if (c.then)
                TestUi::Notify(d, IDC_TCODE, c.then);
            EXPECT_EQ(TestUi::Selection(d, IDC_TCODE), c.selection) << c.typed;
            EXPECT_EQ(TestUi::Text(d, IDC_TCODE), c.shown) << c.typed;
            EXPECT_EQ(TCode, c.code) << c.typed;
            EXPECT_EQ(SCode, 0) << c.typed;
            ran = true;
            TestUi::PressEscape(d);
        }), 0) << c.typed;
        EXPECT_TRUE(ran) << c.typed;
    }
}

// Keys typed one at a time land where the user types, also after a name
// the box knows: "gb2312" stays "gb2312", not "2312GB". The last name typed on
// the way is the encoding, which the box shows once left.
TEST_F(MainDialog, KeysTypedInACodeBoxStayInOrder)
{
    struct Case {
        const char *keys;
        uint16_t code;      // TCode while typing and after (BIG5 before)
        const char *shown;  // the box's text once it lost the focus
    };
    const Case cases[] = {
        {"gb2312", GB, "GB"},
        {"euc-jp", EUC, "EUC"},
        {"SJIS", SJIS, "SJIS"},
        {"hzgb", HZ, "HZ"},
        {"utf-8", BIG5, "BIG5"},
    };
    for (const Case &c : cases) {
        bool ran = false;
        Run([&](HWND d) {
            TestUi::Type(d, IDC_TCODE, "");  // the user empties the box
            TestUi::Keys(d, IDC_TCODE, c.keys);
            EXPECT_EQ(TestUi::Text(d, IDC_TCODE), c.keys);
            EXPECT_EQ(TCode, c.code) << c.keys;
            TestUi::Notify(d, IDC_TCODE, CBN_KILLFOCUS);
            EXPECT_EQ(TestUi::Text(d, IDC_TCODE), c.shown) << c.keys;
            EXPECT_EQ(TestUi::Selection(d, IDC_TCODE), c.code) << c.keys;
            EXPECT_EQ(TCode, c.code) << c.keys;
            ran = true;
            TestUi::PressEscape(d);
        });
        EXPECT_TRUE(ran) << c.keys;
        TCode = 0;
    }
}

// Convert settles both boxes first: a typed name converts to that encoding,
// other text to the one still chosen, which the box shows again.
TEST_F(MainDialog, ConvertTakesWhatTheCodeBoxesShow)
{
    WriteFile("source.txt", "a\x88\x9F");  // SJIS: 'a' and U+4E9C
    Run([&](HWND d) {
        TestUi::Choose(d, IDC_TCODE, BIG5);
        TestUi::Type(d, IDC_SCODE, "sjis");  // no notification besides the typing
        TestUi::Type(d, IDC_TCODE, "euc-");
        TestUi::Type(d, IDC_SFILE, "source.txt");
        TestUi::Type(d, IDC_TFILE, "big5.txt");
        EXPECT_EQ(TestUi::Click(d, IDC_CONVERT), 0);
        EXPECT_EQ(TestUi::Text(d, IDC_SCODE), "SJIS");
        EXPECT_EQ(TestUi::Text(d, IDC_TCODE), "BIG5");
        TestUi::Type(d, IDC_TCODE, "Euc");
        TestUi::Type(d, IDC_TFILE, "euc.txt");
        EXPECT_EQ(TestUi::PressEnter(d), 0);
        EXPECT_EQ(TestUi::Text(d, IDC_TCODE), "EUC");
        TestUi::PressEscape(d);
    });
    EXPECT_EQ(SCode, SJIS);
    EXPECT_EQ(TCode, EUC);
    EXPECT_EQ(ReadFile("big5.txt"), "a\xA8\xC8");  // U+4E9C in Big5
    EXPECT_EQ(ReadFile("euc.txt"), "a\xB0\xA1");
    ASSERT_EQ(TestUi::Messages().size(), 2u);
    EXPECT_EQ(TestUi::Messages()[1].text, ConvertedOk);
}

TEST_F(MainDialog, FileDialogSettings)
{
    Run([](HWND d) {
        TestUi::Click(d, IDC_SBROWSE);
        TestUi::Click(d, IDC_TBROWSE);
        TestUi::PressEscape(d);
    });
    ASSERT_EQ(TestUi::FileDialogs().size(), 2u);
    const auto &f = TestUi::FileDialogs()[0];
    EXPECT_EQ(f.title, "Open Source File");
    EXPECT_EQ(TestUi::FileDialogs()[1].title, "Open Target File");
    EXPECT_EQ(f.startPath, "");
    EXPECT_EQ(f.filter, (std::vector<std::string>{"Text Files (*.TXT)", "*.TXT", "All Files (*.*)", "*.*"}));
    EXPECT_EQ(f.structSize, 72u);
    EXPECT_EQ(f.filterIndex, 1u);
    EXPECT_EQ(f.maxFile, static_cast<uint32_t>(PathRoom));
    EXPECT_EQ(f.maxFileTitle, 256u);
    EXPECT_EQ(f.flags, 0u);
    EXPECT_EQ(f.defExt, "TXT");
    EXPECT_FALSE(f.hasCustomFilter);
    EXPECT_FALSE(f.hasInitialDir);
    EXPECT_EQ(f.owner, hWnd);
    // The flags stay 0; the source must exist, the target may be new.
    EXPECT_EQ(f.choice, FileChoice::Existing);
    EXPECT_EQ(TestUi::FileDialogs()[1].choice, FileChoice::AnyName);
}

TEST_F(MainDialog, FileButtonsFillTheFieldsAndShareTheStartPath)
{
    const std::string a = (dir / "a.txt").string(), b = (dir / "b.txt").string(), c = (dir / "c.txt").string();
    TestUi::ChooseFile(a);
    TestUi::ChooseFile(b);
    TestUi::ChooseFile(c);
    Run([&](HWND d) {
        // Source: both fields, whatever they held before.
        TestUi::Type(d, IDC_SFILE, "old source");
        TestUi::Type(d, IDC_TFILE, "old target");
        EXPECT_EQ(TestUi::Click(d, IDC_SBROWSE), 0);
        EXPECT_EQ(TestUi::Text(d, IDC_SFILE), a);
        EXPECT_EQ(TestUi::Text(d, IDC_TFILE), a);
        EXPECT_STREQ(szFileTitle, "a.txt");
        // Target: only the target field.
        EXPECT_EQ(TestUi::Click(d, IDC_TBROWSE), 0);
        EXPECT_EQ(TestUi::Text(d, IDC_SFILE), a);
        EXPECT_EQ(TestUi::Text(d, IDC_TFILE), b);
        EXPECT_EQ(TestUi::Click(d, IDC_SBROWSE), 0);
        EXPECT_EQ(TestUi::Text(d, IDC_TFILE), c);
        TestUi::PressEscape(d);
    });
    ASSERT_EQ(TestUi::FileDialogs().size(), 3u);
    EXPECT_EQ(TestUi::FileDialogs()[0].startPath, "");
    EXPECT_EQ(TestUi::FileDialogs()[1].startPath, a);  // the other button's last path
    EXPECT_EQ(TestUi::FileDialogs()[2].startPath, b);
}

TEST_F(MainDialog, CancellingEitherFileDialogChangesNothing)
{
    const std::string a = (dir / "a.txt").string();
    TestUi::ChooseFile(a);
    TestUi::CancelFile();
    TestUi::CancelFile();
    Run([&](HWND d) {
        TestUi::Click(d, IDC_SBROWSE);
        TestUi::Type(d, IDC_TFILE, "typed.txt");
        EXPECT_EQ(TestUi::Click(d, IDC_SBROWSE), 0);
        EXPECT_EQ(TestUi::Click(d, IDC_TBROWSE), 0);
        EXPECT_EQ(TestUi::Text(d, IDC_SFILE), a);
        EXPECT_EQ(TestUi::Text(d, IDC_TFILE), "typed.txt");
        TestUi::PressEscape(d);
    });
    EXPECT_STREQ(szFileName, a.c_str());
    ASSERT_EQ(TestUi::FileDialogs().size(), 3u);
    EXPECT_EQ(TestUi::FileDialogs()[2].startPath, a);
}

TEST_F(MainDialog, ConvertHandsTheStateToTheJobAndReturnsItsResult)
{
    WriteFile("source.txt", "a\x88\x9F");  // SJIS: 'a' and U+4E9C
    std::vector<LRESULT> results;
    Run([&](HWND d) {
        TestUi::Choose(d, IDC_SCODE, SJIS);
        TestUi::Choose(d, IDC_TCODE, EUC);
        TestUi::Type(d, IDC_SFILE, "source.txt");
        TestUi::Type(d, IDC_TFILE, "target.txt");
        results.push_back(TestUi::Click(d, IDC_CONVERT));  // converted
        TestUi::AnswerMessage(IDCANCEL);
        results.push_back(TestUi::Click(d, IDC_CONVERT));  // exists, not overwritten
        TestUi::Type(d, IDC_SFILE, "missing.txt");
        TestUi::Type(d, IDC_TFILE, "other.txt");
        results.push_back(TestUi::Click(d, IDC_CONVERT));  // no source
        TestUi::Choose(d, IDC_TCODE, SJIS);
        TestUi::Type(d, IDC_SFILE, "source.txt");
        TestUi::Type(d, IDC_TFILE, "copy.txt");
        results.push_back(TestUi::PressEnter(d));  // a plain copy
        TestUi::PressEscape(d);
    });
    EXPECT_EQ(results, (std::vector<LRESULT>{0, 0, 1, 1}));
    EXPECT_EQ(ReadFile("target.txt"), "a\xB0\xA1");
    EXPECT_EQ(ReadFile("copy.txt"), "a\x88\x9F");
    const auto &m = TestUi::Messages();
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].text, ConvertedOk);
    EXPECT_EQ(m[0].caption, ProgramCaption);
    EXPECT_EQ(m[1].text, ExistText);
    EXPECT_EQ(m[1].style, MB_OKCANCEL);
    EXPECT_EQ(m[2].text, SourceOpenError);
    EXPECT_EQ(m[3].text, ConvertedOk);  // the copy, into a new file
}

TEST_F(MainDialog, OtherCommandsAndMessagesGiveZero)
{
    bool ran = false;
    EXPECT_EQ(Run([&](HWND d) {
        EXPECT_EQ(TestUi::Notify(d, IDC_SFILE, EN_CHANGE), 0);
        EXPECT_EQ(TestUi::Notify(d, IDC_TFILE, EN_CHANGE), 0);
        EXPECT_EQ(MainDlgProc(d, WM_COMMAND, 4711, 0), 0);
        EXPECT_EQ(MainDlgProc(d, 0x0200, IDC_CLOSE, 0), 0);  // not a command
        EXPECT_FALSE(TestUi::Ended(d));
        ran = true;
        TestUi::PressEscape(d);
    }), 0);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(TestUi::Messages().empty());
}

// Paths are kept whole, past the 255 characters of the old fixed buffers.
TEST_F(MainDialog, LongPathsReachTheJobUncut)
{
    fs::path deep = dir;
    for (int i = 0; i < 6; i++)
        deep /= std::string(60, static_cast<char>('a' + i));
    fs::create_directories(deep);
    const fs::path source = deep / "source.txt", target = deep / "target.txt";
    ASSERT_GT(source.string().size(), 360u);
    WriteFile(source, "\x88\x9F");
    TestUi::ChooseFile(source.string());
    TestUi::ChooseFile(target.string());
    TestUi::ChooseFile("/" + std::string(PathRoom, 'x'));  // longer than any path
    Run([&](HWND d) {
        TestUi::Choose(d, IDC_SCODE, SJIS);
        TestUi::Choose(d, IDC_TCODE, EUC);
        TestUi::Click(d, IDC_SBROWSE);
        TestUi::Click(d, IDC_TBROWSE);
        EXPECT_EQ(TestUi::Text(d, IDC_SFILE), source.string());
        EXPECT_EQ(TestUi::Click(d, IDC_CONVERT), 0);
        // A choice the record cannot hold is no choice: nothing changes.
        TestUi::Click(d, IDC_TBROWSE);
        EXPECT_EQ(TestUi::Text(d, IDC_TFILE), target.string());
        TestUi::PressEscape(d);
    });
    EXPECT_EQ(ReadFile(target), "\xB0\xA1");
    EXPECT_STREQ(szFileName, target.c_str());
}

// A new name typed without extension gets the record's default, "TXT"; an
// existing file is taken as named.
TEST_F(MainDialog, NewNameWithoutExtensionGetsTheDefault)
{
    WriteFile("README", "x");
    const std::string fresh = (dir / "fresh").string(), existing = (dir / "README").string();
    const std::string dotted = (dir / "out.sjis").string();
    TestUi::ChooseFile(fresh);
    TestUi::ChooseFile(existing);
    TestUi::ChooseFile(dotted);
    bool ran = false;
    EXPECT_EQ(Run([&](HWND d) {
        TestUi::Click(d, IDC_TBROWSE);
        EXPECT_EQ(TestUi::Text(d, IDC_TFILE), fresh + ".TXT");
        EXPECT_STREQ(szFileTitle, "fresh.TXT");
        TestUi::Click(d, IDC_TBROWSE);
        EXPECT_EQ(TestUi::Text(d, IDC_TFILE), existing);
        TestUi::Click(d, IDC_TBROWSE);
        EXPECT_EQ(TestUi::Text(d, IDC_TFILE), dotted);
        ran = true;
        TestUi::PressEscape(d);
    }), 0);
    EXPECT_TRUE(ran);
}

// Enter must press Convert and Escape must reach Close: the template's
// default button and cancel ID say so.
TEST(MainDialogTemplate, TwelveControlsInTabOrderInsideTheDialog)
{
    const DlgTemplate *t = FindDialogTemplate(IDD_MAIN);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->caption, "Tolvane  V1.01");
    EXPECT_STREQ(t->fontFace, "Arial");
    EXPECT_EQ(t->fontPoints, 8);
    ASSERT_EQ(t->itemCount, 12);
    const int ids[] = {IDC_SCODE, IDC_SBROWSE, IDC_SFILE, IDC_TCODE, IDC_TBROWSE, IDC_TFILE,
                       IDC_CONVERT, IDC_CLOSE, -1, -1, -1, -1};
    int defaults = 0;
    for (int i = 0; i < t->itemCount; i++) {
        const DlgItemTemplate &c = t->items[i];
        EXPECT_EQ(c.id, ids[i]) << "control " << i;
        EXPECT_GE(c.x, 0);
        EXPECT_LE(c.x + c.cx, t->cx) << "control " << i;
        if (c.kind != DlgControlKind::ComboBox) {  // a combo's height includes its list
            EXPECT_LE(c.y + c.cy, t->cy) << "control " << i;
        }
        defaults += c.kind == DlgControlKind::DefPushButton;
    }
    EXPECT_EQ(defaults, 1);
    EXPECT_EQ(t->items[6].kind, DlgControlKind::DefPushButton);
    EXPECT_EQ(t->items[7].id, IDCANCEL);
    // The boxes side by side; Close under Source, Convert under Target.
    const DlgItemTemplate &source = t->items[8], &target = t->items[9];
    EXPECT_LE(source.x + source.cx, target.x);
    auto under = [](const DlgItemTemplate &button, const DlgItemTemplate &box) {
        return button.x >= box.x && button.x + button.cx <= box.x + box.cx && button.y >= box.y + box.cy;
    };
    EXPECT_TRUE(under(t->items[7], source));
    EXPECT_TRUE(under(t->items[6], target));
}

}  // namespace
