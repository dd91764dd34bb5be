// Helpers for end-to-end tests: run a program with run controls set, then
// look at the screenshot it wrote.
#pragma once

#include <plat/core.h>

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

}  // namespace plat::testkit
