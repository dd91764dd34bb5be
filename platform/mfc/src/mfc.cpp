// The application object, its message and idle loop and WinMain; windows,
// the HWND map and message-map dispatch; the frame window; modal dialogs
// with radio-group exchange; runtime classes.
#include <afxwin.h>

#include <plat/core.h>
#include <plat/gui.h>
#include <plat/native.h>
#include <plat/resources.h>

#include <imgui.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

namespace {

// Set by the CWinApp constructor, so it is valid before WinMain only if the program defines its
// application object globally.
CWinApp* g_app = nullptr;
// Routes a handle to its object. AfxWndProc adds the entry on a window's first message;
// OnNcDestroy or the destructor removes it. The map does not own the objects.
std::map<HWND, CWnd*> g_wnds;
// The object whose CreateEx call is in progress, so that AfxWndProc can tie the new handle to it
// before CreateWindowExA returns.
CWnd* g_creating = nullptr;
struct CurMsg { HWND h; UINT m; WPARAM w; LPARAM l; };
// The message being handled now, kept raw so that Default() can pass it on after a handler was
// given decoded arguments.
CurMsg g_cur{nullptr, 0, 0, 0};
// Storage behind the application's m_pszAppName when AfxWinMain supplies the name; changing it
// later could leave that pointer dangling.
std::string g_app_name;

}  // namespace

// ---------------------------------------------------------------------------
CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), nullptr, nullptr};
CRuntimeClass* CObject::GetRuntimeClass() const { return &CObject::classCObject; }
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
    if (c == base) return TRUE;
  return FALSE;
}

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() { return nullptr; }
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return nullptr; }

// Searches the most derived map first and then each base map, so a derived entry hides a base
// entry for the same message. A zero nMessage ends a table. The result is written only on a match.
BOOL CCmdTarget::DispatchMsg(UINT message, UINT id, WPARAM wp, LPARAM lp, LRESULT* result) {
  for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->nMessage; ++e) {
      if (e->nMessage != message) continue;
      if (message == WM_COMMAND && e->nID != id) continue;
      LRESULT r = e->thunk(this, wp, lp);
      if (result) *result = r;
      return TRUE;
    }
  }
  return FALSE;
}

// ---------------------------------------------------------------------------
CWnd::~CWnd() {
  // The map entry and m_hWnd go first, so messages sent during the destruction find no object and
  // fall to DefWindowProcA instead of calling into a half-destroyed one. OnNcDestroy therefore
  // does not run on this path.
  if (m_hWnd) {
    g_wnds.erase(m_hWnd);
    HWND h = m_hWnd;
    m_hWnd = nullptr;
    ::DestroyWindow(h);
  }
}

CWnd* CWnd::FromHandlePermanent(HWND h) {
  auto it = g_wnds.find(h);
  return it == g_wnds.end() ? nullptr : it->second;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }

static const char* frame_class() {
  static bool done = false;
  if (!done) {
    // Registration happens on the first call; later calls just return the name. AfxWndProc as the
    // window procedure is what lets CreateEx attach the object.
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &CWnd::AfxWndProc;
    wc.hInstance = plat::res::module();
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "AfxFrameOrView";
    RegisterClassA(&wc);
    done = true;
  }
  return "AfxFrameOrView";
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR name, DWORD style, int x, int y, int w, int h,
                    HWND parent, HMENU menu) {
  CREATESTRUCT cs{};
  cs.dwExStyle = exStyle;
  cs.lpszClass = className;
  cs.lpszName = name;
  cs.style = static_cast<LONG>(style);
  cs.x = x;
  cs.y = y;
  cs.cx = w;
  cs.cy = h;
  cs.hwndParent = parent;
  cs.hMenu = menu;
  cs.hInstance = plat::res::module();
  // An override may change any field of cs or cancel the creation by returning FALSE, so the call
  // below reads its arguments from cs and not from the parameters.
  if (!PreCreateWindow(cs)) return FALSE;
  if (!cs.lpszClass) cs.lpszClass = frame_class();
  // Must be set before the call, because Windows sends the first messages from inside
  // CreateWindowExA.
  g_creating = this;
  HWND hw = ::CreateWindowExA(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                              cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  // Clears the pointer if no message reached AfxWndProc, so that an unrelated window is not
  // attached to this object later.
  g_creating = nullptr;
  // The second test fails when the class uses another window procedure, since then nothing has set
  // m_hWnd.
  return hw != nullptr && m_hWnd == hw;
}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  return ::DestroyWindow(m_hWnd);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wp, LPARAM lp) { return ::DefWindowProcA(m_hWnd, message, wp, lp); }
LRESULT CWnd::Default() { return DefWindowProc(g_cur.m, g_cur.w, g_cur.l); }

