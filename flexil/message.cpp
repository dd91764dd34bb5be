// Message texts: formatted within a fixed buffer, always ending in CR LF.
#include "flexil.h"

#include <cstdio>
#include <cstring>

void msg_format(char* out, size_t size, const char* fmt, va_list ap) {
  if (size < 3) {
    if (size) out[0] = 0;
    return;
  }
  // Room for the line break and the terminating zero is kept back.
  int n = std::vsnprintf(out, size - 2, fmt, ap);
  if (n < 0) out[0] = 0;
  std::strcat(out, "\r\n");
}
