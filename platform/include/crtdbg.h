// The C run-time's debug report (target plat_win32).
// _CrtDbgReport formats its message (bounded), writes one stderr line
// "CRT error: <text>" (or "CRT warning:", "CRT assert:"), feeds the test sink
// and returns 0, "go on". With PLAT_CRTDBG=break an error or assert raises
// SIGTRAP instead and returns 1.
#pragma once

#define _CRT_WARN 0
#define _CRT_ERROR 1
#define _CRT_ASSERT 2
#define _CRT_ERRCNT 3

#ifdef __cplusplus
extern "C" {
#endif

int _CrtDbgReport(int type, const char* file, int line, const char* module, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));

#ifdef __cplusplus
}
#endif

#define _RPT0(t, msg) (void)_CrtDbgReport((t), __FILE__, __LINE__, NULL, "%s", msg)
#define _RPT1(t, msg, a) (void)_CrtDbgReport((t), __FILE__, __LINE__, NULL, msg, a)
#define _RPT2(t, msg, a, b) (void)_CrtDbgReport((t), __FILE__, __LINE__, NULL, msg, a, b)
