// Internal state of the Win32 layer: window, class, menu and queue records.
#pragma once

#include <windows.h>

#include <plat/core.h>
#include <plat/native.h>
#include <plat/present.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;

namespace w32 {

struct ClassRec {
  std::string name;  // as registered
  std::string menu_name;  // lpszMenuName ("#101" for ids), "" none
  WNDCLASSA wc{};
  ATOM atom = 0;
};

struct Timer {
  UINT_PTR id = 0;
  uint32_t interval = 0;
  uint32_t due = 0;
  bool reported = false;
};

struct MenuItem {
  UINT flags = 0;  // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP, MF_SEPARATOR
  UINT id = 0;
  HMENU popup = nullptr;
  std::string text;
};

}  // namespace w32

struct HMENU__ {
  uint32_t magic = 0x554e454du;  // "MENU"
  bool alive = true;
  bool bar = false;
  std::vector<w32::MenuItem> items;
};

// The one scaling of a full-screen picture, for CPU presents and GL swaps
// alike: the w x h picture into a dw x dh screen, its aspect kept (the
// letterbox rectangle x, y, lw, lh) with black bars around it, each screen
// pixel taking the picture's pixel under its centre (as GL's nearest
// filter does). cols and rows give that pixel for each column and row of
// the rectangle.
struct Scale {
  int w = 0, h = 0, dw = 0, dh = 0;
  int x = 0, y = 0, lw = 0, lh = 0;
  std::vector<int> cols, rows;
  // For each picture row, the first row of the rectangle that shows it (h + 1
  // entries: picture row i shows in rows first[i] to first[i + 1] - 1, none
  // when the two are equal).
  std::vector<int> first;
  // Per eight columns of the rectangle: the picture column of the first,
  // or -1 when the eight span more than eight picture columns, then the
  // eight less that column (9 entries a group; the last lw % 8 columns
  // have none).
  std::vector<int> perm;
  std::vector<uint32_t> row;  // one picture row in the screen's order, kept
};

struct HWND__ {
  uint32_t magic = 0x444e5748u;  // "HWND"
  bool alive = true;
  bool desktop = false;
  w32::ClassRec* cls = nullptr;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exstyle = 0;
  std::string title;
  HINSTANCE inst = nullptr;
  LONG_PTR userdata = 0;
  int id = 0;
  // The native window rectangle in screen coordinates (menu strip included).
  int x = 0, y = 0, w = 0, h = 0;
  HMENU menu = nullptr;
  int menu_rows = 1;  // rows of the menu strip at the window's width
  bool visible = false;
  bool shown_once = false;
  bool minimized = false;
  bool maximized = false;
  bool topmost = false;
  bool invalid = true;
  bool erase = true;
  POINT min_track{0, 0}, max_track{0, 0};
  std::vector<w32::Timer> timers;
  HDC__ dc;
  // Native side.
  SDL_Window* sdl = nullptr;
  bool gl = false;
  w32::GLAttrs gl_attrs;
  int pixel_format = 0;
  PIXELFORMATDESCRIPTOR pfd{};
  // The client area's picture as last presented (CPU presents).
  plat::Image canvas;
  bool have_canvas = false;
  std::vector<uint8_t> composed;  // the whole window's picture (strip + client), kept
  Scale scale;                    // full screen: the picture's scaling, kept
  bool frame_action_done = false;
  // Full screen (a display mode is set and the window covers it): the SDL
  // window fills the desktop and the picture is scaled into it.
  bool fullscreen = false;
  // Full screen placed by the layer itself (no window manager acts on the
  // request): the SDL window is sized and moved to cover the screen.
  bool self_fullscreen = false;
  unsigned fbo = 0, fbo_color = 0, fbo_depth = 0;
  int fbo_w = 0, fbo_h = 0;
};

