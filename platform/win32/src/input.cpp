// Input: SDL events and scripted events turned into window messages; the
// key map, the mouse, cursors, capture and focus.
#include "state.h"

#include <plat/audio.h>

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace w32 {

// Turns SDL events and script events into Win32 window messages. pump_sources() drains both, and
// most pass through key_event, mouse_event or focus_changed, which update the shared State (keys,
// cursor, focus, capture) before they post or send. An open menu or a modal window can take the
// input first, while g_program_down remembers which keys the program believes are down, so that
// their releases still reach it. The exported calls at the end, such as GetKeyState and
// SetCapture, read or change the same State.
void resize_window(HWND__* w, int nw, int nh, bool send_size);

namespace {

// Ties an SDL key position to a virtual key. Left and right keys share one vk and differ in ext or
// pc.
struct ScanVk { SDL_Scancode sc; int vk; bool ext; int pc; };
// Order matters: pc_of_vk takes the first row with a given vk, so the main Return stands before
// the keypad's Enter and the left modifiers before the right ones. Letters and digits are handled
// apart.
const ScanVk kScan[] = {
    {SDL_SCANCODE_BACKSPACE, VK_BACK, false, 0x0E}, {SDL_SCANCODE_TAB, VK_TAB, false, 0x0F},
    {SDL_SCANCODE_RETURN, VK_RETURN, false, 0x1C}, {SDL_SCANCODE_KP_ENTER, VK_RETURN, true, 0x1C},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT, false, 0x2A}, {SDL_SCANCODE_RSHIFT, VK_SHIFT, false, 0x36},
    {SDL_SCANCODE_LCTRL, VK_CONTROL, false, 0x1D}, {SDL_SCANCODE_RCTRL, VK_CONTROL, true, 0x1D},
    {SDL_SCANCODE_LALT, VK_MENU, false, 0x38}, {SDL_SCANCODE_RALT, VK_MENU, true, 0x38},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, false, 0x45}, {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, false, 0x3A},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, false, 0x01}, {SDL_SCANCODE_SPACE, VK_SPACE, false, 0x39},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, true, 0x49}, {SDL_SCANCODE_PAGEDOWN, VK_NEXT, true, 0x51},
    {SDL_SCANCODE_END, VK_END, true, 0x4F}, {SDL_SCANCODE_HOME, VK_HOME, true, 0x47},
    {SDL_SCANCODE_LEFT, VK_LEFT, true, 0x4B}, {SDL_SCANCODE_UP, VK_UP, true, 0x48},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, true, 0x4D}, {SDL_SCANCODE_DOWN, VK_DOWN, true, 0x50},
    {SDL_SCANCODE_INSERT, VK_INSERT, true, 0x52}, {SDL_SCANCODE_DELETE, VK_DELETE, true, 0x53},
    {SDL_SCANCODE_KP_0, VK_NUMPAD0, false, 0x52}, {SDL_SCANCODE_KP_1, VK_NUMPAD1, false, 0x4F},
    {SDL_SCANCODE_KP_2, VK_NUMPAD2, false, 0x50}, {SDL_SCANCODE_KP_3, VK_NUMPAD3, false, 0x51},
    {SDL_SCANCODE_KP_4, VK_NUMPAD4, false, 0x4B}, {SDL_SCANCODE_KP_5, VK_NUMPAD5, false, 0x4C},
    {SDL_SCANCODE_KP_6, VK_NUMPAD6, false, 0x4D}, {SDL_SCANCODE_KP_7, VK_NUMPAD7, false, 0x47},
    {SDL_SCANCODE_KP_8, VK_NUMPAD8, false, 0x48}, {SDL_SCANCODE_KP_9, VK_NUMPAD9, false, 0x49},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, false, 0x37}, {SDL_SCANCODE_KP_PLUS, VK_ADD, false, 0x4E},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, false, 0x4A}, {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, false, 0x53},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, true, 0x35},
    {SDL_SCANCODE_F1, VK_F1, false, 0x3B}, {SDL_SCANCODE_F2, VK_F2, false, 0x3C}, {SDL_SCANCODE_F3, VK_F3, false, 0x3D},
    {SDL_SCANCODE_F4, VK_F4, false, 0x3E}, {SDL_SCANCODE_F5, VK_F5, false, 0x3F}, {SDL_SCANCODE_F6, VK_F6, false, 0x40},
    {SDL_SCANCODE_F7, VK_F7, false, 0x41}, {SDL_SCANCODE_F8, VK_F8, false, 0x42}, {SDL_SCANCODE_F9, VK_F9, false, 0x43},
    {SDL_SCANCODE_F10, VK_F10, false, 0x44}, {SDL_SCANCODE_F11, VK_F11, false, 0x57}, {SDL_SCANCODE_F12, VK_F12, false, 0x58},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, false, 0x0D}, {SDL_SCANCODE_MINUS, VK_OEM_MINUS, false, 0x0C},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, false, 0x33}, {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, false, 0x34},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1, false, 0x27}, {SDL_SCANCODE_SLASH, VK_OEM_2, false, 0x35},
    {SDL_SCANCODE_GRAVE, VK_OEM_3, false, 0x29}, {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, false, 0x1A},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5, false, 0x2B}, {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, false, 0x1B},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, false, 0x28},
};

