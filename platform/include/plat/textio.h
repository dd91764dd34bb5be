// Text files with Windows text-mode line ends (target plat_win32).
//   text_fgets   reads like fgets, turning CR LF into LF; n counts the
//                characters after that translation. A lone CR stays.
//   text_fputs / text_fprintf   write LF as CR LF.
// Binary files stay "rb"/"wb" with plain stdio.
#pragma once

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

char* text_fgets(char* buf, int n, FILE* f);
int text_fputs(const char* s, FILE* f);
int text_fprintf(FILE* f, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

#ifdef __cplusplus
}
#endif
