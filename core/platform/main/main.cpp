// Entry point of the vdl executable; the work is in Com_Main, where tests can reach it.
#include "core/mainloop.h"

int main(int argc, char **argv) { Com_Main(argc, argv); }
