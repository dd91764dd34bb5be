// MFC as the suite calls it: the application object with its idle loop and
// WinMain, windows with message maps, the frame window, modal dialogs from a
// template (drawn with the Win32 layer's ImGui modal window, answered from the
// script when headless) with radio-group exchange, runtime classes. Target
// plat_mfc (link plat_winmain for the process entry).
#pragma once

#include <windows.h>

#include <stddef.h>

#define afx_msg
#define AFX_IDS_APP_TITLE 0xE000
#define ID_FILE_NEW 0xE100
#define ID_FILE_OPEN 0xE101
#ifndef TRACE
// The arguments disappear before compilation, so an expression with a side effect inside TRACE or
// ASSERT does not run.
#define TRACE(...) ((void)0)
#endif
#ifndef ASSERT
#define ASSERT(x) ((void)0)
#endif
#ifndef VERIFY
// Unlike ASSERT, this still evaluates its argument and drops the result, so a call that must
// happen can be wrapped in it.
#define VERIFY(x) ((void)(x))
#endif

class CObject;
class CCmdTarget;
class CWnd;
class CWinApp;

// ---------------------------------------------------------------------------
// Small value types
class CPoint : public POINT {
 public:
  CPoint() { x = y = 0; }
  CPoint(int ix, int iy) { x = ix; y = iy; }
};
class CSize : public SIZE {
 public:
  CSize() { cx = cy = 0; }
  CSize(int x, int y) { cx = x; cy = y; }
};
// The rectangle adds no data to RECT, so the two have the same layout and a CRect can be passed
// directly where the Win32 functions want a pointer.
class CRect : public RECT {
 public:
  CRect() { left = top = right = bottom = 0; }
  CRect(int l, int t, int r, int b) { left = l; top = t; right = r; bottom = b; }
  // Nothing is normalized: a rectangle from left 10 to right 4 has width -6.
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  // This conversion lets a CRect be passed by name as an output argument, as in GetClientRect(rc).
  // The const version below gives a read-only pointer for constant rectangles.
  operator LPRECT() { return this; }
  operator LPCRECT() const { return this; }
};
class CDC {
 public:
  // The wrapper only borrows this handle. There is no destructor releasing it, so whoever obtained
  // the context must also give it back.
  HDC m_hDC = nullptr;
  HDC GetSafeHdc() const { return m_hDC; }
};

// ---------------------------------------------------------------------------
// Runtime classes
struct CRuntimeClass {
  const char* m_lpszClassName;
  int m_nObjectSize;
  // Null for classes set up with IMPLEMENT_DYNAMIC, which makes CreateObject return null;
  // IMPLEMENT_DYNCREATE supplies a function that allocates with new.
  CObject* (*m_pfnCreateObject)();
  CRuntimeClass* m_pBaseClass;
  CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
  BOOL IsDerivedFrom(const CRuntimeClass* base) const;
};

class CObject {
 public:
  virtual ~CObject() = default;
  virtual CRuntimeClass* GetRuntimeClass() const;
  // The virtual GetRuntimeClass supplies the record of the actual object, and the test then starts
  // from there. A class that omits the DYNAMIC macros reports its nearest ancestor's record and
  // cannot be told apart from it.
  BOOL IsKindOf(const CRuntimeClass* c) const { return GetRuntimeClass()->IsDerivedFrom(c); }
  static CRuntimeClass classCObject;
};

// The name is pasted together: RUNTIME_CLASS(CFrameWnd) becomes &CFrameWnd::classCFrameWnd. The
// argument must therefore be a plain class name without a namespace.
#define RUNTIME_CLASS(cls) (&cls::class##cls)
// The expansion ends in the public section, so members declared after it are public until another
// access label appears.
#define DECLARE_DYNAMIC(cls)  \
 public:                      \
  static CRuntimeClass class##cls; \
  CRuntimeClass* GetRuntimeClass() const override;
#define DECLARE_DYNCREATE(cls) \
  DECLARE_DYNAMIC(cls)         \
  static CObject* CreateObject();
