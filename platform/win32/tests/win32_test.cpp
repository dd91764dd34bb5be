#include <windows.h>
#include <gtest/gtest.h>
TEST(Win32, Builds) { EXPECT_EQ(sizeof(PIXELFORMATDESCRIPTOR), 40u); }
