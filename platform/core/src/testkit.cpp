/*
 * Runs programs for tests, captures what an X server shows and measures pictures. run and run_held
 * share run_ticking, which spawns the program, gathers its output until both pipes end or time
 * runs out, and turns its end into a status. screen_of_window and screen open a new connection for
 * each capture, to the display named in g_display. PrivateX sets that name while it lives, so it
 * must be built before a capture meant for it. It leaves DISPLAY alone: a program started by run
 * must be given the display through env.
 */
#include <plat/testkit.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace plat::testkit {

namespace {

// The status is the exit code, 128 plus the signal number if a signal ended the program, or -1 on
// a timeout. If the pipes or the spawn fail, it keeps RunResult's default.
RunResult run_ticking(const std::string& exe, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::string& cwd, int timeout_s,
                      const std::vector<std::string>& unset, const std::function<void()>& tick) {
  RunResult r;
  // Later writes win: the inherited environment, then the headless default, then env. Names in
  // unset go last, so they beat env too.
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // A program started by a test never waits for a person: it is headless
  // unless the test opts in by naming PLAT_HEADLESS itself.
  merged["PLAT_HEADLESS"] = "1";
  for (auto& [k, v] : env) merged[k] = v;
  for (auto& k : unset) merged.erase(k);
  std::vector<std::string> env_s;
  for (auto& [k, v] : merged) env_s.push_back(k + "=" + v);
  // These pointers lead into env_s, so they are taken once it is full; growing it later could move
  // the strings. The same holds for argv and argv_s.
  std::vector<char*> envp;
  for (auto& s : env_s) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_s{exe};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);

  int out_p[2], err_p[2];
  if (pipe(out_p) != 0 || pipe(err_p) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out_p[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_p[1], 2);
  posix_spawn_file_actions_addclose(&fa, out_p[0]);
  posix_spawn_file_actions_addclose(&fa, err_p[0]);
  // A program that reads its input meets the end at once instead of waiting.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // Run in cwd: chdir in a tiny wrapper is not portable through posix_spawn
  // on older glibc, so change directory around the spawn.
  std::string old = std::filesystem::current_path();
  // The directory belongs to the whole process, so other threads must not depend on it during the
  // spawn. A relative exe is looked up from cwd.
  if (!cwd.empty()) std::filesystem::current_path(cwd);
  // The program gets a process group of its own: on a timeout it is killed
  // with every process it started (SDL shows a message box from a child).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered like the child's pid, which the kill(-pid) below relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, exe.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  if (!cwd.empty()) std::filesystem::current_path(old);
  posix_spawn_file_actions_destroy(&fa);
  // With a write end still open here, the reads would not meet end of file and each run would last
  // until its deadline.
  close(out_p[1]);
  close(err_p[1]);
  // posix_spawn returns the error number itself; errno is not used.
  if (rc != 0) {
    close(out_p[0]);
    close(err_p[0]);
    r.err = "spawn failed: " + std::string(std::strerror(rc));
    return r;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  bool out_open = true, err_open = true, timed_out = false;
  char buf[65536];
  // Waits for the pipes to end, not for the program: a child process that inherited the output
  // keeps the loop going until the deadline.
  while (out_open || err_open) {
    pollfd fds[2] = {{out_p[0], POLLIN, 0}, {err_p[0], POLLIN, 0}};
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) { timed_out = true; break; }
    if (tick) {
      tick();
      // With a tick, poll waits at most 10 ms, so the tick keeps running while the program is
      // silent.
      left = std::min(left, 10);
    }
    int n = poll(fds, 2, left);
    if (n < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe may report POLLHUP without POLLIN; the read is still needed, as its 0 marks
      // the stream as ended.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got <= 0) {
        (i == 0 ? out_open : err_open) = false;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(got));
      }
      if (i == 0 && !out_open) fds[0].fd = -1;
    }
    if (!out_open && err_open) {
      // keep reading stderr only
    }
  }
  // Must come before waitpid, which would otherwise block on a program that is still running.
  if (timed_out) kill(-pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out_p[0]);
  close(err_p[0]);
  // Tested first, because the SIGKILL sent above would otherwise show as 128 + 9 = 137.
  if (timed_out) r.status = -1;
  else if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) r.status = 128 + WTERMSIG(status);
  return r;
}

}  // namespace

