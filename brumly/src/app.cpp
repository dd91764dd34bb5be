/*
 * Hands start-up to DemoInitInstance and draws a frame per idle pass; OnIdle answers TRUE so MFC
 * keeps calling it while no messages wait.
 */
#include "app.h"

#include "globals.h"
#include "mainfrm.h"

CDemoApp theApp;

BEGIN_MESSAGE_MAP(CDemoApp, CWinApp)
ON_COMMAND(ID_FILE_NEW, CWinApp::OnFileNew)
ON_COMMAND(ID_FILE_OPEN, CWinApp::OnFileOpen)
END_MESSAGE_MAP()

BOOL CDemoApp::InitInstance() { return DemoInitInstance(this); }

BOOL CDemoApp::OnIdle(LONG lCount) {
  if (m_pMainWnd && ::IsWindow(m_pMainWnd->m_hWnd)) static_cast<CMainFrame*>(m_pMainWnd)->RenderFrame();
  CWinApp::OnIdle(lCount);
  return TRUE;
}
