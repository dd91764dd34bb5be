// Display modes: a virtual mode list and the current mode.
#include "state.h"

#include <plat/display.h>
#include <plat/test.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace w32 {
// Keeps a display mode as plain state: set() matches a request against a mode list, records the
// result, then reports it to the sink and passes the old and new sizes to display_mode_changed.
// The desktop mode is worked out once and counts as the current mode until set() picks one that
// differs in size or depth. The exported Win32 calls translate DEVMODEA to and from this state and
// share its list.
void display_mode_changed(int old_w, int old_h, int mw, int mh);
}

namespace plat::display {

namespace {

struct DState {
  // Also set by set_modes, so a list given before the first modes() call is not overwritten by the
  // built-in one.
  bool have_list = false;
  std::vector<Mode> list;
  bool changed = false;
  // Holds the current mode only while changed is true; otherwise current() returns the desktop.
  Mode cur;
};
DState& ds() {
  static DState* d = new DState;  // used by the exit hooks
  return *d;
}

}  // namespace

Mode desktop() {
  // Runs once: later changes to the options or the real screen are not seen.
  static Mode d = [] {
    Mode m{1024, 768, 32, 60};
    // A width from the options settles the mode without starting video.
    if (plat::options().desktop_width > 0) {
      m.width = plat::options().desktop_width;
      m.height = plat::options().desktop_height;
      return m;
    }
    if (w32::init_video()) {
      SDL_DisplayMode dm;
      if (SDL_GetDesktopDisplayMode(0, &dm) == 0 && dm.w > 0 && dm.h > 0) {
        m.width = dm.w;
        m.height = dm.h;
        if (dm.refresh_rate > 0) m.hz = dm.refresh_rate;
      }
    }
    return m;
  }();
  return d;
}

const std::vector<Mode>& modes() {
  DState& d = ds();
  if (!d.have_list) {
    d.have_list = true;
    Mode dk = desktop();
    d.list = {{640, 480, 16, 60}, {640, 480, 32, 60}, {800, 600, 16, 60}, {800, 600, 32, 60},
              {1024, 768, 16, 60}, {1024, 768, 32, 60}, {dk.width, dk.height, 32, dk.hz}};
  }
  return d.list;
}

void set_modes(const std::vector<Mode>& list) {
  DState& d = ds();
  d.have_list = true;
  d.list = list;
}

Mode current() {
  DState& d = ds();
  return d.changed ? d.cur : desktop();
}

bool changed() { return ds().changed; }

int set(const Mode& m) {
  long inj = 0;
  // A test can make the call fail with a chosen code before anything changes.
  if (plat::test::failing("ChangeDisplaySettings", &inj)) return static_cast<int>(inj);
  const Mode* found = nullptr;
  for (const Mode& c : modes())
    if (c.width == m.width && c.height == m.height && c.bpp == m.bpp && (m.hz == 0 || c.hz == m.hz || m.hz == 1)) {
      found = &c;
      break;
    }
  // Asking for 800x600x16 at 75 Hz matches nothing above, takes the 60 Hz entry here, and gets its
  // 75 back further down.
  if (!found) {
    // A rate the list does not carry is still the same mode on this display.
    for (const Mode& c : modes())
      if (c.width == m.width && c.height == m.height && c.bpp == m.bpp) found = &c;
    if (!found) return -2;
  }
  // Read before d.cur is overwritten, since current() may return that very field.
  Mode old = current();
  DState& d = ds();
  d.cur = *found;
  // Rates 0 and 1 stand for the default rate, so the list entry's own rate is kept.
  if (m.hz > 1) d.cur.hz = m.hz;
  Mode dk = desktop();
  // The rate is left out: the desktop's size and depth at another rate count as unchanged.
  d.changed = !(d.cur.width == dk.width && d.cur.height == dk.height && d.cur.bpp == dk.bpp);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%dx%dx%d", d.cur.width, d.cur.height, d.cur.bpp);
  w32::sink_display(buf);
  w32::display_mode_changed(old.width, old.height, d.cur.width, d.cur.height);
  return 0;
}

void restore() {
  DState& d = ds();
  if (!d.changed) return;
  Mode old = d.cur;
  // Cleared before the windows are told, so current() already gives the desktop.
  d.changed = false;
  w32::sink_display("restore");
  Mode dk = desktop();
  w32::display_mode_changed(old.width, old.height, dk.width, dk.height);
}

}  // namespace plat::display

extern "C" {

BOOL WINAPI EnumDisplaySettingsA(LPCSTR, DWORD index, DEVMODEA* dm) {
  if (!dm) return FALSE;
  w32::trace("EnumDisplaySettings %u", index);
  const auto& list = plat::display::modes();
  plat::display::Mode m;
  if (index == ENUM_CURRENT_SETTINGS || index == ENUM_REGISTRY_SETTINGS) {
    m = index == ENUM_CURRENT_SETTINGS ? plat::display::current() : plat::display::desktop();
  } else {
    // FALSE past the end is what stops a caller counting up from 0.
    if (index >= list.size()) return FALSE;
    m = list[index];
  }
  // The caller's dmSize survives the clearing; a zero is replaced by the full size.
  WORD size = dm->dmSize;
  std::memset(dm, 0, sizeof *dm);
  dm->dmSize = size ? size : sizeof(DEVMODEA);
  dm->dmBitsPerPel = static_cast<DWORD>(m.bpp);
  dm->dmPelsWidth = static_cast<DWORD>(m.width);
  dm->dmPelsHeight = static_cast<DWORD>(m.height);
  dm->dmDisplayFrequency = static_cast<DWORD>(m.hz);
  dm->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  return TRUE;
}

LONG WINAPI ChangeDisplaySettingsA(DEVMODEA* dm, DWORD flags) {
  w32::ensure_started();
  if (!dm) {
    plat::display::restore();
    return DISP_CHANGE_SUCCESSFUL;
  }
  plat::display::Mode cur = plat::display::current();
  plat::display::Mode m;
  // Members not flagged in dmFields keep the current value; a missing rate becomes 0, which
  // matches any.
  m.width = (dm->dmFields & DM_PELSWIDTH) ? static_cast<int>(dm->dmPelsWidth) : cur.width;
  m.height = (dm->dmFields & DM_PELSHEIGHT) ? static_cast<int>(dm->dmPelsHeight) : cur.height;
  m.bpp = (dm->dmFields & DM_BITSPERPEL) ? static_cast<int>(dm->dmBitsPerPel) : cur.bpp;
  m.hz = (dm->dmFields & DM_DISPLAYFREQUENCY) ? static_cast<int>(dm->dmDisplayFrequency) : 0;
  // A test compares size and depth only and leaves the mode alone.
  if (flags & CDS_TEST) {
    for (const auto& c : plat::display::modes())
      if (c.width == m.width && c.height == m.height && c.bpp == m.bpp) return DISP_CHANGE_SUCCESSFUL;
    return DISP_CHANGE_BADMODE;
  }
  int r = plat::display::set(m);
  w32::trace("ChangeDisplaySettings(%dx%dx%d)=%d", m.width, m.height, m.bpp, r);
  return r;
}

}  // extern "C"
