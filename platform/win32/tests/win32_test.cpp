// The Win32 layer without a screen (PLAT_VIDEO=null).
#include <windows.h>
#include <commdlg.h>
#include <crtdbg.h>
#include <mmsystem.h>
#include <shellapi.h>

#include <plat/audio.h>
#include <plat/crt.h>
#include <plat/display.h>
#include <plat/native.h>
#include <plat/present.h>
#include <plat/resources.h>
#include <plat/test.h>
#include <plat/textio.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace w32 {
// These functions are declared by hand, so their parameter lists must match the definitions. A
// changed parameter type shows up as a link error, since the linked name carries it, but a changed
// return type would not.
bool menu_select_command(HWND h, UINT id, std::string* error);
bool menu_ui_open();
void hold_input(bool on);
int modal_wait_ms(int quiet_frames);
}  // namespace w32

namespace {

// The initialiser runs before main, so the variables are in place before the first test starts.
// The last argument 1 overwrites whatever the shell had set, which keeps a real screen or sound
// device out of the run.
const int g_env = [] {
  setenv("PLAT_VIDEO", "null", 1);
  setenv("PLAT_AUDIO", "capture", 1);
  unsetenv("PLAT_DESKTOP");
  return 0;
}();

// Thrown by the exit hook that SetUp installs, so an exit request unwinds back into the test
// instead of ending the whole test process. A test catches it to read the code; a stray one is
// reported by gtest as a failure.
struct ExitCalled : std::runtime_error {
  int code;
  explicit ExitCalled(int c) : std::runtime_error("exit"), code(c) {}
};

// One message as the window procedure got it. For messages such as WM_GETMINMAXINFO, lp is a
// pointer that is good only during the call, so a logged lp may be compared as a number but must
// not be followed later.
struct Rec {
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};
// Messages that reached proc, in order, whether sent directly or dispatched. A message that a test
// merely peeks from the queue does not appear here. Tests clear the log just before the step they
// measure, so indexes count from that step.
std::vector<Rec> g_log;
// What proc answers to WM_CREATE; -1 makes the creation fail.
LRESULT g_create_result = 0;
bool g_destroy_in_create = false;
// Client rectangle as seen inside WM_CREATE. SetUp does not reset it, so it means something only
// after a window was created in the same test.
RECT g_client_in_create{};
// Per-test handler that sees a message before the built-in answers in proc. It returns -12345 to
// pass the message on, and any other value becomes the final result. A hook that captures locals
// by reference must be cleared before they go out of scope.
std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> g_hook;

// Logs first, so a message is recorded even when the hook swallows it, then asks the hook, then
// falls back to the fixed answers and DefWindowProcA. Many tests depend on that last step, because
// closing, painting and opening menus happen in the default handling.
LRESULT CALLBACK proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  g_log.push_back({m, wp, lp});
  if (g_hook) {
    LRESULT r = g_hook(h, m, wp, lp);
    if (r != -12345) return r;
  }
  if (m == WM_CREATE) {
    GetClientRect(h, &g_client_in_create);
    // Destroying comes after GetClientRect, because the handle is no longer a window afterwards.
    // The normal create result is still returned, so the failure has to be noticed from the window
    // being gone.
    if (g_destroy_in_create) DestroyWindow(h);
    return g_create_result;
  }
  // No PostQuitMessage here: a test that destroys its window can then check that destruction alone
  // puts no WM_QUIT in the queue.
  if (m == WM_DESTROY) return 0;
  return DefWindowProcA(h, m, wp, lp);
}

// Base for the tests below. It puts the clock, input script, windows, sinks and injected failures
// back to a known state before a test, since they are shared by the whole process and one test
// would otherwise leak into the next.
class Win32 : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::Options o;
    // A presented frame moves the clock by this many milliseconds: after one frame from a fresh
    // reset, now_ms() reads 10.
    o.clock_step = 10;  // virtual clock
    o.headless = true;
    // script() is virtual and SetUp runs after the object is fully built, so the override in Keys
    // is the one called here. From a constructor the base version would run and the scripted keys
    // would be missing.
    plat::reset_for_tests(o, script());
    plat::set_exit_hook([](int code) { throw ExitCalled(code); });
    plat::test::reset_windows();
    plat::test::clear_sinks();
    // Needed because some tests leave an injected failure behind; CreationFailures, for one, ends
    // with RegisterClassA set to fail, which would break the registration below.
    plat::test::clear_failures();
    g_log.clear();
    g_create_result = 0;
    g_destroy_in_create = false;
    g_hook = nullptr;
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = proc;
    wc.hInstance = plat::res::module();
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "TestClass";
    // A second registration of the same name fails, so this passes in test after test only because
    // reset_windows() also forgets the classes. ASSERT stops the test here, as no window could be
    // made without the class.
    ASSERT_NE(RegisterClassA(&wc), 0);
  }
  virtual std::string script() { return ""; }
  // Makes a window of the test class at 0,0. With no menu the client area equals the w and h
  // given, which is why tests compare client sizes with these numbers directly. The result may be
  // null when creation is made to fail.
  HWND make(DWORD style = WS_POPUP, int w = 640, int h = 480, HMENU menu = nullptr) {
    return CreateWindowExA(0, "TestClass", "Test", style, 0, 0, w, h, nullptr, menu, plat::res::module(), nullptr);
  }
  // Empties the queue and returns the message numbers in order. Nothing is dispatched, so proc and
  // g_log do not see the posted messages, timers or input taken out here.
  std::vector<UINT> drain() {
    std::vector<UINT> out;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      out.push_back(m.message);
      // PM_REMOVE does not take WM_PAINT away; it comes back for as long as the window has an
      // invalid area. Without this validation the loop would not end.
      if (m.message == WM_PAINT) ValidateRect(m.hwnd, nullptr);
    }
    return out;
  }
};

// --- windows -----------------------------------------------------------------

TEST_F(Win32, CreationSendsMinMaxNcCreateCreateInOrderWithClientRectReady) {
  HWND h = make(WS_POPUP, 512, 384);
  ASSERT_NE(h, nullptr);
  // ASSERT rather than EXPECT, because the indexing below would read past the end of a shorter
  // log.
  ASSERT_GE(g_log.size(), 3u);
  EXPECT_EQ(g_log[0].msg, static_cast<UINT>(WM_GETMINMAXINFO));
  EXPECT_EQ(g_log[1].msg, static_cast<UINT>(WM_NCCREATE));
  EXPECT_EQ(g_log[2].msg, static_cast<UINT>(WM_CREATE));
  EXPECT_EQ(g_client_in_create.right, 512);
  EXPECT_EQ(g_client_in_create.bottom, 384);
  // Asking twice must give the same handle: a window keeps one device context, and BeginPaint is
  // checked against it in a later test.
  EXPECT_EQ(GetDC(h), GetDC(h));
}

// Creation must return null for an unknown class, for -1 from WM_CREATE, and for a window that
// destroys itself inside WM_CREATE although it answered 0. Registration must fail for a name that
// differs only in case, and for a free name once a failure is injected.
TEST_F(Win32, CreationFailures) {
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  g_create_result = -1;
  EXPECT_EQ(make(), nullptr);
  g_create_result = 0;
  g_destroy_in_create = true;
  EXPECT_EQ(make(), nullptr);
  WNDCLASSA wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = "testclass";  // names ignore case
  EXPECT_EQ(RegisterClassA(&wc), 0);
  plat::test::fail("RegisterClassA");
  wc.lpszClassName = "Other";
  EXPECT_EQ(RegisterClassA(&wc), 0);
}

// ShowWindow returns whether the window was visible before, so the first call gives FALSE and the
// second TRUE. Size and position are reported with the first showing only; the second call sends
// nothing.
TEST_F(Win32, ShowSendsSizeAndMoveOnceAndDestroyRules) {
  HWND h = make(WS_POPUP, 640, 480);
  g_log.clear();
  EXPECT_FALSE(ShowWindow(h, SW_SHOWDEFAULT));
  ASSERT_EQ(g_log.size(), 2u);
  EXPECT_EQ(g_log[0].msg, static_cast<UINT>(WM_SIZE));
  EXPECT_EQ(g_log[0].lp, MAKELPARAM(640, 480));
  EXPECT_EQ(g_log[1].msg, static_cast<UINT>(WM_MOVE));
  g_log.clear();
  EXPECT_TRUE(ShowWindow(h, SW_SHOW));
  EXPECT_TRUE(g_log.empty());
  // UpdateWindow sends WM_PAINT straight to the procedure, past the queue, so the log has it
  // without any pumping. The default handling validates the window as well, which is why no paint
  // is left over for the final peek.
  UpdateWindow(h);
  ASSERT_EQ(g_log.size(), 2u);  // WM_PAINT, and WM_ERASEBKGND from BeginPaint in the default
  EXPECT_EQ(g_log[0].msg, static_cast<UINT>(WM_PAINT));
  // Left pending on purpose, together with the timer: destroying the window must drop what was
  // still queued for it.
  PostMessageA(h, WM_USER, 0, 0);
  SetTimer(h, 1, 100, nullptr);
  g_log.clear();
  EXPECT_TRUE(DestroyWindow(h));
  ASSERT_EQ(g_log.size(), 2u);
  EXPECT_EQ(g_log[0].msg, static_cast<UINT>(WM_DESTROY));
  EXPECT_EQ(g_log[1].msg, static_cast<UINT>(WM_NCDESTROY));
  EXPECT_FALSE(IsWindow(h));
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));  // no quit, posted message dropped
}

