/*
 * Passes the arguments to RunCli and exits with its status.
 */
#include "cli.h"

int main(int argc, char **argv)
{
    return RunCli(argc, argv);
}
