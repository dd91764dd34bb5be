/*
 * Runs the dialog, frame and application classes headless, with scripts and sent messages in place
 * of a user. A small registered template with two radio groups feeds the dialog test, which checks
 * data exchange in both directions. The frame test drives one global application object through
 * its real message loop until an idle pass closes the main window. The last test compares window
 * sizes with the rectangles given to Create.
 */
#include <afxwin.h>

#include <plat/core.h>
#include <plat/resources.h>
#include <plat/test.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include <cstdlib>

namespace {

// Namespace-scope objects in one file are initialised in order, so these variables are set before
// theApp is constructed.
const int g_env = [] {
  setenv("PLAT_VIDEO", "null", 1);
  setenv("PLAT_HEADLESS", "1", 1);
  return 0;
}();

// WS_GROUP on 1012 and 1014 splits the four radio buttons into two pairs; without the second flag
// a click on 1015 would also clear 1012 and 1013.
const PLAT_DLGITEM kItems[] = {
    {IDOK, "Play", BS_DEFPUSHBUTTON | WS_TABSTOP, 23, 62, 50, 14},
    {1012, "800x600", BS_AUTORADIOBUTTON | WS_GROUP, 29, 19, 43, 10},
    {1013, "640x480", BS_AUTORADIOBUTTON, 29, 40, 43, 10},
    {1014, "Window", BS_AUTORADIOBUTTON | WS_GROUP, 95, 19, 42, 10},
    {1015, "Full Screen", BS_AUTORADIOBUTTON, 95, 40, 51, 10},
};
const PLAT_DLGTEMPLATE kDialog = {"Demo", WS_POPUP | WS_CAPTION, "MS Sans Serif", 8, 186, 95, kItems, 5};
// The size passed must equal the structure's, or the CDialog constructor will not accept the
// template.
PLAT_RESOURCES { plat::res::add_object(RT_DIALOG, MAKEINTRESOURCEA(148), &kDialog, sizeof kDialog); }

class ModeDialog : public CDialog {
 public:
  ModeDialog() : CDialog(148) {}
  int m_resolution = 0, m_screenMode = 0;

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Radio(dx, 1012, m_resolution);
    DDX_Radio(dx, 1014, m_screenMode);
  }
};

class TestApp : public CWinApp {
 public:
  int idles = 0;
  CWnd* close_after = nullptr;
  BOOL OnIdle(LONG count) override {
    ++idles;
    // The equality test posts WM_CLOSE on the fifth pass alone, not on each later one.
    if (idles == 5 && m_pMainWnd) m_pMainWnd->PostMessage(WM_CLOSE);
    CWinApp::OnIdle(count);
    // Always asking for more keeps Run idling. The base result would stop it after two calls, and
    // the loop would then block before the fifth pass.
    return TRUE;
  }
};
TestApp theApp;

class Frame : public CFrameWnd {
 public:
  int downs = 0, ups = 0, toggles = 0;
  CPoint last;
  BOOL Create() {
    return CFrameWnd::Create(nullptr, "Demo", WS_CAPTION, rectDefault, nullptr, nullptr, 0);
  }
  BOOL PreCreateWindow(CREATESTRUCT& cs) override {
    // Replaces the default position and size that rectDefault asked for; the base call still has
    // to supply the window class, as Create passes none.
    cs.x = cs.y = 0;
    cs.cx = 320;
    cs.cy = 200;
    return CFrameWnd::PreCreateWindow(cs);
  }
  // Counts destructor runs, to show that a frame is deleted once when its window ends.
  static int deleted;
  ~Frame() override { ++deleted; }

 protected:
  afx_msg void OnKeyDown(UINT c, UINT n, UINT f) {
    ++downs;
    if (c == 'A') ++toggles;
    // The base handler passes the original message on to the default procedure.
    CFrameWnd::OnKeyDown(c, n, f);
  }
  afx_msg void OnKeyUp(UINT c, UINT n, UINT f) {
    ++ups;
    CFrameWnd::OnKeyUp(c, n, f);
  }
  afx_msg void OnMouseMove(UINT f, CPoint p) {
    last = p;
    CFrameWnd::OnMouseMove(f, p);
  }
  DECLARE_MESSAGE_MAP()
};
int Frame::deleted = 0;

BEGIN_MESSAGE_MAP(Frame, CFrameWnd)
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

