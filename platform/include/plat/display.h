// The display-mode state shared by ChangeDisplaySettings, the board's
// V_SetDisplayMode and DirectDraw's SetDisplayMode. Part of plat_win32.
//
// Modes are virtual: setting one records it, resizes maximised and popup
// full-screen windows to it (WM_SIZE), and makes GetDesktopWindow report its
// size. Interactively a full-screen window shows the mode's picture scaled
// into the desktop (letterboxed; where no window manager acts on the
// request, the layer sizes and places the window over the screen itself);
// PLAT_FULLSCREEN=mode asks for a real mode
// switch, PLAT_WINDOWED=1 (and every headless run) keeps a window of the
// mode's size. The desktop is PLAT_DESKTOP=WxH, else the real screen, else
// 1024x768 (PLAT_VIDEO=null).
#pragma once

#include <vector>

namespace plat::display {

struct Mode {
  int width = 0;
  int height = 0;
  int bpp = 32;
  int hz = 60;
  bool operator==(const Mode&) const = default;
};

// The mode list in index order: 640x480, 800x600, 1024x768 at 16 then 32
// bpp, 60 Hz, then the desktop at 32 bpp.
const std::vector<Mode>& modes();
// Replaces the list (tests).
void set_modes(const std::vector<Mode>& list);
// Records a mode. hz 0 takes the listed rate. Returns DISP_CHANGE_SUCCESSFUL
// (0) for a listed mode (matched on width, height, bpp; hz when non-zero),
// else DISP_CHANGE_BADMODE (-2), or an injected failure.
int set(const Mode& m);
// Back to the desktop mode (also at exit).
void restore();
// True while a mode other than the desktop is set.
bool changed();
// The current mode (the desktop when none was set).
Mode current();
// The desktop mode.
Mode desktop();

}  // namespace plat::display
