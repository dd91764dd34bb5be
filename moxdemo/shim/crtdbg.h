// Stand-in for the debug run-time's report until the platform layer
// provides one: the report goes to stderr and the program goes on.
#pragma once

#define _CRT_WARN 0
#define _CRT_ERROR 1
#define _CRT_ASSERT 2

#ifdef __cplusplus
extern "C" {
#endif
int _CrtDbgReport(int report_type, const char* file, int line, const char* module,
                  const char* format, ...) __attribute__((format(printf, 5, 6)));
#ifdef __cplusplus
}
#endif
