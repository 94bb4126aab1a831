#include "support.h"

#include <gtest/gtest.h>

#include "transfer.h"

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

std::string ReadAll(FILE *f)
{
    std::string out;
    fflush(f);
    fseeko(f, 0, SEEK_SET);
    char buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, got);
    return out;
}

std::string Transfer(uint16_t Method, const std::string &source, int *result)
{
    FILE *src = tmpfile();
    FILE *dst = tmpfile();
    EXPECT_NE(src, nullptr);
    EXPECT_NE(dst, nullptr);
    if (!src || !dst)
        return {};
    fwrite(source.data(), 1, source.size(), src);
    fflush(src);
    const int r = StartTransfer(Method, src, dst);
    if (result)
        *result = r;
    std::string out = ReadAll(dst);
    fclose(src);
    fclose(dst);
    return out;
}

std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
        out.push_back(' ');
    }
    return out;
}
