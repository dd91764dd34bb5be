#include "app.h"

#include "globals.h"
#include "mainfrm.h"

void CModeDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Radio(dx, 1012, m_resolution);
  DDX_Radio(dx, 1014, m_screenMode);
}

BOOL DemoInitInstance(CWinApp* app) {
  app->Enable3dControls();
  CModeDialog dialog;
  if (dialog.DoModal() != IDOK) {
    // Closed without "Play": the program ends at once and quietly.
    app->m_pMainWnd = nullptr;
    PostQuitMessage(0);
    return TRUE;
  }
  g_fullScreen = dialog.m_screenMode == 1 ? 1 : 0;
  if (dialog.m_resolution == 0) {
    g_screenWidth = 800;
    g_screenHeight = 600;
  } else {
    g_screenWidth = 640;
    g_screenHeight = 480;
  }
  auto* frame = new CMainFrame;
  if (!frame->m_created) {
    // The set-up failed (its message is shown): the window goes (and with it
    // the frame object), and the program ends.
    if (frame->m_hWnd) frame->DestroyWindow();
    else delete frame;
    app->m_pMainWnd = nullptr;
    return FALSE;
  }
  app->m_pMainWnd = frame;
  return TRUE;
}
