#include "codes.h"

const char CodeList[CodeCount * CodeNameField] = "BIG5\0GB\0\0\0HZ\0\0\0SJIS\0JIS\0\0EUC\0";

const uint8_t CodeAble[CodeCount][CodeCount] = {
    {100, 1, 2, 3, 4, 5},     // BIG5
    {6, 7, 8, 9, 10, 11},     // GB
    {12, 13, 14, 15, 16, 17}, // HZ
    {18, 19, 20, 21, 22, 23}, // SJIS
    {24, 25, 26, 27, 28, 29}, // JIS
    {30, 31, 32, 33, 34, 35}, // EUC
};

uint16_t SCode = BIG5;
uint16_t TCode = BIG5;

bool IsCopyMethod(uint16_t Method)
{
    return Method == 100 || (Method != 0 && Method <= 35 && Method % 7 == 0);
}

bool IsTwoStageMethod(uint16_t Method)
{
    return (Method >= 9 && Method <= 11) || (Method >= 15 && Method <= 17) ||
           (Method >= 24 && Method <= 26) || (Method >= 30 && Method <= 32);
}

bool IsSingleStageMethod(uint16_t Method)
{
    return Method >= 1 && Method <= 35 && !IsCopyMethod(Method) && !IsTwoStageMethod(Method);
}

bool SplitMethod(uint16_t Method, uint16_t *First, uint16_t *Second)
{
    if (!IsTwoStageMethod(Method))
        return false;
    const uint16_t source = Method / CodeCount;
    const uint16_t target = Method % CodeCount;
    // Chinese sources go through BIG5, Japanese sources through SJIS.
    const uint16_t middle = (source == GB || source == HZ) ? BIG5 : SJIS;
    *First = CodeAble[source][middle];
    *Second = CodeAble[middle][target];
    return true;
}
