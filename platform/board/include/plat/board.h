// Test and harness controls of the board layer: the recording of carried-out
// commands as text, read-back of surface buffers, and the layer settings.
//
// Environment (read once, at VL_OpenVerite):
//   PLAT_BOARD_RECORD=file    append the decoded text of every carried-out
//                             command to the file
//   PLAT_BOARD_RECORD_MODE=brief|full   (default full)
//   PLAT_BOARD_DRAW=0         record only; draw nothing
//   PLAT_BOARD_THREADS=N      rasterizer threads (1 = none); the pixels do not change
//   PLAT_BOARD_STATS=file     at exit, write the per-frame counters there
//   PLAT_WINDOWED=1           never ask the window layer for a full-screen mode
//   PLAT_BOARD_PACING=0       no pacing of blits and display switches
//                             (pacing is always off under the virtual clock)
//   Presentation goes through the window layer's present service (one
//   present per shown frame: pacing, frame limit, screenshots) when the
//   board is opened on one of its windows; any other non-null handle gets an
//   in-memory display (unit tests), presented through plat::frame_presented.
//
// Recording text: one command a line, in execution order, for example
//   dst s1
//   set SrcFunc 3
//   fill s1 buf=1 x=0 y=0 w=640 h=480 value=0x0
//   triangle t=20 {c=ffffffff c2=00ff0000 x=10 y=20.5 z=100 u=0 v=0.5 q=32000} {...} {...}
//   strip t=34 n=20 {...} ...
//   swap s1
//   wait
// Surfaces are named by their ids (s1, s2, ... in creation order). 16.16
// values are written as exact decimals (x, y, z, u, v, size); colours as 8
// hex digits; q as the raw integer. In brief mode the records are left out
// ("strip t=34 n=20").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <redline.h>

namespace plat::board {

enum class Record { Off, Brief, Full };

// Starts (or stops) recording. With draw = false commands are recorded and
// their state effects kept, but nothing is rasterized.
void set_recording(Record mode, bool draw = true);
// The text recorded since the last call (the recording goes on).
std::string take_recording();
// Decodes command words as the interpreter reads them (one line each);
// malformed words end the text with a line "error ...".
std::string decode(const uint32_t* words, size_t count, Record mode = Record::Full);

// Read-back of a surface's buffer: 5:6:5 words (or palette indices, one per
// texel, for format 8), width*height, rows top to bottom.
bool read_buffer(VL_Surface surface, int buffer, std::vector<uint16_t>& out);
bool read_z(VL_Surface surface, std::vector<uint32_t>& out);
// Writes raw pixels into a surface buffer (test set-up).
bool write_buffer(VL_Surface surface, int buffer, const std::vector<uint16_t>& in);

// The last presented frame as 5:6:5, with its size (0 x 0 before any).
struct Frame {
  int width = 0, height = 0;
  std::vector<uint16_t> pixels;
  long count = 0;   // presentations so far
};
const Frame& last_frame();

// Layer settings (tests): they override the environment.
struct Settings {
  bool windowed_only = false;  // never full screen
  bool pacing = true;          // ignored under the virtual clock
  bool headless = false;       // no window at all
  int desktop_width = 1024;    // the headless "desktop" / window picture size
  int desktop_height = 768;
  int threads = 0;             // rasterizer threads: 0 = PLAT_BOARD_THREADS or the
                               // cores the process may use (at most 8); the output is the same
  bool simd = true;            // vector pixel loops where the processor has them;
                               // the output is the same
  bool zbounds = true;         // triangle rows that fail Z everywhere are skipped
                               // by bounds kept per 8 Z cells; the output is the same
};
void set_settings(const Settings& s);
Settings settings();

// The rasterizer's counters (PLAT_BOARD_STATS=file): totals over the frames
// presented since the start, by name (see the README's table); the file,
// written at exit, holds each as the average per frame and the total.
struct Stats {
  long frames = 0;
  std::vector<std::pair<std::string, uint64_t>> totals;
  uint64_t get(const std::string& name) const;   // 0 when not there
};
Stats stats();
bool write_stats(const std::string& path);
void reset_stats();

// Closes any open board, unregisters both handlers and stops recording
// (unit tests only).
void reset_for_tests();

}  // namespace plat::board
