// The application object and the start-up mode dialog.
#pragma once

#include <afxwin.h>

class CDemoApp : public CWinApp {
 public:
  CDemoApp() : CWinApp(nullptr) {}
  BOOL InitInstance() override;
  BOOL OnIdle(LONG lCount) override;
  DECLARE_MESSAGE_MAP()
};

class CModeDialog : public CDialog {
 public:
  explicit CModeDialog(CWnd* parent = nullptr) : CDialog(148, parent) {}
  int m_resolution = 0;
  int m_screenMode = 0;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
};

// The start-up: the dialog, the mode globals and the frame window. Returns
// what InitInstance answers (the program's own entry and the tests use it).
BOOL DemoInitInstance(CWinApp* app);