// The base named here must have its own class record. CWnd and CCmdTarget declare none, so naming
// either does not compile. The initializer consists of constants and addresses, so records may
// refer to each other across source files without depending on start-up order.
#define IMPLEMENT_DYNAMIC(cls, base)                                                                \
  CRuntimeClass cls::class##cls = {#cls, static_cast<int>(sizeof(cls)), nullptr, RUNTIME_CLASS(base)}; \
  CRuntimeClass* cls::GetRuntimeClass() const { return &cls::class##cls; }
// The class needs a default constructor. The object comes from new, so the caller of CreateObject
// owns it.
#define IMPLEMENT_DYNCREATE(cls, base)                                                                       \
  CObject* cls::CreateObject() { return new cls; }                                                          \
  CRuntimeClass cls::class##cls = {#cls, static_cast<int>(sizeof(cls)), cls::CreateObject, RUNTIME_CLASS(base)}; \
  CRuntimeClass* cls::GetRuntimeClass() const { return &cls::class##cls; }

// ---------------------------------------------------------------------------
// Message maps
typedef LRESULT (*AFX_THUNK)(CCmdTarget* target, WPARAM wp, LPARAM lp);
// One row of a message table. Each macro below adds a row with a trailing comma, so rows are
// written one after another without separators.
struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // 0 ends the table
  UINT nID;       // WM_COMMAND: the command id
  // A lambda without captures converts to this plain pointer. It gives handlers of different
  // signatures one common form and unpacks wp and lp for them.
  AFX_THUNK thunk;
};
struct AFX_MSGMAP {
  // The base is named by a function and not by the address of its table. A derived table can thus
  // be built before the base's static table exists, as that one is made on first call.
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// This leaves the class in its protected section, so members placed after it need their own access
// label.
#define DECLARE_MESSAGE_MAP()                     \
 protected:                                       \
  static const AFX_MSGMAP* GetThisMessageMap();   \
  const AFX_MSGMAP* GetMessageMap() const override;

// The two typedefs let the row macros refer to ThisClass without being told the class name. The
// static version returns this class's own map, and the virtual one picks the map of the actual
// object.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                            \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }       \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                       \
    typedef theClass ThisClass;                                                           \
    typedef baseClass TheBaseClass;                                                       \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
// The all-zero row ends the table. BEGIN_MESSAGE_MAP leaves a function and an array open, so
// omitting this macro breaks everything after it.
#define END_MESSAGE_MAP()                                                                 \
  {0, 0, nullptr}};                                                                       \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                     \
  }