// Order matters: the object's own message map comes first, then the built-in close handling, then
// the application's map for commands, and last the system default.
LRESULT CWnd::WindowProc(UINT message, WPARAM wp, LPARAM lp) {
  LRESULT r = 0;
  UINT id = message == WM_COMMAND ? LOWORD(wp) : 0;
  // Handled ahead of the maps because OnNcDestroy may end with the object deleted; no member may
  // be touched after it.
  if (message == WM_NCDESTROY) {
    OnNcDestroy();
    return 0;
  }
  if (DispatchMsg(message, id, wp, lp, &r)) return r;
  switch (message) {
    case WM_CLOSE: OnClose(); return 0;
    case WM_COMMAND:
      if (g_app && g_app->DispatchMsg(message, id, wp, lp, &r)) return r;
      break;
    default: break;
  }
  return DefWindowProc(message, wp, lp);
}

LRESULT CALLBACK CWnd::AfxWndProc(HWND h, UINT message, WPARAM wp, LPARAM lp) {
  CWnd* w = FromHandlePermanent(h);
  if (!w && g_creating) {
    w = g_creating;
    w->m_hWnd = h;
    g_wnds[h] = w;
    // Cleared before the message is handled, so a child window created by a handler is not
    // mistaken for this one.
    g_creating = nullptr;
  }
  if (!w) return ::DefWindowProcA(h, message, wp, lp);
  // Handlers can send further messages, which re-enter here; saving and restoring keeps Default()
  // on the outer message afterwards. The restore touches no member of w, which may be gone by
  // then.
  CurMsg saved = g_cur;
  g_cur = {h, message, wp, lp};
  LRESULT r = w->WindowProc(message, wp, lp);
  g_cur = saved;
  return r;
}

BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
// Destroying the window brings WM_NCDESTROY, and through it OnNcDestroy, before this returns.
void CWnd::OnClose() { DestroyWindow(); }
void CWnd::OnDestroy() { Default(); }

void CWnd::OnNcDestroy() {
  HWND h = m_hWnd;
  ::DefWindowProcA(h, WM_NCDESTROY, 0, 0);
  // Both links are cut before PostNcDestroy, so an object deleted there does not destroy its
  // window a second time.
  g_wnds.erase(h);
  m_hWnd = nullptr;
  // The end of the main window ends the program: the posted quit makes PumpMessage return FALSE
  // and Run leave its loop.
  if (g_app && g_app->m_pMainWnd == this) {
    g_app->m_pMainWnd = nullptr;
    AfxPostQuitMessage(0);
  }
  // Stays last, because an override may delete the object.
  PostNcDestroy();
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
  // Added bits are applied after removed ones, so a bit in both masks ends up set: style 5, remove
  // 1, add 3 gives 7. FALSE means that nothing changed.
  DWORD s = GetStyle(), n = (s & ~remove) | add;
  if (n == s) return FALSE;
  ::SetWindowLongA(m_hWnd, GWL_STYLE, static_cast<LONG>(n));
  return TRUE;
}
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT) {
  DWORD s = GetExStyle(), n = (s & ~remove) | add;
  if (n == s) return FALSE;
  ::SetWindowLongA(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(n));
  return TRUE;
}

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) {
  return ::MessageBoxA(m_hWnd, text, caption ? caption : AfxGetAppName(), type);
}

