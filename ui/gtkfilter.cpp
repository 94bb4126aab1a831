/*
 * Builds a GTK filter by splitting the list at semicolons and turning each pattern into a glob.
 */
#include "gtkfilter.h"

#include <string>

static std::string CaselessGlob(const std::string &pattern)
{
    // As a glob, "*.*" would miss names without a dot.
    if (pattern == "*.*")
        return "*";
    std::string glob;
    for (char c : pattern) {
        // ASCII cases differ only in bit 0x20, so "*.TXT" becomes "*.[tT][xX][tT]".
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            glob += '[';
            glob += static_cast<char>(c | 0x20);
            glob += static_cast<char>(c & ~0x20);
            glob += ']';
        } else {
            glob += c;
        }
    }
    return glob;
}

GtkFileFilter *NewFileFilter(const char *name, const char *patterns)
{
    GtkFileFilter *filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name);
    const std::string list = patterns;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        // Empty pieces, as in "*.C;;*.H", add no pattern.
        if (end > start)
            gtk_file_filter_add_pattern(filter, CaselessGlob(list.substr(start, end - start)).c_str());
        // After the last piece this exceeds list.size(), ending the loop.
        start = end + 1;
    }
    return filter;
}
