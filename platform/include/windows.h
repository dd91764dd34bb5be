// The Win32 interface as the suite's programs call it, over SDL2 on Linux.
//
// Types have fixed widths for LP64 (LONG and DWORD are 32 bits, WPARAM and
// LPARAM pointer-sized). This header defines no min/max, near/far or APIENTRY,
// and pulls in no X11 or SDL header.
//
// Targets: plat_win32 (windows, messages, input, menus, message boxes, file
// dialogs, shell, display modes, modules, timeGetTime/PlaySound, crtdbg,
// plat_clock/plat_rand, textio), plat_wgl (pixel formats, contexts,
// SwapBuffers), plat_winmain (a main() that calls the program's WinMain).
//
// Services other layers use (headers next to this one):
//   <plat/native.h>   w32::native(hwnd, kind): the SDL window of an HWND,
//                     created lazily (software or GL), its client size and
//                     screen origin, focus; the DC record layout.
//   <plat/present.h>  plat::present_cpu(hwnd, pixels, RGB565/XRGB8888/RGBA8888,
//                     w, h, pitch, dst rect): blits a CPU frame into a window
//                     rectangle; plat::present_gl(hwnd) before a GL swap. One
//                     call per shown frame: draws the menu strip, paces,
//                     counts the frame (plat::frame_presented), screenshots,
//                     and asks the program to close at the frame limit.
//   <plat/display.h>  the display-mode state (list, set, restore, current,
//                     desktop) shared with the board and DirectDraw layers.
//   <plat/audio.h>    the one SDL audio device and its mixer: add/remove a
//                     source callback (the music kit and PlaySound).
//   <plat/resources.h> the resource registry (hInstance), plat_embed().
//   <plat/gui.h>      plat::gui::run_modal(title, w, h, frame): a modal window
//                     drawn with Dear ImGui (dialogs).
//   <plat/test.h>     sinks (message boxes, CRT reports, shell requests, mode
//                     changes, sounds) and failure injection for tests.
// Layers that add GDI, MFC or other parts of the interface put a header
// <w32/wingdi.h> on their include path; this header includes it when present.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdarg.h>

// ---------------------------------------------------------------------------
// Types
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
// DWORD is built on uint32_t because unsigned long is 64 bits on LP64 Linux; using the native type
// would change structure layouts and the wrap-around of tick counts.
typedef uint32_t DWORD;
typedef uint32_t UINT;
// LONG is 32 bits while the compiler's long is 64, so a long* cannot stand in for an LPLONG, and
// printf needs %d rather than %ld for it.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int INT;
typedef char CHAR;
typedef unsigned char UCHAR;
typedef float FLOAT;
typedef WORD ATOM;
typedef DWORD COLORREF;
typedef uintptr_t WPARAM;
// LPARAM is signed and WPARAM unsigned, both wide enough for a pointer. A negative 32-bit value
// cast straight to LPARAM is sign-extended into the upper half, which matters when packed
// coordinates are compared.
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
// DWORD_PTR is pointer-sized despite its name. LOWORD and its relatives cast through it, so a
// pointer or a 64-bit message parameter can be passed to them without a narrowing cast first.
typedef ULONG_PTR DWORD_PTR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef char* PSTR;
typedef const char* PCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* PVOID;
typedef void* HANDLE;
typedef BOOL* LPBOOL;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef WORD* LPWORD;
typedef LONG* LPLONG;
typedef int* LPINT;
typedef int64_t LONGLONG;
// The halves are reached through the member u, and LowPart comes first to match little-endian
// storage. A QuadPart of 0x100000002 reads back as u.HighPart 1 and u.LowPart 2. Use QuadPart for
// arithmetic, since the halves do not carry into one another.
typedef union _LARGE_INTEGER { struct { DWORD LowPart; LONG HighPart; } u; LONGLONG QuadPart; } LARGE_INTEGER;

// The struct behind a handle is declared but not defined here, so a handle is an opaque pointer
// with its own type. In C++ this turns passing an HMENU where an HWND is expected into a compile
// error, which plain void* handles would let through.
#define PLAT_DECLARE_HANDLE(name) struct name##__; typedef struct name##__* name
PLAT_DECLARE_HANDLE(HWND);
PLAT_DECLARE_HANDLE(HMENU);
PLAT_DECLARE_HANDLE(HDC);
PLAT_DECLARE_HANDLE(HGLRC);
PLAT_DECLARE_HANDLE(HBITMAP);
PLAT_DECLARE_HANDLE(HFONT);
PLAT_DECLARE_HANDLE(HBRUSH);
PLAT_DECLARE_HANDLE(HPEN);
PLAT_DECLARE_HANDLE(HRGN);
PLAT_DECLARE_HANDLE(HPALETTE);
PLAT_DECLARE_HANDLE(HICON);
PLAT_DECLARE_HANDLE(HINSTANCE);
PLAT_DECLARE_HANDLE(HACCEL);
PLAT_DECLARE_HANDLE(HRSRC);
// HCURSOR and HICON are one type, as are HMODULE and HINSTANCE below, so C++ overloads cannot tell
// the two names of a pair apart.
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;
typedef void* HGDIOBJ;   // every GDI object handle converts to it
typedef HANDLE HGLOBAL;

