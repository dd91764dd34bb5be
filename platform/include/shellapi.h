// The shell's document opening (target plat_win32): "open" starts xdg-open on
// the file, with an argument vector and the given working folder (no shell),
// and does not wait. Headless runs only log the request.
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

// Returns a value above 32 when the opener was started, else an error code
// (ERROR_FILE_NOT_FOUND when the file or the opener is missing).
HINSTANCE WINAPI ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR params, LPCSTR dir, INT show);

#ifdef __cplusplus
}
#endif

#define ShellExecute ShellExecuteA