RunResult run(const std::string& exe, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, const std::string& cwd, int timeout_s,
              const std::vector<std::string>& unset) {
  return run_ticking(exe, args, env, cwd, timeout_s, unset, nullptr);
}

RunResult run_held(const std::string& exe, const std::vector<std::string>& args,
                   std::map<std::string, std::string> env, const std::string& cwd, long frame,
                   const std::function<void()>& look, bool* looked, int timeout_s) {
  // temp_dir empties the folder on each call, so one process can have one held run at a time.
  const std::string marker = temp_dir("hold") + "/held";
  ::unlink(marker.c_str());
  // The value is the frame and the marker path joined by a colon, as in "3:/some/dir/held". env is
  // a copy, so the caller's map is unchanged.
  env["PLAT_HOLD"] = std::to_string(frame) + ":" + marker;
  bool done = false;
  RunResult r = run_ticking(exe, args, env, cwd, timeout_s, {}, [&] {
    // The marker's appearance says the frame is up. look then runs once, on the calling thread,
    // and its time counts against the timeout. The marker is removed only after look returns,
    // which is the sign to go on.
    if (done || ::access(marker.c_str(), F_OK) != 0) return;
    done = true;
    look();
    ::unlink(marker.c_str());
  });
  // Stays false when the marker did not appear, for example because the program ended before that
  // frame.
  if (looked) *looked = done;
  return r;
}

// The folder returned exists and is empty. A second call with the same name in one process wipes
// what the first one held.
std::string temp_dir(const std::string& name) {
  // ctest runs every test in its own process, many side by side: each
  // process gets its own folder, and folders of processes that have ended
  // are cleared away.
  namespace fs = std::filesystem;
  fs::path root(PLAT_TEST_TMP);
  std::error_code ec;
  fs::create_directories(root, ec);
  const std::string prefix = name + "-";
  for (const auto& e : fs::directory_iterator(root, ec)) {
    std::string n = e.path().filename().string();
    if (n.rfind(prefix, 0) != 0) continue;
    std::string rest = n.substr(prefix.size());
    // Only digits may follow the prefix. For the name "a", the folder "a-b-12" leaves "b-12" and
    // is passed over as another name's.
    if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = static_cast<pid_t>(std::strtol(rest.c_str(), nullptr, 10));
    // Signal 0 sends nothing and only asks whether the process exists. A failure other than ESRCH,
    // such as a lack of permission, means it does, so its folder stays.
    if (pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH) fs::remove_all(e.path(), ec);
  }
  fs::path p = root / (prefix + std::to_string(getpid()));
  // Clears what an earlier call, or an ended process with the same number, left here.
  fs::remove_all(p, ec);
  fs::create_directories(p);
  return p.string();
}

std::string bin(const std::string& name) { return std::string(PLAT_TESTKIT_BIN_DIR) + "/" + name; }

// A timeout counts as a failure too, since its status is -1.
bool make_sample_data(const std::string& module, const std::string& dir) {
  auto r = run(bin("sampledata"), {module, dir}, {}, "", 300);
  if (r.status != 0) {
    std::fprintf(stderr, "sampledata %s failed (%d): %s\n", module.c_str(), r.status, r.err.c_str());
    return false;
  }
  return true;
}

// Outside the picture the answer is black, with no read. Inside a picture 4 wide, pixel (1, 2)
// starts at byte (2 * 4 + 1) * 4 = 36.
Rgb pixel(const Image& img, int x, int y) {
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return {0, 0, 0};
  const uint8_t* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
  return {p[0], p[1], p[2]};
}