#ifndef WINAPI
#define WINAPI
#endif
#ifndef WINAPIV_PLAT
#define WINAPIV_PLAT
#endif
#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef FAR
#define FAR
#endif
#ifndef CONST
#define CONST const
#endif
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef VOID
#define VOID void
#endif

typedef LRESULT (CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
// The empty parameter list is a placeholder. Cast the pointer to the function's real signature
// before the call, because calling through a mismatched type is undefined behaviour.
typedef INT_PTR (WINAPI* FARPROC)(void);
typedef INT_PTR (CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// ---------------------------------------------------------------------------
// Macros
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
// This takes bits 16 to 31 and ignores the upper 32 bits of a 64-bit argument. HIWORD(0x00050003)
// is 5 and LOWORD of the same value is 3.
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
// The low byte comes first: MAKEWORD(0x34, 0x12) is 0x1234. The shift binds tighter than the
// bitwise or, so the expression is low | (high << 8).
#define MAKEWORD(a, b) ((WORD)(((BYTE)(a)) | ((WORD)((BYTE)(b))) << 8))
// The high half is widened to DWORD before the shift, because a WORD would be promoted to int and
// 0x8000 << 16 does not fit there. MAKELONG(3, 5) is 0x00050003; a high half of 0x8000 or more
// gives a negative LONG.
#define MAKELONG(a, b) ((LONG)(((WORD)(a)) | ((DWORD)((WORD)(b))) << 16))
// The step through DWORD keeps the upper 32 bits zero. MAKELONG(0, 0x8000) is negative, and
// casting it straight to WPARAM would give 0xFFFFFFFF80000000 instead of 0x80000000.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
// Packing the point (-1, -1) yields 0xFFFFFFFF, a positive 64-bit LPARAM and not -1. The signs
// come back only when each half is unpacked through a 16-bit signed type, as GET_X_LPARAM does.
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))
// The cast to short restores the sign of the coordinate. A low word of 0xFFF6 becomes -10, where
// LOWORD alone would report 65526 for a pointer just left of the client area.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))
// A name parameter can hold either a string pointer or a 16-bit id. A value below 65536 counts as
// an id, and so does NULL, so callers that treat NULL specially must test it first.
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
// The id is cut to 16 bits and disguised as a string pointer. The result must not be dereferenced
// or passed to string functions; test it with IS_INTRESOURCE first.
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
// Red sits in the lowest byte, the reverse of the usual 0xRRGGBB notation: RGB(255, 128, 0) is
// 0x000080FF. The BYTE casts wrap a component instead of clamping it, so 256 becomes 0.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
// The cast to WORD drops blue before the shift. For 0x000080FF it leaves 0x80FF, and the shift by
// 8 gives 0x80, which is 128.
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))
#define UNREFERENCED_PARAMETER(p) ((void)(p))
#define MAX_PATH 260

// ---------------------------------------------------------------------------
// Structures
typedef struct tagPOINT { LONG x; LONG y; } POINT, *PPOINT, *LPPOINT;
// By Win32 convention right and bottom lie just outside the rectangle, so width is right - left
// with no +1. A rectangle with equal edges is empty.
typedef struct tagRECT { LONG left; LONG top; LONG right; LONG bottom; } RECT, *PRECT, *LPRECT;
// A separate typedef is needed because const LPRECT would make the pointer constant and leave the
// rectangle writable.
typedef const RECT* LPCRECT;
typedef struct tagSIZE { LONG cx; LONG cy; } SIZE, *PSIZE, *LPSIZE;
typedef struct tagPOINTS { SHORT x; SHORT y; } POINTS;

// One record travels through the whole loop: GetMessageA or PeekMessageA fills it,
// TranslateMessage reads it and DispatchMessageA hands its first four message fields to the window
// procedure. In Win32 pt is in screen coordinates, unlike the client coordinates that mouse button
// messages pack into lParam.
typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *PMSG, *LPMSG;

typedef struct tagWNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASSA, *LPWNDCLASSA, WNDCLASS;

// This is WNDCLASSA with a leading size and a trailing small icon. The extra first member shifts
// the rest, so the two structures cannot be cast into each other. Win32 callers set cbSize to
// sizeof(WNDCLASSEXA) before registering.
typedef struct tagWNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXA, WNDCLASSEX;

// The members run in the opposite order to the parameters of CreateWindowExA: cy stands before cx
// and y before x. Assign them by name, since a positional initializer written in call order would
// swap width with height.
typedef struct tagCREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  // The style is signed here but a DWORD in CreateWindowExA, so a window with WS_POPUP shows a
  // negative value. Cast it to DWORD before comparing it with a whole style.
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA, CREATESTRUCT, *LPCREATESTRUCT;

// Win32 passes a pointer to this with WM_GETMINMAXINFO, already filled with defaults. A handler
// changes just the limits it cares about and leaves the rest in place.
typedef struct tagMINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
} MINMAXINFO, *LPMINMAXINFO;

