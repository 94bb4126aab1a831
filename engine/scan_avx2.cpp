// The AVX2 scans: this file alone is compiled for AVX2, and the transfer calls
// it only on a machine that runs it.
#include "scan.h"

int ScanAvx2(ScanBlock &b) { return ScanWith<Avx2Vec>(b); }