// ---------------------------------------------------------------------------
IMPLEMENT_DYNAMIC(CFrameWnd, CObject)
const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
  if (!cs.lpszClass) cs.lpszClass = frame_class();
  // Added here and not in Create, so a frame has the edge even when its caller passes an extended
  // style of 0.
  cs.dwExStyle |= WS_EX_CLIENTEDGE;
  return TRUE;
}

BOOL CFrameWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                       LPCSTR menuName, DWORD exStyle, void*) {
  HMENU menu = menuName ? LoadMenuA(plat::res::module(), menuName) : nullptr;
  // The default position's marker is the lowest int: no size is worked out
  // from it, and any other rect's size is taken in 64 bits (its corners may
  // lie further apart than an int holds).
  auto span = [](LONG a, LONG b) {
    const int64_t d = int64_t(b) - int64_t(a);
    // For corners -2147483647 and 2147483647 the difference is 4294967294, which is clamped to
    // INT_MAX; a right edge below the left gives 0.
    return static_cast<int>(d < 0 ? 0 : d > INT_MAX ? INT_MAX : d);
  };
  int w = CW_USEDEFAULT, h = CW_USEDEFAULT;
  // Only the left edge is tested for the marker; when it matches, width and height are both left
  // to the system.
  if (rect.left != CW_USEDEFAULT) {
    w = span(rect.left, rect.right);
    h = span(rect.top, rect.bottom);
  }
  return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, w, h,
                  parent ? parent->m_hWnd : nullptr, menu);
}

// ---------------------------------------------------------------------------
CWinApp::CWinApp(LPCSTR appName) : m_pszAppName(appName) { g_app = this; }
CWinApp::~CWinApp() {
  // A newer application object may have taken the slot, and its registration must survive.
  if (g_app == this) g_app = nullptr;
}

// TRUE asks for another idle call. Run counts from 0, so this version gets two calls per quiet
// spell: count 0 returns TRUE, count 1 returns FALSE.
BOOL CWinApp::OnIdle(LONG lCount) { return lCount < 1; }

BOOL CWinApp::PumpMessage() {
  // GetMessageA returns 0 for WM_QUIT, whose wParam carries the code given to AfxPostQuitMessage.
  if (!::GetMessageA(&m_msgCur, nullptr, 0, 0)) {
    m_exitCode = static_cast<int>(m_msgCur.wParam);
    return FALSE;
  }
  ::TranslateMessage(&m_msgCur);
  ::DispatchMessageA(&m_msgCur);
  return TRUE;
}

int CWinApp::Run() {
  bool idle = true;
  LONG count = 0;
  MSG m;
  for (;;) {
    // PM_NOREMOVE leaves the message queued for PumpMessage. Once OnIdle returns FALSE, the loop
    // falls through and PumpMessage blocks until a message comes.
    while (idle && !::PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(count++)) idle = false;
    }
    do {
      if (!PumpMessage()) return ExitInstance();
      // A handled message re-arms idle work and restarts its count at 0.
      idle = true;
      count = 0;
    } while (::PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  }
}

int CWinApp::ExitInstance() { return m_exitCode; }

CWinApp* AfxGetApp() { return g_app; }
HINSTANCE AfxGetResourceHandle() { return plat::res::module(); }
HINSTANCE AfxGetInstanceHandle() { return plat::res::module(); }
LPCSTR AfxGetAppName() {
  if (g_app && g_app->m_pszAppName) return g_app->m_pszAppName;
  return g_app_name.c_str();
}
void AfxPostQuitMessage(int code) { ::PostQuitMessage(code); }

