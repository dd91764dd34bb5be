// The run-time's debug report.
#include <crtdbg.h>

#include "state.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Formats the report, cut to 1023 characters, for stderr and the sink; anything but a warning
// raises SIGTRAP when crtdbg_break is set, and returns 1 if the program goes on.
extern "C" int _CrtDbgReport(int type, const char*, int, const char*, const char* fmt, ...) {
  char buf[1024];
  buf[0] = 0;
  if (fmt) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
  }
  const char* kind = type == _CRT_WARN ? "warning" : type == _CRT_ASSERT ? "assert" : "error";
  std::fprintf(stderr, "CRT %s: %s\n", kind, buf);
  w32::sink_crt(buf);
  if (type != _CRT_WARN && plat::options().crtdbg_break) {
    std::raise(SIGTRAP);
    return 1;
  }
  return 0;
}