// The cast to ThisClass is unchecked and relies on the map being reached through an object of that
// class. The handler takes no arguments, and the message result is 0.
#define ON_COMMAND(id, memberFxn) \
  {WM_COMMAND, static_cast<UINT>(id), [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { (static_cast<ThisClass*>(t)->memberFxn)(); return 0; }},
// The CDC lives on the stack for this one call, so a handler must not keep its address. The
// handler's BOOL becomes the message result.
#define ON_WM_ERASEBKGND() \
  {WM_ERASEBKGND, 0, [](CCmdTarget* t, WPARAM w, LPARAM) -> LRESULT { CDC dc; dc.m_hDC = reinterpret_cast<HDC>(w); return static_cast<ThisClass*>(t)->OnEraseBkgnd(&dc); }},
// The low word of lParam is the repeat count and the high word the flags: 0x001E0001 gives a count
// of 1 and flags 0x1E.
#define ON_WM_KEYDOWN() \
  {WM_KEYDOWN, 0, [](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT { static_cast<ThisClass*>(t)->OnKeyDown(static_cast<UINT>(w), LOWORD(l), HIWORD(l)); return 0; }},
#define ON_WM_KEYUP() \
  {WM_KEYUP, 0, [](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT { static_cast<ThisClass*>(t)->OnKeyUp(static_cast<UINT>(w), LOWORD(l), HIWORD(l)); return 0; }},
// The coordinates go through the sign-restoring macros, so a point left of or above the client
// area, possible while the mouse is captured, stays negative.
#define ON_WM_LBUTTONDOWN() \
  {WM_LBUTTONDOWN, 0, [](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT { static_cast<ThisClass*>(t)->OnLButtonDown(static_cast<UINT>(w), CPoint(GET_X_LPARAM(l), GET_Y_LPARAM(l))); return 0; }},
#define ON_WM_LBUTTONUP() \
  {WM_LBUTTONUP, 0, [](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT { static_cast<ThisClass*>(t)->OnLButtonUp(static_cast<UINT>(w), CPoint(GET_X_LPARAM(l), GET_Y_LPARAM(l))); return 0; }},
#define ON_WM_MOUSEMOVE() \
  {WM_MOUSEMOVE, 0, [](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT { static_cast<ThisClass*>(t)->OnMouseMove(static_cast<UINT>(w), CPoint(GET_X_LPARAM(l), GET_Y_LPARAM(l))); return 0; }},
#define ON_WM_CLOSE() \
  {WM_CLOSE, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { static_cast<ThisClass*>(t)->OnClose(); return 0; }},
#define ON_WM_DESTROY() \
  {WM_DESTROY, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { static_cast<ThisClass*>(t)->OnDestroy(); return 0; }},

class CCmdTarget : public CObject {
 public:
  // The map of a class without its own: none (the chain ends here).
  static const AFX_MSGMAP* GetThisMessageMap();
  // The virtual lookup is what makes dispatch start at the most derived class even when called
  // through a CCmdTarget pointer.
  virtual const AFX_MSGMAP* GetMessageMap() const;
  // Runs the first handler for (message, id) found from the most derived
  // map up; false when there is none.
  BOOL DispatchMsg(UINT message, UINT id, WPARAM wp, LPARAM lp, LRESULT* result);
};

// ---------------------------------------------------------------------------
// Windows
class CWnd : public CCmdTarget {
 public:
  // Null until a window is attached. The inline wrappers below pass it on without testing it, so
  // call them once the window exists.
  HWND m_hWnd = nullptr;

  CWnd() = default;
  ~CWnd() override;

  operator HWND() const { return m_hWnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }
  static CWnd* FromHandlePermanent(HWND h);

  // The structure is passed by reference so that an override can alter the style, size or class
  // name before creation. An override normally calls the base version first and returns its
  // failure; in MFC, FALSE cancels the creation.
  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR name, DWORD style, int x, int y, int w, int h,
                HWND parent, HMENU menu);
  virtual BOOL DestroyWindow();
  virtual LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wp, LPARAM lp);
  // The hook for a window object's last action, empty here so that windows held on the stack or as
  // members are not deleted.
  virtual void PostNcDestroy() {}
  LRESULT Default();

  // The leading :: selects the Win32 function. Without it, name lookup would stop at this member
  // and reject the call.
  BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
  BOOL UpdateWindow() { return ::UpdateWindow(m_hWnd); }
  BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
  void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
  void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
  BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return ::PostMessageA(m_hWnd, msg, wp, lp); }
  LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return ::SendMessageA(m_hWnd, msg, wp, lp); }
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
  // The cast turns the signed LONG back into a bit mask, so a WS_POPUP window gives 0x80000000 and
  // up instead of a negative number.
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_EXSTYLE)); }
  int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = MB_OK);
  void SetWindowText(LPCSTR s) { ::SetWindowTextA(m_hWnd, s); }

 protected:
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  afx_msg void OnClose();
  afx_msg void OnDestroy();
  afx_msg void OnNcDestroy();

 public:
  // Static because Win32 calls a plain function with no object pointer; the object has to be found
  // from the handle.
  static LRESULT CALLBACK AfxWndProc(HWND h, UINT message, WPARAM wp, LPARAM lp);
};

class CFrameWnd : public CWnd {
  DECLARE_DYNAMIC(CFrameWnd)
 public:
  static const CRect rectDefault;
  CFrameWnd() = default;
  BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style = WS_OVERLAPPEDWINDOW,
              const RECT& rect = rectDefault, CWnd* parent = nullptr, LPCSTR menuName = nullptr,
              DWORD exStyle = 0, void* context = nullptr);
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  // The frame deletes itself, so it must be created with new, and nothing may use the object after
  // this returns. A frame on the stack, or one also deleted by its owner, would be destroyed
  // twice.
  void PostNcDestroy() override { delete this; }
};

// ---------------------------------------------------------------------------
// Application
class CWinApp : public CCmdTarget {
 public:
  explicit CWinApp(LPCSTR appName = nullptr);
  ~CWinApp() override;

  CWnd* m_pMainWnd = nullptr;
  LPCSTR m_pszAppName = nullptr;
  HINSTANCE m_hInstance = nullptr;