// PC scan codes of the letters A..Z and the digits 1..9, 0.
const int kLetterPc[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                           0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
// Indexed by character, so '0' comes first although its key sits after the 9.
const int kDigitPc[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};  // '0'..'9'

struct VkName { const char* name; int vk; };
// The VK_ names a script may use; a key not named here can still be given by its number.
const VkName kVkNames[] = {
    {"VK_BACK", VK_BACK}, {"VK_TAB", VK_TAB}, {"VK_RETURN", VK_RETURN}, {"VK_SHIFT", VK_SHIFT},
    {"VK_CONTROL", VK_CONTROL}, {"VK_MENU", VK_MENU}, {"VK_ESCAPE", VK_ESCAPE}, {"VK_SPACE", VK_SPACE},
    {"VK_PRIOR", VK_PRIOR}, {"VK_NEXT", VK_NEXT}, {"VK_END", VK_END}, {"VK_HOME", VK_HOME},
    {"VK_LEFT", VK_LEFT}, {"VK_UP", VK_UP}, {"VK_RIGHT", VK_RIGHT}, {"VK_DOWN", VK_DOWN},
    {"VK_INSERT", VK_INSERT}, {"VK_DELETE", VK_DELETE}, {"VK_ADD", VK_ADD}, {"VK_SUBTRACT", VK_SUBTRACT},
    {"VK_F1", VK_F1}, {"VK_F2", VK_F2}, {"VK_F3", VK_F3}, {"VK_F4", VK_F4}, {"VK_F5", VK_F5},
    {"VK_F6", VK_F6}, {"VK_F7", VK_F7}, {"VK_F8", VK_F8}, {"VK_F9", VK_F9}, {"VK_F10", VK_F10},
    {"VK_F11", VK_F11}, {"VK_F12", VK_F12}, {"VK_OEM_PLUS", VK_OEM_PLUS}, {"VK_OEM_MINUS", VK_OEM_MINUS},
};

// True from an Alt press until another key or a mouse button goes down. Alt released while it is
// still true opens the menu bar.
bool g_alt_lone = false;

// Gives 0 for a key it does not know. A vk alone cannot tell right Ctrl from left, so *ext
// describes the first matching row only.
int pc_of_vk(int vk, bool* ext) {
  *ext = false;
  if (vk >= 'A' && vk <= 'Z') return kLetterPc[vk - 'A'];
  if (vk >= '0' && vk <= '9') return kDigitPc[vk - '0'];
  for (const auto& e : kScan)
    if (e.vk == vk) { *ext = e.ext; return e.pc; }
  return 0;
}

}  // namespace

// The keycode is tried first, so letters and digits follow the user's layout. The key's position
// is the fallback, for layouts that give other characters there and for scripts, which pass
// keycode 0. Returns 0 for an unmapped key; extended may be null.
int vk_from_sdl(int keycode, int scancode, bool* extended) {
  bool ext = false;
  int vk = 0;
  if (keycode >= SDLK_a && keycode <= SDLK_z) {
    vk = 'A' + (keycode - SDLK_a);
  } else if (keycode >= SDLK_0 && keycode <= SDLK_9) {
    vk = '0' + (keycode - SDLK_0);
  } else if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    vk = 'A' + (scancode - SDL_SCANCODE_A);
  } else if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) {
    // SDL orders these keys 1 to 9 and then 0, so 0 is the top of the range.
    vk = scancode == SDL_SCANCODE_0 ? '0' : '1' + (scancode - SDL_SCANCODE_1);
  } else {
    for (const auto& e : kScan)
      if (e.sc == scancode) { vk = e.vk; ext = e.ext; break; }
  }
  if (extended) *extended = ext;
  return vk;
}

// Built from State and not from an event, so callers must update s.keys first: a button-down
// message then includes its own button, and a button-up does not.
WPARAM mouse_keys() {
  State& s = st();
  WPARAM k = 0;
  if (s.keys[VK_LBUTTON]) k |= MK_LBUTTON;
  if (s.keys[VK_RBUTTON]) k |= MK_RBUTTON;
  if (s.keys[VK_MBUTTON]) k |= MK_MBUTTON;
  if (s.keys[VK_SHIFT]) k |= MK_SHIFT;
  if (s.keys[VK_CONTROL]) k |= MK_CONTROL;
  return k;
}

namespace {

// Keys the program has been told are down (a key-down message posted) and
// not yet up. Whatever holds the input meanwhile (the menu strip or a
// drop-down, a message box, a dialog), every such key that is physically up
// gets its key-up message, so that the program never sees a key stuck down.
bool g_program_down[256] = {};
int g_hold = 0;  // modal windows holding the input

// Packs a key message's lParam: repeat count 1 in the low word, the scan code from bit 16,
// extended in bit 24, Alt in 29, previously down in 30 and released in 31. For Return (0x1C) a
// first press gives 0x001C0001 and the release 0xC01C0001.
LPARAM key_lparam(int vk, int pc, bool extended, bool down, bool was_down, bool alt) {
  LPARAM lp = 1 | (static_cast<LPARAM>(pc & 0xFF) << 16);
  if (extended) lp |= 1 << 24;
  if (alt && vk != VK_MENU) lp |= 1 << 29;
  // Alt's own press carries the Alt bit, though alt was read before the press; its release does
  // not.
  if (vk == VK_MENU && down) lp |= 1 << 29;
  if (down) {
    if (was_down) lp |= 1 << 30;
  } else {
    lp |= (1 << 30) | (static_cast<LPARAM>(1) << 31);
  }
  return lp;
}

}  // namespace

