// The program's resources: the start-up dialog and the title. The bitmaps
// are compiled in by the build (plat_embed).
#include <afxwin.h>

#include <plat/resources.h>

namespace {

const PLAT_DLGITEM kModeItems[] = {
    {IDOK, "Play", BS_DEFPUSHBUTTON | WS_TABSTOP, 23, 62, 50, 14},
    {1012, "800x600", BS_AUTORADIOBUTTON | WS_GROUP, 29, 19, 43, 10},
    {1013, "640x480", BS_AUTORADIOBUTTON, 29, 40, 43, 10},
    {1014, "Window", BS_AUTORADIOBUTTON | WS_GROUP, 95, 19, 42, 10},
    {1015, "Full Screen", BS_AUTORADIOBUTTON, 95, 40, 51, 10},
};
const PLAT_DLGTEMPLATE kModeDialog = {"Demo", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                                      "MS Sans Serif", 8, 186, 95, kModeItems, 5};

}  // namespace

PLAT_RESOURCES {
  plat::res::add_object(RT_DIALOG, MAKEINTRESOURCEA(148), &kModeDialog, sizeof kModeDialog);
  plat::res::add_string(57344, "brumly");
}
