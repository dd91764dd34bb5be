// Modules, paths, the shell, sleeping, process end, formatting, clocks.
#include "state.h"

#include <mmsystem.h>
#include <shellapi.h>
#include <plat/resources.h>
#include <plat/test.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <thread>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <strings.h>
#include <vector>

// Carries out the process-level Win32 calls on top of POSIX and the plat layer: module and path
// queries, a built-in winmm module, error codes, sleeping, clocks, message formatting and opening
// documents. LoadLibraryA, GetProcAddress and FreeLibrary share one reference count, and the
// module handle works only while that count is above zero. GetFullPathNameA and ShellExecuteA turn
// backslashes into slashes before they look at a path. Many failures leave a code in the shared
// state's last_error, which GetLastError reads back.
extern char** environ;

namespace w32 {
void sound_stop_all();
std::string find_file_nocase(const std::string& path);

// The exact name, else a case-insensitive match of the last part in its folder.
std::string find_file_nocase(const std::string& path) {
  struct stat sb;
  // An exact hit returns at once, so of two names that differ only in case the one spelled as
  // asked wins.
  if (::stat(path.c_str(), &sb) == 0) return path;
  auto slash = path.rfind('/');
  // For "/a.txt" the slash sits at 0 and the text before it is empty, so the root is named
  // outright; a bare name is looked up in ".".
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return "";
  std::string found;
  while (dirent* e = ::readdir(d)) {
    // When several entries differ only in case, the first one readdir hands out is taken, and that
    // order is not sorted.
    if (strcasecmp(e->d_name, base.c_str()) == 0) {
      // Rebuilds the path with the spelling found on disk. A bare name stays bare, and a file in
      // the root gets no second slash.
      found = (slash == std::string::npos ? std::string() : dir + (dir == "/" ? "" : "/")) + e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}
}  // namespace w32

namespace {

// Added by timeGetTime alone; GetTickCount and the performance counter do not see it.
uint32_t g_time_offset = 0;

struct Module {
  // The last slot must stay null, because LoadLibraryA walks the list until it meets a null.
  const char* names[3];
  // Raised by each successful LoadLibraryA and lowered by FreeLibrary; at zero the module counts
  // as not loaded.
  int refs = 0;
};
// The address of this object is the module handle, so handles are checked by comparing with it.
Module g_winmm{{"winmm", "winmm.dll", nullptr}, 0};

// Lexical normalisation of an absolute '/' path: ".", ".." and "//" go.
std::string normalise(const std::string& p) {
  std::vector<std::string> parts;
  size_t i = 0;
  // After a trailing slash i equals the size, where substr still gives an empty segment; one
  // position further it would throw.
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string seg = p.substr(i, j - i);
    if (seg == "..") {
      // Going up from the root stays at the root, so "/../a" becomes "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string out;
  for (auto& s : parts) out += "/" + s;
  if (out.empty()) out = "/";
  if (!p.empty() && (p.back() == '/' ) && out != "/") {
    // A trailing separator names a folder; keep it so the caller sees it.
    out += "/";
  }
  return out;
}

// Handles a subset of printf: the flags, width, precision and l or h prefixes parsed below, with
// s, c, d, i, u, x, X and p. The count n keeps running past cap, but the result is limited to the
// characters really stored.
int format(char* out, size_t cap, const char* fmt, va_list ap) {
  size_t n = 0;
  auto put = [&](char c) {
    // Keeps one byte back for the terminator, which is written after the loop.
    if (n + 1 < cap) out[n] = c;
    ++n;
  };
  for (const char* p = fmt; *p; ++p) {
    if (*p != '%') {
      put(*p);
      continue;
    }
    ++p;
    if (*p == '%') {
      put('%');
      continue;
    }
    bool left = false, zero = false;
    while (*p == '-' || *p == '0' || *p == '#') {
      if (*p == '-') left = true;
      if (*p == '0') zero = true;
      ++p;
    }
    int width = 0;
    while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    // -1 means no precision was given, while 0 cuts a string to nothing. Only %s uses it.
    int prec = -1;
    if (*p == '.') {
      ++p;
      prec = 0;
      while (*p >= '0' && *p <= '9') prec = prec * 10 + (*p++ - '0');
    }
    bool lng = false;
    while (*p == 'l' || *p == 'h') {
      if (*p == 'l') lng = true;
      ++p;
    }
    // A format that ends inside a specification stops here; going round the loop again would step
    // past its terminator.
    if (!*p) break;
    char buf[64];
    std::string s;
    switch (*p) {
      case 's': {
        const char* a = va_arg(ap, const char*);
        // The argument is copied whole before the precision cuts it, so it must be terminated even
        // for "%.3s", which turns "window" into "win".
        s = a ? a : "(null)";
        if (prec >= 0 && s.size() > static_cast<size_t>(prec)) s.resize(static_cast<size_t>(prec));
        break;
      }
      case 'c': s = std::string(1, static_cast<char>(va_arg(ap, int))); break;
      case 'd':
      case 'i':
        // The prefix decides which type is read: on 64-bit Linux long is wider than int, and
        // reading the wrong one from the list is undefined.
        if (lng) std::snprintf(buf, sizeof buf, "%ld", va_arg(ap, long));
        else std::snprintf(buf, sizeof buf, "%d", va_arg(ap, int));
        s = buf;
        break;
      case 'u':
        if (lng) std::snprintf(buf, sizeof buf, "%lu", va_arg(ap, unsigned long));
        else std::snprintf(buf, sizeof buf, "%u", va_arg(ap, unsigned));
        s = buf;
        break;
      case 'x':
      case 'X':
        if (lng) std::snprintf(buf, sizeof buf, *p == 'x' ? "%lx" : "%lX", va_arg(ap, unsigned long));
        else std::snprintf(buf, sizeof buf, *p == 'x' ? "%x" : "%X", va_arg(ap, unsigned));
        s = buf;
        break;
      case 'p':
        std::snprintf(buf, sizeof buf, "%p", va_arg(ap, void*));
        s = buf;
        break;
      default:
        // An unknown letter is copied out with its percent sign and takes no argument from the
        // list.
        s = std::string("%") + *p;
        break;
    }
    // Signed on purpose: text longer than the width gives a negative pad and neither loop runs.
    // "%5d" with 42 gives a pad of 3.
    int pad = width - static_cast<int>(s.size());
    if (!left)
      for (int k = 0; k < pad; ++k) put(zero && *p != 's' && *p != 'c' ? '0' : ' ');
    for (char c : s) put(c);
    if (left)
      for (int k = 0; k < pad; ++k) put(' ');
  }
  if (cap) out[std::min(n, cap - 1)] = 0;
  // With cap 4 and the text "abcdef", n reaches 6, "abc" is stored and 3 is returned. A cap of 0
  // stores nothing and returns 0.
  return static_cast<int>(std::min(n, cap ? cap - 1 : 0));
}

}  // namespace

using namespace w32;

extern "C" {

// The module handle is ignored: the answer is the path of the running executable for any module.
DWORD WINAPI GetModuleFileNameA(HMODULE, LPSTR buf, DWORD n) {
  if (!buf || n == 0) return 0;
  char path[4096];
  // readlink adds no terminator, so one byte is held back for it.
  ssize_t len = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (len < 0) {
    buf[0] = 0;
    return 0;
  }
  path[len] = 0;
  DWORD l = static_cast<DWORD>(len);
  // Equal is already too small, since the terminator needs a byte. A path of 10 characters with n
  // = 10 stores 9 and returns 10, so a result equal to n tells the caller it was cut.
  if (l >= n) {
    std::memcpy(buf, path, n - 1);
    buf[n - 1] = 0;
    st().last_error = ERROR_INSUFFICIENT_BUFFER;
    return n;
  }
  std::memcpy(buf, path, l + 1);
  return l;
}

// Null gives the program's own resource module. Asking for winmm does not raise its count, so this
// handle must not be paired with FreeLibrary.
HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
  if (!name) return plat::res::module();
  if (strcasecmp(name, "winmm") == 0 || strcasecmp(name, "winmm.dll") == 0)
    return g_winmm.refs > 0 ? reinterpret_cast<HMODULE>(&g_winmm) : nullptr;
  return nullptr;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD n, LPSTR buf) {
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return 0;
  DWORD len = static_cast<DWORD>(std::strlen(cwd));
  // A failed fit returns the size needed with the terminator, success the length without it:
  // "/home" gives 6 or 5.
  if (!buf || n <= len) return len + 1;
  std::memcpy(buf, cwd, len + 1);
  return len;
}

DWORD WINAPI GetFullPathNameA(LPCSTR name, DWORD n, LPSTR buf, LPSTR* filePart) {
  // Cleared first, so the early returns leave no stale pointer with the caller.
  if (filePart) *filePart = nullptr;
  if (!name || !*name) {
    st().last_error = ERROR_INVALID_PARAMETER;
    return 0;
  }
  std::string p = name;
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p[0] != '/') {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return 0;
    // normalise expects an absolute path, so a relative name is put behind the current folder. The
    // file need not exist.
    p = std::string(cwd) + "/" + p;
  }
  std::string full = normalise(p);
  DWORD len = static_cast<DWORD>(full.size());
  if (!buf || n <= len) return len + 1;
  std::memcpy(buf, full.c_str(), len + 1);
  // Points into the caller's buffer: for "/a/b.txt" the last slash is at 2, so it is buf + 3. A
  // path that ends in a slash has no file part and gives null.
  if (filePart) {
    auto slash = full.rfind('/');
    *filePart = (slash == std::string::npos || slash + 1 >= full.size()) ? nullptr : buf + slash + 1;
  }
  return len;
}

HMODULE WINAPI LoadLibraryA(LPCSTR name) {
  if (!name) return nullptr;
  for (const char* const* n = g_winmm.names; *n; ++n) {
    if (strcasecmp(*n, name) == 0) {
      // Tests can force a failure here, before the count is raised, so a failed load needs no
      // FreeLibrary.
      if (plat::test::failing("LoadLibraryA:winmm")) {
        st().last_error = ERROR_MOD_NOT_FOUND;
        return nullptr;
      }
      g_winmm.refs++;
      return reinterpret_cast<HMODULE>(&g_winmm);
    }
  }
  st().last_error = ERROR_MOD_NOT_FOUND;
  return nullptr;
}

FARPROC WINAPI GetProcAddress(HMODULE m, LPCSTR name) {
  // An ordinal is a small number in place of a pointer and must be turned away before strcmp reads
  // it as text.
  if (m != reinterpret_cast<HMODULE>(&g_winmm) || g_winmm.refs <= 0 || !name || IS_INTRESOURCE(name)) {
    st().last_error = ERROR_PROC_NOT_FOUND;
    return nullptr;
  }
  auto is = [&](const char* s) { return std::strcmp(name, s) == 0; };
  // Names are compared in exact case, unlike module names, and both spellings lead to the same
  // function.
  if (is("PlaySound") || is("PlaySoundA")) {
    if (plat::test::failing("GetProcAddress:PlaySound")) return nullptr;
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&PlaySoundA));
  }
  if (is("timeGetTime")) return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&timeGetTime));
  if (is("timeBeginPeriod")) return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&timeBeginPeriod));
  if (is("timeEndPeriod")) return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&timeEndPeriod));
  st().last_error = ERROR_PROC_NOT_FOUND;
  return nullptr;
}