// Caption and borders take no room in this layer; only the menu does. For the 512x384 window at
// 10,20 with a menu, the client area is 384 - MENU_H high and starts at 10, 20 + MENU_H, so client
// point 5,6 is screen point 15, 26 + MENU_H.
TEST_F(Win32, GeometryWithAndWithoutMenu) {
  struct Case {
    bool menu;
    int w, h;
    int cw, ch;
  };
  const Case cases[] = {{false, 640, 480, 640, 480}, {true, 512, 384, 512, 384 - w32::MENU_H}};
  for (const Case& c : cases) {
    HMENU bar = nullptr;
    if (c.menu) {
      bar = CreateMenu();
      AppendMenuA(bar, MF_STRING, 1, "&File");
    }
    HWND h = CreateWindowExA(0, "TestClass", "T", WS_OVERLAPPEDWINDOW, 10, 20, c.w, c.h, nullptr, bar, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    RECT r;
    GetClientRect(h, &r);
    EXPECT_EQ(r.right, c.cw);
    EXPECT_EQ(r.bottom, c.ch);
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 10 + c.w);
    POINT p{5, 6};
    ClientToScreen(h, &p);
    EXPECT_EQ(p.x, 15);
    EXPECT_EQ(p.y, 26 + (c.menu ? w32::MENU_H : 0));
    ScreenToClient(h, &p);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 6);
    RECT a{0, 0, 100, 100};
    // Goes from client size to window size, the reverse of the checks above: 100 high becomes 100
    // + MENU_H with a menu and stays 100 without, and the width does not change in either case.
    AdjustWindowRectEx(&a, WS_CAPTION, c.menu, WS_EX_APPWINDOW);
    EXPECT_EQ(a.bottom - a.top, 100 + (c.menu ? w32::MENU_H : 0));
    EXPECT_EQ(a.right - a.left, 100);
    DestroyWindow(h);
  }
  RECT d;
  GetWindowRect(GetDesktopWindow(), &d);
  EXPECT_EQ(d.right, 1024);
  EXPECT_EQ(d.bottom, 768);
}

TEST_F(Win32, SetPosClampsToTrackSizesAndSetMenuKeepsWindowSize) {
  // Minimum and maximum are equal, so the window can have just one size. The hook has to be set
  // before make(), since creation asks for the track sizes too.
  g_hook = [](HWND, UINT m, WPARAM, LPARAM lp) -> LRESULT {
    if (m == WM_GETMINMAXINFO) {
      auto* mmi = reinterpret_cast<MINMAXINFO*>(lp);
      mmi->ptMinTrackSize = POINT{300, 200};
      mmi->ptMaxTrackSize = POINT{300, 200};
      return 0;
    }
    return -12345;
  };
  HWND h = make(WS_CAPTION | WS_THICKFRAME, 300, 200);
  ShowWindow(h, SW_SHOWNORMAL);
  g_log.clear();
  // 500x500 is requested and 300x200 must come out. The limits are asked for first, and WM_SIZE is
  // still expected as the last message although the clamped size equals the old one.
  SetWindowPos(h, nullptr, 0, 0, 500, 500, SWP_NOMOVE | SWP_NOZORDER);
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r.right - r.left, 300);
  EXPECT_EQ(r.bottom - r.top, 200);
  ASSERT_GE(g_log.size(), 2u);
  EXPECT_EQ(g_log[0].msg, static_cast<UINT>(WM_GETMINMAXINFO));
  EXPECT_EQ(g_log.back().msg, static_cast<UINT>(WM_SIZE));
  HMENU bar = CreateMenu();
  AppendMenuA(bar, MF_STRING, 5, "&Go");
  // Adding a menu to an existing window takes the height from the client area: the window stays
  // 200 high and the client area shrinks to 200 - MENU_H.
  SetMenu(h, bar);
  GetWindowRect(h, &r);
  EXPECT_EQ(r.bottom - r.top, 200);
  GetClientRect(h, &r);
  EXPECT_EQ(r.bottom, 200 - w32::MENU_H);
}

// --- queue ---------------------------------------------------------------------

TEST_F(Win32, QueueOrderPostedQuitInputPaintTimer) {
  HWND h = make();
  ShowWindow(h, SW_SHOW);  // invalid since creation: a paint is due
  // An interval of 0 makes the timer due from the start, so its late arrival below is down to
  // priority and not to time.
  SetTimer(h, 7, 0, nullptr);
  // Replaces the options and the script but keeps the window, its timer and its invalid area. The
  // number that starts a script line is the frame at which it takes effect, so "0 close" is input
  // that is ready at once.
  plat::reset_for_tests([] { plat::Options o; o.clock_step = 10; o.headless = true; return o; }(), "0 close");
  plat::set_exit_hook([](int code) { throw ExitCalled(code); });
  PostMessageA(h, WM_USER + 1, 0, 0);
  // The quit is requested before anything is read, yet the posted message must come out first; a
  // quit waits until the posted messages are gone.
  PostQuitMessage(4);
  MSG m;
  struct Step { UINT remove; UINT expect; };
  // The steps walk down the priorities: posted message, quit, input, paint. A peek with
  // PM_NOREMOVE must show the same message again, as the doubled WM_QUIT proves, while PM_REMOVE
  // consumes it and lets the next kind through. The timer follows only after the paint has been
  // validated.
  const Step steps[] = {
      {PM_NOREMOVE, WM_USER + 1}, {PM_REMOVE, WM_USER + 1}, {PM_NOREMOVE, WM_QUIT}, {PM_NOREMOVE, WM_QUIT},
      {PM_REMOVE, WM_QUIT},       {PM_REMOVE, WM_CLOSE},    {PM_NOREMOVE, WM_PAINT}, {PM_REMOVE, WM_PAINT},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, s.remove));
    EXPECT_EQ(m.message, s.expect);
  }
  EXPECT_EQ(m.hwnd, h);
  ValidateRect(h, nullptr);  // paint is removed by validation only
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(m.wParam, 7u);
  PostQuitMessage(9);
  // GetMessageA returns 0 for WM_QUIT, which is what ends an ordinary message loop, and the exit
  // code travels in wParam.
  EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);
  EXPECT_EQ(m.wParam, 9u);
  // A message without a window, like WM_QUIT, has no procedure to go to, so dispatching it must do
  // nothing and return 0.
  m.hwnd = nullptr;
  EXPECT_EQ(DispatchMessageA(&m), 0);
}

// BeginPaint clears the invalid area itself, so after it no paint is pending even though nothing
// called ValidateRect. The erase message arrives during the call, before the program draws, and a
// new InvalidateRect makes a paint due again.
TEST_F(Win32, BeginPaintValidatesAndErasesFirst) {
  HWND h = make();
  ShowWindow(h, SW_SHOW);
  g_log.clear();
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  EXPECT_EQ(dc, GetDC(h));
  EXPECT_EQ(ps.rcPaint.right, 640);
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0].msg, static_cast<UINT>(WM_ERASEBKGND));
  EndPaint(h, &ps);
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  InvalidateRect(h, nullptr, TRUE);
  EXPECT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(Win32, TimersCoalesceAndRestartAtRetrieval) {
  HWND h = make();
  // A new window is invalid. Without this a WM_PAINT would turn up among the timer messages
  // counted below, and the blocking GetMessageA would return it at once.
  ValidateRect(h, nullptr);
  EXPECT_EQ(SetTimer(h, 1, 40000, nullptr), 1u);
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  plat::test::advance(120000);  // three intervals: one message
  std::vector<UINT> got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], static_cast<UINT>(WM_TIMER));
  // The next interval is counted from when the last message was taken out, not from when it fell
  // due: 39999 ms later nothing has come, and one more millisecond brings the message.
  plat::test::advance(39999);
  EXPECT_TRUE(drain().empty());
  plat::test::advance(1);
  EXPECT_EQ(drain().size(), 1u);
  // A blocking GetMessage moves the virtual clock to the timer.
  uint32_t before = plat::now_ms();
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(plat::now_ms() - before, 40000u);
  KillTimer(h, 1);
  // With the timer killed and no script left, a blocking wait could not end, so the layer leaves
  // through the exit hook with code 3. The inner catch checks the code and rethrows, since
  // EXPECT_THROW itself looks at the type only.
  EXPECT_THROW(
      {
        try {
          GetMessageA(&m, nullptr, 0, 0);
        } catch (const ExitCalled& e) {
          EXPECT_EQ(e.code, 3);  // nothing could ever come
          throw;
        }
      },
      ExitCalled);
}

TEST_F(Win32, PollingAnEmptyQueueLetsTheVirtualClockRun) {
  // A loop that only polls (it draws nothing) must not wait for ever on a
  // clock that moves with presented frames.
  MSG m;
  uint32_t before = plat::now_ms();
  // 1001 empty polls must move the clock by 9 or 10 ms, or about one millisecond per hundred
  // polls. The two bounds leave room for where the count stood when the loop began.
  for (int i = 0; i < 1001; ++i) EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  uint32_t moved = plat::now_ms() - before;
  EXPECT_GE(moved, 9u);
  EXPECT_LE(moved, 10u);
  // A few polls between frames leave it alone.
  before = plat::now_ms();
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  // Fifty polls on each side of a frame must not add up to a tick. Otherwise a program that polls
  // a little while drawing would see a clock that depends on its polling and no longer on its
  // frames alone.
  plat::frame_presented(nullptr);
  uint32_t after_frame = plat::now_ms();
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(plat::now_ms(), after_frame);
  EXPECT_GE(after_frame, before);
}

