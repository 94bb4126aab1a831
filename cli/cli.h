// tolvane-cli: the conversion job from the command line.
#pragma once

// Runs the command line `argv` (argv[0] is the program's name) and returns
// the exit status: 0 converted, 1 not converted (a message said why),
// 2 usage error.
int RunCli(int argc, char **argv);

// The encoding index of a name a user types: a name of CodeList or one of the
// usual names (GB2312, EUC-CN, SHIFT_JIS, CP932, ISO-2022-JP, EUC-JP,
// HZ-GB-2312, ...), in any case; -1 for none.
int CodeByName(const char *name);