// Posts a key-up for each key the program saw go down that State now shows as up. Call it after
// s.keys is updated. If h is gone the main window gets the messages; with neither window the marks
// are kept for a later call.
void release_up_keys(HWND h) {
  State& s = st();
  if (!win(h)) h = main_window();
  if (!win(h)) return;
  for (int vk = 1; vk < 256; ++vk) {
    if (!g_program_down[vk] || s.keys[vk]) continue;
    g_program_down[vk] = false;
    bool ext = false;
    int pc = pc_of_vk(vk, &ext);
    bool alt = s.keys[VK_MENU] != 0;
    // The same choice as in key_event: with Alt held, or for F10 and Alt themselves, the system
    // form of the message is used.
    bool sys = alt || vk == VK_F10 || vk == VK_MENU;
    post_input(h, sys ? WM_SYSKEYUP : WM_KEYUP, static_cast<WPARAM>(vk), key_lparam(vk, pc, ext, false, true, alt));
  }
}

// Calls nest: a message box over a dialog counts 2, and only the last release tells the program
// about keys let go meanwhile. A release without a hold does nothing.
void hold_input(bool on) {
  if (on) {
    ++g_hold;
    return;
  }
  if (g_hold > 0 && --g_hold == 0) release_up_keys(main_window());
}

bool input_held() { return g_hold > 0; }

// Handles one key change: a modal window or menu gets it first, otherwise State is updated and a
// message posted. ch is the character that goes with a press, or -1 for none.
void key_event(HWND h, int vk, int pc, bool extended, bool down, bool repeat, int ch) {
  State& s = st();
  if (!win(h) || vk <= 0 || vk > 255) return;
  // Read before s.keys changes, so for Alt's own first press it is false; that is why VK_MENU is
  // tested separately below.
  bool alt = s.keys[VK_MENU] != 0;
  if (vk == VK_MENU) {
    // Repeats of a held Alt must not set the flag again after another key has cleared it.
    if (down && !repeat) g_alt_lone = true;
  } else if (down) {
    g_alt_lone = false;
  }
  // Keys whose press went to the menu. Their release is swallowed even if the menu has closed by
  // then, or the program would get a key-up with no key-down before it.
  static bool menu_ate[256] = {};
  // s.keys goes on following the keyboard here, but presses are not posted to the program.
  if (menu_ui_open() || g_hold > 0) {
    s.keys[vk] = down ? 0x80 : 0;
    // Under a modal window the press is only recorded and the menu does not see it.
    if (down && g_hold == 0) {
      // A key the program holds down is not the menu's to keep.
      if (!g_program_down[vk]) menu_ate[vk] = true;
      menu_ui_key(h, vk, ch, alt);
    }
    if (!down) {
      menu_ate[vk] = false;
      // Covers a key pressed before the menu opened and let go while it is up: the program still
      // hears of the release.
      release_up_keys(h);
    }
    return;
  }
  if (!down && menu_ate[vk]) {
    // The release of a key the menu took stays with the menu.
    menu_ate[vk] = false;
    s.keys[vk] = 0;
    return;
  }
  // Flips once per real press, for every key; repeats would make the low bit of GetKeyState
  // flicker.
  if (down && !repeat && vk < 256) s.toggles[vk] = !s.toggles[vk];
  // Must be read before the next line overwrites it, as it supplies the previous-state bit.
  bool was_down = s.keys[vk] != 0;
  s.keys[vk] = down ? 0x80 : 0;
  bool sys = alt || vk == VK_F10 || (vk == VK_MENU);
  LPARAM lp = key_lparam(vk, pc, extended, down, repeat || was_down, alt);
  UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  g_program_down[vk] = down;
  if (!down && vk == VK_MENU) {
    msg = WM_SYSKEYUP;
    if (g_alt_lone) {
      g_alt_lone = false;
      HWND__* w = win(h);
      if (w && w->menu) {
        // The release is posted before the bar opens, so the program does not go on thinking Alt
        // is down.
        post_input(h, msg, static_cast<WPARAM>(vk), lp);
        menu_ui_open_bar(h, -1);
        return;
      }
    }
  }
  post_input(h, msg, static_cast<WPARAM>(vk), lp, down ? ch : -1);
}

// Takes client coordinates; the menu strip lies above them, at negative cy. With the window at
// (100, 50) and a strip of 20, client (5, -8) is screen (105, 62) and window row 12.
void mouse_event(HWND h, UINT msg, int cx, int cy) {
  State& s = st();
  HWND__* w = win(h);
  if (!w) return;
  // Screen position follows every mouse event the layer sees.
  s.cursor = POINT{w->x + cx, w->y + cy + strip_h(w)};
  bool down = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN;
  // A click while Alt is held is a combination, so letting Alt go must not open the menu.
  if (down) g_alt_lone = false;
  // The strip and an open menu take the mouse first (window coordinates).
  int wy = cy + strip_h(w);
  if (w->menu && wy >= 0 && wy < strip_h(w) && !menu_ui_open())
    send(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTMENU, msg));  // the default shows the arrow
  // The handler of the message just sent may have destroyed the window, which would leave w
  // dangling.
  if (!win(h)) return;
  if (w->menu && menu_ui_mouse(h, msg, cx, wy)) return;
  bool inside = cx >= 0 && cy >= 0 && cx < client_w(w) && cy < client_h(w);
  // Positions outside the client area go only to the window that holds the capture.
  if (!inside && s.capture != h) return;
  // Only classes with CS_DBLCLKS get double clicks; others see two plain presses.
  if (msg == WM_LBUTTONDOWN && (w->cls && (w->cls->wc.style & CS_DBLCLKS))) {
    static uint32_t last_t = 0;
    static int lx = -100, ly = -100;
    uint32_t now = plat::now_ms();
    // The second press must come within 500 ms and 4 pixels either way of the first.
    if (now - last_t <= 500 && std::abs(lx - cx) <= 4 && std::abs(ly - cy) <= 4) {
      msg = WM_LBUTTONDBLCLK;
      // A third quick press starts over: presses at 1000, 1200 and 1300 ms give down, double
      // click, down.
      last_t = 0;
    } else {
      last_t = now;
      lx = cx;
      ly = cy;
    }
  }
  // Going through int16_t keeps negative positions under capture: -3 is packed as 0xFFFD and
  // unpacks as -3.
  post_input(h, msg, mouse_keys(), MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(cx)),
                                              static_cast<WORD>(static_cast<int16_t>(cy))));
}

