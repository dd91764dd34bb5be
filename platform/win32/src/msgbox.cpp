// Message boxes: SDL's native box interactively, one stderr line headless.
#include "state.h"

#include <plat/display.h>

#include <SDL.h>

#include <cstdio>
#include <string>

using namespace w32;

extern "C" {

// Finds the answer in a fixed order: a scripted reply, the default button when no box can be
// shown, then the user's click. The default is Yes where the box has a Yes button and OK
// otherwise, and it also serves when SDL fails. The text goes to sink_message before that choice
// is made, trailing line ends removed.
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  ensure_started();
  std::string t = text ? text : "";
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  std::string cap = caption ? caption : "Error";
  sink_message(cap, t, type);
  UINT buttons = type & 0xF;
  std::string answer;
  int dflt = (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) ? IDYES : IDOK;
  if (plat::script_answer("msgbox", answer)) {
    std::fprintf(stderr, "MessageBox [%s] %s\n", cap.c_str(), t.c_str());
    if (answer == "IDYES" || answer == "yes") return IDYES;
    if (answer == "IDNO" || answer == "no") return IDNO;
    if (answer == "IDCANCEL" || answer == "cancel") return IDCANCEL;
    // A scripted answer that matches none of the names counts as the default.
    return dflt;
  }
  if (plat::headless() || null_video() || !init_video()) {
    std::fprintf(stderr, "MessageBox [%s] %s\n", cap.c_str(), t.c_str());
    return dflt;
  }
  plat::finish_pending_show();  // the program's last frame, on the screen under the box
  HWND__* w = win(owner);
  SDL_Window* parent = w ? w->sdl : nullptr;
  // A real full-screen mode is left first, so the box can be seen.
  for (auto& wp : st().windows)
    if (wp->alive && wp->fullscreen && wp->sdl && (SDL_GetWindowFlags(wp->sdl) & SDL_WINDOW_FULLSCREEN) ==
                                                      SDL_WINDOW_FULLSCREEN) {
      SDL_SetWindowFullscreen(wp->sdl, 0);
      // Cleared so that update_fullscreen sees a difference at a later present and can enter full
      // screen again.
      wp->fullscreen = false;
    }
  Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
  if ((type & 0xF0) == MB_ICONERROR) flags = SDL_MESSAGEBOX_ERROR;
  else if ((type & 0xF0) == MB_ICONWARNING) flags = SDL_MESSAGEBOX_WARNING;
  std::vector<SDL_MessageBoxButtonData> b;
  switch (buttons) {
    case MB_OKCANCEL:
      b = {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"}, {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"}};
      break;
    case MB_YESNO:
      b = {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"}, {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"}};
      break;
    case MB_YESNOCANCEL:
      b = {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"}, {0, IDNO, "No"},
           {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"}};
      break;
    default:
      // With a single button, Return and Escape both press it.
      b = {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK, "OK"}};
      break;
  }
  SDL_MessageBoxData data{};
  data.flags = flags;
  data.window = parent;
  data.title = cap.c_str();
  data.message = t.c_str();
  data.numbuttons = static_cast<int>(b.size());
  data.buttons = b.data();
  int hit = dflt;
  hold_input(true);
  int shown = SDL_ShowMessageBox(&data, &hit);
  // Comes before the result is looked at, so input is released on failure too.
  hold_input(false);
  if (shown != 0) {
    std::fprintf(stderr, "MessageBox [%s] %s\n", cap.c_str(), t.c_str());
    return dflt;
  }
  // SDL reports -1 when the box is closed without a button; that becomes OK, No or Cancel,
  // whichever is the set's way out.
  if (hit < 0) hit = buttons == MB_OK ? IDOK : (buttons == MB_YESNO ? IDNO : IDCANCEL);
  return hit;
}

BOOL WINAPI MessageBeep(UINT) { return TRUE; }

}  // extern "C"