// x1 and y1 are not included, and the area is clipped to the picture. An area with no pixels gives
// black, the same as a black one.
Rgb mean(const Image& img, int x0, int y0, int x1, int y1) {
  x0 = std::max(0, x0); y0 = std::max(0, y0);
  x1 = std::min(img.width, x1); y1 = std::min(img.height, y1);
  long n = 0, r = 0, g = 0, b = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      Rgb c = pixel(img, x, y);
      r += c.r; g += c.g; b += c.b; ++n;
    }
  if (!n) return {0, 0, 0};
  return {static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n)};
}

// A negative x1 or y1 means the picture's full width or height. The tolerance is inclusive and
// each channel must meet it.
long count_near(const Image& img, Rgb c, int tol, int x0, int y0, int x1, int y1) {
  if (x1 < 0) x1 = img.width;
  if (y1 < 0) y1 = img.height;
  x0 = std::max(0, x0); y0 = std::max(0, y0);
  x1 = std::min(img.width, x1); y1 = std::min(img.height, y1);
  long n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      Rgb p = pixel(img, x, y);
      if (std::abs(p.r - c.r) <= tol && std::abs(p.g - c.g) <= tol && std::abs(p.b - c.b) <= tol) ++n;
    }
  return n;
}

long distinct_colours(const Image& img) {
  std::set<int> s;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      Rgb p = pixel(img, x, y);
      // Keeps the top 5 bits of each channel, so levels 0 to 7 count as one and at most 32768
      // colours can be told apart. (255, 0, 8) packs to 31 * 1024 + 0 + 1 = 31745.
      s.insert(((p.r >> 3) << 10) | ((p.g >> 3) << 5) | (p.b >> 3));
    }
  return static_cast<long>(s.size());
}

// A pixel is lit when at least one channel is above tol. An empty picture gives 0, which avoids a
// division by zero.
double lit_fraction(const Image& img, int tol) {
  if (img.width <= 0 || img.height <= 0) return 0.0;
  long total = static_cast<long>(img.width) * img.height;
  return 1.0 - static_cast<double>(count_near(img, {0, 0, 0}, tol)) / static_cast<double>(total);
}

// Returns -1 for different sizes, so a caller can tell that from 0, no difference.
long diff_pixels(const Image& a, const Image& b, int tol) {
  if (a.width != b.width || a.height != b.height) return -1;
  long n = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      Rgb p = pixel(a, x, y), q = pixel(b, x, y);
      if (std::abs(p.r - q.r) > tol || std::abs(p.g - q.g) > tol || std::abs(p.b - q.b) > tol) ++n;
    }
  return n;
}

// --- what the X server shows ------------------------------------------------

namespace {

std::string g_display;  // PrivateX's display, else "" ($DISPLAY)

// Connects to the display that g_display names at that moment and disconnects at the end of the
// scope. d is null when no server answers, so users test it first.
struct XDisplay {
  Display* d = XOpenDisplay(g_display.empty() ? nullptr : g_display.c_str());
  ~XDisplay() {
    if (d) XCloseDisplay(d);
  }
};

// Depth-first search for a mapped window named `title` (top-level windows
// are children of the root, or of a window manager's frames).
Window find_named(Display* d, Window w, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    bool match = title == name;
    XFree(name);
    XWindowAttributes a;
    // A window with the right name that is not viewable does not end the search; its children and
    // siblings are still tried.
    if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
  }
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
  Window found = 0;
  // XQueryTree lists children from bottom to top, hence the walk from the end. With two windows of
  // one title, the upper is found.
  for (unsigned i = n; i-- > 0 && !found;) found = find_named(d, kids[i], title);  // topmost first
  if (kids) XFree(kids);
  return found;
}

