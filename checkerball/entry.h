// The WinMain entry point's types, until the Win32 layer's header is used.
#pragma once
#ifndef WINAPI
#define WINAPI
#endif
typedef struct checkerball_instance* HINSTANCE;
typedef char* LPSTR;
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int);
