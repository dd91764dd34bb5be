// End-to-end checks more than one program passes, written once.
#pragma once

#include <plat/testkit.h>

#include <gtest/gtest.h>

#include <string>

namespace plat::testkit {

// A run of `program` on fresh sample data `module` (in the test folder
// "<module>_<name>"): headless, 16 ms a frame on the virtual clock, the input
// `script`, ended by the frame limit `frames` with the last frame shot to
// `shot`.
struct ScriptedRun {
  std::string dir, shot;
  RunResult r;
};
inline ScriptedRun run_scripted(const std::string& program, const std::string& module, const std::string& name,
                                const std::string& script, int frames) {
  ScriptedRun s;
  s.dir = temp_dir(module + "_" + name);
  EXPECT_TRUE(make_sample_data(module, s.dir));
  s.shot = s.dir + "/shot.png";
  s.r = run(bin(program), {},
            {{"PLAT_FRAMES", std::to_string(frames)}, {"PLAT_SHOT", s.shot}, {"PLAT_HEADLESS", "1"},
             {"PLAT_CLOCK", "16"}, {"PLAT_SCRIPT_TEXT", script}},
            s.dir, 60);
  return s;
}

// Runs `program` (on the sample data `module`) once with each of its OpenGL
// set-up calls made to fail (PLAT_FAIL): it ends with 1 before drawing a
// frame, showing the error box where the failed call has one.
inline void expect_failed_gl_setup_ends_without_drawing(const std::string& program, const std::string& module) {
  struct Case { const char* fail; const char* box; };
  const Case cases[] = {{"ChoosePixelFormat", "MessageBox [Error] ChoosePixelFormat failed"},
                        {"SetPixelFormat", "MessageBox [Error] SetPixelFormat failed"},
                        {"wglCreateContext", nullptr}};
  for (const Case& c : cases) {
    std::string dir = temp_dir(module + "_fail_" + c.fail);
    ASSERT_TRUE(make_sample_data(module, dir));
    auto r = run(bin(program), {},
                 {{"PLAT_FRAMES", "5"}, {"PLAT_SHOT", dir + "/shot.png"}, {"PLAT_HEADLESS", "1"},
                  {"PLAT_FRAMES_ACTION", "exit:7"}, {"PLAT_FAIL", c.fail}},
                 dir, 60);
    // The posted quit ends the loop at its first pass, before any frame.
    EXPECT_EQ(r.status, 1) << c.fail << "\n" << r.err;
    if (c.box) {
      EXPECT_NE(r.err.find(c.box), std::string::npos) << r.err;
    }
    plat::Image img;
    EXPECT_FALSE(plat::read_png(dir + "/shot.png", img)) << c.fail;
  }
}

}  // namespace plat::testkit
