// Under X: the aux window, the reshape before the first idle frame, the main
// loop returning, and the solid shapes showing their outside with back faces
// culled (checked from inside the probe program).
#include <gtest/gtest.h>
#include <plat/testkit.h>

#include <string>

using namespace plat::testkit;

TEST(AuxWindow, ReshapeFirstShapesOutwardLoopReturns) {
  std::string dir = temp_dir("aux_probe");
  auto r = run(bin("plat_aux_probe"), {}, {}, dir, 60);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("fail"), std::string::npos) << r.out;
  for (const char* name : {"reshape-before-first-idle", "reshape-client-size", "clear-black", "depth-16",
                           "sphere-drawn", "sphere-outside-front", "sphere-front-face-kept", "teapot-drawn",
                           "teapot-outside-front", "teapot-front-face-kept", "main-loop-returned"})
    EXPECT_NE(r.out.find(std::string("ok ") + name + "\n"), std::string::npos) << name << "\n" << r.out;
}