// --- keys ------------------------------------------------------------------------

struct KeyCase {
  // Input script given to the fixture; the leading 0 is the frame at which the line runs, and \n
  // separates lines.
  const char* script;
  std::vector<std::pair<UINT, WPARAM>> expect;  // after TranslateMessage
};

// Hands the script of the current row to SetUp, so the keys are already waiting when the test body
// creates its window.
class Keys : public Win32, public ::testing::WithParamInterface<KeyCase> {
  std::string script() override { return GetParam().script; }
};

TEST_P(Keys, TranslateGivesTheTypedCharacter) {
  HWND h = make();
  ValidateRect(h, nullptr);
  SetFocus(h);
  g_log.clear();
  std::vector<std::pair<UINT, WPARAM>> got;
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    // Cursor messages come along with focus and input; they are skipped so the expected lists hold
    // keys and characters alone.
    if (m.message == WM_SETCURSOR) continue;
    got.emplace_back(m.message, m.wParam);
    // Posts the WM_CHAR for a key press. Posted messages outrank input, so the character comes out
    // before the key-up that is already waiting: for "char q" the order is 'Q' down, 'q', 'Q' up.
    TranslateMessage(&m);
  }
  EXPECT_EQ(got, GetParam().expect) << GetParam().script;
}

// The key code of a letter is the capital in either case; only WM_CHAR tells 'a' from 'A'. Arrows,
// function keys, Insert, Delete and keypad 5 give no character in this table. Keys may be named
// plainly, by VK_ name or by hex code, and a Shift held by the script turns the character into a
// capital.
INSTANTIATE_TEST_SUITE_P(
    Table, Keys,
    ::testing::Values(
        KeyCase{"0 char q", {{WM_KEYDOWN, 'Q'}, {WM_CHAR, 'q'}, {WM_KEYUP, 'Q'}}},
        KeyCase{"0 char Q", {{WM_KEYDOWN, 'Q'}, {WM_CHAR, 'Q'}, {WM_KEYUP, 'Q'}}},
        KeyCase{"0 char +", {{WM_KEYDOWN, VK_OEM_PLUS}, {WM_CHAR, '+'}, {WM_KEYUP, VK_OEM_PLUS}}},
        KeyCase{"0 key press Escape", {{WM_KEYDOWN, VK_ESCAPE}, {WM_CHAR, 27}, {WM_KEYUP, VK_ESCAPE}}},
        KeyCase{"0 key press Return", {{WM_KEYDOWN, VK_RETURN}, {WM_CHAR, 13}, {WM_KEYUP, VK_RETURN}}},
        KeyCase{"0 key press Left", {{WM_KEYDOWN, VK_LEFT}, {WM_KEYUP, VK_LEFT}}},
        KeyCase{"0 key press VK_RIGHT", {{WM_KEYDOWN, VK_RIGHT}, {WM_KEYUP, VK_RIGHT}}},
        KeyCase{"0 key press PageUp", {{WM_KEYDOWN, VK_PRIOR}, {WM_KEYUP, VK_PRIOR}}},
        KeyCase{"0 key press Insert", {{WM_KEYDOWN, VK_INSERT}, {WM_KEYUP, VK_INSERT}}},
        KeyCase{"0 key press 0x2E", {{WM_KEYDOWN, VK_DELETE}, {WM_KEYUP, VK_DELETE}}},
        KeyCase{"0 key press Keypad 5", {{WM_KEYDOWN, VK_NUMPAD5}, {WM_KEYUP, VK_NUMPAD5}}},
        KeyCase{"0 key press F1", {{WM_KEYDOWN, VK_F1}, {WM_KEYUP, VK_F1}}},
        KeyCase{"0 key press A", {{WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'}, {WM_KEYUP, 'A'}}},
        KeyCase{"0 key down Left Shift\n0 key press A",
                {{WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'A'}, {WM_CHAR, 'A'}, {WM_KEYUP, 'A'}}},
        KeyCase{"0 key press 7", {{WM_KEYDOWN, '7'}, {WM_CHAR, '7'}, {WM_KEYUP, '7'}}},
        KeyCase{"0 key press Space", {{WM_KEYDOWN, VK_SPACE}, {WM_CHAR, ' '}, {WM_KEYUP, VK_SPACE}}}));

TEST_F(Win32, KeyParameterBitsAndRepeat) {
  HWND h = make();
  ValidateRect(h, nullptr);
  // One press, two repeats and one release make four messages, so got[0] is the press, got[1] and
  // got[2] the repeats and got[3] the release.
  plat::reset_for_tests([] { plat::Options o; o.clock_step = 10; o.headless = true; return o; }(),
                        "0 key down Up\n0 key repeat Up 2\n0 key up Up");
  std::vector<MSG> got;
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) got.push_back(m);
  ASSERT_EQ(got.size(), 4u);
  // Bit 30 says the key was already down before this message: clear on the first press, set on a
  // repeat and on the release. The low 16 bits carry the repeat count.
  EXPECT_EQ(got[0].lParam & (1 << 30), 0);
  EXPECT_EQ(got[0].lParam & 0xFFFF, 1);
  EXPECT_NE(got[0].lParam & (1 << 24), 0);  // extended key
  EXPECT_NE(got[1].lParam & (1 << 30), 0);
  EXPECT_EQ(got[3].message, static_cast<UINT>(WM_KEYUP));
  // Bit 31 marks a release. The 1 is widened to LPARAM before the shift, because shifting a plain
  // int would land in its sign bit.
  EXPECT_NE(got[3].lParam & (static_cast<LPARAM>(1) << 31), 0);
  EXPECT_NE(got[3].lParam & (1 << 30), 0);
  // The high bit of the key state means down. It must be clear once the key-up message has been
  // taken out of the queue.
  EXPECT_EQ(GetKeyState(VK_UP) & 0x8000, 0);
}

TEST_F(Win32, AltF4ClosesAndFocusSendsActivation) {
  HWND h = make();
  ValidateRect(h, nullptr);
  g_log.clear();
  // SetFocus sends the activation messages directly, so they are in the log without a message
  // loop.
  SetFocus(h);
  std::vector<UINT> want = {WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS, WM_SETCURSOR};
  std::vector<UINT> got;
  for (auto& r : g_log) got.push_back(r.msg);
  EXPECT_EQ(got, want);
  EXPECT_EQ(g_log[0].wp, static_cast<WPARAM>(TRUE));
  EXPECT_EQ(GetForegroundWindow(), h);
  plat::reset_for_tests([] { plat::Options o; o.clock_step = 10; o.headless = true; return o; }(),
                        "0 key down Left Alt\n0 key press F4\n0 key up Left Alt\n0 focus off");
  MSG m;
  // Dispatching matters here: the default procedure is what turns Alt+F4 into WM_CLOSE and
  // WM_CLOSE into DestroyWindow. A loop that only peeked would leave the window open.
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  EXPECT_FALSE(IsWindow(h));  // Alt+F4 -> WM_CLOSE -> DestroyWindow, without a quit
  EXPECT_EQ(GetForegroundWindow(), nullptr);
}

// --- mouse -------------------------------------------------------------------------

TEST_F(Win32, MouseMessagesCoalesceAndActivationClickIsEaten) {
  HWND h = make();
  ValidateRect(h, nullptr);
  g_hook = [](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
    // Tells the layer to activate the window but drop the click that caused it, so the left press
    // at 20,30 must not arrive while its release still does.
    if (m == WM_MOUSEACTIVATE) return MA_ACTIVATEANDEAT;
    return -12345;
  };
  plat::reset_for_tests([] { plat::Options o; o.clock_step = 10; o.headless = true; return o; }(),
                        "0 mouse move 10 10\n0 mouse move 20 30\n0 focus on\n0 mouse down left 20 30\n"
                        "0 mouse up left 20 30\n0 mouse down right 5 6\n0 mouse move -3 4");
  g_log.clear();
  std::vector<std::pair<UINT, LPARAM>> got;
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) got.emplace_back(m.message, m.lParam);
  // The moves to 10,10 and 20,30 merge into the later one, the left press is eaten, and the final
  // move to -3,4 falls outside the window. That leaves three mouse messages, which with the one
  // for focus makes the four WM_SETCURSOR counted below.
  std::vector<std::pair<UINT, LPARAM>> want = {{WM_MOUSEMOVE, MAKELPARAM(20, 30)},
                                               {WM_LBUTTONUP, MAKELPARAM(20, 30)},
                                               {WM_RBUTTONDOWN, MAKELPARAM(5, 6)}};
  EXPECT_EQ(got, want);  // the move outside the client area is not delivered without capture
  int setcursor = 0;
  for (auto& r : g_log) setcursor += r.msg == WM_SETCURSOR;
  EXPECT_EQ(setcursor, 4);  // one after the focus came, one before each delivered mouse message
  POINT p;
  GetCursorPos(&p);
  // The cursor position follows the script even though the window never got that move.
  EXPECT_EQ(p.x, -3);
  // Captured: outside coordinates arrive as signed 16-bit values.
  SetCapture(h);
  plat::reset_for_tests([] { plat::Options o; o.clock_step = 10; o.headless = true; return o; }(), "0 mouse move -3 4");
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_MOUSEMOVE));
  // The coordinates are signed 16-bit halves of lParam. LOWORD would read this -3 as 65533, so the
  // GET_X and GET_Y macros have to be used.
  EXPECT_EQ(GET_X_LPARAM(m.lParam), -3);
  EXPECT_EQ(GET_Y_LPARAM(m.lParam), 4);
  ReleaseCapture();
  // Moving the cursor from the program produces a mouse move as well, just as scripted input does.
  SetCursorPos(100, 50);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.lParam, MAKELPARAM(100, 50));
}

