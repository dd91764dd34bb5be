// What the battle's end-to-end tests share: the program run on a fresh copy
// of its sample data under the virtual clock, and what they count in the
// screenshot and the messages.
#pragma once

#include <plat/testkit.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace brumly_e2e {

struct Outcome {
  plat::testkit::RunResult r;
  plat::Image shot;
  bool have_shot = false;
};

// Runs brumly in a fresh folder "brumly_NAME" holding the sample data
// (`prepare` may change it first), headless, 20 ms a frame, without a real
// window unless `on_display`, without a sound device unless `env` names one;
// `env` adds the run controls of the case.
inline Outcome run_brumly(const std::string& name, std::map<std::string, std::string> env, bool on_display = false,
                          const std::function<void(const std::string&)>& prepare = {}) {
  std::string dir = plat::testkit::temp_dir("brumly_" + name);
  EXPECT_TRUE(plat::testkit::make_sample_data("brumly", dir));
  if (prepare) prepare(dir);
  if (!on_display) env["PLAT_VIDEO"] = "null";
  env["PLAT_HEADLESS"] = "1";
  env["PLAT_CLOCK"] = "20";
  env["PLAT_SHOT"] = dir + "/shot.png";
  env.try_emplace("SDL_AUDIODRIVER", "dummy");
  Outcome out;
  out.r = plat::testkit::run(plat::testkit::bin("brumly"), {}, env, dir, 120);
  out.have_shot = plat::read_png(dir + "/shot.png", out.shot);
  return out;
}

// Pixels of the rectangle [x0, x1) x [y0, y1) whose channels add up to more
// than `sum` (the ship in front of the camera).
inline long bright_pixels(const plat::Image& img, int sum, int x0, int y0, int x1, int y1) {
  long n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      plat::testkit::Rgb p = plat::testkit::pixel(img, x, y);
      n += p.r + p.g + p.b > sum;
    }
  return n;
}

// How many times `what` stands in `text`.
inline size_t times_told(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace brumly_e2e
