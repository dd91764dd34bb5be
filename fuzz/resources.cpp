// The resource override folder (PLAT_RESDIR/<TYPE>/<NAME>): the first byte
// says which resource the rest of the input stands for.
//   0 a menu (Velmora's menu bar, 101): loaded, walked, set on a window;
//   1 a dialog template (the battle's mode dialog, 148): run headless;
//   2 a bitmap (LoadBitmap of a named bitmap, as the battle's textures);
//   3 a wave (PlaySound of a resource, as Tarsk's splash);
//   4 any other resource, through FindResource, LoadResource, SizeofResource.
// A menu or dialog file must never be used in place of the program's own.
#include <afxwin.h>
#include <mmsystem.h>
#include <windows.h>

#include <plat/core.h>
#include <plat/resources.h>
#include <plat/test.h>

#include "common.h"
#include "window.h"

namespace {

const plat::res::MenuItem kMenu[] = {
    {MF_POPUP, 0, "&File"},   {MF_STRING, 40001, "&Open"}, {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_END, 40002, "E&xit\tEsc"},
    {MF_POPUP | MF_END, 0, "&View"}, {MF_STRING | MF_CHECKED | MF_END, 40003, "&Wire"},
};
const PLAT_DLGITEM kItems[] = {
    {1000, "&Window", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 10, 10, 60, 10},
    {1001, "&Full screen", BS_AUTORADIOBUTTON, 10, 24, 60, 10},
    {IDOK, "OK", BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 10, 40, 40, 14},
};
const PLAT_DLGTEMPLATE kDialog = {"Mode", WS_POPUP | WS_CAPTION | DS_MODALFRAME, "MS Sans Serif", 8, 120, 60,
                                  kItems, 3};

void walk(HMENU m, int depth) {
  int n = GetMenuItemCount(m);
  for (int i = 0; i < n && i < 4096; ++i) {
    char text[256];
    GetMenuStringA(m, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    GetMenuState(m, static_cast<UINT>(i), MF_BYPOSITION);
    if (HMENU sub = GetSubMenu(m, i); sub && depth < 64) walk(sub, depth + 1);
  }
}

HWND window() {
  static HWND w = fuzz::make_window();
  return w;
}

// The mode dialog's data exchange: its radio group.
struct Dialog : CDialog {
  explicit Dialog(UINT id) : CDialog(id) {}
  int choice = 0;
  void DoDataExchange(CDataExchange* dx) override { DDX_Radio(dx, 1000, choice); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_layers();
  setenv("PLAT_RESDIR", fuzz::dir().c_str(), 1);
  plat::Options o;
  o.headless = true;
  plat::reset_for_tests(o, "");
  plat::res::add_menu(MAKEINTRESOURCEA(101), kMenu, sizeof kMenu / sizeof kMenu[0]);
  plat::res::add_object(RT_DIALOG, MAKEINTRESOURCEA(148), &kDialog, sizeof kDialog);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static unsigned runs = 0;
  const uint8_t* body = data + 1;
  const size_t n = size - 1;
  plat::res::forget_folder_files();  // each input rewrites the folder's files
  switch (data[0] % 5) {
    case 0: {
      fuzz::put("4/101", body, n);
      HMENU m = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(101));
      FUZZ_CHECK(m != nullptr);  // the program's own menu, whatever the file
      FUZZ_CHECK(GetMenuItemCount(m) == 2);
      walk(m, 0);
      SetMenu(window(), m);
      DrawMenuBar(window());
      SetMenu(window(), nullptr);
      DestroyMenu(m);
      break;
    }
    case 1: {
      fuzz::put("5/148", body, n);
      Dialog d(148);
      FUZZ_CHECK(d.m_template == &kDialog);
      d.DoModal();
      break;
    }
    case 2: {
      fuzz::put("2/FUZZBMP", body, n);
      if (HBITMAP bm = LoadBitmapA(GetModuleHandleA(nullptr), "fuzzbmp")) {
        BITMAP info{};
        GetObjectA(bm, sizeof info, &info);
        if (info.bmBits) fuzz::touch(info.bmBits, size_t(info.bmWidthBytes) * size_t(info.bmHeight));
        DeleteObject(bm);
      }
      break;
    }
    case 3:
      fuzz::put("WAVE/SNDFUZZ", body, n);
      PlaySoundA("sndFuzz", GetModuleHandleA(nullptr), SND_RESOURCE | SND_ASYNC | SND_NODEFAULT);
      PlaySoundA(nullptr, nullptr, 0);
      break;
    default: {
      fuzz::put("RCDATA/FUZZ", body, n);
      if (HRSRC r = FindResourceA(GetModuleHandleA(nullptr), "fuzz", "rcdata")) {
        HGLOBAL g = LoadResource(GetModuleHandleA(nullptr), r);
        DWORD bytes = SizeofResource(GetModuleHandleA(nullptr), r);
        FUZZ_CHECK(bytes == n);
        if (const void* p = LockResource(g)) fuzz::touch(p, bytes);
      }
      break;
    }
  }
  if (++runs % 4096 == 0) plat::test::clear_sinks();
  return 0;
}
