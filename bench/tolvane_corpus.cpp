// tolvane-corpus ENCODING SIZE [SEED]: writes a deterministic corpus to standard
// output. SIZE is a count of bytes, or of KiB, MiB or GiB with K, M or G.
#include <cstdio>
#include <cstdlib>

#include "codes.h"
#include "corpus.h"

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: tolvane-corpus BIG5|GB|HZ|SJIS|JIS|EUC SIZE[K|M|G] [SEED] > FILE\n");
        return 2;
    }
    const int code = CodeByName(argv[1]);
    char *end = nullptr;
    unsigned long long bytes = std::strtoull(argv[2], &end, 10);
    switch (*end) {
    case 'G': bytes <<= 10; [[fallthrough]];
    case 'M': bytes <<= 10; [[fallthrough]];
    case 'K': bytes <<= 10; end++; break;
    default: break;
    }
    const uint64_t seed = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 1;
    if (code < 0 || code >= CodeCount || *end != '\0' || end == argv[2]) {
        std::fprintf(stderr, "tolvane-corpus: bad encoding or size\n");
        return 2;
    }
    if (WriteCorpus(static_cast<uint16_t>(code), bytes, seed, stdout) < 0 || std::fflush(stdout) != 0) {
        std::perror("tolvane-corpus");
        return 1;
    }
    return 0;
}
