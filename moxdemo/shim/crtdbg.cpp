/*
 * Formats a report into a fixed buffer, cutting it after 1023 characters, and prints it under its
 * kind; unknown types count as warnings.
 */
#include "crtdbg.h"

#include <cstdarg>
#include <cstdio>

extern "C" int _CrtDbgReport(int report_type, const char*, int, const char*, const char* format,
                             ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  const char* kind = report_type == _CRT_ERROR ? "error" : report_type == _CRT_ASSERT ? "assert" : "warning";
  std::fprintf(stderr, "CRT %s: %s\n", kind, text);
  std::fflush(stderr);
  return 0;
}
