// Linked into every test program (plat_add_gtest): the process is headless
// however it is started, by ctest or by hand, so that no message box, dialog
// or file prompt can wait for a person. ctest sets the same variable; a value
// already set (PLAT_HEADLESS=0 by a test that opts in) is kept.
#include <cstdlib>

namespace {
[[maybe_unused]] const int g_headless = setenv("PLAT_HEADLESS", "1", 0);
}  // namespace