// BeginPaint fills this and EndPaint needs the same record back, so keep it in scope and
// unmodified between the two calls.
typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

typedef struct tagWINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x, y, cx, cy;
  UINT flags;
} WINDOWPOS;

// Display modes: our own layout; dmSize must be sizeof(DEVMODEA).
#define CCHDEVICENAME 32
#define CCHFORMNAME 32
typedef struct _devicemodeA {
  BYTE dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  // This mask of DM_ bits says which members the caller has filled. For 640x480 at 16 bits the
  // three bits DM_PELSWIDTH, DM_PELSHEIGHT and DM_BITSPERPEL add up to 0x001C0000. By the Win32
  // contract, a member whose bit is clear is not part of the request, even when it holds a value.
  DWORD dmFields;
  POINT dmPosition;
  DWORD dmDisplayOrientation;
  DWORD dmDisplayFixedOutput;
  short dmColor;
  short dmDuplex;
  short dmYResolution;
  short dmTTOption;
  short dmCollate;
  BYTE dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  DWORD dmDisplayFrequency;
} DEVMODEA, *LPDEVMODEA, DEVMODE, *LPDEVMODE;

// Pixel formats: our own layout, 40 bytes.
typedef struct tagPIXELFORMATDESCRIPTOR {
  WORD nSize;
  WORD nVersion;
  DWORD dwFlags;
  // Twenty single-byte members fill offsets 8 to 27, so the three DWORD masks begin at 28 without
  // padding and the total is 40. Adding or removing one byte here would introduce padding.
  BYTE iPixelType;
  BYTE cColorBits;
  BYTE cRedBits;
  BYTE cRedShift;
  BYTE cGreenBits;
  BYTE cGreenShift;
  BYTE cBlueBits;
  BYTE cBlueShift;
  BYTE cAlphaBits;
  BYTE cAlphaShift;
  BYTE cAccumBits;
  BYTE cAccumRedBits;
  BYTE cAccumGreenBits;
  BYTE cAccumBlueBits;
  BYTE cAccumAlphaBits;
  BYTE cDepthBits;
  BYTE cStencilBits;
  BYTE cAuxBuffers;
  BYTE iLayerType;
  BYTE bReserved;
  DWORD dwLayerMask;
  DWORD dwVisibleMask;
  DWORD dwDamageMask;
} PIXELFORMATDESCRIPTOR, *PPIXELFORMATDESCRIPTOR, *LPPIXELFORMATDESCRIPTOR;

// ---------------------------------------------------------------------------
// Constants: class styles, window styles, positions
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
// Win32 produces the double-click messages only for classes with this style; without it the second
// press arrives as an ordinary button-down message.
#define CS_DBLCLKS 0x0008
// A class with this style gives a window one private device context. OpenGL programs use it so
// that the context whose pixel format was set stays the one they draw through.
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040

#define WS_OVERLAPPED 0x00000000L
// With a 64-bit long this constant is positive, 2147483648, but the same bit stored in a LONG
// makes the value negative. Testing it with & works either way, while an equality test against a
// LONG does not.
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// This is WS_BORDER and WS_DLGFRAME together: 0x00800000 | 0x00400000. A non-zero result of style
// & WS_CAPTION may mean a border alone, so compare the masked value with WS_CAPTION itself.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
// The combined value is 0x00CF0000. It leaves out WS_VISIBLE, so a window created with it stays
// hidden until ShowWindow is called.
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_APPWINDOW 0x00040000L

// The value is the most negative int, -2147483648, chosen from outside the range of sensible
// positions. Arithmetic on it before the call would turn it into an ordinary, far-off coordinate.
#define CW_USEDEFAULT ((int)0x80000000)

// The SWP_NO flags switch parts off, so flags of 0 means move, resize and restack at once. A call
// that just refreshes the frame passes SWP_NOSIZE, SWP_NOMOVE, SWP_NOZORDER and SWP_FRAMECHANGED,
// together 0x0027.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
// Win32 caches the frame's measurements, so a style changed through SetWindowLongA takes full
// effect on the frame after a SetWindowPos call with this flag.
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOOWNERZORDER 0x0200
// HWND_TOP equals a null handle, so passing NULL as the insert-after window raises the window
// unless SWP_NOZORDER is set. These four are markers for that parameter and not windows to operate
// on.
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// On this 64-bit target a procedure address does not fit the LONG returned by GetWindowLongA. Read
// and write pointer values through GetWindowLongPtrA and SetWindowLongPtrA, which accept the same
// index.
#define GWL_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_USERDATA (-21)

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CYCAPTION 4
#define SM_CYMENU 15

// Win32 lets a class pass a system colour as its background brush by adding 1 to the index and
// casting, (HBRUSH)(COLOR_WINDOW + 1), which is 6. The added 1 keeps colour index 0 distinct from
// a null brush.
#define COLOR_WINDOW 5
#define COLOR_BTNFACE 15

// Stock objects (pseudo handles; see GetStockObject)
#define WHITE_BRUSH 0
// With the handle rule stated at GetStockObject, index 1 gives 0xF001 and even index 0 gives the
// non-null 0xF000. The index and the handle are therefore not interchangeable.
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17