// Pending moves merge only within one window: a move for another window in
// between keeps both, and each window gets its own latest position.
TEST_F(Win32, MouseMovesMergePerWindowOnly) {
  HWND a = make(WS_POPUP, 320, 240);
  HWND b = make(WS_POPUP, 320, 240);
  ValidateRect(a, nullptr);
  ValidateRect(b, nullptr);
  // Takes out what creating the windows left behind, so the moves below start from an empty queue.
  drain();
  struct Move {
    HWND to;  // the window that has the capture
    int x, y;
  };
  const Move moves[] = {{a, 1, 1}, {a, 2, 2}, {b, 3, 3}, {b, 4, 4}, {b, 5, 5}, {a, 6, 6}, {b, 7, 7}};
  for (const Move& mv : moves) {
    // Both windows lie at the same place, so position cannot tell them apart; the capture decides
    // which one a move is addressed to.
    SetCapture(mv.to);
    SetCursorPos(mv.x, mv.y);
  }
  ReleaseCapture();
  std::vector<std::pair<HWND, LPARAM>> got;
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
    if (m.message == WM_MOUSEMOVE) got.emplace_back(m.hwnd, m.lParam);
  // Seven moves become four messages: a keeps 2,2 of its first run, b keeps 5,5 of three, then the
  // single moves to a and b stay apart. Merging a's 2,2 with its later 6,6 would lose the order in
  // which the windows were visited.
  std::vector<std::pair<HWND, LPARAM>> want = {
      {a, MAKELPARAM(2, 2)}, {b, MAKELPARAM(5, 5)}, {a, MAKELPARAM(6, 6)}, {b, MAKELPARAM(7, 7)}};
  EXPECT_EQ(got, want);
}

// A scripted click is a press and a release: the button is not left held.
TEST_F(Win32, ScriptedClickPressesAndReleases) {
  HWND h = make();
  ValidateRect(h, nullptr);
  plat::reset_for_tests([] { plat::Options o; o.clock_step = 10; o.headless = true; return o; }(),
                        "0 focus on\n0 mouse click right 7 8");
  std::vector<std::pair<UINT, LPARAM>> got;
  MSG m;
  // Moves are left out, as only the press and the release of the click are of interest.
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
    if (m.message != WM_MOUSEMOVE) got.emplace_back(m.message, m.lParam);
  std::vector<std::pair<UINT, LPARAM>> want = {{WM_RBUTTONDOWN, MAKELPARAM(7, 8)}, {WM_RBUTTONUP, MAKELPARAM(7, 8)}};
  EXPECT_EQ(got, want);
  // Both ways of reading the button must show it up: the state as of the last message read, and
  // the state right now.
  EXPECT_EQ(GetKeyState(VK_RBUTTON) & 0x8000, 0);
  EXPECT_EQ(GetAsyncKeyState(VK_RBUTTON) & 0x8000, 0);
}

// --- menus ------------------------------------------------------------------------------