BOOL WINAPI FreeLibrary(HMODULE m) {
  // The count cannot go below zero: one FreeLibrary too many returns FALSE and changes nothing.
  if (m != reinterpret_cast<HMODULE>(&g_winmm) || g_winmm.refs <= 0) return FALSE;
  if (--g_winmm.refs == 0) sound_stop_all();  // the module's sound ends with it
  return TRUE;
}

DWORD WINAPI GetLastError(void) { return st().last_error; }
void WINAPI SetLastError(DWORD e) { st().last_error = e; }

void WINAPI Sleep(DWORD ms) { plat::sleep_ms(ms); }

void WINAPI ExitProcess(UINT code) { plat::exit_process(static_cast<int>(code)); }

DWORD WINAPI GetTickCount(void) { return plat::now_ms(); }

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* f) {
  if (!f) return FALSE;
  // Ticks are microseconds; both branches of QueryPerformanceCounter must keep to this unit.
  f->QuadPart = 1000000;
  return TRUE;
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* c) {
  if (!c) return FALSE;
  if (plat::virtual_clock()) {
    // Widened before the multiplication, so the product is worked out in 64 bits. 25 ms reads as
    // 25000 ticks.
    c->QuadPart = static_cast<LONGLONG>(plat::now_ms()) * 1000;
  } else {
    using namespace std::chrono;
    c->QuadPart = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
  }
  return TRUE;
}