// Sends the messages at once, in a fixed order. Any handler may destroy the window, so h is tested
// again before each send that follows another.
void focus_changed(HWND h, bool gained) {
  State& s = st();
  if (gained) {
    HWND old = win(s.focus) ? s.focus : nullptr;
    // A second report of the same gain must not repeat the messages.
    if (old == h && s.app_active) return;
    // The old window is told while s.focus still names it.
    if (old && old != h) send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
    s.focus = h;
    // WM_ACTIVATEAPP goes out only when the program as a whole becomes active, not when focus
    // moves between its own windows.
    if (!s.app_active) {
      s.app_active = true;
      send(h, WM_ACTIVATEAPP, TRUE, 0);
    }
    if (win(h)) send(h, WM_ACTIVATE, WA_ACTIVE, 0);
    if (win(h)) send(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    if (win(h)) send(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  } else {
    // A loss reported late, after another window has gained the focus, must not take it away
    // again.
    if (s.focus != h && s.focus) return;
    s.focus = nullptr;
    if (win(h)) send(h, WM_KILLFOCUS, 0, 0);
    if (win(h)) send(h, WM_ACTIVATE, WA_INACTIVE, 0);
    if (s.app_active) {
      s.app_active = false;
      if (win(h)) send(h, WM_ACTIVATEAPP, FALSE, 0);
    }
    // Held keys are released with the focus (and the program told so).
    for (int vk = 0; vk < 256; ++vk) s.keys[vk] = 0;
    // Has to follow the clearing, since it reports only keys that State shows as up.
    release_up_keys(h);
    if (s.capture == h) s.capture = nullptr;
  }
}

namespace {

// Accepts decimal, 0x hex and leading-zero octal: "0x1B" is 27 and "010" is 8. The whole text must
// be a number; on failure out keeps its value.
bool parse_int(const std::string& t, int& out) {
  if (t.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(t.c_str(), &end, 0);
  if (end == t.c_str() || *end) return false;
  out = static_cast<int>(v);
  return true;
}

// A script key name: an SDL key name ("Left", "Escape", "A", "Left Shift"),
// a VK_ name, or a number (a virtual-key code).
bool script_key(const std::string& name, int& vk, int& pc, bool& ext, int& ch) {
  ch = -1;
  ext = false;
  int n = 0;
  // A single digit is left to the SDL names, so "5" is the 5 key; longer numbers are key codes,
  // and "53" happens to be the same key.
  if (name.size() > 1 && parse_int(name, n)) {
    vk = n;
    pc = pc_of_vk(vk, &ext);
  } else if (strncasecmp(name.c_str(), "VK_", 3) == 0) {
    vk = 0;
    for (const auto& e : kVkNames)
      if (strcasecmp(e.name, name.c_str()) == 0) vk = e.vk;
    if (!vk) return false;
    pc = pc_of_vk(vk, &ext);
  } else {
    SDL_Scancode sc = SDL_GetScancodeFromName(name.c_str());
    if (sc == SDL_SCANCODE_UNKNOWN) {
      // Short names accepted besides SDL's own; "Plus" is the key that types '=' without Shift.
      if (strcasecmp(name.c_str(), "Enter") == 0) sc = SDL_SCANCODE_RETURN;
      else if (strcasecmp(name.c_str(), "Plus") == 0) sc = SDL_SCANCODE_EQUALS;
      else if (strcasecmp(name.c_str(), "Esc") == 0) sc = SDL_SCANCODE_ESCAPE;
      else return false;
    }
    // Keycode 0 makes the lookup go by position, so scripts do not depend on the keyboard layout.
    vk = vk_from_sdl(0, sc, &ext);
    if (!vk) return false;
    pc = pc_of_vk(vk, &ext);
  }
  // No SDL text event follows a scripted press, so the character is worked out here for a US
  // layout: A gives 97, or 65 with Shift held.
  bool shift = st().keys[VK_SHIFT] != 0;
  if (vk >= 'A' && vk <= 'Z') ch = shift ? vk : vk + 32;
  else if (vk >= '0' && vk <= '9') ch = vk;
  else if (vk == VK_SPACE) ch = ' ';
  else if (vk == VK_OEM_PLUS) ch = shift ? '+' : '=';
  else if (vk == VK_OEM_MINUS) ch = shift ? '_' : '-';
  else if (vk == VK_ADD) ch = '+';
  else if (vk == VK_SUBTRACT) ch = '-';
  return true;
}

// The key that types character c on a US keyboard.
int vk_of_char(int c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 'A' && c <= 'Z') return c;
  if (c >= '0' && c <= '9') return c;
  switch (c) {
    case ' ': return VK_SPACE;
    case '+': case '=': return VK_OEM_PLUS;
    case '-': case '_': return VK_OEM_MINUS;
    case 13: return VK_RETURN;
    case 27: return VK_ESCAPE;
    case 8: return VK_BACK;
    case 9: return VK_TAB;
    case ',': return VK_OEM_COMMA;
    case '.': return VK_OEM_PERIOD;
    default: return 0;
  }
}

// May be null before the program has made its main window; the callers test for that.
HWND script_target() {
  HWND h = main_window();
  return h;
}

}  // namespace

// Carries out one script event through the same functions as real input. Problems are logged and
// the event dropped, except a menu command that fails, which ends the process.
void deliver_script(const plat::Event& e) {
  HWND h = script_target();
  // A missing argument reads as empty, and through argi as 0.
  auto arg = [&](size_t i) -> std::string { return i < e.args.size() ? e.args[i] : std::string(); };
  auto argi = [&](size_t i) { int v = 0; parse_int(arg(i), v); return v; };
  if (e.kind == "key") {
    std::string what = arg(0);
    int vk = 0, pc = 0, ch = -1;
    bool ext = false;
    std::string name = arg(1);
    int count = what == "repeat" ? argi(2) : 1;
    // Comes before the window test, so a misspelt key is reported even with no window to receive
    // it.
    if (!script_key(name, vk, pc, ext, ch)) {
      plat::log("script: unknown key in \"%s\"", e.line.c_str());
      return;
    }
    if (!h) return;
    if (what == "down") {
      key_event(h, vk, pc, ext, true, false, ch);
    } else if (what == "up") {
      key_event(h, vk, pc, ext, false, false, -1);
    } else if (what == "repeat") {
      // At least one repeat is sent, also when the count is missing or zero.
      for (int i = 0; i < std::max(1, count); ++i) key_event(h, vk, pc, ext, true, true, ch);
    } else {  // press
      key_event(h, vk, pc, ext, true, false, ch);
      key_event(h, vk, pc, ext, false, false, -1);
    }
  } else if (e.kind == "char") {
    std::string a = arg(0);
    int c = -1;
    if (a.size() == 1) c = static_cast<unsigned char>(a[0]);
    else if (strcasecmp(a.c_str(), "Space") == 0) c = ' ';
    else if (strcasecmp(a.c_str(), "Return") == 0 || strcasecmp(a.c_str(), "Enter") == 0) c = 13;
    else if (strcasecmp(a.c_str(), "Escape") == 0 || strcasecmp(a.c_str(), "Esc") == 0) c = 27;
    else if (strcasecmp(a.c_str(), "Plus") == 0) c = '+';
    else if (strcasecmp(a.c_str(), "Minus") == 0) c = '-';
    else if (strcasecmp(a.c_str(), "Tab") == 0) c = 9;
    else if (strcasecmp(a.c_str(), "Backspace") == 0) c = 8;
    else if (strcasecmp(a.c_str(), "Hash") == 0) c = '#';
    if (c < 0 || !h) {
      plat::log("script: bad char in \"%s\"", e.line.c_str());
      return;
    }
    int vk = vk_of_char(c);
    bool ext = false;
    int pc = pc_of_vk(vk, &ext);
    // The characters that need Shift on a US keyboard, among those vk_of_char knows.
    bool shift = (c >= 'A' && c <= 'Z') || c == '+' || c == '_';
    State& s = st();
    bool had_shift = s.keys[VK_SHIFT] != 0;
    // Shift is set in State only, without key messages of its own, and cleared again below. A
    // Shift the script already holds is left as it is.
    if (shift && !had_shift) s.keys[VK_SHIFT] = 0x80;
    if (vk) {
      key_event(h, vk, pc, ext, true, false, c);
      key_event(h, vk, pc, ext, false, false, -1);
    } else {
      // A character without a known key, such as '#', goes in as WM_CHAR alone.
      post_front(h, WM_CHAR, static_cast<WPARAM>(c), 1);
    }
    if (shift && !had_shift) s.keys[VK_SHIFT] = 0;
  } else if (e.kind == "mouse") {
    std::string what = arg(0);
    HWND__* w = win(h);
    if (!w) return;
    POINT p = st().cursor;
    // The reverse of the sum in mouse_event: a button event without coordinates happens where the
    // pointer was last.
    int cx = p.x - w->x, cy = p.y - w->y - strip_h(w);
    if (what == "move") {
      cx = argi(1);
      cy = argi(2);
      mouse_event(h, WM_MOUSEMOVE, cx, cy);
      return;
    }
    std::string b = arg(1);
    // Four arguments are action, button, x and y.
    if (e.args.size() >= 4) {
      cx = argi(2);
      cy = argi(3);
    }
    bool down = what == "down";
    UINT msg;
    int vkb;
    if (strcasecmp(b.c_str(), "right") == 0) { msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; vkb = VK_RBUTTON; }
    else if (strcasecmp(b.c_str(), "middle") == 0) { msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; vkb = VK_MBUTTON; }
    else { msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; vkb = VK_LBUTTON; }
    // Set before mouse_event, which builds the button flags from it.
    st().keys[vkb] = down ? 0x80 : 0;
    mouse_event(h, msg, cx, cy);
  } else if (e.kind == "wheel") {
    if (!h) return;
    // One wheel notch is 120; the WORD cast keeps the sign bits, so -1 arrives as -120.
    post_input(h, WM_MOUSEWHEEL, MAKEWPARAM(mouse_keys(), static_cast<WORD>(argi(0) * 120)), 0);
  } else if (e.kind == "menu") {
    std::string err;
    UINT id = static_cast<UINT>(argi(0));
    HWND target = nullptr;
    // Any live window may own the menu with this id. With no break the last match wins, and the
    // main window is used if there is none.
    for (auto& wp : st().windows)
      if (wp->alive && wp->menu && find_item(wp->menu, id)) target = wp.get();
    if (!target) target = h;
    if (!menu_select_command(target, id, &err)) {
      std::fprintf(stderr, "script error: %s\n", err.c_str());
      // Stops with status 2, so a script naming a command that cannot be chosen does not run on
      // unnoticed.
      plat::exit_process(2);
    }
  } else if (e.kind == "close") {
    if (h) post_input(h, WM_CLOSE, 0, 0);
  } else if (e.kind == "focus") {
    if (!h) return;
    // Anything but "off", including no argument, gives the focus.
    bool on = arg(0) != "off";
    focus_changed(h, on);
    if (on) {
      st().activation_pending = true;
      st().activation_time = plat::now_ms();
    }
  } else if (e.kind == "resize") {
    HWND__* w = win(h);
    // The script gives the client size; the strip's height is added for the whole window.
    if (w) resize_window(w, argi(0), argi(1) + strip_h(w), true);
  } else if (e.kind == "minimize") {
    HWND__* w = win(h);
    // WM_SIZE goes out only on a real change, so a second minimize is silent.
    if (w && !w->minimized) {
      w->minimized = true;
      send(h, WM_SIZE, SIZE_MINIMIZED, 0);
    }
  } else if (e.kind == "restore") {
    HWND__* w = win(h);
    if (w && w->minimized) {
      w->minimized = false;
      w->invalid = true;
      send(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client_w(w), client_h(w)));
    }
  } else {
    plat::log("script: the Win32 layer takes no \"%s\" events", e.kind.c_str());
  }
}

namespace {

// Null when SDL no longer knows the id or the SDL window carries no live window of the program.
HWND__* window_of_sdl(Uint32 id) {
  SDL_Window* sw = SDL_GetWindowFromID(id);
  if (!sw) return nullptr;
  auto* w = static_cast<HWND__*>(SDL_GetWindowData(sw, "hwnd"));
  return win(w);
}

// SDL window coordinates to the window's own (a full-screen window shows
// its picture scaled into the desktop).
void to_window(HWND__* w, int& x, int& y) {
  if (!w->fullscreen || !w->sdl) return;
  int dw = 0, dh = 0;
  SDL_GetWindowSize(w->sdl, &dw, &dh);
  int lx, ly, lw, lh;
  letterbox(w->w, w->h, dw, dh, lx, ly, lw, lh);
  // A picture without area would mean a division by zero below.
  if (lw <= 0 || lh <= 0) return;
  // Takes off the border, then undoes the scaling: with a 640-wide window shown 1440 wide from
  // 240, x = 960 gives 720 * 640 / 1440 = 320.
  x = static_cast<int>(static_cast<int64_t>(x - lx) * w->w / lw);
  y = static_cast<int>(static_cast<int64_t>(y - ly) * w->h / lh);
}

void sdl_event(const SDL_Event& ev) {
  State& s = st();
  if (plat::headless()) {
    // Headless runs take their input from the script only: a pointer that
    // happens to sit over a window on a shared test display must not count.
    switch (ev.type) {
      case SDL_KEYDOWN: case SDL_KEYUP: case SDL_TEXTINPUT: case SDL_MOUSEMOTION:
      case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: case SDL_MOUSEWHEEL:
        return;
      default:
        break;
    }
  }
  switch (ev.type) {
    case SDL_WINDOWEVENT: {
      HWND__* w = window_of_sdl(ev.window.windowID);
      if (!w) return;
      if (plat::headless() && ev.window.event != SDL_WINDOWEVENT_CLOSE) {
        // Headless runs are driven by the script alone: when the display
        // server exposes, moves or resizes a window must not change the
        // order of messages. An expose still shows the last picture again.
        if (ev.window.event == SDL_WINDOWEVENT_EXPOSED && w->have_canvas && !w->gl) represent(w);
        return;
      }
      switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE: post_input(w, WM_CLOSE, 0, 0); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          // A full-screen window keeps the mode's size; the picture is scaled.
          if (w->fullscreen) {
            // SDL's size is the desktop's here, so w->w and w->h are left alone and only the
            // picture is drawn again.
            w->invalid = true;
            if (w->have_canvas && !w->gl) represent(w);
            break;
          }
          // When the size already matches, as after a resize recorded earlier, no WM_SIZE is sent.
          if (ev.window.data1 != w->w || ev.window.data2 != w->h) {
            w->w = ev.window.data1;
            w->h = ev.window.data2;
            // The new width can wrap the menu into a different number of rows.
            w->menu_rows = menu_rows_for(w, w->w);
            w->invalid = true;
            send(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client_w(w), client_h(w)));
          }
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
          if (!w->minimized) {
            w->minimized = true;
            send(w, WM_SIZE, SIZE_MINIMIZED, 0);
          }
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
          // SDL also reports these for windows that were not minimized; their size change arrives
          // as its own event.
          if (w->minimized) {
            w->minimized = false;
            w->invalid = true;
            send(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client_w(w), client_h(w)));
          }
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          w->invalid = true;
          if (w->have_canvas && !w->gl) represent(w);
          break;
        case SDL_WINDOWEVENT_MOVED:
          w->x = ev.window.data1;
          w->y = ev.window.data2;
          // WM_MOVE carries the client area's corner, which lies below the strip.
          send(w, WM_MOVE, 0, MAKELPARAM(w->x, w->y + strip_h(w)));
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          // Headless runs take focus only from the program and the script:
          // other windows on a shared test display must not move it.
          if (plat::headless()) break;
          focus_changed(w, true);
          s.activation_pending = true;
          s.activation_time = plat::now_ms();
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          if (!plat::headless()) focus_changed(w, false);
          break;
        default: break;
      }
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      HWND__* w = window_of_sdl(ev.key.windowID);
      // Keys from an SDL window without a program window behind it go to the window with the
      // focus.
      if (!w) w = win(s.focus);
      if (!w) return;
      s.activation_pending = false;
      bool ext = false;
      int vk = vk_from_sdl(ev.key.keysym.sym, ev.key.keysym.scancode, &ext);
      if (!vk) return;
      bool e2 = false;
      // Only the scan code is used; e2 describes the first matching row and would turn right Ctrl
      // into left, so ext from vk_from_sdl is passed on.
      int pc = pc_of_vk(vk, &e2);
      int ch = -1;
      bool down = ev.type == SDL_KEYDOWN;
      // Ctrl+letter types a control character, as on Win32.
      if (down && (ev.key.keysym.mod & KMOD_CTRL) && vk >= 'A' && vk <= 'Z') ch = vk - 'A' + 1;
      key_event(w, vk, pc, ext, down, ev.key.repeat != 0, ch);
      break;
    }
    case SDL_TEXTINPUT: {
      // The text belongs to the key-down just before it.
      const unsigned char* t = reinterpret_cast<const unsigned char*>(ev.text.text);
      int c = -1;
      // Decodes one- and two-byte UTF-8: C3 A9 gives (3 << 6) | 0x29 = 233. Longer sequences leave
      // -1, and only the first character is taken.
      if (t[0] < 0x80) c = t[0];
      else if ((t[0] & 0xE0) == 0xC0 && (t[1] & 0xC0) == 0x80) c = ((t[0] & 0x1F) << 6) | (t[1] & 0x3F);
      if (c > 255) c = -1;  // only Latin-1 reaches WM_CHAR
      // Searches from the newest queued message back. A character already set, such as a Ctrl one,
      // is kept, and with no key-down queued the text is dropped.
      for (auto it = s.input.rbegin(); it != s.input.rend(); ++it) {
        if (it->m.message == WM_KEYDOWN || it->m.message == WM_SYSKEYDOWN) {
          if (it->ch < 0) it->ch = c;
          break;
        }
      }
      break;
    }
    case SDL_MOUSEMOTION: {
      // Drop-downs have SDL windows of their own and look at the pointer before the program's
      // windows.
      if (menu_popup_mouse(ev.motion.windowID, WM_MOUSEMOVE, ev.motion.x, ev.motion.y)) return;
      HWND__* w = window_of_sdl(ev.motion.windowID);
      // A captured drag may report no known window; the capture holder gets it then.
      if (!w) w = win(s.capture);
      if (!w) return;
      int x = ev.motion.x, y = ev.motion.y;
      // Scaling comes first because w->h includes the strip; the client offset is taken off
      // afterwards.
      to_window(w, x, y);
      mouse_event(w, WM_MOUSEMOVE, x, y - strip_h(w));
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      bool down = ev.type == SDL_MOUSEBUTTONDOWN;
      if (menu_popup_mouse(ev.button.windowID, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, ev.button.x, ev.button.y)) return;
      HWND__* w = window_of_sdl(ev.button.windowID);
      if (!w) w = win(s.capture);
      if (!w) return;
      UINT msg;
      int vkb;
      if (ev.button.button == SDL_BUTTON_RIGHT) { msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; vkb = VK_RBUTTON; }
      else if (ev.button.button == SDL_BUTTON_MIDDLE) { msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; vkb = VK_MBUTTON; }
      else { msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; vkb = VK_LBUTTON; }
      // Must come before mouse_event, so that the message's button flags match this change.
      s.keys[vkb] = down ? 0x80 : 0;
      int x = ev.button.x, y = ev.button.y;
      to_window(w, x, y);
      mouse_event(w, msg, x, y - strip_h(w));
      break;
    }
    case SDL_MOUSEWHEEL: {
      HWND__* w = window_of_sdl(ev.wheel.windowID);
      if (!w) return;
      // SDL counts notches, Win32 counts 120 for each.
      post_input(w, WM_MOUSEWHEEL, MAKEWPARAM(mouse_keys(), static_cast<WORD>(ev.wheel.y * 120)), 0);
      break;
    }
    default:
      break;  // SDL_QUIT is ignored: every window close comes as its own event
  }
}

}  // namespace