TEST_F(Win32, MenuModelLookupsChecksAndEdits) {
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  HMENU mesh = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, 1010, "&New");
  AppendMenuA(file, MF_STRING, 1014, "&Quit\tq");
  AppendMenuA(mesh, MF_SEPARATOR, 1043, nullptr);
  AppendMenuA(mesh, MF_STRING | MF_GRAYED, 1044, "{untitled mesh}");
  AppendMenuA(mesh, MF_STRING, 1050, "&0 a.bmp");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(mesh), "&Mesh");
  // CheckMenuItem returns the state from before the call, so the two calls report unchecked and
  // then checked, and -1 stands for an item that does not exist. The lookups start at the bar but
  // the items live in the drop-downs, so a search by command has to descend.
  EXPECT_EQ(CheckMenuItem(bar, 1014, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
  EXPECT_EQ(CheckMenuItem(bar, 1014, MF_BYCOMMAND | MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
  EXPECT_EQ(CheckMenuItem(bar, 9999, MF_BYCOMMAND), static_cast<DWORD>(-1));
  // The flags replace the old ones as a whole, so MF_GRAYED is passed again; without it the new
  // item would be enabled and the refusal of 1044 further down would not hold.
  EXPECT_TRUE(ModifyMenuA(bar, 1044, MF_BYCOMMAND | MF_STRING | MF_GRAYED, 1044, "/x/b.msh"));
  char buf[64];
  GetMenuStringA(mesh, 1044, buf, sizeof buf, MF_BYCOMMAND);
  EXPECT_STREQ(buf, "/x/b.msh");
  EXPECT_TRUE(GetMenuState(bar, 1044, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(DeleteMenu(bar, 1050, MF_BYCOMMAND));
  // Three items were added to this drop-down and 1050 is gone, so two remain. Removing it a second
  // time must fail.
  EXPECT_EQ(GetMenuItemCount(mesh), 2);
  EXPECT_FALSE(RemoveMenu(bar, 1050, MF_BYCOMMAND));
  EXPECT_EQ(GetSubMenu(bar, 1), mesh);
  EXPECT_EQ(GetMenuItemID(file, 1), 1014u);

  HWND h = make(WS_OVERLAPPEDWINDOW, 400, 300, bar);
  ValidateRect(h, nullptr);
  std::string err;
  EXPECT_EQ(w32::menu_height(h), w32::MENU_H);
  // Does what a user's choice would do: WM_COMMAND is posted with the item's number in wParam and
  // 0 in lParam. Grayed items, separators and unknown numbers are refused.
  EXPECT_TRUE(w32::menu_select_command(h, 1014, &err)) << err;
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_COMMAND));
  EXPECT_EQ(m.wParam, static_cast<WPARAM>(1014));
  EXPECT_EQ(m.lParam, 0);
  EXPECT_FALSE(w32::menu_select_command(h, 1044, &err));  // grayed
  EXPECT_FALSE(w32::menu_select_command(h, 1043, &err));  // separator
  EXPECT_FALSE(w32::menu_select_command(h, 4242, &err));  // absent
}

// A flat table that describes a tree. MF_POPUP opens a level whose items follow at once, and
// MF_END marks the last item of its level. So File holds 40002, a separator and 40014, whose
// MF_END returns to the bar; Help is the bar's last entry and holds 40017.
const plat::res::MenuItem kTestMenu[] = {
    {MF_POPUP, 0, "&File"},
    {MF_STRING, 40002, "&Reset"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_END, 40014, "E&xit"},
    {MF_POPUP | MF_END, 0, "&Help"},
    {MF_STRING | MF_END, 40017, "&About"},
};
// The count comes from sizeof, so rows can be added without touching this line. Menu 101 is shared
// by several tests, which rely on its item numbers and mnemonics.
PLAT_RESOURCES { plat::res::add_menu(MAKEINTRESOURCE(101), kTestMenu, sizeof kTestMenu / sizeof kTestMenu[0]); }

// Checks the tree built from kTestMenu: two entries on the bar, three in File, with the separator
// counted as an item. A number that was not registered, 102, gives null and not an empty menu.
TEST_F(Win32, LoadMenuBuildsFromTheTemplate) {
  HMENU bar = LoadMenuA(plat::res::module(), MAKEINTRESOURCE(101));
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(GetMenuItemCount(bar), 2);
  HMENU file = GetSubMenu(bar, 0);
  ASSERT_EQ(GetMenuItemCount(file), 3);
  EXPECT_EQ(GetMenuItemID(file, 2), 40014u);
  EXPECT_TRUE(GetMenuState(file, 1, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_EQ(GetMenuItemID(GetSubMenu(bar, 1), 0), 40017u);
  EXPECT_EQ(LoadMenuA(plat::res::module(), MAKEINTRESOURCE(102)), nullptr);
  // A scripted selection reaches the window as WM_COMMAND.
  HWND h = make(WS_OVERLAPPEDWINDOW, 512, 384, bar);
  ValidateRect(h, nullptr);
  plat::reset_for_tests([] { plat::Options o; o.clock_step = 10; o.headless = true; return o; }(), "0 menu 40017");
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_COMMAND));
  EXPECT_EQ(LOWORD(m.wParam), 40017);
  RECT r;
  GetClientRect(h, &r);
  EXPECT_EQ(r.bottom, 384 - w32::MENU_H);
  // A class menu name: "AppMenu" names no resource, 101 does.
  struct { LPCSTR cls; LPCSTR menu; bool has; } cases[] = {{"WithAppMenu", "AppMenu", false},
                                                           {"With101", MAKEINTRESOURCE(101), true}};
  for (auto& c : cases) {
    // The windows of these classes are created without a menu argument, so the one named by the
    // class has to be used. A name that matches no resource leaves the window without a menu.
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = c.cls;
    wc.lpszMenuName = c.menu;
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND k = CreateWindowExA(0, c.cls, "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetMenu(k) != nullptr, c.has) << c.cls;
  }
}

TEST_F(Win32, KeyboardMenuAccess) {
  HMENU bar = LoadMenuA(plat::res::module(), MAKEINTRESOURCE(101));
  HWND h = make(WS_OVERLAPPEDWINDOW, 512, 384, bar);
  ValidateRect(h, nullptr);
  SetFocus(h);
  // Alt+F opens File (WM_SYSCHAR default), x picks Exit by its mnemonic.
  plat::reset_for_tests([] { plat::Options o; o.clock_step = 10; o.headless = true; return o; }(),
                        "0 key down Left Alt\n0 key press F\n0 key up Left Alt\n1 key press X");
  MSG m;
  // Translating and dispatching are both needed: Alt+F has to become WM_SYSCHAR and reach the
  // default procedure, which opens the drop-down. The X is scripted for frame 1 and is still held
  // back when this loop runs dry.
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  EXPECT_TRUE(w32::menu_ui_open());
  uint16_t px[4] = {0, 0, 0, 0};
  // Presenting a frame moves the script on to frame 1 and so releases the X key. The picture is
  // 2x2 pixels of two bytes, hence the row length of 4.
  plat::present_cpu(h, px, plat::PixelFormat::RGB565, 2, 2, 4);  // frame 1
  std::vector<UINT> got;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    got.push_back(m.message);
    if (m.message == WM_COMMAND) {
      EXPECT_EQ(m.wParam, 40014u);
    }
  }
  ASSERT_EQ(got.size(), 1u);  // the menu took the keys
  EXPECT_EQ(got[0], static_cast<UINT>(WM_COMMAND));
  EXPECT_FALSE(w32::menu_ui_open());
}

// A key held down before something takes the input and let go while it holds
// the input is up for the program afterwards: it gets the key-up message and
// GetKeyState reads it up.
TEST_F(Win32, KeysReleasedWhileSomethingHoldsTheInputAreUpForTheProgram) {
  struct Key { const char* name; int vk; };
  const Key keys[] = {{"Up", VK_UP}, {"Left", VK_LEFT}, {"A", 'A'}, {"C", 'C'}};
  enum Holder { Strip, DropDown, MessageBox, Dialog };
  const char* holder_names[] = {"menu strip", "drop-down", "message box", "dialog"};
  // Four keys and four holders of the input give sixteen rounds. A round makes its own window and
  // destroys it again, so focus and key state start afresh.
  for (const Key& k : keys)
    for (Holder holder : {Strip, DropDown, MessageBox, Dialog}) {
      SCOPED_TRACE(std::string(k.name) + " released during the " + holder_names[holder]);
      HMENU bar = LoadMenuA(plat::res::module(), MAKEINTRESOURCE(101));
      HWND h = make(WS_OVERLAPPEDWINDOW, 512, 384, bar);
      ValidateRect(h, nullptr);
      SetFocus(h);
      std::vector<Rec> keys_seen;
      // Records messages for the tested key alone and passes everything on, since the default
      // procedure still has to open the menus. The WM_SYSKEY variants count too, because a key
      // arrives that way while Alt is held.
      g_hook = [&](HWND, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if ((m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP) && static_cast<int>(wp) == k.vk)
          keys_seen.push_back({m, wp, lp});
        return -12345;
      };
      // Loads a new script and runs the loop until the queue is empty. The state of held keys has
      // to outlast the reset, because the press and the release of one key come in separate calls.
      auto pump = [&](const std::string& script) {
        plat::reset_for_tests([] { plat::Options o; o.clock_step = 10; o.headless = true; return o; }(), script);
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
          TranslateMessage(&m);
          DispatchMessageA(&m);
        }
      };
      const std::string down = std::string("0 key down ") + k.name + "\n", up = std::string("0 key up ") + k.name + "\n";
      switch (holder) {
        case Strip:
          // F10 activates the menu strip with the tested key still down, so the release in the
          // next call goes to the strip and not to the window.
          pump(down + "0 key press F10");
          EXPECT_TRUE(w32::menu_ui_open());
          pump(up);
          pump("0 key press Escape\n0 key press Escape");
          break;
        case DropDown:
          // Alt+H opens Help. Two Escapes follow after the release, enough to get out of the
          // drop-down and then off the strip.
          pump(down + "0 key down Left Alt\n0 key press H\n0 key up Left Alt");
          EXPECT_TRUE(w32::menu_ui_open());
          pump(up);
          pump("0 key press Escape\n0 key press Escape");
          break;
        case MessageBox:
        case Dialog:
          // What a message box or a dialog does while it waits for the user.
          pump(down);
          // Message boxes return at once when headless, so a real one could not be open while the
          // key goes up. The input hold is switched on and off directly in its place.
          w32::hold_input(true);
          pump(up);
          w32::hold_input(false);
          // Gives the window a chance to read the key-up that it is owed once the hold has ended.
          pump("");
          break;
      }
      EXPECT_FALSE(w32::menu_ui_open());
      EXPECT_EQ(GetKeyState(k.vk) & 0x8000, 0);
      EXPECT_GE(keys_seen.size(), 2u);
      // EXPECT_GE does not stop the test, so this guard keeps front() and back() away from an
      // empty list.
      if (keys_seen.size() >= 2) {
        EXPECT_EQ(keys_seen.front().msg, static_cast<UINT>(WM_KEYDOWN));
        EXPECT_EQ(keys_seen.back().msg, static_cast<UINT>(WM_KEYUP));
        EXPECT_TRUE(keys_seen.back().lp & (static_cast<LPARAM>(1) << 31));
      }
      // The hook refers to keys_seen and k of this round. It has to go before DestroyWindow, which
      // sends messages, and before those locals end.
      g_hook = nullptr;
      DestroyWindow(h);
    }
}

// --- message boxes, file dialog, shell ----------------------------------------------------

// A dialog waiting for the user sleeps until input comes: after the frames
// that let its widgets settle it waits for an event, never spinning.
TEST_F(Win32, DialogLoopsWaitForInput) {
  // The argument counts frames without input. The first ones must not wait, so that widgets can
  // settle; from three on the wait is at least 100 ms. The value for 2 is left open here.
  EXPECT_EQ(w32::modal_wait_ms(0), 0);  // input just came: draw
  EXPECT_EQ(w32::modal_wait_ms(1), 0);
  for (int quiet : {3, 4, 100, 100000}) EXPECT_GE(w32::modal_wait_ms(quiet), 100) << quiet;
}

TEST_F(Win32, MessageBoxHeadlessDoesNotBlock) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(nullptr, "CreateWindowEx failed\r\n", "Flexil Mmessage", MB_OK | MB_TOPMOST), IDOK);
  EXPECT_EQ(MessageBoxA(nullptr, "x", nullptr, MB_OK), IDOK);
  std::string err = testing::internal::GetCapturedStderr();
  // The text ends in \r\n but is logged with a single \n, so the trailing line end is trimmed
  // before it is printed.
  EXPECT_NE(err.find("MessageBox [Flexil Mmessage] CreateWindowEx failed\n"), std::string::npos);
  ASSERT_EQ(plat::test::messages().size(), 2u);
  // A null caption is replaced by "Error".
  EXPECT_EQ(plat::test::messages()[1].caption, "Error");
}

// mkdtemp rewrites the X characters in place, so it needs a writable array and not a literal. The
// name is copied into the returned string before the array goes away. Each call gives a fresh
// folder.
std::string tmpdir() {
  char t[] = "/tmp/w32testXXXXXX";
  return mkdtemp(t);
}

struct DlgCase {
  const char* answer;
  bool save;
  // Size told to the dialog as nMaxFile. The real buffer has 260 bytes in each case, so 5 tests
  // the limit without anything being overrun.
  DWORD max;
  BOOL expect;
  const char* path;  // relative to the folder; nullptr: unchanged
  DWORD err;
};

// Runs the open and save dialogs on prepared answers. On success the buffer holds the full path;
// on cancel it keeps its old text and the extended error is 0, which is how a caller tells a
// cancel from a real error.
TEST_F(Win32, FileDialogContract) {
  std::string dir = tmpdir();
  std::ofstream(dir + "/old.msh") << "x";
  const DlgCase cases[] = {
      {"cancel", false, 260, FALSE, nullptr, 0},
      {"a.msh", false, 260, TRUE, "/a.msh", 0},
      {"b", true, 260, TRUE, "/b.msh", 0},            // default extension
      {"old.msh", true, 260, TRUE, "/old.msh", 0},    // overwrite prompt answers yes headless
      {"sub/x.msh", true, 260, FALSE, nullptr, 0},    // the folder must exist
      {"a.msh", false, 5, FALSE, nullptr, FNERR_BUFFERTOOSMALL},
  };
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  // The answers are relative names, so the dialog resolves them against the current folder. That
  // is a setting of the whole process, so the old folder is put back at the end.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  for (const DlgCase& c : cases) {
    // A recognisable start value: finding it unchanged afterwards proves that a cancelled dialog
    // did not write to the buffer.
    char file[260] = "start.msh";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    // Pairs of label and pattern separated by \0, with an empty string as the end mark. The
    // literal's own terminator supplies the second zero, so the explicit \0 at the end must stay.
    ofn.lpstrFilter = "Mesh File (*.msh)\0*.msh\0All Files (*.*)\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = c.max;
    ofn.lpstrTitle = "Mesh File Open Box";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    ofn.lpstrDefExt = "msh";
    // Queues the answer that the next dialog call takes, since nobody is there to choose a file.
    plat::test::answer_file(c.answer);
    BOOL r = c.save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    EXPECT_EQ(r, c.expect) << c.answer;
    EXPECT_EQ(CommDlgExtendedError(), c.err) << c.answer;
    if (c.path) {
      std::string want = dir + c.path;
      EXPECT_EQ(std::string(file), want);
      // Both offsets are indexes into the full path. In /tmp/w32testabcdef/a.msh the last slash is
      // at 18 and the dot at 20, so the name starts at 19 and the extension at 21.
      EXPECT_EQ(ofn.nFileOffset, want.rfind('/') + 1);
      EXPECT_EQ(ofn.nFileExtension, want.rfind('.') + 1);
    } else if (c.err == 0) {
      EXPECT_STREQ(file, "start.msh");
    }
  }
  // No answer, headless: cancel.
  char file[260] = "";
  OPENFILENAMEA ofn{};
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(Win32, ShellOpenIsLoggedHeadless) {
  std::string dir = tmpdir();
  std::ofstream(dir + "/README.HTML") << "<html></html>";
  HINSTANCE r = ShellExecuteA(nullptr, "open", "README.HTML", nullptr, dir.c_str(), SW_SHOWNORMAL);
  // ShellExecute reports success as a fake handle above 32 and failure as a small error code, so
  // the result is compared as a number. The file is looked up in the folder passed, not in the
  // current one.
  EXPECT_GT(reinterpret_cast<uintptr_t>(r), 32u);
  ASSERT_EQ(plat::test::shell_requests().size(), 1u);
  r = ShellExecuteA(nullptr, "open", "MISSING.HTML", nullptr, dir.c_str(), SW_SHOWNORMAL);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(r), static_cast<uintptr_t>(ERROR_FILE_NOT_FOUND));
}

