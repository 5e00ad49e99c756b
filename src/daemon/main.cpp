// lumitra-watchd: the scheduler of watches without a window, a small program that holds no
// browser engine (each round runs in a `lumitra watch round` process of its own).

#include "service/daemon.h"

int main(int argc, char *argv[])
{
    return lumitra::daemonMain(argc, argv);
}