// ---------------------------------------------------------------------------
// Messages
#define WM_NULL 0x0000
// In Win32 this arrives while CreateWindowExA is still running, so a variable meant to receive its
// result is not yet set; use the handle passed to the procedure. lParam points to the
// CREATESTRUCT, and returning -1 cancels the creation.
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
// Win32 keeps producing this message while part of the window is marked invalid. A handler must go
// through BeginPaint and EndPaint or call ValidateRect, otherwise the message loop is flooded with
// paint requests.
#define WM_PAINT 0x000F
// This is a request to close, and the window still exists. The default handling destroys it, so a
// program that asks for confirmation simply does not pass the message on when the user declines.
#define WM_CLOSE 0x0010
// This belongs to the message loop and is not dispatched to a window. GetMessageA returns 0 for
// it, whereas a PeekMessageA loop has to compare the message number itself.
#define WM_QUIT 0x0012
// wParam carries the device context to draw on. A non-zero result says the background is done,
// which programs that repaint the full client area return to avoid flicker.
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_GETMINMAXINFO 0x0024
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NCCREATE 0x0081
// In the Win32 order this is the last message a window receives, after WM_DESTROY. Per-window data
// is freed here because messages may still arrive between the two.
#define WM_NCDESTROY 0x0082
#define WM_NCHITTEST 0x0084
// The FIRST and LAST names bound a filter range for PeekMessageA. WM_KEYFIRST equals WM_KEYDOWN,
// so one switch statement cannot have a case for both.
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
// TranslateMessage derives this from a key-down message using the keyboard layout. A loop that
// skips TranslateMessage gets key codes but no characters.
#define WM_CHAR 0x0102
// Keys pressed while Alt is held, and F10, arrive as system keys and not as WM_KEYDOWN. Swallowing
// them without calling DefWindowProcA disables standard shortcuts such as Alt+F4.
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0109
#define WM_INITDIALOG 0x0110
// LOWORD(wParam) holds the command id and HIWORD(wParam) the notification code, so comparing the
// whole wParam with an id fails for controls that send a non-zero code.
#define WM_COMMAND 0x0111
// Win32 uses the low four bits of wParam internally, so mask with 0xFFF0 before comparing: 0xF063
// & 0xFFF0 is 0xF060, SC_CLOSE.
#define WM_SYSCOMMAND 0x0112
// wParam is the timer's id. Win32 delivers this at low priority and merges missed ticks, so
// measure elapsed time with a clock and do not count messages.
#define WM_TIMER 0x0113
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
// The turn is the signed high word of wParam, in Win32 multiples of 120, so HIWORD must be cast to
// short: 0xFF88 is -120. lParam holds screen coordinates here and needs ScreenToClient.
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSELAST 0x020A
#define WM_CAPTURECHANGED 0x0215
#define WM_USER 0x0400
#define WM_APP 0x8000

#define PM_NOREMOVE 0x0000
// Without this flag the message stays queued and the next PeekMessageA call finds it again, so a
// loop that handles messages needs it to make progress.
#define PM_REMOVE 0x0001

#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTMENU 5

#define MA_ACTIVATE 1
#define MA_ACTIVATEANDEAT 2
#define MA_NOACTIVATE 3
#define MA_NOACTIVATEANDEAT 4

#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100

// ---------------------------------------------------------------------------
// Virtual keys ('0'..'9' and 'A'..'Z' are their ASCII codes)
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
// This code covers both Shift keys, as do VK_CONTROL and VK_MENU (Alt) for theirs. Key messages
// carry these general codes; the left and right variants from VK_LSHIFT on serve GetKeyState and
// GetAsyncKeyState.
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SELECT 0x29
#define VK_PRINT 0x2A
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
// The digits are consecutive, so a digit is the key minus VK_NUMPAD0: 0x65 - 0x60 is 5. They
// differ from the codes of the top-row digits, so a program that accepts both needs two tests.
#define VK_NUMPAD0 0x60
#define VK_NUMPAD1 0x61
#define VK_NUMPAD2 0x62
#define VK_NUMPAD3 0x63
#define VK_NUMPAD4 0x64
#define VK_NUMPAD5 0x65
#define VK_NUMPAD6 0x66
#define VK_NUMPAD7 0x67
#define VK_NUMPAD8 0x68
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
// The character on an OEM key depends on the keyboard layout. Use these codes for key positions
// and WM_CHAR for text.
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE

// ---------------------------------------------------------------------------
// Cursors, icons, resources
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define IDC_UPARROW MAKEINTRESOURCEA(32516)
#define IDC_SIZEALL MAKEINTRESOURCEA(32646)
#define IDC_NO MAKEINTRESOURCEA(32648)
#define IDC_HAND MAKEINTRESOURCEA(32649)
// This shares 32512 with IDC_ARROW. The number alone does not say which is meant; calling
// LoadIconA or LoadCursorA decides it.
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)

#define RT_CURSOR MAKEINTRESOURCEA(1)
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_MENU MAKEINTRESOURCEA(4)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_RCDATA MAKEINTRESOURCEA(10)

