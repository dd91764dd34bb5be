// The battle's shell started as its tests start it: no window system, no
// blocking dialogs, the recording Direct3D device, the sample data in the
// working folder (the private folder).
#pragma once

#include <afxwin.h>

#include <plat/core.h>
#include <plat/d3d_test.h>
#include <plat/testkit.h>

#include "app.h"
#include "common.h"
#include "mainfrm.h"

namespace fuzz {

inline CMainFrame* brumly_frame() {
  static CWinApp* app = nullptr;
  if (!app) {
    setenv("PLAT_VIDEO", "null", 1);
    setenv("PLAT_HEADLESS", "1", 1);
    if (!plat::testkit::make_sample_data("brumly", dir())) std::abort();
    enter();
    d3d::test::force_record(true);
    app = new CWinApp;
    char title[64] = {};
    LoadStringA(nullptr, 57344, title, sizeof title);
    static std::string name = title;
    app->m_pszAppName = name.c_str();
    plat::Options o;
    o.headless = true;
    plat::reset_for_tests(o, "");
    if (!DemoInitInstance(app) || !app->m_pMainWnd) {
      std::fprintf(stderr, "the battle's shell did not start\n");
      std::abort();
    }
  }
  return static_cast<CMainFrame*>(app->m_pMainWnd);
}

}  // namespace fuzz