  // In MFC a FALSE result ends the program without entering Run. A program overrides this to
  // create its window and set m_pMainWnd.
  virtual BOOL InitInstance() { return TRUE; }
  virtual int Run();
  // In MFC lCount rises with each idle call since the last message, and a TRUE result asks for
  // another call while FALSE lets the loop wait.
  virtual BOOL OnIdle(LONG lCount);
  virtual int ExitInstance();
  virtual BOOL PumpMessage();
  BOOL Enable3dControls() { return TRUE; }

  // The empty bodies give message maps a valid CWinApp::OnFileNew and OnFileOpen to name, so those
  // menu commands are accepted and do nothing.
  afx_msg void OnFileNew() {}
  afx_msg void OnFileOpen() {}

  int m_exitCode = 0;
  MSG m_msgCur{};
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetResourceHandle();
HINSTANCE AfxGetInstanceHandle();
LPCSTR AfxGetAppName();
int AfxWinMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmdLine, int show);
void AfxPostQuitMessage(int code);

// ---------------------------------------------------------------------------
// Dialogs
// A dialog template, registered by the program as the object (RT_DIALOG, id)
// with plat::res::add_object.
struct PLAT_DLGITEM {
  WORD id;
  const char* text;
  DWORD style;  // BS_* | WS_GROUP | WS_TABSTOP
  short x, y, cx, cy;
};
struct PLAT_DLGTEMPLATE {
  const char* caption;
  DWORD style;
  const char* font;
  int point_size;
  short cx, cy;
  // The template stores just a pointer and a separate count, so the array must outlive the
  // template and count must match its length.
  const PLAT_DLGITEM* items;
  int count;
};

#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
// Button kinds are numbers, not flags: 9 contains the bit of BS_DEFPUSHBUTTON, so a plain & test
// would also match radio buttons. Mask the low four bits and compare.
#define BS_AUTORADIOBUTTON 0x00000009L
// The same bit as WS_MINIMIZEBOX, as WS_TABSTOP is the same as WS_MAXIMIZEBOX. On a control it
// marks the first item of a group, which bounds a set of radio buttons.
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define DS_MODALFRAME 0x80L
#define DS_SETFONT 0x40L

class CDialog;
class CDataExchange {
 public:
  // The direction of the transfer: TRUE copies from the controls into the variables, FALSE from
  // the variables to the controls.
  BOOL m_bSaveAndValidate;
  CDialog* m_pDlgWnd;
  CDataExchange(CDialog* dlg, BOOL save) : m_bSaveAndValidate(save), m_pDlgWnd(dlg) {}
};

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT nIDTemplate, CWnd* parent = nullptr);
  ~CDialog() override;
  virtual INT_PTR DoModal();
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  // The default argument saves, so filling the controls from the members needs an explicit
  // UpdateData(FALSE).
  BOOL UpdateData(BOOL save = TRUE);
  void EndDialog(int result);
  // Radio buttons of the running dialog.
  BOOL IsDlgButtonChecked(int id) const;
  void CheckDlgButton(int id, UINT check);

 protected:
  // A derived dialog lists its DDX_ calls in an override, and the same list serves both
  // directions. The empty default suits dialogs without bound members.
  virtual void DoDataExchange(CDataExchange* dx) { (void)dx; }

 public:
  UINT m_nIDHelp = 0;
  const PLAT_DLGTEMPLATE* m_template = nullptr;
  // Starting as IDCANCEL means a dialog that ends without setting a result does not count as
  // confirmed.
  int m_result = IDCANCEL;
  bool m_ended = false;
  // The array is fixed at 64 flags, clear at the start, so a position used with it must be from 0
  // to 63; a larger template needs a larger array.
  unsigned char m_checked[64] = {};
  int index_of(int id) const;
  // Runs a scripted answer ("click ID", "end IDOK|IDCANCEL", ...).
  bool run_script(const char* text);
  void click(int id);
};

// The value is a reference because it is written when saving and read otherwise. In MFC it is the
// zero-based position within the group that starts at nIDC, not a control id: the third button
// gives 2, and no selection gives -1.
void DDX_Radio(CDataExchange* dx, int nIDC, int& value);