// ---------------------------------------------------------------------------
// Menus
#define MF_INSERT 0x00000000L
#define MF_CHANGE 0x00000080L
#define MF_APPEND 0x00000100L
#define MF_DELETE 0x00000200L
#define MF_REMOVE 0x00001000L
// Zero is the default, so a call without MF_BYPOSITION treats its position argument as a command
// id. With MF_BYPOSITION, the same argument is a zero-based index.
#define MF_BYCOMMAND 0x00000000L
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L
// MF_ENABLED, MF_UNCHECKED and MF_STRING are zero and cannot be tested with &. Test for the
// absence of MF_GRAYED, MF_DISABLED or MF_CHECKED instead.
#define MF_ENABLED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_UNCHECKED 0x00000000L
#define MF_CHECKED 0x00000008L
#define MF_STRING 0x00000000L
// With this flag the idOrPopup argument is a submenu handle cast to UINT_PTR, which is why that
// parameter is pointer-sized and not a UINT.
#define MF_POPUP 0x00000010L
#define MF_MENUBARBREAK 0x00000020L
#define MF_MENUBREAK 0x00000040L
#define MF_HILITE 0x00000080L
#define MF_END 0x00000080L  // resource templates only: last item of a level
#define MF_RIGHTJUSTIFY 0x00004000L

// ---------------------------------------------------------------------------
// Message boxes
#define MB_OK 0x00000000L
// The button sets are numbers in the low four bits and do not combine: MB_OKCANCEL | MB_YESNO is
// 5, which is MB_RETRYCANCEL. Extract the set with type & 0x0F.
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020L
// The icon is likewise a number in bits 4 to 7. This value is 0x30, the same as MB_ICONHAND |
// MB_ICONQUESTION, so compare the masked field and do not test single bits.
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// ---------------------------------------------------------------------------
// Display settings
#define ENUM_CURRENT_SETTINGS ((DWORD)-1)
#define ENUM_REGISTRY_SETTINGS ((DWORD)-2)
#define DM_BITSPERPEL 0x00040000L
#define DM_PELSWIDTH 0x00080000L
#define DM_PELSHEIGHT 0x00100000L
#define DM_DISPLAYFLAGS 0x00200000L
#define DM_DISPLAYFREQUENCY 0x00400000L
#define CDS_UPDATEREGISTRY 0x00000001
// In Win32 this checks whether a mode would be accepted without switching to it.
#define CDS_TEST 0x00000002
#define CDS_FULLSCREEN 0x00000004
// Success is zero, so compare the result by name and do not use it as a truth value. A needed
// restart is positive and the failures are negative.
#define DISP_CHANGE_SUCCESSFUL 0
#define DISP_CHANGE_RESTART 1
#define DISP_CHANGE_FAILED (-1)
#define DISP_CHANGE_BADMODE (-2)
#define DISP_CHANGE_NOTUPDATED (-3)
#define DISP_CHANGE_BADFLAGS (-4)
#define DISP_CHANGE_BADPARAM (-5)

// ---------------------------------------------------------------------------
// Pixel formats
#define PFD_DOUBLEBUFFER 0x00000001
#define PFD_STEREO 0x00000002
#define PFD_DRAW_TO_WINDOW 0x00000004
#define PFD_DRAW_TO_BITMAP 0x00000008
#define PFD_SUPPORT_GDI 0x00000010
#define PFD_SUPPORT_OPENGL 0x00000020
#define PFD_GENERIC_FORMAT 0x00000040
#define PFD_NEED_PALETTE 0x00000080
#define PFD_GENERIC_ACCELERATED 0x00001000
#define PFD_TYPE_RGBA 0
#define PFD_TYPE_COLORINDEX 1
#define PFD_MAIN_PLANE 0
#define PFD_OVERLAY_PLANE 1
// iLayerType is a BYTE, so storing -1 there reads back as 255. Cast this constant to BYTE before
// comparing it with the field.
#define PFD_UNDERLAY_PLANE (-1)

