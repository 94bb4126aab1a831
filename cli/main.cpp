// Placeholder until the conversion job exists: lists the encodings.
#include <cstdio>

#include "codes.h"

int main()
{
    std::puts("Tolvane: the command-line converter is not built yet. Encodings:");
    for (int i = 0; i < CodeCount; i++)
        std::printf("  %s\n", CodeList + i * CodeNameField);
    return 0;
}
