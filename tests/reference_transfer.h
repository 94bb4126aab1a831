// The plain form of the stream transfer, kept as the reference that the fast
// StartTransfer must match byte for byte: a seek and a 1024-byte read for
// every block, one write per single-byte run, one per character.
#pragma once

#include <cstdint>
#include <cstdio>

// Same contract as StartTransfer (transfer.h), CtrlFlag included.
int ReferenceTransfer(uint16_t Method, FILE *FSource, FILE *FTarget);