// ---------------------------------------------------------------------------
// Errors
#define ERROR_SUCCESS 0L
// The codes 2 to 8 lie below the limit of 32 used by ShellExecuteA, which is how its result can be
// either an error from this list or a success value.
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_INVALID_WINDOW_HANDLE 1400L

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Window classes and windows
ATOM WINAPI RegisterClassA(const WNDCLASSA* wc);
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc);
BOOL WINAPI UnregisterClassA(LPCSTR name, HINSTANCE inst);
BOOL WINAPI GetClassInfoA(HINSTANCE inst, LPCSTR name, WNDCLASSA* out);
// In Win32 the procedure receives WM_NCCREATE and WM_CREATE before this returns, with param
// available as lpCreateParams. Whatever the procedure needs must therefore be ready before the
// call. For a child window the menu argument carries the control's id.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                            int w, int h, HWND parent, HMENU menu, HINSTANCE inst, LPVOID param);
BOOL WINAPI DestroyWindow(HWND h);
// The result tells whether the window was visible before the call, so FALSE on the first show is
// normal and not an error.
BOOL WINAPI ShowWindow(HWND h, int cmd);
BOOL WINAPI UpdateWindow(HWND h);
HWND WINAPI SetFocus(HWND h);
HWND WINAPI GetFocus(void);
HWND WINAPI GetActiveWindow(void);
HWND WINAPI SetActiveWindow(HWND h);
BOOL WINAPI IsWindow(HWND h);
BOOL WINAPI IsIconic(HWND h);
BOOL WINAPI IsZoomed(HWND h);
BOOL WINAPI IsWindowVisible(HWND h);
BOOL WINAPI EnableWindow(HWND h, BOOL enable);
HWND WINAPI GetForegroundWindow(void);
BOOL WINAPI SetForegroundWindow(HWND h);
BOOL WINAPI BringWindowToTop(HWND h);
HWND WINAPI GetParent(HWND h);
BOOL WINAPI SetWindowTextA(HWND h, LPCSTR text);
// In Win32 n counts the terminating NUL and the result does not: with n = 4 the title "Hello" is
// returned as "Hel" and 3.
int WINAPI GetWindowTextA(HWND h, LPSTR buf, int n);
BOOL WINAPI SetWindowPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags);
// h is already the window handle, so the height is named h2; passing a size in the wrong place
// still compiles because these are plain integers.
BOOL WINAPI MoveWindow(HWND h, int x, int y, int w, int h2, BOOL repaint);
BOOL WINAPI GetClientRect(HWND h, LPRECT r);
BOOL WINAPI GetWindowRect(HWND h, LPRECT r);
HWND WINAPI GetDesktopWindow(void);
BOOL WINAPI ClientToScreen(HWND h, LPPOINT p);
BOOL WINAPI ScreenToClient(HWND h, LPPOINT p);
// The rectangle is changed in place from the wanted client area to the outer window. Starting from
// (0, 0, 640, 480), left and top usually become negative, so the size to create is right - left by
// bottom - top, not right by bottom.
BOOL WINAPI AdjustWindowRect(LPRECT r, DWORD style, BOOL menu);
BOOL WINAPI AdjustWindowRectEx(LPRECT r, DWORD style, BOOL menu, DWORD exStyle);
LONG WINAPI GetWindowLongA(HWND h, int index);
// Win32 returns the previous value, and 0 may be either that value or a failure. Clear the error
// with SetLastError(0) first when the difference matters.
LONG WINAPI SetWindowLongA(HWND h, int index, LONG value);
LONG_PTR WINAPI GetWindowLongPtrA(HWND h, int index);
LONG_PTR WINAPI SetWindowLongPtrA(HWND h, int index, LONG_PTR value);
int WINAPI GetSystemMetrics(int index);
BOOL WINAPI InvalidateRect(HWND h, const RECT* r, BOOL erase);
BOOL WINAPI ValidateRect(HWND h, const RECT* r);
BOOL WINAPI GetUpdateRect(HWND h, LPRECT r, BOOL erase);

// Device contexts of windows (GDI drawing is another layer's)
HDC WINAPI GetDC(HWND h);
// This pairs with GetDC. A context obtained from BeginPaint is given back with EndPaint instead.
int WINAPI ReleaseDC(HWND h, HDC dc);
HWND WINAPI WindowFromDC(HDC dc);
HDC WINAPI BeginPaint(HWND h, LPPAINTSTRUCT ps);
BOOL WINAPI EndPaint(HWND h, const PAINTSTRUCT* ps);
// Stock objects are pseudo handles (HGDIOBJ)(uintptr_t)(0xF000 + index).
HGDIOBJ WINAPI GetStockObject(int index);

