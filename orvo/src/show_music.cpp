// The show's music: a looped module from the start, another from the last
// scene on. The silent build makes no music call at all.
#include "scenes.h"
#include "show_board.h"

#ifndef ORVO_SILENT
#include <midasdll.h>

namespace {
MIDASmodule music_module = nullptr;
MIDASmodulePlayHandle music_play_handle = 0;
bool music_started = false;

void play(const char* module) {
  music_module = MIDASloadModule(module);
  music_play_handle = music_module ? MIDASplayModule(music_module, TRUE) : 0;
}

void release_current() {
  if (music_play_handle) MIDASstopModule(music_play_handle);
  if (music_module) MIDASfreeModule(music_module);
  music_play_handle = 0;
  music_module = nullptr;
}
}  // namespace

void show_start_music(const char* module) {
  MIDASstartup();
  MIDASinit();
  MIDASstartBackgroundPlay(0);
  music_started = true;
  play(module);
}

void show_switch_music(const char* module) {
  release_current();
  play(module);
}

void show_stop_music() {
  if (!music_started) return;
  music_started = false;
  release_current();
  MIDASstopBackgroundPlay();
  MIDASclose();
}

#else

void show_start_music(const char*) {}
void show_switch_music(const char*) {}
void show_stop_music() {}

#endif