// --- paths, modules, formatting -------------------------------------------------------------

TEST_F(Win32, GetFullPathNameIsLexical) {
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  std::string c = cwd;
  struct Case { const char* in; std::string out; const char* part; };
  // The paths are worked out as text and need not exist. For /x/./y/../z.msh the dot is dropped
  // and .. takes y away, leaving /x/z.msh. Extra .. steps stop at the root, and a bare root has no
  // file part.
  const Case cases[] = {
      {"a.msh", c + "/a.msh", "a.msh"},
      {"pics\\b.bmp", c + "/pics/b.bmp", "b.bmp"},
      {"/x/./y/../z.msh", "/x/z.msh", "z.msh"},
      {"/../..", "/", nullptr},
      {"./new/../m.msh", c + "/m.msh", "m.msh"},
  };
  for (const Case& k : cases) {
    char buf[4096];
    LPSTR part = nullptr;
    DWORD n = GetFullPathNameA(k.in, sizeof buf, buf, &part);
    EXPECT_EQ(std::string(buf), k.out) << k.in;
    EXPECT_EQ(n, k.out.size());
    if (k.part) {
      ASSERT_NE(part, nullptr);
      EXPECT_STREQ(part, k.part);
    }
  }
  char small[4];
  // When the buffer is too small the return value is the size needed with the terminator: /abc/def
  // has 8 characters, so 9. On success the terminator is not counted.
  EXPECT_EQ(GetFullPathNameA("/abc/def", sizeof small, small, nullptr), 9u);
  char mod[8];
  DWORD n = GetModuleFileNameA(nullptr, mod, sizeof mod);
  // This call cuts the path short instead: it returns the full buffer size of 8, and the last byte
  // is the terminator, so 7 characters of the path fit.
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(mod[7], 0);
}

TEST_F(Win32, LoadLibraryWinmmAndFailures) {
  EXPECT_EQ(LoadLibraryA("kernel99"), nullptr);
  EXPECT_EQ(GetLastError(), 126u);
  HMODULE m = LoadLibraryA("WINMM.DLL");
  ASSERT_NE(m, nullptr);
  // The name without the A must lead to the same function as the name with it. Module names work
  // in either case and with or without .DLL.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m, "PlaySound")), reinterpret_cast<void*>(&PlaySoundA));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m, "PlaySoundA")), reinterpret_cast<void*>(&PlaySoundA));
  EXPECT_EQ(GetProcAddress(m, "Nothing"), nullptr);
  EXPECT_TRUE(FreeLibrary(m));
  // The part after the colon narrows the injected failure to one module, or further down to one
  // function name.
  plat::test::fail("LoadLibraryA:winmm");
  EXPECT_EQ(LoadLibraryA("winmm"), nullptr);
  plat::test::clear_failures();
  m = LoadLibraryA("winmm");
  plat::test::fail("GetProcAddress:PlaySound");
  EXPECT_EQ(GetProcAddress(m, "PlaySound"), nullptr);
  FreeLibrary(m);
}

TEST_F(Win32, WsprintfTable) {
  struct Case { const char* fmt; int i; const char* s; const char* out; };
  const Case cases[] = {
      {"%d pictures", 3, "", "3 pictures"},
      {"&%d %s", 9, "a/b.bmp", "&9 a/b.bmp"},
      {"[%5d]", 42, "", "[   42]"},
      {"[%-4d]", 7, "", "[7   ]"},
      {"%x/%X", 255, "", "ff/FF"},
      {"%s: %d%%", 5, "rate", "rate: 5%"},
  };
  for (const Case& c : cases) {
    char buf[1100];
    const char* s = std::strstr(c.fmt, "%s");
    const char* d = std::strstr(c.fmt, "%d");
    // The arguments are variadic and must come in the order and type the format asks for, so the
    // call is picked from the format: string first for "%s: %d%%", the number twice for "%x/%X",
    // and number then string for the rest. An unused extra argument does no harm.
    if (s && d && s < d) {
      wsprintfA(buf, c.fmt, c.s, c.i);
    } else if (std::strstr(c.fmt, "%x")) {
      wsprintfA(buf, c.fmt, c.i, c.i);
    } else {
      wsprintfA(buf, c.fmt, c.i, c.s);
    }
    EXPECT_STREQ(buf, c.out) << c.fmt;
  }
  std::string longs(2000, 'x');
  char big[1100];
  // Output is cut at 1024 bytes with the terminator, so a 2000-character string yields 1023. The
  // buffer is larger than that limit, so the cut comes from the function and not from the array.
  EXPECT_EQ(wsprintfA(big, "%s", longs.c_str()), 1023);
  EXPECT_EQ(std::strlen(big), 1023u);
}

// --- clocks, rand, crt, text -------------------------------------------------------------------

TEST_F(Win32, RandIsTheStandardExampleGenerator) {
  plat_srand(1);
  // A fixed sequence, so that a seeded run is the same on any C library. The first value agrees
  // with the sample generator in the C standard: 1 * 1103515245 + 12345 is 1103527590, and divided
  // by 65536 that gives 16838.
  const int want[] = {16838, 5758, 10113, 17515, 31051};
  for (int w : want) EXPECT_EQ(plat_rand(), w);
  plat_srand(111);
  int a = plat_rand();
  plat_srand(111);
  EXPECT_EQ(plat_rand(), a);
  for (int i = 0; i < 1000; ++i) {
    int v = plat_rand();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, PLAT_RAND_MAX);
  }
}

TEST_F(Win32, ClocksFollowTheVirtualClockAndWrap) {
  uint32_t t0 = timeGetTime();
  long c0 = plat_clock();
  // Sleep moves the virtual clock by exactly the time asked for, which is why the checks can be
  // equalities. plat_clock counts in the same milliseconds.
  Sleep(250);
  EXPECT_EQ(timeGetTime() - t0, 250u);
  EXPECT_EQ(plat_clock() - c0, 250);
  // Puts the counter just below its 32-bit limit. With the clock at 250, timeGetTime reads
  // 0xFFFFFFFA; after 512 ms more it has wrapped to 506. The unsigned difference is still 512
  // although the later reading is smaller.
  plat::test::set_time_offset(0xFFFFFF00u);
  uint32_t a = timeGetTime();
  Sleep(512);
  EXPECT_EQ(static_cast<DWORD>(timeGetTime() - a), 512u);
  EXPECT_LT(timeGetTime(), a);
  plat::test::set_time_offset(0);
  // A fixed base plus whole seconds of the virtual clock; the integer division drops the started
  // second.
  EXPECT_EQ(plat_time(nullptr), 946684800LL + plat::now_ms() / 1000);
}

TEST_F(Win32, CrtReportGoesOn) {
  testing::internal::CaptureStderr();
  // A result of 0 tells the caller to carry on, without a break into the debugger.
  EXPECT_EQ(_CrtDbgReport(_CRT_ERROR, nullptr, 0, nullptr, "%s", "Couldn't open file"), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("CRT error: Couldn't open file\n"), std::string::npos);
  ASSERT_EQ(plat::test::crt_reports().size(), 1u);
}

TEST_F(Win32, TextIoTranslatesLineEnds) {
  std::string dir = tmpdir();
  std::string p = dir + "/t.msh";
  // Opened in binary mode so that the text functions alone are responsible for the line ends.
  FILE* f = std::fopen(p.c_str(), "wb");
  text_fprintf(f, "a %d\nb\n", 1);
  text_fputs("c\r", f);
  std::fclose(f);
  std::ifstream in(p, std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each \n is written as \r\n, while a lone \r goes out unchanged.
  EXPECT_EQ(raw, "a 1\r\nb\r\nc\r");
  f = std::fopen(p.c_str(), "rb");
  char buf[8];
  EXPECT_STREQ(text_fgets(buf, sizeof buf, f), "a 1\n");
  EXPECT_STREQ(text_fgets(buf, 2, f), "b");  // n counts translated characters
  // The short read before this one stopped right in front of the line end, and the \r\n pair must
  // still come back as one \n. The lone \r at the end of the file is kept, as no \n follows it.
  EXPECT_STREQ(text_fgets(buf, sizeof buf, f), "\n");
  EXPECT_STREQ(text_fgets(buf, sizeof buf, f), "c\r");
  EXPECT_EQ(text_fgets(buf, sizeof buf, f), nullptr);
  std::fclose(f);
}

TEST_F(Win32, ExitProcessGoesThroughTheHook) {
  try {
    ExitProcess(5);
    // Reached only if the exit hook returned instead of throwing.
    FAIL();
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.code, 5);
  }
}