// ---------------------------------------------------------------------------
// Messages
BOOL WINAPI PeekMessageA(LPMSG m, HWND h, UINT first, UINT last, UINT remove);
// Despite the BOOL type Win32 uses three results: positive for a message, 0 for WM_QUIT and -1 for
// an error. Test for > 0, since a bare truth test keeps looping on -1. First and last both 0 means
// no filter.
BOOL WINAPI GetMessageA(LPMSG m, HWND h, UINT first, UINT last);
BOOL WINAPI TranslateMessage(const MSG* m);
LRESULT WINAPI DispatchMessageA(const MSG* m);
// This only asks the loop to end. The code after the call still runs, and the loop stops once it
// retrieves WM_QUIT with this exit code in wParam.
void WINAPI PostQuitMessage(int code);
// Posting returns before the message is handled, so a pointer placed in lp must outlive the
// caller's scope. SendMessageA waits for the procedure's result, so it can carry the address of a
// local.
BOOL WINAPI PostMessageA(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT WINAPI SendMessageA(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT WINAPI DefWindowProcA(HWND h, UINT msg, WPARAM wp, LPARAM lp);
// Code that replaces a window procedure forwards to the earlier one through this call, using the
// value returned by SetWindowLongPtrA with GWLP_WNDPROC.
LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND h, UINT msg, WPARAM wp, LPARAM lp);
BOOL WINAPI WaitMessage(void);
DWORD WINAPI GetMessageTime(void);
DWORD WINAPI GetMessagePos(void);

// Keyboard
SHORT WINAPI GetKeyState(int vk);
// The top bit reports a key held down, so the SHORT is negative then and < 0 is a sufficient test.
// This reads the key now, while GetKeyState reflects the messages the program has already
// retrieved.
SHORT WINAPI GetAsyncKeyState(int vk);

// Mouse and cursor
HCURSOR WINAPI LoadCursorA(HINSTANCE inst, LPCSTR name);
HICON WINAPI LoadIconA(HINSTANCE inst, LPCSTR name);
HCURSOR WINAPI SetCursor(HCURSOR c);
HCURSOR WINAPI GetCursor(void);
// Win32 keeps a counter, not a switch: two hides need two shows before the cursor appears again.
// Pair the calls.
int WINAPI ShowCursor(BOOL show);
BOOL WINAPI GetCursorPos(LPPOINT p);
BOOL WINAPI SetCursorPos(int x, int y);
HWND WINAPI SetCapture(HWND h);
BOOL WINAPI ReleaseCapture(void);
HWND WINAPI GetCapture(void);

// Timers (no TIMERPROC: NULL only)
UINT_PTR WINAPI SetTimer(HWND h, UINT_PTR id, UINT ms, TIMERPROC proc);
BOOL WINAPI KillTimer(HWND h, UINT_PTR id);

// ---------------------------------------------------------------------------
// Menus
HMENU WINAPI CreateMenu(void);
HMENU WINAPI CreatePopupMenu(void);
BOOL WINAPI DestroyMenu(HMENU m);
BOOL WINAPI AppendMenuA(HMENU m, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
BOOL WINAPI InsertMenuA(HMENU m, UINT pos, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
BOOL WINAPI ModifyMenuA(HMENU m, UINT pos, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
BOOL WINAPI RemoveMenu(HMENU m, UINT pos, UINT flags);
// Win32 destroys an attached submenu here, while RemoveMenu just detaches it and leaves the handle
// valid for reuse.
BOOL WINAPI DeleteMenu(HMENU m, UINT pos, UINT flags);
DWORD WINAPI CheckMenuItem(HMENU m, UINT id, UINT flags);
BOOL WINAPI EnableMenuItem(HMENU m, UINT id, UINT flags);
UINT WINAPI GetMenuState(HMENU m, UINT id, UINT flags);
int WINAPI GetMenuStringA(HMENU m, UINT id, LPSTR buf, int n, UINT flags);
int WINAPI GetMenuItemCount(HMENU m);
// A submenu entry has no command id, so Win32 returns (UINT)-1 for it; use GetSubMenu to go down a
// level.
UINT WINAPI GetMenuItemID(HMENU m, int pos);
HMENU WINAPI GetSubMenu(HMENU m, int pos);
BOOL WINAPI SetMenu(HWND h, HMENU m);
HMENU WINAPI GetMenu(HWND h);
BOOL WINAPI DrawMenuBar(HWND h);
HMENU WINAPI LoadMenuA(HINSTANCE inst, LPCSTR name);

// ---------------------------------------------------------------------------
// Message boxes
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
BOOL WINAPI MessageBeep(UINT type);

// ---------------------------------------------------------------------------
// Display settings
BOOL WINAPI EnumDisplaySettingsA(LPCSTR device, DWORD index, DEVMODEA* dm);
// In Win32 a null mode with flags 0 returns to the normal desktop mode, which a full-screen
// program does before it exits.
LONG WINAPI ChangeDisplaySettingsA(DEVMODEA* dm, DWORD flags);

// ---------------------------------------------------------------------------
// Modules, files, process
DWORD WINAPI GetModuleFileNameA(HMODULE m, LPSTR buf, DWORD n);
HMODULE WINAPI GetModuleHandleA(LPCSTR name);
DWORD WINAPI GetFullPathNameA(LPCSTR name, DWORD n, LPSTR buf, LPSTR* filePart);
// The size comes before the buffer here, whereas GetModuleFileNameA takes the buffer first.
DWORD WINAPI GetCurrentDirectoryA(DWORD n, LPSTR buf);
HMODULE WINAPI LoadLibraryA(LPCSTR name);
FARPROC WINAPI GetProcAddress(HMODULE m, LPCSTR name);
BOOL WINAPI FreeLibrary(HMODULE m);
// Read this directly after the failing call, because later interface calls may replace the value.
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD e);
void WINAPI Sleep(DWORD ms);
__attribute__((noreturn)) void WINAPI ExitProcess(UINT code);
// The count wraps at 2^32 milliseconds, about 49.7 days. Subtract as DWORD and compare the
// difference: from 0xFFFFFFF0 to 0x00000010 is 0x20, or 32 ms, even though the later value is
// smaller.
DWORD WINAPI GetTickCount(void);
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* c);
// Divide a difference of two counter readings by this rate to get seconds. Multiplying by 1000
// first gives milliseconds without losing the fraction in integer division.
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* f);
void WINAPI OutputDebugStringA(LPCSTR s);
int WINAPI LoadStringA(HINSTANCE inst, UINT id, LPSTR buf, int n);
HRSRC WINAPI FindResourceA(HMODULE m, LPCSTR name, LPCSTR type);
// The order is FindResourceA, LoadResource, LockResource. The size comes from SizeofResource with
// the HRSRC of the first step, not with the HGLOBAL returned here.
HGLOBAL WINAPI LoadResource(HMODULE m, HRSRC r);
LPVOID WINAPI LockResource(HGLOBAL g);
DWORD WINAPI SizeofResource(HMODULE m, HRSRC r);
// %s %d %i %u %c %x %X %ld %lu %lx, flags '-' '0' and a width; at most 1024
// characters written (with the NUL), as the window system's own formatter.
int WINAPIV_PLAT wsprintfA(LPSTR buf, LPCSTR fmt, ...);
int WINAPI wvsprintfA(LPSTR buf, LPCSTR fmt, va_list ap);
int WINAPI lstrlenA(LPCSTR s);
// No buffer length is passed to this or to lstrcatA, so the caller must know that the destination
// holds the full result and its NUL.
LPSTR WINAPI lstrcpyA(LPSTR d, LPCSTR s);
LPSTR WINAPI lstrcatA(LPSTR d, LPCSTR s);
int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b);

