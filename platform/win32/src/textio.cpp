// Text files with CR LF line ends.
#include <plat/textio.h>

#include <cstdarg>
#include <cstring>
#include <string>

extern "C" {

// Maps between CR LF in the file and a plain LF in memory: text_fgets folds the pair while
// reading, text_fputs expands it, and text_fprintf formats into a string that it sends through
// text_fputs.
char* text_fgets(char* buf, int n, FILE* f) {
  if (!buf || n <= 0 || !f) return nullptr;
  int i = 0;
  while (i < n - 1) {
    int c = std::fgetc(f);
    if (c == EOF) break;
    if (c == '\r') {
      int d = std::fgetc(f);
      if (d == '\n') {
        c = '\n';
      } else if (d != EOF) {
        // A lone CR is kept, and the character after it goes back for the next read.
        std::ungetc(d, f);
      }
    }
    buf[i++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (i == 0) return nullptr;
  buf[i] = 0;
  return buf;
}

int text_fputs(const char* s, FILE* f) {
  if (!s || !f) return EOF;
  for (; *s; ++s) {
    if (*s == '\n' && std::fputc('\r', f) == EOF) return EOF;
    if (std::fputc(*s, f) == EOF) return EOF;
  }
  return 1;
}

int text_fprintf(FILE* f, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  // Measuring uses up ap, so the second pass needs its own copy.
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  if (n < 0) {
    va_end(ap2);
    return n;
  }
  std::string s(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(s.data(), s.size(), fmt, ap2);
  va_end(ap2);
  s.resize(static_cast<size_t>(n));
  if (text_fputs(s.c_str(), f) == EOF) return -1;
  // Counts before expansion: "a\n" returns 2 though 3 bytes are written.
  return n;
}

}  // extern "C"
