// The file dialog's filters as GTK applies them to the names in a folder.
#include <gtest/gtest.h>

#include "gtkfilter.h"

namespace {

bool Passes(const char *patterns, const char *name)
{
    GtkFileFilter *filter = NewFileFilter("test", patterns);
    g_object_ref_sink(filter);
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    const bool passes = gtk_file_filter_filter(filter, &info);
    g_object_unref(filter);
    return passes;
}

struct Case {
    const char *patterns, *name;
    bool passes;
};

// On a case-sensitive file system the literal "*.TXT" would hide nearly every
// text file; the patterns match whatever the case of the name.
TEST(FileFilter, PatternsMatchWhateverTheCase)
{
    const Case cases[] = {
        {"*.TXT", "notes.txt", true},   {"*.TXT", "NOTES.TXT", true}, {"*.TXT", "Notes.Txt", true},
        {"*.TXT", "notes.dat", false},  {"*.TXT", "notes.txt.bak", false}, {"*.TXT", "txt", false},
        {"*.*", "notes.txt", true},     {"*.*", "README", true},      // every name, dot or not
        {"*.TXT;*.DOC", "a.doc", true}, {"*.TXT;*.DOC", "a.TXT", true}, {"*.TXT;*.DOC", "a.pdf", false},
        {"A?.TXT", "ab.txt", true},     {"A?.TXT", "abc.txt", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Passes(c.patterns, c.name), c.passes) << c.patterns << " on " << c.name;
}

}  // namespace