// Drains the SDL queue, then each script event that is due, and lastly brings an audio capture up
// to the present.
void pump_sources() {
  ensure_started();
  if (sdl_video()) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) sdl_event(ev);
  }
  plat::Event e;
  while (plat::script_next_due(e)) deliver_script(e);
  plat::audio::sync();
}

}  // namespace w32

using namespace w32;

namespace {

// An HCURSOR here is the address of a row. The SDL cursor in it is made at the first SetCursor and
// then reused.
struct CursorRec { LPCSTR id; SDL_SystemCursor sys; SDL_Cursor* c; };
CursorRec g_cursors[] = {
    {IDC_ARROW, SDL_SYSTEM_CURSOR_ARROW, nullptr}, {IDC_IBEAM, SDL_SYSTEM_CURSOR_IBEAM, nullptr},
    {IDC_WAIT, SDL_SYSTEM_CURSOR_WAIT, nullptr},   {IDC_CROSS, SDL_SYSTEM_CURSOR_CROSSHAIR, nullptr},
    {IDC_UPARROW, SDL_SYSTEM_CURSOR_ARROW, nullptr}, {IDC_SIZEALL, SDL_SYSTEM_CURSOR_SIZEALL, nullptr},
    {IDC_NO, SDL_SYSTEM_CURSOR_NO, nullptr},       {IDC_HAND, SDL_SYSTEM_CURSOR_HAND, nullptr},
};

}  // namespace

