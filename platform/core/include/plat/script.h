// The script language of scripted input (PLAT_SCRIPT, PLAT_SCRIPT_TEXT), one
// parser and one vocabulary for every window layer.
//
// A line is   STAMP VERB ARGS...   or   answer KIND VALUE
//   STAMP  N (due once N frames have been presented) or tMS (due once the
//          clock reads MS milliseconds); 0 to 1000000000, never negative.
//   key down NAME | key up NAME | key press NAME   (press: a down and an up)
//   key repeat NAME [N]     N auto-repeat downs, 1 to 32 (default 1)
//   char C                  a typed character: one character or Space,
//                           Return, Enter, Escape, Esc, Tab, Backspace,
//                           Plus, Minus, Hash
//   mouse move X Y
//   mouse down|up|click [BUTTON [X Y]]   BUTTON left (default), middle,
//                           right; a click is a down and an up
//   wheel N                 N notches, -10 to 10 (positive: away from the user)
//   menu ID                 a menu command, 0 to 65535
//   close                   the window's close button
//   focus [on|off]          the window gets or loses the focus
//   resize W H              the user resizes the window's client area to WxH,
//                           each 1 to kMaxSide
//   minimize | restore
//   answer msgbox IDOK|IDYES|IDNO|IDCANCEL (or ok, yes, no, cancel)
//   answer file PATH|cancel
//   answer dialog ...       (the dialog's own steps)
// NAME is a key: a letter, digit or punctuation character; Left, Right, Up,
// Down, Home, End, PageUp, PageDown, Insert, Delete, Return (Enter), Escape
// (Esc), Space, Tab, Backspace, Plus, Minus, CapsLock, Pause, F1 to F24,
// Left/Right Shift, Left/Right Ctrl, Left/Right Alt, Keypad 0 to Keypad 9,
// Keypad + - * / . Enter; a VK_ name or a virtual-key code (1 to 254) for
// the Win32 layer. Words match without regard to case. Coordinates are
// within -kMaxSide to kMaxSide. Lines starting with '#' and empty lines are
// skipped. Any other line is refused with its line number.
#pragma once

#include <plat/core.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace plat {

struct ScriptError {
  int line = 0;          // 1-based
  std::string message;   // what is wrong, with the line's text
};

struct ParsedScript {
  // Events in canonical form (Event::kind and Event::args):
  //   key {down|up|press, NAME}   key {repeat, NAME, N}   char {C}
  //   mouse {move, X, Y}   mouse {down|up, BUTTON[, X, Y]}   wheel {N}
  //   menu {ID}   close {}   focus {on|off}   resize {W, H}
  //   minimize {}   restore {}
  // A click comes as its down and its up.
  std::vector<Event> events;
  std::vector<std::pair<std::string, std::string>> answers;  // kind, value
  std::vector<ScriptError> errors;
};

// Parses a script held in `size` bytes (any bytes), lines separated by
// `separator` ('\n' for a file, ';' for PLAT_SCRIPT_TEXT). Pure: no state.
ParsedScript parse_script(const char* data, size_t size, char separator);

}  // namespace plat
