// Entry point of the vdl executable; the work is in Com_Main, where tests can reach it.
#include "engine/mainloop.h"

int main(int argc, char **argv) { Com_Main(argc, argv); }