// ---------------------------------------------------------------------------
// WGL (target plat_wgl)
int WINAPI ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* pfd);
// Win32 requires this before wglCreateContext and lets a window's format be set only once; picking
// another format later means creating another window.
BOOL WINAPI SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* pfd);
int WINAPI GetPixelFormat(HDC dc);
int WINAPI DescribePixelFormat(HDC dc, int format, UINT size, LPPIXELFORMATDESCRIPTOR pfd);
BOOL WINAPI SwapBuffers(HDC dc);
HGLRC WINAPI wglCreateContext(HDC dc);
BOOL WINAPI wglDeleteContext(HGLRC rc);
// A null context detaches the current one from the calling thread, which is done before
// wglDeleteContext. OpenGL calls have no effect to rely on until a context is current again.
BOOL WINAPI wglMakeCurrent(HDC dc, HGLRC rc);
HGLRC WINAPI wglGetCurrentContext(void);
HDC WINAPI wglGetCurrentDC(void);
// Win32 asks for a current context before this is called. The result is an object pointer, not a
// FARPROC, so cast it to the extension's own function type.
PVOID WINAPI wglGetProcAddress(LPCSTR name);

#ifdef __cplusplus
}  // extern "C"
#endif

// CreateWindowA is a macro over CreateWindowExA on Win32 too.
#define CreateWindowA(cls, title, style, x, y, w, h, parent, menu, inst, param) \
  CreateWindowExA(0L, cls, title, style, x, y, w, h, parent, menu, inst, param)

// The "A" functions under their plain names (ANSI build).
#define RegisterClass RegisterClassA
// These are object-like macros, so they rename the word wherever it appears, including class
// members: a method written PostMessage is really compiled as PostMessageA. Code that undefines
// one of them after including a class header would no longer match that class's method names.
#define RegisterClassEx RegisterClassExA
#define UnregisterClass UnregisterClassA
#define GetClassInfo GetClassInfoA
#define CreateWindowEx CreateWindowExA
// This expands in two steps, first to CreateWindowA and then, together with its arguments, to
// CreateWindowExA. There is no function of this name, so its address cannot be taken.
#define CreateWindow CreateWindowA
#define SetWindowText SetWindowTextA
#define GetWindowText GetWindowTextA
#define GetWindowLong GetWindowLongA
#define SetWindowLong SetWindowLongA
#define GetWindowLongPtr GetWindowLongPtrA
#define SetWindowLongPtr SetWindowLongPtrA
#define PeekMessage PeekMessageA
#define GetMessage GetMessageA
#define DispatchMessage DispatchMessageA
#define PostMessage PostMessageA
#define SendMessage SendMessageA
#define DefWindowProc DefWindowProcA
#define CallWindowProc CallWindowProcA
#define LoadCursor LoadCursorA
#define LoadIcon LoadIconA
#define AppendMenu AppendMenuA
#define InsertMenu InsertMenuA
#define ModifyMenu ModifyMenuA
#define GetMenuString GetMenuStringA
#define LoadMenu LoadMenuA
#define MessageBox MessageBoxA
#define EnumDisplaySettings EnumDisplaySettingsA
#define ChangeDisplaySettings ChangeDisplaySettingsA
#define GetModuleFileName GetModuleFileNameA
#define GetModuleHandle GetModuleHandleA
#define GetFullPathName GetFullPathNameA
#define GetCurrentDirectory GetCurrentDirectoryA
#define LoadLibrary LoadLibraryA
#define LoadString LoadStringA
#define FindResource FindResourceA
#define OutputDebugString OutputDebugStringA
#define wsprintf wsprintfA
#define wvsprintf wvsprintfA
#define lstrlen lstrlenA
#define lstrcpy lstrcpyA
#define lstrcat lstrcatA
#define lstrcmpi lstrcmpiA

#include <mmsystem.h>

#if defined(__has_include)
#if __has_include(<w32/wingdi.h>)
#include <w32/wingdi.h>
#endif
#endif