// Reads the root, not the window, so whatever covers the window is in the picture. Parts off the
// screen are cut: x = -10 with w = 100 gives a picture 90 wide.
bool read_root(Display* d, int x, int y, int w, int h, Image& out) {
  Window root = DefaultRootWindow(d);
  XWindowAttributes ra;
  if (!XGetWindowAttributes(d, root, &ra)) return false;
  // Only the part on the screen can be read.
  int x0 = std::max(0, x), y0 = std::max(0, y), x1 = std::min(ra.width, x + w), y1 = std::min(ra.height, y + h);
  if (x1 <= x0 || y1 <= y0) return false;
  XImage* img = XGetImage(d, root, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0), AllPlanes,
                          ZPixmap);
  if (!img) return false;
  out.width = x1 - x0;
  out.height = y1 - y0;
  // Fills with 255 so that alpha is opaque; the loop writes only the three colours.
  out.rgba.assign(static_cast<size_t>(out.width) * out.height * 4, 255);
  // Counts the zero bits below a mask, 16 for 0xff0000, so the channel order comes from the
  // server's masks.
  auto shift = [](unsigned long m) { int s = 0; while (m && !(m & 1)) { m >>= 1; ++s; } return s; };
  const int rs = shift(img->red_mask), gs = shift(img->green_mask), bs = shift(img->blue_mask);
  for (int j = 0; j < out.height; ++j)
    for (int i = 0; i < out.width; ++i) {
      unsigned long p = XGetPixel(img, i, j);
      uint8_t* o = &out.rgba[(static_cast<size_t>(j) * out.width + i) * 4];
      o[0] = static_cast<uint8_t>((p & img->red_mask) >> rs);
      o[1] = static_cast<uint8_t>((p & img->green_mask) >> gs);
      o[2] = static_cast<uint8_t>((p & img->blue_mask) >> bs);
    }
  XDestroyImage(img);
  return true;
}

}  // namespace

bool screen_of_window(const std::string& title, Image& out, ScreenRect* where) {
  XDisplay x;
  if (!x.d) return false;
  XSync(x.d, False);
  Window w = find_named(x.d, DefaultRootWindow(x.d), title);
  if (!w) return false;
  XWindowAttributes a;
  if (!XGetWindowAttributes(x.d, w, &a)) return false;
  int rx = 0, ry = 0;
  Window child = 0;
  // The attributes give a position within the parent, which may be a window manager's frame, so
  // the window's corner is translated to root coordinates.
  XTranslateCoordinates(x.d, w, DefaultRootWindow(x.d), 0, 0, &rx, &ry, &child);
  // This is the whole window, even where it leaves the screen, so it can be larger than the
  // picture returned.
  if (where) *where = ScreenRect{rx, ry, a.width, a.height};
  return read_root(x.d, rx, ry, a.width, a.height, out);
}

bool screen(Image& out, ScreenRect* size) {
  XDisplay x;
  if (!x.d) return false;
  XSync(x.d, False);
  XWindowAttributes ra;
  if (!XGetWindowAttributes(x.d, DefaultRootWindow(x.d), &ra)) return false;
  if (size) *size = ScreenRect{0, 0, ra.width, ra.height};
  return read_root(x.d, 0, 0, ra.width, ra.height, out);
}

Image crop(const Image& img, int x, int y, int w, int h) {
  Image o;
  x = std::max(0, x);
  y = std::max(0, y);
  w = std::min(w, img.width - x);
  h = std::min(h, img.height - y);
  // Tested before the resize, where a negative size would turn into a huge unsigned one.
  if (w <= 0 || h <= 0) return o;
  o.width = w;
  o.height = h;
  o.rgba.resize(static_cast<size_t>(w) * h * 4);
  for (int j = 0; j < h; ++j)
    std::memcpy(&o.rgba[static_cast<size_t>(j) * w * 4], &img.rgba[(static_cast<size_t>(y + j) * img.width + x) * 4],
                static_cast<size_t>(w) * 4);
  return o;
}

