// The resource override folder (PLAT_RESDIR/<TYPE>/<NAME>): the first byte
// says which resource the rest of the input stands for, a menu (loaded as
// Velmora loads its menu bar, set on a window and walked) or a dialog
// template (run as the battle runs its mode dialog, headless).
#include <afxwin.h>
#include <windows.h>

#include <plat/core.h>
#include <plat/test.h>

#include "common.h"

namespace {

void walk(HMENU m, int depth) {
  int n = GetMenuItemCount(m);
  if (n < 0) return;
  for (int i = 0; i < n && i < 4096; ++i) {
    char text[256];
    GetMenuStringA(m, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    GetMenuState(m, static_cast<UINT>(i), MF_BYPOSITION);
    UINT id = GetMenuItemID(m, i);
    if (id != UINT(-1)) CheckMenuItem(m, id, MF_BYCOMMAND | MF_CHECKED);
    if (HMENU sub = GetSubMenu(m, i); sub && depth < 64) walk(sub, depth + 1);
  }
}

HWND window() {
  static HWND w = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "fuzz";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "fuzz", "fuzz", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr, nullptr,
                           wc.hInstance, nullptr);
  }();
  return w;
}

// A dialog whose data exchange reads its radio group, as the mode dialog's does.
struct Dialog : CDialog {
  explicit Dialog(UINT id) : CDialog(id) {}
  int choice = 0;
  void DoDataExchange(CDataExchange* dx) override {
    if (m_template && m_template->count > 0 && m_template->items) DDX_Radio(dx, m_template->items[0].id, choice);
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("PLAT_VIDEO", "null", 1);
  setenv("PLAT_HEADLESS", "1", 1);
  setenv("PLAT_RESDIR", fuzz::dir().c_str(), 1);
  plat::Options o;
  o.headless = true;
  plat::reset_for_tests(o, "");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static unsigned runs = 0;
  if (data[0] & 1) {
    fuzz::put("5/148", data + 1, size - 1);
    Dialog d(148);
    if (d.m_template) {
      d.DoModal();
      for (int id = 1000; id < 1030; ++id) d.IsDlgButtonChecked(id);
    }
  } else {
    fuzz::put("4/101", data + 1, size - 1);
    if (HMENU m = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(101))) {
      walk(m, 0);
      SetMenu(window(), m);
      DrawMenuBar(window());
      SetMenu(window(), nullptr);
      DestroyMenu(m);
    }
  }
  if (++runs % 4096 == 0) plat::test::clear_sinks();
  return 0;
}