int AfxWinMain(HINSTANCE inst, HINSTANCE, LPSTR, int) {
  CWinApp* app = AfxGetApp();
  if (!app) return 1;
  app->m_hInstance = inst;
  // A name given to the constructor wins; otherwise the string resource is used, and "app" if that
  // is missing or empty.
  if (!app->m_pszAppName) {
    char buf[256] = {};
    if (LoadStringA(inst, AFX_IDS_APP_TITLE, buf, sizeof buf) > 0) g_app_name = buf;
    else g_app_name = "app";
    app->m_pszAppName = g_app_name.c_str();
  }
  // A failed start destroys the main window if there is one and returns 1; the value of
  // ExitInstance is not used.
  if (!app->InitInstance()) {
    if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd) app->m_pMainWnd->DestroyWindow();
    app->ExitInstance();
    return 1;
  }
  return app->Run();
}

// MFC's own process entry: the program supplies only its application object.
int WINAPI WinMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmdLine, int show) {
  return AfxWinMain(inst, prev, cmdLine, show);
}

// ---------------------------------------------------------------------------
CDialog::CDialog(UINT id, CWnd*) : m_nIDHelp(id) {
  plat::res::Entry e;
  // The size must match the structure exactly before the data is read as a template. The data is
  // not copied, so it must outlive the dialog.
  if (plat::res::find(RT_DIALOG, MAKEINTRESOURCEA(id), e) && e.size == sizeof(PLAT_DLGTEMPLATE))
    m_template = reinterpret_cast<const PLAT_DLGTEMPLATE*>(e.data);
}
CDialog::~CDialog() = default;

// The index found here also addresses m_checked. The scan stops after 64 items, and the first of
// several equal ids wins.
int CDialog::index_of(int id) const {
  if (!m_template) return -1;
  for (int i = 0; i < m_template->count && i < 64; ++i)
    if (m_template->items[i].id == id) return i;
  return -1;
}
BOOL CDialog::IsDlgButtonChecked(int id) const {
  int i = index_of(id);
  return i >= 0 && m_checked[i];
}
void CDialog::CheckDlgButton(int id, UINT check) {
  int i = index_of(id);
  if (i >= 0) m_checked[i] = check ? 1 : 0;
}

// A click on a control: an automatic radio button turns itself on and the
// rest of its group off; a push button ends the dialog (OK for IDOK and the
// default button).
void CDialog::click(int id) {
  int i = index_of(id);
  if (i < 0) return;
  const PLAT_DLGITEM* it = m_template->items;
  DWORD kind = it[i].style & 0xF;
  if (kind == BS_AUTORADIOBUTTON) {
    // The group runs from the nearest WS_GROUP item at or before the click up to the next one.
    // With WS_GROUP on items 1 and 3, a click on item 2 clears items 1 and 2, then sets 2.
    int first = i;
    while (first > 0 && !(it[first].style & WS_GROUP)) --first;
    int last = i + 1;
    while (last < m_template->count && !(it[last].style & WS_GROUP)) ++last;
    for (int k = first; k < last; ++k)
      if ((it[k].style & 0xF) == BS_AUTORADIOBUTTON) m_checked[k] = 0;
    m_checked[i] = 1;
  } else if (id == IDOK || kind == BS_DEFPUSHBUTTON) {
    OnOK();
  } else if (id == IDCANCEL) {
    OnCancel();
  }
}

bool CDialog::run_script(const char* text) {
  std::istringstream in(text);
  std::string w;
  bool any = false;
  while (in >> w) {
    if (w == "click") {
      int id = 0;
      if (in >> id) click(id);
      any = true;
    } else if (w == "end") {
      std::string how;
      in >> how;
      // Any other word after "end", or none, counts as OK.
      if (how == "IDCANCEL" || how == "cancel" || how == "2") OnCancel();
      else OnOK();
      return true;
    }
    if (m_ended) return true;
  }
  (void)any;
  // FALSE means that the words ran out with the dialog still open; DoModal then presses OK itself.
  return m_ended;
}

void CDialog::EndDialog(int result) {
  m_result = result;
  m_ended = true;
}
void CDialog::OnOK() {
  // Controls are saved to the members before the dialog ends. OnCancel skips this step, so a
  // cancelled dialog leaves the members as they were.
  if (UpdateData(TRUE)) EndDialog(IDOK);
}
void CDialog::OnCancel() { EndDialog(IDCANCEL); }
BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}
BOOL CDialog::UpdateData(BOOL save) {
  // One DoDataExchange serves both directions: TRUE copies controls to members, FALSE copies
  // members to controls.
  CDataExchange dx(this, save);
  DoDataExchange(&dx);
  return TRUE;
}

