// The walk-through's menu resource.
#include <windows.h>

#include <plat/resources.h>

#include "arena_menu.h"

namespace {
// The list is flat: entries after an MF_POPUP belong to that submenu until one carries MF_END.
// Help carries MF_END itself because it is the last top-level menu, and About carries another to
// close Help.
const plat::res::MenuItem kMainMenu[] = {
    {MF_POPUP, 0, "&File"},
    {MF_STRING, ID_FILE_RESET, "&Reset"},
    {MF_STRING | MF_END, ID_FILE_EXIT, "E&xit"},
    {MF_POPUP, 0, "&Mode"},
    {MF_STRING, ID_MODE_TEXTURE, "&Texture"},
    {MF_STRING, ID_MODE_WIREFRAME, "&Wireframe"},
    {MF_STRING, ID_MODE_LINEAR, "&Linear Filter"},
    {MF_STRING | MF_END, ID_MODE_NEAREST, "&Nearest Filter"},
    {MF_POPUP, 0, "&Cull"},
    {MF_STRING, ID_CULL_ENABLE, "&Enable"},
    {MF_STRING | MF_END, ID_CULL_DISABLE, "&Disable"},
    {MF_POPUP, 0, "&Arenas"},
    {MF_STRING, ID_ARENA_1, "&1 Start Box"},
    {MF_STRING, ID_ARENA_2, "&2 Octagon"},
    {MF_STRING | MF_END, ID_ARENA_3, "&3 Tube"},
    {MF_POPUP | MF_END, 0, "&Help"},
    {MF_STRING | MF_END, ID_HELP_ABOUT, "&About"},
};
}  // namespace

// The id must match the one WinMain passes to LoadMenuA.
PLAT_RESOURCES {
  plat::res::add_menu(MAKEINTRESOURCEA(IDR_MAIN_MENU), kMainMenu, sizeof kMainMenu / sizeof kMainMenu[0]);
}