TEST(MfcDialog, RadioExchangeBothWaysAndScriptedAnswers) {
  struct Case { const char* script; INT_PTR result; int resolution, mode; };
  // Clicking 1013 and 1015 picks the second button of each pair, giving 1 and 1. Clicking 1015 and
  // then 1014 moves the choice back, giving 0. The empty script takes the default button.
  for (Case c : {Case{"answer dialog 148 click 1013 click 1015 end IDOK", IDOK, 1, 1},
                 Case{"answer dialog end IDCANCEL", IDCANCEL, 5, 5}, Case{"", IDOK, 0, 0},
                 Case{"answer dialog click 1015 click 1014 end IDOK", IDOK, 0, 0}}) {
    plat::Options o;
    o.headless = true;
    plat::reset_for_tests(o, c.script);
    ModeDialog d;
    // The cancelled case starts from 5, which matches no button: a save would turn it into -1, so
    // an unchanged 5 proves that cancelling stored nothing.
    d.m_resolution = c.resolution == 5 ? 5 : 0;
    d.m_screenMode = c.mode == 5 ? 5 : 0;
    EXPECT_EQ(d.DoModal(), c.result) << c.script;
    EXPECT_EQ(d.m_resolution, c.resolution) << c.script;
    EXPECT_EQ(d.m_screenMode, c.mode) << c.script;
  }
  // Load checks the value-th button of the group and clears the rest.
  ModeDialog d;
  d.m_resolution = 1;
  d.UpdateData(FALSE);
  EXPECT_FALSE(d.IsDlgButtonChecked(1012));
  EXPECT_TRUE(d.IsDlgButtonChecked(1013));
  // Unchecking by hand selects no other button, so the group is left empty and the save yields -1.
  d.CheckDlgButton(1013, 0);
  d.UpdateData(TRUE);
  EXPECT_EQ(d.m_resolution, -1);
}

TEST(MfcFrame, MessageMapIdleLoopAndMainWindowEnd) {
  plat::Options o;
  o.headless = true;
  plat::reset_for_tests(o, "");
  // Allocated with new and not deleted here, because the end of its window deletes it.
  auto* f = new Frame;
  ASSERT_TRUE(f->Create());
  EXPECT_TRUE(f->GetExStyle() & WS_EX_CLIENTEDGE);
  EXPECT_TRUE(f->ModifyStyleEx(WS_EX_CLIENTEDGE, 0));
  EXPECT_FALSE(f->GetExStyle() & WS_EX_CLIENTEDGE);
  // Frame declares no runtime class of its own, so the inherited one answers.
  EXPECT_STREQ(f->GetRuntimeClass()->m_lpszClassName, "CFrameWnd");
  // Needed for Run to return: only the end of the registered main window posts the quit message.
  theApp.m_pMainWnd = f;
  // Auto-repeat: three key-downs of A reach the handler.
  for (int i = 0; i < 3; ++i) f->SendMessage(WM_KEYDOWN, 'A', MAKELPARAM(1, i ? 0x4000 : 0));
  f->SendMessage(WM_KEYUP, 'A', MAKELPARAM(1, 0xC000));
  f->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(500, 300));
  EXPECT_EQ(f->downs, 3);
  EXPECT_EQ(f->toggles, 3);
  EXPECT_EQ(f->ups, 1);
  EXPECT_EQ(f->last.x, 500);
  EXPECT_EQ(f->last.y, 300);
  // The idle hook runs while the queue is empty; the fifth pass closes the
  // window, whose end clears the main window and quits the loop.
  int before = Frame::deleted;
  EXPECT_EQ(theApp.Run(), 0);
  EXPECT_GE(theApp.idles, 5);
  EXPECT_EQ(theApp.m_pMainWnd, nullptr);
  EXPECT_EQ(Frame::deleted, before + 1);
}

// A frame's size comes from its rect without overflow: the default
// position's marker (the lowest int) and corners further apart than an int
// holds.
TEST(MfcFrame, SizesFromAnyRectWithoutOverflow) {
  plat::Options o;
  o.headless = true;
  plat::reset_for_tests(o, "");
  struct Case {
    const char* name;
    CRect rect;
    LONG want_w, want_h;
  };
  const Case cases[] = {
      {"default", CFrameWnd::rectDefault, 640, 480},
      {"corners beyond int's range", CRect(-2147483647, -2147483647, 2147483647, 2147483647), INT_MAX, INT_MAX},
      {"left of the lowest int", CRect(INT_MIN + 1, 0, 100, 50), INT_MAX, 50},
      {"right below left", CRect(100, 100, 10, 10), 0, 0},
      {"plain", CRect(10, 20, 330, 220), 320, 200},
  };
  for (const Case& c : cases) {
    auto* f = new CFrameWnd;
    ASSERT_TRUE(f->Create(nullptr, "Sizes", WS_POPUP, c.rect, nullptr, nullptr, 0)) << c.name;
    RECT r;
    f->GetWindowRect(&r);
    // Subtracting in 64 bits keeps the check itself from overflowing on the extreme rectangles.
    EXPECT_EQ(int64_t(r.right) - r.left, c.want_w) << c.name;
    EXPECT_EQ(int64_t(r.bottom) - r.top, c.want_h) << c.name;
    f->DestroyWindow();
  }
}

}  // namespace
