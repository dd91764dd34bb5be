// Helpers for end-to-end tests: run a program with run controls set, then
// look at the screenshot it wrote.
#pragma once

#include <plat/bmpkit.h>
#include <plat/core.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace plat::testkit {

struct RunResult {
  int status = -1;      // exit status, or 128+signal, or -1 when it timed out
  std::string out;      // standard output
  std::string err;      // standard error
};

// Runs `exe` with `args` in `cwd`; `env` is added to (and overrides) the
// test's own environment. The program is headless (PLAT_HEADLESS=1) unless
// `env` names PLAT_HEADLESS. Never goes through a shell. Kills the program
// after timeout_s seconds. Variables named in `unset` are taken out of the
// program's environment.
RunResult run(const std::string& exe, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env,
              const std::string& cwd, int timeout_s = 120,
              const std::vector<std::string>& unset = {});

// Runs like run(), the program holding at frame `frame` once it is on the
// screen (PLAT_HOLD): `look` is called then (it reads the screen), and the
// program goes on when it returns. *looked tells whether the program got
// there.
RunResult run_held(const std::string& exe, const std::vector<std::string>& args,
                   std::map<std::string, std::string> env, const std::string& cwd, long frame,
                   const std::function<void()>& look, bool* looked = nullptr, int timeout_s = 120);

// A fresh empty folder under the build tree's test area, of this process
// alone ("NAME-PID").
std::string temp_dir(const std::string& name);

// Writes the sample data module `module` into `dir` with the generator.
bool make_sample_data(const std::string& module, const std::string& dir);

// Path of a built program.
std::string bin(const std::string& name);

// --- looking at pictures ---------------------------------------------------
struct Rgb { int r, g, b; };
Rgb pixel(const Image& img, int x, int y);
// Mean colour of a rectangle (clipped to the picture).
Rgb mean(const Image& img, int x0, int y0, int x1, int y1);
// Number of pixels within `tol` (per channel) of `c` in the rectangle; the
// whole picture when x1 or y1 is negative.
long count_near(const Image& img, Rgb c, int tol, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1);
// Number of distinct colours (quantised to 5 bits per channel).
long distinct_colours(const Image& img);
// Fraction of pixels that are not (near) black.
double lit_fraction(const Image& img, int tol = 8);
// Number of pixels that differ between two pictures of one size by more
// than tol in any channel.
long diff_pixels(const Image& a, const Image& b, int tol = 0);

// --- files -----------------------------------------------------------------
// The whole file, byte for byte; empty when it cannot be read.
std::string read_file(const std::string& path);

// --- listening to captured sound -----------------------------------------
// The 16-bit samples of a WAV file's data chunk (interleaved as stored);
// empty when the file is missing or has no data chunk. A chunk that claims
// more than the file holds is cut at the file's end.
std::vector<int16_t> wav_samples(const std::string& path);

// --- what the X server shows (DISPLAY) -----------------------------------
struct ScreenRect { int x = 0, y = 0, w = 0, h = 0; };
// An X server of this test's own (Xvfb), so that no other test's window
// covers what is looked at; while it lives the screen functions below read
// it. Programs are pointed at it with DISPLAY = name().
class PrivateX {
 public:
  explicit PrivateX(int width = 1280, int height = 1024);
  ~PrivateX();
  PrivateX(const PrivateX&) = delete;
  PrivateX& operator=(const PrivateX&) = delete;
  bool ok() const { return !name_.empty(); }
  const std::string& name() const { return name_; }
 private:
  int pid_ = -1;
  std::string name_;
};
// What the screen shows where the mapped window titled `title` is (read from
// the root window, so whatever covers it counts), and where that is.
bool screen_of_window(const std::string& title, Image& out, ScreenRect* where = nullptr);
// The whole screen, and its size.
bool screen(Image& out, ScreenRect* size = nullptr);
// A part of a picture (clipped).
Image crop(const Image& img, int x, int y, int w, int h);
// Splits both pictures into cells x cells parts, each scaled to the other's
// size, and counts the parts whose mean colours differ by more than tol.
long grid_mismatch(const Image& shown, const Image& shot, int cells = 8, int tol = 24);

}  // namespace plat::testkit