INT_PTR CDialog::DoModal() {
  if (!m_template) {
    plat::log("DoModal: no dialog template %u", m_nIDHelp);
    return -1;
  }
  // State is reset before OnInitDialog, which loads the buttons from the members; clearing
  // afterwards would wipe them. The reset also lets one object be run again.
  m_ended = false;
  m_result = IDCANCEL;
  std::memset(m_checked, 0, sizeof m_checked);
  OnInitDialog();
  std::string answer;
  if (plat::script_answer("dialog", answer)) {
    // "148 click 1013 ..." or "click 1013 ...": the template id is optional.
    std::istringstream in(answer);
    std::string first;
    in >> first;
    const char* rest = answer.c_str();
    // For "148 click 1013", rest moves past "148" and the script starts at " click 1013". The
    // number is skipped without being compared with this dialog's id.
    if (!first.empty() && std::isdigit(static_cast<unsigned char>(first[0]))) rest += answer.find(first) + first.size();
    std::fprintf(stderr, "Dialog [%s] %s\n", m_template->caption ? m_template->caption : "", answer.c_str());
    if (!run_script(rest)) OnOK();
    return m_result;
  }
  const PLAT_DLGTEMPLATE* t = m_template;
  int wpx = plat::gui::dlu_x(t->cx), hpx = plat::gui::dlu_y(t->cy);
  // The callback draws one frame and returns false to close the dialog. In headless mode run_modal
  // is not called at all.
  bool shown = !plat::headless() && plat::gui::run_modal(t->caption ? t->caption : "", wpx, hpx, [&]() -> bool {
    for (int i = 0; i < t->count && i < 64; ++i) {
      const PLAT_DLGITEM& it = t->items[i];
      ImGui::SetCursorPos(ImVec2(static_cast<float>(plat::gui::dlu_x(it.x)), static_cast<float>(plat::gui::dlu_y(it.y))));
      // The index keeps controls with equal labels apart, since ImGui derives a widget's identity
      // from its label.
      ImGui::PushID(i);
      DWORD kind = it.style & 0xF;
      if (kind == BS_AUTORADIOBUTTON) {
        if (ImGui::RadioButton(it.text ? it.text : "", m_checked[i] != 0)) click(it.id);
      } else {
        ImVec2 size(static_cast<float>(plat::gui::dlu_x(it.cx)), static_cast<float>(plat::gui::dlu_y(it.cy)));
        if (ImGui::Button(it.text ? it.text : "", size)) click(it.id);
      }
      ImGui::PopID();
      if (m_ended) return false;
    }
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
      OnCancel();
      return false;
    }
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter))) {
      OnOK();
      return false;
    }
    return true;
  });
  if (!shown) {
    // No window (headless, no display): the default button.
    std::fprintf(stderr, "Dialog [%s] default button\n", t->caption ? t->caption : "");
    OnOK();
  } else if (!m_ended) {
    OnCancel();  // closed by its close box
  }
  return m_result;
}

// nIDC must name the first button of the group, because value is the distance from it. Saving
// gives -1 when none is checked; loading a value outside the group clears every button in it.
void DDX_Radio(CDataExchange* dx, int nIDC, int& value) {
  CDialog* d = dx->m_pDlgWnd;
  int i = d->index_of(nIDC);
  if (i < 0) return;
  const PLAT_DLGITEM* it = d->m_template->items;
  int last = i + 1;
  while (last < d->m_template->count && !(it[last].style & WS_GROUP)) ++last;
  if (dx->m_bSaveAndValidate) {
    value = -1;
    for (int k = i; k < last; ++k)
      if (d->m_checked[k]) {
        value = k - i;
        break;
      }
  } else {
    for (int k = i; k < last; ++k) d->m_checked[k] = (k - i == value) ? 1 : 0;
  }
}