extern "C" {

// Reports the layer's own record of the keyboard: bit 15 for down, bit 0 for the toggle. A key
// code outside 0..255 gives 0.
SHORT WINAPI GetKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  State& s = st();
  int v = 0;
  // State keeps one entry per modifier, so the left and right codes both read the shared one.
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) vk = VK_SHIFT;
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) vk = VK_CONTROL;
  if (vk == VK_LMENU || vk == VK_RMENU) vk = VK_MENU;
  if (s.keys[vk]) v |= 0x8000;
  if (s.toggles[vk]) v |= 1;
  return static_cast<SHORT>(v);
}

// Reads the same State, not the hardware, and drops the toggle bit.
SHORT WINAPI GetAsyncKeyState(int vk) { return static_cast<SHORT>(GetKeyState(vk) & 0x8000); }

HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR name) {
  // Compares pointers and not text, as the IDC_ names are numbers in pointer form. A name not in
  // the table gives null.
  for (auto& c : g_cursors)
    if (c.id == name) return reinterpret_cast<HCURSOR>(&c);
  return nullptr;
}

HICON WINAPI LoadIconA(HINSTANCE, LPCSTR) { return nullptr; }

HCURSOR WINAPI SetCursor(HCURSOR c) {
  State& s = st();
  HCURSOR prev = s.cur_cursor;
  // Stored even without video, so GetCursor and the returned previous cursor still work.
  s.cur_cursor = c;
  if (sdl_video()) {
    if (!c) {
      SDL_ShowCursor(SDL_DISABLE);
    } else {
      auto* rec = reinterpret_cast<CursorRec*>(c);
      bool ours = false;
      // The handle is matched against the table's addresses before it is read; one from elsewhere
      // is stored but not shown.
      for (auto& r : g_cursors) ours = ours || &r == rec;
      if (ours) {
        if (!rec->c) rec->c = SDL_CreateSystemCursor(rec->sys);
        if (rec->c) SDL_SetCursor(rec->c);
        // A cursor hidden through ShowCursor stays hidden when its shape changes.
        if (!s.cursor_hidden) SDL_ShowCursor(SDL_ENABLE);
      }
    }
  }
  return prev;
}

