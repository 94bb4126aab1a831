// tolvane-cli: the conversion job from the command line.
#pragma once

// Runs the command line `argv` (argv[0] is the program's name) and returns
// the exit status: 0 converted, 1 not converted (a message said why),
// 2 usage error.
int RunCli(int argc, char **argv);

