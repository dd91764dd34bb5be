// flexil: the morph and warp editor. Start-up, the window with its one or
// two panes, the main loop with the animation counter, the menus, keys and
// mouse, the file dialogs and the messages.
#include <commdlg.h>
#include <plat/crt.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "flexil_board.h"

// One thread runs everything: main loads the mesh, sizes and shows the window, starts the board
// and then loops. In the edit modes, or when minimised, the loop sleeps until a message comes;
// otherwise it draws an animation step whenever the queue is empty. Menu commands and character
// keys meet in process_command, which wraps changes to pictures, mode or size in suspend and
// resume. Mouse handling keeps the pane under the cursor in rect and the nearest point in hilite,
// and both stay fixed while move is set during a drag.
int mode = MODE_EDIT;
int zoom = 2;
int frames = 100;
// Nonzero while the board's surfaces can be used. It drops to 0 while pictures, textures or the
// display are being replaced.
int bIsStarted = 0;

HWND hWndMain = nullptr;
POINT ptClientSize = {0, 0};
POINT ptWinSize = {0, 0};

static HMENU hMenuBar, hMenuFile, hMenuMode, hMenuCommand, hMenuMesh, hMenuFrames, hMenuHelp;
// 1 while a point is being dragged. Commands and keys are ignored during that time, so the dragged
// point cannot be deleted or its picture swapped.
static int move = 0;
static int frame = 0;
// Direction of the animation, 1 or -1; animation_step turns it round at both ends.
static int incrm = 1;

static const DWORD WINDOW_STYLE = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;
static const DWORD WINDOW_EXSTYLE = WS_EX_APPWINDOW;

// --- messages ----------------------------------------------------------------------

void Msg(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  msg_format(buf, sizeof buf, fmt, ap);
  va_end(ap);
  MessageBoxA(nullptr, buf, "Flexil Mmessage", MB_OK | MB_TOPMOST);
}

// --- menus ---------------------------------------------------------------------------

static void create_menus() {
  hMenuBar = CreateMenu();
  hMenuFile = CreatePopupMenu();
  AppendMenuA(hMenuFile, MF_STRING, 1010, "&New");
  AppendMenuA(hMenuFile, MF_STRING, 1011, "&Open...");
  AppendMenuA(hMenuFile, MF_STRING, 1012, "&Save");
  AppendMenuA(hMenuFile, MF_STRING, 1013, "Save &As...");
  AppendMenuA(hMenuFile, MF_STRING, 1014, "&Quit\tq");
  // The mode items are numbered 1020 plus the mode value, which set_mode and process_command rely
  // on. The separator takes 1024 because no mode has the value 4.
  hMenuMode = CreatePopupMenu();
  AppendMenuA(hMenuMode, MF_STRING, 1020, "&Morph\tm");
  AppendMenuA(hMenuMode, MF_STRING, 1021, "&Warp\tw");
  AppendMenuA(hMenuMode, MF_STRING, 1022, "&Film\tf");
  AppendMenuA(hMenuMode, MF_STRING, 1023, "&Random Film\tr");
  AppendMenuA(hMenuMode, MF_SEPARATOR, 1024, nullptr);
  AppendMenuA(hMenuMode, MF_STRING, 1025, "&Edit\te");
  AppendMenuA(hMenuMode, MF_STRING, 1026, "Edit Showing &Triangles\tt");
  hMenuCommand = CreatePopupMenu();
  AppendMenuA(hMenuCommand, MF_STRING, 1030, "Zoom &In\t+");
  AppendMenuA(hMenuCommand, MF_STRING, 1031, "Zoom &Out\t-");
  hMenuMesh = CreatePopupMenu();
  AppendMenuA(hMenuMesh, MF_STRING, 1040, "&New Picture");
  AppendMenuA(hMenuMesh, MF_STRING, 1041, "&Delete Picture");
  AppendMenuA(hMenuMesh, MF_STRING, 1042, "&Replace Picture");
  AppendMenuA(hMenuMesh, MF_SEPARATOR, 1043, nullptr);
  AppendMenuA(hMenuMesh, MF_STRING | MF_GRAYED, 1044, UNTITLED_MESH);
  AppendMenuA(hMenuMesh, MF_SEPARATOR, 1045, nullptr);
  // The items 1060 to 1064 follow directly after the ten picture items, 1050 to 1059, so MAX_PICS
  // cannot grow without renumbering.
  hMenuFrames = CreatePopupMenu();
  AppendMenuA(hMenuFrames, MF_STRING, 1060, "&50");
  AppendMenuA(hMenuFrames, MF_STRING, 1061, "&100");
  AppendMenuA(hMenuFrames, MF_STRING, 1062, "&200");
  AppendMenuA(hMenuFrames, MF_STRING, 1063, "&400");
  AppendMenuA(hMenuFrames, MF_STRING, 1064, "&800");
  hMenuHelp = CreatePopupMenu();
  AppendMenuA(hMenuHelp, MF_STRING, 1070, "&About Flexil");
  AppendMenuA(hMenuHelp, MF_STRING, 1071, "&Help");
  AppendMenuA(hMenuBar, MF_POPUP, reinterpret_cast<UINT_PTR>(hMenuFile), "&File");
  AppendMenuA(hMenuBar, MF_POPUP, reinterpret_cast<UINT_PTR>(hMenuMode), "&Mode");
  AppendMenuA(hMenuBar, MF_POPUP, reinterpret_cast<UINT_PTR>(hMenuCommand), "&Command");
  AppendMenuA(hMenuBar, MF_POPUP, reinterpret_cast<UINT_PTR>(hMenuMesh), "&Mesh");
  AppendMenuA(hMenuBar, MF_POPUP, reinterpret_cast<UINT_PTR>(hMenuFrames), "&Frames");
  AppendMenuA(hMenuBar, MF_POPUP, reinterpret_cast<UINT_PTR>(hMenuHelp), "&Help");
}