// --- display modes -------------------------------------------------------------------------------

TEST_F(Win32, DisplayModesListAndChange) {
  // Starts from the desktop mode whatever ran before; the list of changes checked at the end does
  // not contain this call.
  plat::display::restore();
  DEVMODEA dm{};
  dm.dmSize = sizeof dm;
  std::vector<std::string> got;
  // Modes are numbered from 0 and the call returns FALSE after the last one, which ends the loop.
  // The final 1024x768x32 appears twice in the expected list.
  for (DWORD i = 0; EnumDisplaySettingsA(nullptr, i, &dm); ++i)
    got.push_back(std::to_string(dm.dmPelsWidth) + "x" + std::to_string(dm.dmPelsHeight) + "x" +
                  std::to_string(dm.dmBitsPerPel));
  std::vector<std::string> want = {"640x480x16",  "640x480x32",  "800x600x16", "800x600x32",
                                   "1024x768x16", "1024x768x32", "1024x768x32"};
  EXPECT_EQ(got, want);
  HWND h = make(WS_POPUP, 640, 480);
  ShowWindow(h, SW_SHOWMAXIMIZED);  // full screen: the current mode
  RECT r;
  GetClientRect(h, &r);
  EXPECT_EQ(r.right, 1024);
  dm.dmPelsWidth = 800;
  dm.dmPelsHeight = 600;
  dm.dmBitsPerPel = 32;
  // Names the fields of dm that count in the request.
  dm.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  EXPECT_EQ(ChangeDisplaySettingsA(&dm, 0), DISP_CHANGE_SUCCESSFUL);
  GetClientRect(h, &r);
  EXPECT_EQ(r.right, 800);  // the maximised window follows the mode
  GetWindowRect(GetDesktopWindow(), &r);
  EXPECT_EQ(r.bottom, 600);
  // A width of 801 is in none of the listed modes, so the change is refused.
  dm.dmPelsWidth = 801;
  EXPECT_EQ(ChangeDisplaySettingsA(&dm, 0), DISP_CHANGE_BADMODE);
  // The second argument is the code that the call has to return, so the restart answer can be
  // tested on a mode that would otherwise be accepted.
  plat::test::fail("ChangeDisplaySettings", DISP_CHANGE_RESTART);
  dm.dmPelsWidth = 800;
  EXPECT_EQ(ChangeDisplaySettingsA(&dm, 0), DISP_CHANGE_RESTART);
  EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
  GetClientRect(h, &r);
  EXPECT_EQ(r.right, 1024);
  // Only changes that took effect are recorded: the refused 801 and the injected restart are
  // absent, and the call with a null mode is listed as "restore".
  std::vector<std::string> changes = {"800x600x32", "restore"};
  EXPECT_EQ(plat::test::display_changes(), changes);
}

// --- present ----------------------------------------------------------------------------------------

TEST_F(Win32, PresentCpuConvertsAndStopsAtTheFrameLimit) {
  plat::Options o;
  o.clock_step = 10;
  o.headless = true;
  // The limit makes the run end by itself after the second frame.
  o.frames = 2;
  plat::reset_for_tests(o, "");
  HWND h = make(WS_POPUP, 4, 2);
  ShowWindow(h, SW_SHOW);
  ValidateRect(h, nullptr);
  const uint16_t px[8] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0, 0, 0, 0};
  // Only the first row is presented, four pixels of two bytes, hence a row length of 8. The pixels
  // are pure red, green, blue and white, so a swapped channel or a wrong shift would show.
  RECT dst{0, 0, 4, 1};
  plat::present_cpu(h, px, plat::PixelFormat::RGB565, 4, 1, 8, &dst);
  plat::Image img;
  ASSERT_TRUE(plat::last_frame(h, img));
  ASSERT_EQ(img.width, 4);
  const uint8_t want[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (int x = 0; x < 4; ++x)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(img.rgba[static_cast<size_t>(x) * 4 + c], want[x][c]) << x;
  MSG m;
  // One frame is below the limit, so nothing is queued yet and the clock has moved by one step.
  // The second frame brings WM_CLOSE.
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(plat::now_ms(), 10u);
  plat::present_cpu(h, px, plat::PixelFormat::RGB565, 4, 1, 8, &dst);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_CLOSE));  // the program ends its own way
}

// Every 5:6:5 value, in rows whose length is no multiple of eight, each
// channel widened by repeating its top bits.
TEST_F(Win32, PresentCpuWidensEveryFiveSixFiveValue) {
  // 300 leaves a remainder of 4 when divided by eight, so code that converts eight pixels at a
  // time has to finish the row by another path.
  constexpr int w = 300, h = 219;   // 65700 pixels: all values, then a few again
  HWND win = make(WS_POPUP, w, h);
  ShowWindow(win, SW_SHOW);
  ValidateRect(win, nullptr);
  std::vector<uint16_t> px(static_cast<size_t>(w) * h);
  // Multiplying by an odd number modulo 65536 hits each value once in 65536 steps, and
  // neighbouring pixels get quite different values. The last 164 pixels repeat the first ones.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint16_t>(i * 40503u);   // odd: a permutation
  plat::present_cpu(win, px.data(), plat::PixelFormat::RGB565, w, h, w * 2);
  plat::Image img;
  ASSERT_TRUE(plat::last_frame(win, img));
  ASSERT_EQ(img.width, w);
  ASSERT_EQ(img.height, h);
  int bad = 0;
  for (size_t i = 0; i < px.size(); ++i) {
    const unsigned v = px[i], r = v >> 11, g = (v >> 5) & 63, b = v & 31;
    // Worked example: red 16 gives 128 | 4 = 132 and red 31 gives 248 | 7 = 255, so the full range
    // is reached. Green has six bits and uses shifts of 2 and 4: 32 becomes 128 | 2 = 130.
    const uint8_t want[4] = {static_cast<uint8_t>(r << 3 | r >> 2), static_cast<uint8_t>(g << 2 | g >> 4),
                             static_cast<uint8_t>(b << 3 | b >> 2), 255};
    // Counts each wrong pixel but prints only the first four, so a broken conversion does not
    // flood the output.
    if (std::memcmp(&img.rgba[i * 4], want, 4) != 0 && ++bad < 5) ADD_FAILURE() << "pixel " << i << " value " << v;
  }
  EXPECT_EQ(bad, 0);
}

TEST_F(Win32, FullScreenPresentTakesTheModeSize) {
  HWND h = CreateWindowExA(WS_EX_APPWINDOW, "TestClass", "Ostrum", WS_SYSMENU | WS_MINIMIZEBOX, 50, 50, 640, 480,
                           nullptr, nullptr, nullptr, nullptr);
  ShowWindow(h, SW_SHOWDEFAULT);
  ASSERT_EQ(plat::display::set({800, 600, 16, 75}), 0);
  std::vector<uint16_t> px(800 * 600, 0x07E0);
  // Cleared after the mode change, so the WM_SIZE found below must come from the present itself: a
  // frame as large as the mode makes the window cover the screen, from 50,50 at 640x480 to 0,0 at
  // 800x600.
  g_log.clear();
  plat::present_cpu(h, px.data(), plat::PixelFormat::RGB565, 800, 600, 1600, nullptr);
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 800);
  EXPECT_EQ(r.bottom, 600);
  ASSERT_FALSE(g_log.empty());
  EXPECT_EQ(g_log.back().msg, static_cast<UINT>(WM_SIZE));
  plat::Image img;
  ASSERT_TRUE(plat::last_frame(h, img));
  EXPECT_EQ(img.width, 800);
  EXPECT_EQ(img.height, 600);
  EXPECT_EQ(img.rgba[1], 255);
  plat::display::restore();
  GetWindowRect(h, &r);
  EXPECT_EQ(r.right, 1024);  // a full-screen window follows the mode back
}

// --- resources and sound -----------------------------------------------------------------------------

std::vector<uint8_t> make_wav(int rate, int bits, int channels, int frames) {
  // Builds a plain PCM wave in memory: a 44-byte header, then samples that swing between two loud
  // levels. The sizes sit at offset 4 (RIFF), 16 (format chunk) and 40 (data chunk), and the chunk
  // test below overwrites them there.
  std::vector<uint8_t> w;
  // Writes byte by byte, lowest first, as the wave format demands whatever the byte order of the
  // machine.
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { w.push_back(static_cast<uint8_t>(v)); w.push_back(static_cast<uint8_t>(v >> 8)); };
  uint32_t data = static_cast<uint32_t>(frames * channels * bits / 8);
  w.insert(w.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own first 8 bytes, so it is the 44-byte header less 8, plus the
  // samples.
  u32(36 + data);
  w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);
  u16(static_cast<uint16_t>(channels));
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate * channels * bits / 8));
  u16(static_cast<uint16_t>(channels * bits / 8));
  u16(static_cast<uint16_t>(bits));
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  u32(data);
  for (int i = 0; i < frames * channels; ++i) {
    // 8-bit samples are unsigned, so 0 and 255 are the two extremes, while 16-bit samples are
    // signed.
    if (bits == 8) w.push_back(i % 2 ? 255 : 0);
    else u16(static_cast<uint16_t>(i % 2 ? 20000 : -20000));
  }
  return w;
}

