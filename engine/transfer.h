// The stream transfer: a whole source stream into a target stream by one method.
#pragma once

#include <cstdint>
#include <cstdio>

// Shift state of the HZ or JIS text being written or read: 1 in double-byte
// mode, 0 in single-byte mode. Shared with the conversion job.
extern int16_t CtrlFlag;

// The four ways a block is scanned; None for a method no family serves.
enum TransferFamily { FamilyNone, FamilyEightBit, FamilyWriteHZ, FamilyWriteJIS, FamilyReadHZ, FamilyReadJIS };
TransferFamily FamilyOf(uint16_t Method);

// Converts the whole file behind FSource (from offset 0, whatever its position)
// into FTarget (from offset 0). The file behind FSource must already hold all
// that was written through it. Output goes to FTarget in large writes; a
// failed one leaves FTarget's error indicator set and stops the transfer.
// Returns 0, or 1 when the source could not be read to the size it had at the
// start (a read error, or a file shortened meanwhile).
int StartTransfer(uint16_t Method, FILE *FSource, FILE *FTarget);
