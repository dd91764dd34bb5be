// The PLAT_SCRIPT grammar: the text parsed by the run controls, then every
// event delivered, due or not, by the Win32 layer's interpreter to a window
// (keys, characters, mouse, wheel, menu commands, close), the queue pumped,
// and the answers taken by message boxes and file dialogs as they come.
#include <commdlg.h>
#include <windows.h>

#include <plat/core.h>
#include <plat/test.h>

#include "common.h"
#include "state.h"
#include "window.h"

namespace {

LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CLOSE) return 0;  // the window stays for the next input
  return DefWindowProcA(h, msg, wp, lp);
}

HWND window() {
  static HWND w = [] {
    HWND h = fuzz::make_window(proc);
    // Commands 100-109 on a bar and in a popup, one of them checked.
    HMENU bar = CreateMenu(), pop = CreatePopupMenu();
    for (UINT id = 100; id < 105; ++id) AppendMenuA(bar, MF_STRING, id, "&Item");
    for (UINT id = 105; id < 110; ++id) AppendMenuA(pop, id == 107 ? MF_STRING | MF_CHECKED : MF_STRING, id, "Sub");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(pop), "&More");
    SetMenu(h, bar);
    ShowWindow(h, SW_SHOW);
    return h;
  }();
  return w;
}

// A menu command the window has no item for stops a scripted run on
// purpose ("script error"): such scripts are parsed but not delivered.
bool known_command(const plat::Event& e) {
  if (e.kind != "menu") return true;
  if (e.args.empty() || e.args[0].empty()) return false;
  char* end = nullptr;
  long v = std::strtol(e.args[0].c_str(), &end, 0);
  return *end == 0 && v >= 100 && v < 110;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Any other way out of the process is a finding.
  plat::set_exit_hook([](int code) {
    std::fprintf(stderr, "the layer ended the process (%d)\n", code);
    __sanitizer_report_error_summary("the layer ended the process");
    std::abort();
  });
  fuzz::quiet_layers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static unsigned runs = 0;
  plat::Options o;
  o.headless = true;
  const std::string text(reinterpret_cast<const char*>(data), size);
  // First the parse alone: a script that names a command the window lacks
  // would end the run (as it should), so it goes no further.
  plat::reset_for_tests(o, text);
  while (const plat::Event* e = plat::script_peek()) {
    bool ok = known_command(*e);
    plat::script_pop();
    if (!ok) return 0;
  }
  plat::reset_for_tests(o, text);
  HWND h = window();
  FUZZ_CHECK(h != nullptr);
  while (const plat::Event* e = plat::script_peek()) {
    plat::Event ev = *e;
    plat::script_pop();
    w32::deliver_script(ev);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  // The answers, taken as message boxes and file dialogs ask for them.
  for (int i = 0; i < 4; ++i) MessageBoxA(h, "question", "fuzz", MB_YESNOCANCEL);
  char file[MAX_PATH] = "start.msh";
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = h;
  ofn.lpstrFilter = "Meshes (*.msh)\0*.msh\0All Files (*.*)\0*.*\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrDefExt = "msh";
  ofn.Flags = OFN_PATHMUSTEXIST;
  GetOpenFileNameA(&ofn);
  ofn.Flags = OFN_OVERWRITEPROMPT;
  GetSaveFileNameA(&ofn);
  if (++runs % 1024 == 0) plat::test::clear_sinks();
  return 0;
}