TEST_F(Win32, PlaySoundFindsTheWaveResourceAndPlaysOnce) {
  // Static, because the resource entry refers to these bytes and does so beyond the end of this
  // test.
  static std::vector<uint8_t> wav = make_wav(22050, 8, 1, 2205);  // 0.1 s
  plat::res::add("WAVE", "SNDSPLASH", wav.data(), wav.size());
  HMODULE mm = LoadLibraryA("winmm");
  using PlaySoundFn = BOOL (*)(LPCSTR, HMODULE, DWORD);
  auto play = reinterpret_cast<PlaySoundFn>(reinterpret_cast<void*>(GetProcAddress(mm, "PlaySound")));
  ASSERT_NE(play, nullptr);
  plat::audio::sync();
  // The capture keeps growing, so the place where this test starts is remembered and the checks
  // count from there.
  size_t start = plat::audio::captured().size();
  EXPECT_TRUE(play("sndSplash", plat::res::module(), SND_RESOURCE | SND_ASYNC));
  EXPECT_FALSE(play("nothing", plat::res::module(), SND_RESOURCE | SND_ASYNC));
  plat::audio::pump(300);
  const auto& cap = plat::audio::captured();
  // 300 ms at 44100 Hz is 13230 frames, or 26460 values for two channels. One frame of slack is
  // allowed.
  ASSERT_GE(cap.size(), start + 300 * 44100 / 1000 * 2 - 2);
  long loud_first = 0, loud_last = 0;
  for (size_t i = start; i < start + 4410 * 2 - 200; ++i) loud_first += std::abs(cap[i]) > 1000;
  // The sound lasts 0.1 s, or 4410 frames. From frame 8820, at 0.2 s, there must be silence; a
  // looping sound would still be heard there.
  for (size_t i = start + 8820 * 2; i < cap.size(); ++i) loud_last += std::abs(cap[i]) > 1000;
  EXPECT_GT(loud_first, 4000);  // the splash sounds...
  EXPECT_EQ(loud_last, 0);      // ...once
  ASSERT_FALSE(plat::test::sounds().empty());
  EXPECT_EQ(plat::test::sounds()[0], "play SNDSPLASH");
  FreeLibrary(mm);
  std::vector<uint8_t> junk = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'J', 'U', 'N', 'K'};
  plat::res::add("WAVE", "JUNK", junk.data(), junk.size());
  EXPECT_FALSE(PlaySoundA("junk", nullptr, SND_RESOURCE));
}

// Chunk sizes are checked against the bytes there are: a few bytes never
// ask for gigabytes, and an empty data chunk is a sound of no samples.
TEST_F(Win32, PlaySoundChecksEveryChunkAgainstTheBytesPresent) {
  // Overwrites a 32-bit size field in a finished wave, so that one field is wrong and the rest
  // stays valid.
  auto put32 = [](std::vector<uint8_t>& w, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) w[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> edit;
    int frames;
    bool plays;
  };
  // With 100 frames of 8-bit mono the data chunk holds 100 bytes, so a claim of 101 is one too
  // many. Cutting the wave to 36 bytes removes the data chunk, and the RIFF size is set to 36 - 8
  // = 28 to match. A RIFF size that is too large is tolerated as long as the chunks inside fit.
  const Case cases[] = {
      {"data chunk claims 4 GB", [&](std::vector<uint8_t>& w) { put32(w, 40, 0xffffffffu); }, 0, false},
      {"data chunk claims a byte more", [&](std::vector<uint8_t>& w) { put32(w, 40, 101); }, 100, false},
      {"format chunk claims 4 GB", [&](std::vector<uint8_t>& w) { put32(w, 16, 0xfffffff0u); }, 100, false},
      {"format chunk too short", [&](std::vector<uint8_t>& w) { put32(w, 16, 8); }, 100, false},
      {"no data chunk", [&](std::vector<uint8_t>& w) { w.resize(36); put32(w, 4, 28); }, 0, false},
      {"empty data chunk", [](std::vector<uint8_t>&) {}, 0, true},
      {"RIFF size past the end", [&](std::vector<uint8_t>& w) { put32(w, 4, 0xffffffffu); }, 100, true},
      {"whole wave", [](std::vector<uint8_t>&) {}, 100, true},
  };
  // Growing the outer vector moves the inner ones, but their heap blocks stay where they are, so
  // the pointers given to the resources remain valid.
  static std::vector<std::vector<uint8_t>> keep;  // resources point into these
  for (const Case& c : cases) {
    keep.push_back(make_wav(22050, 8, 1, c.frames));
    c.edit(keep.back());
    // The same name is added in each round, so the test relies on the newest entry being the one
    // that is found.
    plat::res::add("WAVE", "HOSTILE", keep.back().data(), keep.back().size());
    EXPECT_EQ(PlaySoundA("hostile", nullptr, SND_RESOURCE | SND_ASYNC) != FALSE, c.plays) << c.name;
    // In memory the RIFF size is all there is to go by.
    if (std::string(c.name) != "RIFF size past the end") {
      EXPECT_EQ(PlaySoundA(reinterpret_cast<LPCSTR>(keep.back().data()), nullptr, SND_MEMORY | SND_ASYNC) != FALSE,
                c.plays)
          << c.name;
    }
    plat::audio::pump(10);
  }
  // A null name stops what is still playing, so no sound runs on into the next test.
  PlaySoundA(nullptr, nullptr, 0);
}

// Override files hold bytes; menus and dialogs are tables of the program's
// memory, so a file in their place is refused with a word and the built-in
// one stays. Other types still come from the folder.
TEST_F(Win32, ResourceFolderNeverStandsInForMenusOrDialogs) {
  namespace fs = std::filesystem;
  // The process number keeps two runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("w32_resdir_" + std::to_string(getpid()));
  fs::create_directories(dir / "4");
  fs::create_directories(dir / "5");
  fs::create_directories(dir / "WAVE");
  const std::string sixteen = "\x10\x00\x00\x00\x01\x00\x00\x00\x41\x41\x41\x41\x41\x41\x41\x41";
  for (const char* f : {"4/101", "5/148"}) std::ofstream(dir / f, std::ios::binary) << sixteen;
  std::ofstream(dir / "WAVE" / "FROMDIR", std::ios::binary) << "bytes";
  // The folder is picked up when the options are read again, so setting the variable alone would
  // change nothing.
  setenv("PLAT_RESDIR", dir.c_str(), 1);
  plat::reload_options();
  testing::internal::CaptureStderr();
  HMENU bar = LoadMenuA(plat::res::module(), MAKEINTRESOURCE(101));
  plat::res::Entry dialog;
  const bool found_dialog = plat::res::find(RT_DIALOG, MAKEINTRESOURCE(148), dialog);
  plat::res::Entry wave;
  const bool found_wave = plat::res::find("WAVE", "FromDir", wave);
  // Found again, it must not take the first finder's bytes away.
  plat::res::Entry again;
  const bool found_again = plat::res::find("WAVE", "FromDir", again);
  const std::string err = testing::internal::GetCapturedStderr();
  // Undone before the first ASSERT: a failure below leaves the test at once, and later tests would
  // otherwise still look into this folder.
  unsetenv("PLAT_RESDIR");
  plat::reload_options();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(GetMenuItemCount(bar), 2);
  EXPECT_EQ(GetMenuItemID(GetSubMenu(bar, 0), 2), 40014u);
  EXPECT_FALSE(found_dialog);  // no dialog built in here, and none from the file
  EXPECT_NE(err.find((dir / "4" / "101").string() + " is not read"), std::string::npos) << err;
  EXPECT_NE(err.find((dir / "5" / "148").string() + " is not read"), std::string::npos) << err;
  ASSERT_TRUE(found_wave);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(wave.data), wave.size), "bytes");
  ASSERT_TRUE(found_again);
  // Both lookups must hand out the same bytes at the same address; loading the file anew could
  // leave the first caller with a dead pointer.
  EXPECT_EQ(again.data, wave.data);
  // The built-in menu is still there once the folder is gone.
  EXPECT_NE(LoadMenuA(plat::res::module(), MAKEINTRESOURCE(101)), nullptr);
  fs::remove_all(dir);
}

TEST_F(Win32, EmbeddedFilesAreResources) {
  HRSRC r = FindResourceA(nullptr, "sample", RT_RCDATA);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(SizeofResource(nullptr, r), 16u);
  // The bytes have no terminator, so the length of 16 is given explicitly: "embedded sample" is 15
  // characters and the line end makes 16.
  EXPECT_EQ(std::string(static_cast<const char*>(LockResource(LoadResource(nullptr, r))), 16), "embedded sample\n");
  plat::res::Entry e;
  EXPECT_TRUE(plat::res::find("wave", MAKEINTRESOURCE(7), e));
  EXPECT_EQ(e.size, 16u);
}

TEST_F(Win32, ResourcesIgnoreCaseAndStrings) {
  static const char data[] = "abc";
  // The size 3 leaves out the terminator of the literal; resources are counted bytes, not C
  // strings.
  plat::res::add(RT_BITMAP, "Texture", data, 3);
  plat::res::Entry e;
  EXPECT_TRUE(plat::res::find(RT_BITMAP, "TEXTURE", e));
  EXPECT_EQ(e.size, 3u);
  EXPECT_FALSE(plat::res::find(RT_BITMAP, "ASTER", e));
  plat::res::add_string(57344, "brumly");
  char buf[16];
  EXPECT_EQ(LoadStringA(plat::res::module(), 57344, buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "brumly");
  // A buffer of 4 has room for three characters and the terminator, so "brumly" is cut to "bru"
  // and the return value counts what was copied.
  EXPECT_EQ(LoadStringA(plat::res::module(), 57344, buf, 4), 3);
  EXPECT_STREQ(buf, "bru");
}

}  // namespace