void WINAPI OutputDebugStringA(LPCSTR s) {
  // Goes through "%s" so that percent signs in the text are not taken as format codes.
  if (s) std::fprintf(stderr, "%s", s);
}

int WINAPI wvsprintfA(LPSTR buf, LPCSTR fmt, va_list ap) {
  if (!buf || !fmt) return 0;
  // The buffer's size is not passed in, so output is held to 1024 bytes with the terminator; the
  // caller must have room for its text up to that.
  return format(buf, 1024, fmt, ap);
}

int WINAPIV_PLAT wsprintfA(LPSTR buf, LPCSTR fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = wvsprintfA(buf, fmt, ap);
  va_end(ap);
  return n;
}

// These four accept null: the length is 0, a copy leaves the destination as it was, and a
// comparison takes it as empty. The copies check no size.
int WINAPI lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }
LPSTR WINAPI lstrcpyA(LPSTR d, LPCSTR s) { return d && s ? std::strcpy(d, s) : d; }
LPSTR WINAPI lstrcatA(LPSTR d, LPCSTR s) { return d && s ? std::strcat(d, s) : d; }
int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b) { return strcasecmp(a ? a : "", b ? b : ""); }

// Win32 callers take a result above 32 as success, so error codes are returned as small handle
// values and success as 42.
HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR params, LPCSTR dir, INT) {
  ensure_started();
  if (!file || !*file) return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(ERROR_FILE_NOT_FOUND));
  std::string v = verb ? verb : "open";
  std::string f = file;
  std::replace(f.begin(), f.end(), '\\', '/');
  std::string d = dir ? dir : "";
  std::replace(d.begin(), d.end(), '\\', '/');
  std::string path = (f[0] == '/' || d.empty()) ? f : d + "/" + f;
  std::string found = find_file_nocase(path);
  // Passed on before the result of the search is looked at, so a request for a missing document is
  // noted too.
  sink_shell(v + " " + path + (d.empty() ? "" : " in " + d));
  // This only logs; the call goes on to open the document, and the parameters are not handed over.
  if (strcasecmp(v.c_str(), "open") != 0 || (params && *params))
    plat::log("ShellExecute: only \"open\" of a document is supported");
  if (found.empty()) return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(ERROR_FILE_NOT_FOUND));
  if (plat::headless()) {
    std::fprintf(stderr, "ShellExecute open %s (not started: headless)\n", found.c_str());
    return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(42));
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Sets the working folder for the child alone; this process keeps its own.
  if (!d.empty()) posix_spawn_file_actions_addchdir_np(&fa, d.c_str());
  // argv needs writable characters, so the name lives in a string that lasts beyond the spawn
  // call.
  std::string prog = "xdg-open";
  std::vector<char*> argv = {prog.data(), found.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "xdg-open", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(ERROR_FILE_NOT_FOUND));
  // Not waited for; a detached reaper collects its status when it ends.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(42));
}

// The unsigned sum wraps: an offset of 0xFFFFFF00 with the clock at 0x200 reads 0x100, which lets
// a test reach the wrap at once.
DWORD WINAPI timeGetTime(void) { return g_time_offset + plat::now_ms(); }
MMRESULT WINAPI timeBeginPeriod(UINT) { return TIMERR_NOERROR; }
MMRESULT WINAPI timeEndPeriod(UINT) { return TIMERR_NOERROR; }

}  // extern "C"

namespace plat::test {
void set_time_offset(uint32_t offset) { g_time_offset = offset; }
}  // namespace plat::test