HCURSOR WINAPI GetCursor(void) { return st().cur_cursor; }

// Counts calls: the cursor shows while the count is 0 or more, so two hides need two shows.
int WINAPI ShowCursor(BOOL show) {
  static int count = 0;
  count += show ? 1 : -1;
  st().cursor_hidden = count < 0;
  if (sdl_video()) SDL_ShowCursor(count >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return count;
}

BOOL WINAPI GetCursorPos(LPPOINT p) {
  if (!p) return FALSE;
  *p = st().cursor;
  return TRUE;
}

BOOL WINAPI SetCursorPos(int x, int y) {
  State& s = st();
  // Recorded even when there is no window, and GetCursorPos returns it.
  s.cursor = POINT{x, y};
  HWND h = win(s.capture) ? s.capture : main_window();
  HWND__* w = win(h);
  if (!w) return TRUE;
  // Window coordinates, strip included, for SDL; the message below needs client ones.
  int wx = x - w->x, wy = y - w->y;
  if (w->sdl) SDL_WarpMouseInWindow(w->sdl, wx, wy);
  int cx = wx, cy = wy - strip_h(w);
  // As with real motion, a position outside the client area is posted only to the capture holder.
  bool inside = cx >= 0 && cy >= 0 && cx < client_w(w) && cy < client_h(w);
  if (inside || s.capture == h)
    post_input(h, WM_MOUSEMOVE, mouse_keys(),
               MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(cx)), static_cast<WORD>(static_cast<int16_t>(cy))));
  return TRUE;
}

HWND WINAPI SetCapture(HWND h) {
  State& s = st();
  // A holder that has since been destroyed is reported as none.
  HWND prev = win(s.capture) ? s.capture : nullptr;
  // A dead or null handle leaves the present capture in place.
  if (!win(h)) return prev;
  s.capture = h;
  if (sdl_video()) SDL_CaptureMouse(SDL_TRUE);
  return prev;
}

BOOL WINAPI ReleaseCapture(void) {
  State& s = st();
  HWND prev = s.capture;
  // Cleared before the message is sent, so its handler sees no capture and may take a new one.
  s.capture = nullptr;
  if (sdl_video()) SDL_CaptureMouse(SDL_FALSE);
  if (win(prev)) send(prev, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND WINAPI GetCapture(void) { return win(st().capture) ? st().capture : nullptr; }

}  // extern "C"