static void bmp_menu_text(int i, char* text, size_t size) {
  char rel[PATH_SIZE];
  // The name is shown relative to the mesh file's folder; if that does not fit, the stored name is
  // used as it is.
  if (!relative_path(rel, sizeof rel, bmp_file[i], mesh_file)) std::strcpy(rel, bmp_file[i]);
  std::snprintf(text, size, "&%d %s", i, rel);
}

void append_bmp_menu(int i) {
  // Three characters for the ampersand, digit and space, then a full path: 3 + 1023 + the ending
  // zero is 1027, or PATH_SIZE + 3.
  char text[PATH_SIZE + 3];
  bmp_menu_text(i, text, sizeof text);
  AppendMenuA(hMenuMesh, MF_STRING, 1050 + i, text);
  // Pictures can be loaded before the window exists; the menu is then filled but there is no bar
  // to redraw.
  if (hWndMain) DrawMenuBar(hWndMain);
}

void modify_bmp_menu(int i) {
  char text[PATH_SIZE + 3];
  bmp_menu_text(i, text, sizeof text);
  ModifyMenuA(hMenuMesh, 1050 + i, MF_BYCOMMAND | MF_STRING, 1050 + i, text);
  if (hWndMain) DrawMenuBar(hWndMain);
}

void remove_bmp_menu(int i) {
  // The other items keep their ids, so the caller has to bring them back in line with the picture
  // numbers after a removal.
  DeleteMenu(hMenuMesh, 1050 + i, MF_BYCOMMAND);
  if (hWndMain) DrawMenuBar(hWndMain);
}

void set_mesh_menu_item() {
  ModifyMenuA(hMenuMesh, 1044, MF_BYCOMMAND | MF_STRING | MF_GRAYED, 1044, mesh_file);
  if (hWndMain) DrawMenuBar(hWndMain);
}

// --- sizes -----------------------------------------------------------------------------

static void compute_winsize() {
  int xmax = 0, ymax = 0;
  for (int i = 0; i < numpics; ++i) {
    if (bmp[i].biWidth > xmax) xmax = bmp[i].biWidth;
    if (bmp[i].biHeight > ymax) ymax = bmp[i].biHeight;
  }
  // Pictures are shown at zoom / 2 of their size, and the edit modes place two side by side. With
  // a largest width of 200, a height of 100 and zoom 2, the client area is 424 by 116 in edit
  // modes and 216 by 116 otherwise.
  ptClientSize.x = is_edit_mode(mode) ? zoom * xmax + 24 : zoom * xmax / 2 + 16;
  ptClientSize.y = zoom * ymax / 2 + 16;
  RECT r = {0, 0, ptClientSize.x, ptClientSize.y};
  // TRUE counts the menu bar in the outer size.
  AdjustWindowRectEx(&r, WINDOW_STYLE, TRUE, WINDOW_EXSTYLE);
  ptWinSize.x = r.right - r.left;
  ptWinSize.y = r.bottom - r.top;
}

