// How many workers the board draws with by default (threads.cpp).
#pragma once

namespace vboard {

// The count before anything is measured, for a process that may run on
// `allowed` cores (or on the cores this one may run on).
int first_threads(int allowed);
int first_threads();
// The count for `free_cores` cores left free by the rest of the machine.
int workers_for(double free_cores, int allowed);
// What the count follows besides the free cores: whether frames have been
// heavy, and how many measurements in a row had room for more workers.
struct Pace {
  bool heavy = false;
  int rises = 0;
};
// The count to draw with next, drawing with `now`, when `free_count`
// workers fit the free cores, `first` is the first count and the board
// took `frame_s` seconds a frame.
int next_count(int now, int free_count, int first, double frame_s, Pace& p);
// The board's work, what makes a frame heavy: the time it takes carrying
// out command buffers (begin and end around the outermost), less the
// stretches within them that are not drawing.
void board_work_begin();
void board_work_end();
// Such a stretch (a presentation, pacing, a frame handed to the window
// system), from its making to its end; one inside another counts once.
class NotBoardWork {
 public:
  NotBoardWork();
  ~NotBoardWork();
  NotBoardWork(const NotBoardWork&) = delete;
  NotBoardWork& operator=(const NotBoardWork&) = delete;
};
// The board's work in seconds since the last measurement (tests).
double board_work_s();
// Called at each presentation with the count drawn with now: the count to
// draw with from here on.
int adapt_threads(int now);

}  // namespace vboard
