/*
 * Starts the program by handing instance and show to lumivane_main.
 */
#include "shell.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) { return lumivane_main(instance, show); }