void do_zoom() {
  // ptWinSize has to be updated before SetWindowPos, because WM_GETMINMAXINFO pins the window to
  // that size and would refuse the new one.
  compute_winsize();
  set_picture_rectangles();
  destroy_display();
  if (hWndMain) SetWindowPos(hWndMain, nullptr, 0, 0, ptWinSize.x, ptWinSize.y, SWP_NOMOVE | SWP_NOZORDER);
  // The surface is made from ptClientSize, so a new size needs a new surface. Callers suspend
  // drawing around this gap.
  create_display();
}

// --- modes -------------------------------------------------------------------------------

static const char* mode_title(int m) {
  switch (m) {
    case MODE_MORPH: return "Flexil - Morph Mode";
    case MODE_WARP: return "Flexil - Warp Mode";
    case MODE_FILM: return "Flexil - Film Mode";
    case MODE_RANDOM_FILM: return "Flexil - Random Film Mode";
    case MODE_EDIT: return "Flexil - Edit Mode";
    default: return "Flexil - Edit Mode, Showing Triangles";
  }
}

static bool cursor_over_pane() {
  POINT p;
  if (!GetCursorPos(&p) || !hWndMain) return false;
  ScreenToClient(hWndMain, &p);
  return in_rectangle(rcPic[0], p.x, p.y) || in_rectangle(rcPic[1], p.x, p.y);
}

static void set_mode(int m) {
  int old = mode;
  // Unchecking comes first, so choosing the current mode again still leaves its item checked.
  CheckMenuItem(hMenuMode, 1020 + old, MF_BYCOMMAND | MF_UNCHECKED);
  mode = m;
  CheckMenuItem(hMenuMode, 1020 + m, MF_BYCOMMAND | MF_CHECKED);
  SetWindowTextA(hWndMain, mode_title(m));
  if (m == MODE_MORPH)
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  else if (is_edit_mode(m))
    SetCursor(LoadCursorA(nullptr, cursor_over_pane() ? IDC_CROSS : IDC_ARROW));
  // Only a switch between one pane and two changes the layout. At start-up old and new mode are
  // equal, so nothing is resized before the board is open.
  if (is_edit_mode(old) != is_edit_mode(m)) do_zoom();
}

static void set_frames(int f) {
  for (int id = 1060; id <= 1064; ++id) CheckMenuItem(hMenuFrames, id, MF_BYCOMMAND | MF_UNCHECKED);
  frames = f;
  // Any value other than 50, 100, 200 or 400 checks the 800 item. The running frame number is not
  // touched here; animation_step brings it back into range.
  int id = f == 50 ? 1060 : f == 100 ? 1061 : f == 200 ? 1062 : f == 400 ? 1063 : 1064;
  CheckMenuItem(hMenuFrames, id, MF_BYCOMMAND | MF_CHECKED);
}

// --- dialogs and help ----------------------------------------------------------------------

static int open_or_save_file(char* name, int size, int save, const char* ext, const char* type) {
  char filter[256];
  // The dialog wants label and pattern pairs separated by zero bytes, which %c writes into the
  // text. n counts them too: "Picture" with "bmp" gives 42. One byte is held back for the final
  // zero.
  int n = std::snprintf(filter, sizeof filter - 1, "%s (*.%s)%c*.%s%cAll Files (*.*)%c*.*%c", type, ext, 0, ext, 0,
                        0, 0);
  if (n < 0 || n >= static_cast<int>(sizeof filter) - 1) return -1;
  // The list must end in two zero bytes: the last %c gives one, this the other.
  filter[n] = 0;
  char title[128];
  std::snprintf(title, sizeof title, "%s Open Box", type);
  OPENFILENAMEA ofn;
  std::memset(&ofn, 0, sizeof ofn);
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = hWndMain;
  ofn.lpstrFilter = filter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = name;
  ofn.nMaxFile = static_cast<DWORD>(size);
  ofn.lpstrInitialDir = nullptr;
  ofn.lpstrTitle = title;
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  ofn.lpstrDefExt = ext;
  BOOL ok = save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
  return ok ? ofn.nFileOffset : -1;
}

static void help() {
  char path[PATH_SIZE];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  // A result equal to the buffer size means the path was cut, so it is dropped like a failure and
  // the page is opened without a folder.
  if (n == 0 || n >= sizeof path) path[0] = 0;
  char* cut = nullptr;
  for (char* c = path; *c; ++c)
    if (*c == '\\' || *c == '/') cut = c;
  if (cut)
    cut[1] = 0;
  else
    path[0] = 0;
  HINSTANCE r = ShellExecuteA(hWndMain, "open", "README.HTML", nullptr, path[0] ? path : nullptr, SW_SHOWNORMAL);
  // ShellExecute reports success with a value above 32.
  if (reinterpret_cast<intptr_t>(r) <= 32) Msg("Could not open the help page %sREADME.HTML", path);
}

