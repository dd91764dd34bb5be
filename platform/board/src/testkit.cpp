/*
 * Resets the board, then applies the caller's settings with headless on and pacing off.
 */
#include <plat/board_testkit.h>

namespace plat::testkit {

void fresh_headless_board(plat::board::Settings s) {
  plat::board::reset_for_tests();
  s.headless = true;
  s.pacing = false;
  plat::board::set_settings(s);
}

}  // namespace plat::testkit