// Counts the cells whose mean colours differ by more than tol in some channel; 0 means the
// pictures agree at this scale.
long grid_mismatch(const Image& shown, const Image& shot, int cells, int tol) {
  long bad = 0;
  for (int cy = 0; cy < cells; ++cy)
    for (int cx = 0; cx < cells; ++cx) {
      // The same cell of each picture, whatever their sizes; a border of a
      // pixel or two is left out (scaling filters blur the edges).
      auto cell = [&](const Image& im) {
        // Each cell ends where the next begins, so rounding leaves no gaps. For a width of 100 and
        // 4 cells, cell 1 spans 25 to 50; its border is 25 / 8 = 3, so 28 to 47 is averaged.
        int x0 = cx * im.width / cells, x1 = (cx + 1) * im.width / cells;
        int y0 = cy * im.height / cells, y1 = (cy + 1) * im.height / cells;
        int mx = (x1 - x0) / 8, my = (y1 - y0) / 8;
        return mean(im, x0 + mx, y0 + my, x1 - mx, y1 - my);
      };
      Rgb a = cell(shown), b = cell(shot);
      if (std::abs(a.r - b.r) > tol || std::abs(a.g - b.g) > tol || std::abs(a.b - b.b) > tol) ++bad;
    }
  return bad;
}

// Returns once the server has reported its display, or has failed to. On failure g_display is
// unchanged, so captures use the display they used before.
PrivateX::PrivateX(int width, int height) {
  int fd[2];
  if (pipe(fd) != 0) return;
  std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::string fds = std::to_string(fd[1]);
  // With -displayfd the server picks a free number itself, so tests side by side do not clash.
  // -noreset keeps it from resetting when the last client leaves, which each capture may cause.
  std::vector<std::string> argv_s{"Xvfb", "-displayfd", fds, "-screen", "0", geometry, "-nolisten", "tcp", "-noreset"};
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addclose(&fa, fd[0]);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // Once this copy is closed, the read below ends if Xvfb dies, instead of waiting out the time
  // limit.
  close(fd[1]);
  if (rc != 0) {
    close(fd[0]);
    return;
  }
  // Stored before the wait, so the destructor stops a server that did not report a number.
  pid_ = pid;
  // Xvfb writes its display number once it takes connections.
  std::string num;
  char c;
  // The 20 seconds apply to each byte, not to the whole number. "99" and a newline give ":99".
  pollfd p{fd[0], POLLIN, 0};
  while (poll(&p, 1, 20000) > 0 && read(fd[0], &c, 1) == 1 && c != '\n') num += c;
  close(fd[0]);
  if (num.empty()) return;
  name_ = ":" + num;
  g_display = name_;
}

PrivateX::~PrivateX() {
  // Cleared only while it is still this server's name, so a PrivateX built later keeps its own.
  if (g_display == name_) g_display.clear();
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int st = 0;
    waitpid(pid_, &st, 0);
  }
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Takes the data chunk as 16-bit little-endian samples without checking the format. Channels stay
// interleaved as stored, and a file without a data chunk gives none.
std::vector<int16_t> wav_samples(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<int16_t> out;
  size_t p = 12;
  while (p + 8 <= b.size()) {
    uint32_t n = b[p + 4] | b[p + 5] << 8 | b[p + 6] << 16 | uint32_t(b[p + 7]) << 24;
    if (std::memcmp(&b[p], "data", 4) == 0) {
      // A length beyond the end of the file is cut to what is there.
      size_t end = std::min(b.size(), p + 8 + size_t(n));
      for (size_t i = p + 8; i + 1 < end; i += 2) out.push_back(int16_t(b[i] | b[i + 1] << 8));
      break;
    }
    // Chunks are padded to an even length: n = 5 moves on by 8 + 5 + 1 = 14.
    p += 8 + size_t(n) + (n & 1);
  }
  return out;
}

}  // namespace plat::testkit