// --- mouse ---------------------------------------------------------------------------------

static int hilite_the_nearest_point(int wx, int wy) {
  // Returns the pane under the position, or -1 outside both, in which case the highlight is
  // cleared too.
  int pane = in_rectangle(rcPic[0], wx, wy) ? 0 : in_rectangle(rcPic[1], wx, wy) ? 1 : -1;
  int h = -1;
  if (pane >= 0) {
    v_xy p = window_to_picture(pane, wx, wy);
    h = find_nearest_point(pane, p.x, p.y);
  }
  // Redraws only when the highlighted point changes, since this runs on every mouse move outside a
  // drag.
  if (h != hilite) {
    hilite = h;
    display_pictures();
  }
  return pane;
}

static void grab_the_cursor() {
  POINT p;
  int wx, wy;
  // The cursor jumps onto the point itself, so the drag starts from its true position and not from
  // a click nearby. rect and hilite must both be valid here.
  picture_to_window(rect, pt[disp[rect]][hilite], &wx, &wy);
  p.x = wx;
  p.y = wy;
  ClientToScreen(hWndMain, &p);
  SetCursorPos(p.x, p.y);
  // Capture keeps the move and button-up messages coming when the mouse leaves the window.
  SetCapture(hWndMain);
}

// --- commands --------------------------------------------------------------------------------

static void suspend() { bIsStarted = 0; }
static void resume() {
  bIsStarted = 1;
  display_pictures();
}

static void save_as() {
  char name[PATH_SIZE];
  std::strcpy(name, mesh_file);
  if (open_or_save_file(name, sizeof name, 1, "msh", "Mesh File") >= 0) save_mesh_file(name);
}

// One menu command.
static void process_command(int key, int mv) {
  if (mv) return;
  char name[PATH_SIZE];
  switch (key) {
    case 1010:
      suspend();
      replace_mesh_file(UNTITLED_MESH);
      resume();
      break;
    case 1011:
      std::strcpy(name, mesh_file);
      if (open_or_save_file(name, sizeof name, 0, "msh", "Mesh File") >= 0) {
        suspend();
        replace_mesh_file(name);
        resume();
      }
      break;
    case 1012:
      // A mesh without a file name yet is sent to the dialog instead.
      if (std::strcmp(mesh_file, UNTITLED_MESH) == 0)
        save_as();
      else
        save_mesh_file(mesh_file);
      break;
    case 1013: save_as(); break;
    case 1014: PostQuitMessage(0); break;
    case 1020:
    case 1021:
    case 1022:
    case 1023:
    case 1025:
    case 1026:
      suspend();
      // The id gives the mode directly: 1025 - 1020 is 5, MODE_EDIT.
      set_mode(key - 1020);
      resume();
      break;
    case 1030:
    case 1031:
      suspend();
      // Zoom stays within 1 to 4; at either limit the same size is simply set up again.
      zoom = key == 1030 ? (zoom < 4 ? zoom + 1 : 4) : (zoom > 1 ? zoom - 1 : 1);
      do_zoom();
      resume();
      break;
    case 1040:
      if (numpics >= MAX_PICS) {
        Msg("No more pictures can be added");
        break;
      }
      std::strcpy(name, bmp_file[disp[0]]);
      if (open_or_save_file(name, sizeof name, 0, "bmp", "Picture") >= 0) {
        suspend();
        new_bmp_file(name);
        resume();
      }
      break;
    case 1041:
      // Two pictures must remain, one for each pane; random film also divides by numpics - 1.
      if (numpics > 2) {
        suspend();
        delete_bmp_file();
        resume();
      } else {
        Msg("You cannot have less than two pictures");
      }
      break;
    case 1042:
      std::strcpy(name, bmp_file[disp[0]]);
      if (open_or_save_file(name, sizeof name, 0, "bmp", "Picture") >= 0) {
        suspend();
        replace_bmp_file(name);
        resume();
      }
      break;
    case 1060: set_frames(50); break;
    case 1061: set_frames(100); break;
    case 1062: set_frames(200); break;
    case 1063: set_frames(400); break;
    case 1064: set_frames(800); break;
    case 1070:
      Msg("%s", "Flexil\r\nMorph and warp editor\r\nMatch points on two to ten pictures, then morph, warp or film them.");
      break;
    case 1071: help(); break;
    default: break;
  }
  // Tested outside the switch because the range depends on numpics. With five pictures 1054 is the
  // last valid id, so the key 7, sent as 1057, does nothing.
  if (key >= 1050 && key < 1050 + numpics) {
    suspend();
    change_texture(0, key - 1050);
    resume();
  }
}

