/*
 * Fills the record's output buffers from a chosen path, checking both sizes before the first copy
 * so that a refusal leaves them untouched.
 */
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "dlglayer.h"

int StoreChosenPath(OPENFILENAME *ofn, const char *path)
{
    std::string full = path;
    const size_t slash = full.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    struct stat st;
    // Searching from nameStart ignores dots in directories: with "TXT", a new "/a.b/memo" becomes
    // "/a.b/memo.TXT".
    if (ofn->lpstrDefExt && *ofn->lpstrDefExt && nameStart < full.size() &&
        full.find('.', nameStart) == std::string::npos && stat(full.c_str(), &st) != 0)
        full = full + "." + ofn->lpstrDefExt;
    const std::string title = full.substr(nameStart);

    // Equality fails too, since the NUL needs a byte.
    if (!ofn->lpstrFile || full.size() >= ofn->nMaxFile)
        return 0;
    if (ofn->lpstrFileTitle && title.size() >= ofn->nMaxFileTitle)
        return 0;
    std::memcpy(ofn->lpstrFile, full.c_str(), full.size() + 1);
    if (ofn->lpstrFileTitle)
        std::memcpy(ofn->lpstrFileTitle, title.c_str(), title.size() + 1);
    return 1;
}
