// How many workers the board draws with by default (threads.cpp).
#pragma once

namespace vboard {

// The count before anything is measured, for a process that may run on
// `allowed` cores (or on the cores this one may run on).
int first_threads(int allowed);
int first_threads();
// The count for `free_cores` cores left free by the rest of the machine.
int workers_for(double free_cores, int allowed);
// Called between frames with the count drawn with now: the count to draw
// with from here on.
int adapt_threads(int now);

}  // namespace vboard