// One character key: the letters, + and - mirror the menu; a digit picks
// pane 0's picture.
static void process_char(int key, int mv) {
  if (mv) return;
  int cmd = 0;
  switch (key) {
    case 'q': case 'Q': cmd = 1014; break;
    case 'm': case 'M': cmd = 1020; break;
    case 'w': case 'W': cmd = 1021; break;
    case 'f': case 'F': cmd = 1022; break;
    case 'r': case 'R': cmd = 1023; break;
    case 'e': case 'E': cmd = 1025; break;
    case 't': case 'T': cmd = 1026; break;
    case '+': cmd = 1030; break;
    case '-': cmd = 1031; break;
    default:
      if (key >= '0' && key <= '9') cmd = 1050 + (key - '0');
      break;
  }
  if (cmd) process_command(cmd, mv);
}

static void process_keydown(int key, int mv) {
  if (mv) return;
  switch (key) {
    case VK_PRIOR:
    case VK_NEXT:
      if (rect >= 0) {
        suspend();
        // Stepping back adds numpics - 1 so the sum never goes negative: with four pictures, 0
        // becomes (0 + 3) % 4 = 3.
        int step = key == VK_PRIOR ? numpics - 1 : 1;
        change_texture(rect, (disp[rect] + step) % numpics);
        resume();
      }
      break;
    case VK_INSERT:
      if (rect >= 0) {
        POINT p;
        // A key message carries no mouse position, so the new point goes where the cursor is now.
        GetCursorPos(&p);
        ScreenToClient(hWndMain, &p);
        create_point(p.x, p.y);
      }
      break;
    case VK_DELETE:
      if (rect >= 0 && hilite >= 0) delete_point(hilite);
      break;
    default: break;
  }
}

// --- the window ---------------------------------------------------------------------------------

static LRESULT CALLBACK WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      // The break leads on to DefWindowProcA, which validates the window; without that, WM_PAINT
      // would keep coming.
      display_pictures();
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 1;
    case WM_MOUSEACTIVATE:
      // The click that activates the window is swallowed, so it cannot grab or select a point.
      return MA_ACTIVATEANDEAT;
    case WM_GETMINMAXINFO: {
      auto* mm = reinterpret_cast<MINMAXINFO*>(lParam);
      // Equal minimum and maximum stop the user from resizing the window despite its sizing frame;
      // only ptWinSize decides.
      mm->ptMinTrackSize = ptWinSize;
      mm->ptMaxTrackSize = ptWinSize;
      return 0;
    }
    case WM_ACTIVATEAPP: {
      bool active = wParam && GetForegroundWindow() == hWnd && !IsIconic(hWnd);
      // Surfaces are restored on return to the program, but only once the board is running and no
      // change is under way.
      if (active && bIsStarted) restore_verite();
      // Leaving the program ends a drag, as the button may be released elsewhere.
      if (!active) move = 0;
      break;
    }
    case WM_SETCURSOR:
      if (is_edit_mode(mode) && LOWORD(lParam) == HTCLIENT && cursor_over_pane()) {
        SetCursor(LoadCursorA(nullptr, IDC_CROSS));
        // Returning here keeps DefWindowProcA from putting the class arrow back.
        return 0;
      }
      break;
    case WM_COMMAND:
      if (HIWORD(wParam) == 0) process_command(LOWORD(wParam), move);
      return 0;
    case WM_KEYDOWN:
      // Bit 30 is set when the key was already down, so holding a key acts once.
      if (!(lParam & (1 << 30))) process_keydown(static_cast<int>(wParam), move);
      return 0;
    case WM_CHAR:
      // Characters only: a character code never runs a menu command.
      if (!(lParam & (1 << 30)) && wParam >= 1 && wParam <= 255) process_char(static_cast<int>(wParam), move);
      return 0;
    case WM_MOUSEMOVE: {
      // These macros keep the sign, which matters during a drag: captured positions left of or
      // above the window are negative.
      int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      if (move)
        move_the_point(x, y);
      else
        rect = hilite_the_nearest_point(x, y);
      return 0;
    }
    case WM_LBUTTONDOWN:
      // Pane and point are looked up again at the click itself, so they do not depend on an
      // earlier mouse move.
      if (!move) rect = hilite_the_nearest_point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      if (is_edit_mode(mode) && rect >= 0 && hilite >= 0) {
        grab_the_cursor();
        move = 1;
      }
      return 0;
    case WM_LBUTTONUP:
      move = 0;
      ReleaseCapture();
      return 0;
    case WM_RBUTTONDOWN:
      if (!move) rect = hilite_the_nearest_point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      if (is_edit_mode(mode) && rect >= 0 && hilite >= 0) toggle_selected_point();
      return 0;
    default: break;
  }
  return DefWindowProcA(hWnd, message, wParam, lParam);
}