namespace w32 {

// Queue entry for input messages: the message plus the text a key typed.
struct InputMsg {
  MSG m{};
  int ch = -1;  // character for TranslateMessage, -1 none
};

struct State {
  std::vector<std::unique_ptr<HWND__>> windows;  // every window ever made (handles stay readable)
  std::vector<std::unique_ptr<HMENU__>> menus;
  std::vector<std::unique_ptr<ClassRec>> classes;
  ATOM next_atom = 0xC000;
  std::deque<MSG> posted;
  std::deque<InputMsg> input;
  bool quit = false;
  int quit_code = 0;
  HWND focus = nullptr;
  HWND capture = nullptr;
  HWND last_created = nullptr;
  bool app_active = false;
  // Activation click (a button-down soon after focus came).
  bool activation_pending = false;
  uint32_t activation_time = 0;
  // Last key-down retrieved, for TranslateMessage.
  MSG last_key{};
  int last_key_ch = -1;
  bool have_last_key = false;
  // Mouse.
  POINT cursor{0, 0};     // screen position last seen
  HCURSOR cur_cursor = nullptr;
  bool cursor_hidden = false;
  uint8_t keys[256] = {};  // VK down state
  bool toggles[256] = {};
  DWORD msg_time = 0;
  DWORD last_error = 0;
  bool started = false;
};

State& st();

// Layer start-up (options, exit hooks); called on first use and by the
// WinMain shim.
void startup(int argc, char** argv);
void ensure_started();
bool sdl_video();            // SDL video initialised (not null video)
bool init_video();           // initialise SDL video on demand; false in null video

HWND__* win(HWND h);         // live window record or nullptr
HMENU__* menu(HMENU m);      // live menu record or nullptr
LRESULT send(HWND h, UINT msg, WPARAM wp, LPARAM lp);
void post_input(HWND h, UINT msg, WPARAM wp, LPARAM lp, int ch = -1);
void post_front(HWND h, UINT msg, WPARAM wp, LPARAM lp);
int client_w(const HWND__* w);
int client_h(const HWND__* w);
// Height of the menu strip (its rows at the window's width), 0 without a menu.
int strip_h(const HWND__* w);
// Rows the window's menu strip takes at a width (1 without a menu).
int menu_rows_for(const HWND__* w, int width);
void resize_window(HWND__* w, int nw, int nh, bool send_size);
void native_destroy(HWND__* w);
void native_sync(HWND__* w);  // apply title/size/visibility to the SDL window
// Move pending SDL events and due script entries into the queue.
void pump_sources();
// Script: deliver one event (due or popped by a blocking wait).
void deliver_script(const plat::Event& e);
// Focus changes (SDL or script).
void focus_changed(HWND h, bool gained);
// Keyboard: translated key message into the input queue.
void key_event(HWND h, int vk, int scancode, bool extended, bool down, bool repeat, int ch);
// A message box or dialog holds the input from hold_input(true) to
// hold_input(false): keys released meanwhile reach the program as released.
void hold_input(bool on);
bool input_held();
// Posts a key-up for every key the program was told is down that is up now.
void release_up_keys(HWND h);
// Mouse: screen-independent client coordinates of window h.
void mouse_event(HWND h, UINT msg, int cx, int cy);
WPARAM mouse_keys();
int vk_from_sdl(int sdl_keycode, int sdl_scancode, bool* extended);

// Menus (menu.cpp / menu_ui.cpp).
MenuItem* find_item(HMENU m, UINT id, HMENU* owner = nullptr, size_t* index = nullptr);
bool menu_select_command(HWND h, UINT id, std::string* error);
bool menu_ui_open();                 // a menu is open: the layer takes the input
bool menu_ui_key(HWND h, int vk, int ch, bool alt);  // true when consumed
bool menu_ui_mouse(HWND h, UINT msg, int wx, int wy);  // window coordinates; true when consumed
void menu_ui_open_bar(HWND h, int popup_index);  // -1 = bar highlighted only
void menu_ui_close();
int menu_mnemonic_index(HWND h, int ch);
// Draws the strip (and an open drop-down) into an RGBA picture of the whole
// window (w x h, strip at the top).
void menu_draw(HWND h, uint8_t* rgba, int w, int hgt, int pitch);
void menu_changed(HWND h);
// Mouse input on a drop-down shown in a window of its own (SDL window id,
// coordinates in it); false when the id is not such a window.
bool menu_popup_mouse(uint32_t window_id, UINT msg, int x, int y);

// Present (present.cpp).
void represent(HWND__* w);   // show the canvas again (expose, menu change)
void frame_action(HWND__* w);
void reset_frame_action();  // tests
bool shot_overlay();
// Whether the window should be shown full screen now; switches the SDL
// window when that changed. Returns the new state.
bool update_fullscreen(HWND__* w);
// True when a window manager runs that acts on full-screen requests (asked
// of the display once).
bool window_manager_present(SDL_Window* sw);
// Letterbox rectangle of a w x h picture inside a dw x dh drawable.
void letterbox(int w, int h, int dw, int dh, int& x, int& y, int& lw, int& lh);
// The scaling for a w x h picture on a dw x dh screen, made again only
// when one of them changed.
const Scale& scale_for(Scale& s, int w, int h, int dw, int dh);

// Sinks (system.cpp).
void sink_message(const std::string& caption, const std::string& text, UINT type);
void sink_crt(const std::string& text);
void sink_shell(const std::string& text);
void sink_display(const std::string& text);
void sink_sound(const std::string& text);
void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Modal windows drawn with Dear ImGui (imgui_modal.cpp): runs `frame` once
// per drawn frame until it returns false. False when no window could be
// made (null video).
bool run_modal(const char* title, int w, int h, const std::function<bool()>& frame);
// The modal loop's wait for input after a frame (ms, 0 none).
int modal_wait_ms(int quiet_frames);

}  // namespace w32
