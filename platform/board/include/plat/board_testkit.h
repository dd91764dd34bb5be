// The board as unit tests use it.
#pragma once

#include <plat/board.h>

namespace plat::testkit {

// Starts a test on a fresh board (reset_for_tests) with no window and no
// frame pacing; `s` carries whatever else the test sets.
void fresh_headless_board(plat::board::Settings s = {});

}  // namespace plat::testkit