// --- the loop -------------------------------------------------------------------------------------

static void frame_rate(int) {}

static void between_animations(int txt) {
  frame_rate(1);
  if (mode == MODE_FILM || mode == MODE_RANDOM_FILM) {
    bIsStarted = 0;
    int other = disp[1 - txt];
    int pic;
    if (mode == MODE_FILM) {
      // The picture after the one in the other pane, wrapping round: with four pictures, 3 is
      // followed by 0.
      pic = (other + 1) % numpics;
    } else {
      // Draws from one number fewer than there are pictures, then steps over the other pane's.
      // With four pictures and other 1, r of 0, 1 or 2 gives 0, 2 or 3, so the panes never show
      // the same one.
      int r = (plat_rand() >> 7) % (numpics - 1);
      pic = r >= other ? r + 1 : r;
    }
    change_texture(txt, pic);
    bIsStarted = 1;
  }
  // Every mode pauses at the ends, and messages wait for this quarter of a second.
  Sleep(250);
  frame_rate(0);
}

static void animation_step() {
  // The remainder matters when frames was lowered in mid-run: at frame 300 going up with frames
  // now 50, 301 % 51 gives 46. In a normal run it changes nothing, since the direction turns
  // before either end is passed.
  frame = (frame + incrm) % (frames + 1);
  display_animation(frame);
  if (frame <= 0) {
    // Pane 1's picture is replaced at frame 0 and pane 0's at the last frame, so each run shares
    // one picture with the run before.
    between_animations(1);
    frame = 0;
    incrm = 1;
  }
  if (frame >= frames) {
    between_animations(0);
    frame = frames;
    incrm = -1;
  }
}

int main(int argc, char** argv) {
  // Comes before the mesh is loaded because the picture items are added to these menus.
  create_menus();
  HINSTANCE inst = GetModuleHandleA(nullptr);
  WNDCLASSA wc;
  std::memset(&wc, 0, sizeof wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszMenuName = "AppMenu";
  wc.lpszClassName = "Flexil";
  if (!RegisterClassA(&wc)) return 1;

  const char* file = parse_command_line(argc, argv, &mode, &zoom);
  // The window size depends on the largest picture, so loading comes before compute_winsize.
  load_mesh_file(file ? file : UNTITLED_MESH);

  compute_winsize();
  hWndMain = CreateWindowExA(WINDOW_EXSTYLE, "Flexil", "Flexil", WINDOW_STYLE, CW_USEDEFAULT, CW_USEDEFAULT,
                             ptWinSize.x, ptWinSize.y, nullptr, nullptr, inst, nullptr);
  if (!hWndMain) {
    Msg("CreateWindowEx failed");
    return 1;
  }
  SetMenu(hWndMain, hMenuBar);
  // Sets the check mark and title for the mode from the command line.
  set_mode(mode);
  set_frames(frames);
  ShowWindow(hWndMain, SW_SHOWNORMAL);
  UpdateWindow(hWndMain);
  SetFocus(hWndMain);

  // Needs the window handle and the client size, both settled by now.
  start_verite();

  bIsStarted = 1;
  display_pictures();
  plat_srand(static_cast<unsigned>(plat_time(nullptr)));

  MSG msg;
  for (;;) {
    if (!IsIconic(hWndMain) && !is_edit_mode(mode)) {
      // The message is only peeked at, so that GetMessageA takes it out and can report the quit
      // message by returning 0.
      if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (!GetMessageA(&msg, nullptr, 0, 0)) break;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      } else {
        animation_step();
      }
    } else {
      if (!GetMessageA(&msg, nullptr, 0, 0)) break;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  bIsStarted = 0;
  // Reached after the quit message, while the process can still release the board in order.
  close_verite();
  return 0;
}
