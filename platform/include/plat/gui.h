// Modal windows drawn with Dear ImGui, for dialogs (the file prompt, a
// program's start-up dialog). Part of plat_win32, which also puts ImGui's
// headers on the include path.
//
// Each modal window has its own native window and GL context, so the
// program's GL state and texture names stay untouched. While it runs, the
// owner's input is dropped and an expose of the owner shows its last picture.
#pragma once

#include <functional>

namespace plat::gui {

// Runs `frame` once per drawn frame, inside a full-window ImGui window
// (ImGui::Begin is already called), until it returns false or the user
// closes the window. Returns false when no window could be made (headless
// runs with PLAT_VIDEO=null, no display): the caller then takes its
// scripted or default answer.
bool run_modal(const char* title, int width, int height, const std::function<bool()>& frame);

// Dialog units to pixels for the dialog font (about 6 x 13 pixels a cell):
// px = DLU * base / 4 horizontally and DLU * base / 8 vertically.
int dlu_x(int dlu);
int dlu_y(int dlu);

}  // namespace plat::gui
