// The menu strip and its drop-downs: drawn by the layer into the window's
// picture, driven by the mouse and keyboard (F10, Alt, Alt+mnemonic, arrows,
// Enter, Esc). Selecting an item posts WM_COMMAND to the window.
#include "state.h"

#include <imgui.h>
#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace w32 {

namespace {

// Lays out, paints and steers one menu at a time through a single global state that names the
// window, the highlighted strip item and the hovered entry. The mouse and key handlers change that
// state, then call menu_changed, which first settles whether the drop-down needs its own SDL
// window and then repaints the owner. Painting and hit testing take their geometry from the same
// two layout functions, so a click lands on what was drawn. Handles are looked up again through
// win() and menu() because a window or its menu may be gone between two events.
constexpr int kItemH = 18;
constexpr int kSepH = 8;
constexpr int kPadX = 8;

// --- text ------------------------------------------------------------------
struct Font {
  ImFontAtlas atlas;
  ImFont* font = nullptr;
  // One coverage byte a pixel, aw by ah; the memory belongs to the atlas, so the atlas must
  // outlive it.
  unsigned char* px = nullptr;
  int aw = 0, ah = 0;
};

Font& font() {
  // Built at first use and never deleted, so text can still be drawn while the process exits.
  static Font* f = [] {
    auto* n = new Font;
    n->font = n->atlas.AddFontDefault();
    n->atlas.Build();
    n->atlas.GetTexDataAsAlpha8(&n->px, &n->aw, &n->ah);
    return n;
  }();
  return *f;
}

// Label text without '&' markers; `mn` gets the index of the mnemonic.
std::string strip_amp(const std::string& s, int* mn) {
  std::string out;
  if (mn) *mn = -1;
  for (size_t i = 0; i < s.size(); ++i) {
    // "&&" gives one literal '&', a lone '&' is dropped, and a '&' at the very end is kept.
    // "E&xit" becomes "Exit" with mnemonic 1; "A&&B" becomes "A&B" with -1.
    if (s[i] == '&' && i + 1 < s.size()) {
      if (s[i + 1] == '&') {
        out += '&';
        ++i;
        continue;
      }
      // The first marker wins; out.size() is the place the next character will take in the
      // stripped text.
      if (mn && *mn < 0) *mn = static_cast<int>(out.size());
      continue;
    }
    out += s[i];
  }
  return out;
}

// "Open\tCtrl+O" gives the label "Open" and the accelerator "Ctrl+O"; without a tab the
// accelerator is empty.
void split_tab(const std::string& s, std::string& label, std::string& accel) {
  auto t = s.find('\t');
  label = t == std::string::npos ? s : s.substr(0, t);
  accel = t == std::string::npos ? "" : s.substr(t + 1);
}

// Adds up the same advances that Canvas::text moves by, one glyph a byte, so measured and drawn
// widths agree.
int text_width(const std::string& s) {
  Font& f = font();
  float w = 0;
  for (unsigned char c : s) {
    const ImFontGlyph* g = f.font->FindGlyph(c);
    if (g) w += g->AdvanceX;
  }
  return static_cast<int>(w + 0.5f);
}

struct Canvas {
  uint8_t* p;
  int w, h, pitch;
  // x1 and y1 are exclusive. Clipping comes first, so a rectangle wholly outside leaves the loops
  // empty. 0xD4D0C8 is stored as the bytes D4 D0 C8 FF.
  void fill(int x0, int y0, int x1, int y1, uint32_t rgb) {
    x0 = std::max(0, x0); y0 = std::max(0, y0); x1 = std::min(w, x1); y1 = std::min(h, y1);
    for (int y = y0; y < y1; ++y) {
      uint8_t* d = p + static_cast<ptrdiff_t>(y) * pitch + x0 * 4;
      for (int x = x0; x < x1; ++x, d += 4) {
        d[0] = static_cast<uint8_t>(rgb >> 16);
        d[1] = static_cast<uint8_t>(rgb >> 8);
        d[2] = static_cast<uint8_t>(rgb);
        d[3] = 255;
      }
    }
  }
  void blend(int x, int y, uint32_t rgb, int a) {
    if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
    uint8_t* d = p + static_cast<ptrdiff_t>(y) * pitch + x * 4;
    int c[3] = {static_cast<int>((rgb >> 16) & 255), static_cast<int>((rgb >> 8) & 255), static_cast<int>(rgb & 255)};
    // The weights a and 255 - a add up to 255, so the result stays in a byte: white at a = 128
    // over black gives 128.
    for (int i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>((d[i] * (255 - a) + c[i] * a) / 255);
    d[3] = 255;
  }
  // Draws text with its top at y; returns the x after it.
  int text(int x, int y, const std::string& s, uint32_t rgb, int underline = -1) {
    Font& f = font();
    // The pen stays fractional, so rounding errors do not add up from glyph to glyph.
    float fx = static_cast<float>(x);
    for (size_t i = 0; i < s.size(); ++i) {
      const ImFontGlyph* g = f.font->FindGlyph(static_cast<unsigned char>(s[i]));
      if (!g) continue;
      int gx = static_cast<int>(fx + g->X0), gy = y + static_cast<int>(g->Y0);
      int gw = static_cast<int>(g->X1 - g->X0), gh = static_cast<int>(g->Y1 - g->Y0);
      // Texture coordinates are fractions of the atlas; the half added before the cut stops a
      // float just under a whole number from landing one pixel short.
      int u0 = static_cast<int>(g->U0 * f.aw + 0.5f), v0 = static_cast<int>(g->V0 * f.ah + 0.5f);
      for (int yy = 0; yy < gh; ++yy)
        for (int xx = 0; xx < gw; ++xx) {
          int sx = u0 + xx, sy = v0 + yy;
          if (sx < 0 || sy < 0 || sx >= f.aw || sy >= f.ah) continue;
          blend(gx + xx, gy + yy, rgb, f.px[sy * f.aw + sx]);
        }
      // `underline` is an index into the stripped text, as strip_amp reports it; -1 matches no
      // character.
      if (static_cast<int>(i) == underline) {
        int uy = y + 12;
        for (int xx = 0; xx < static_cast<int>(g->AdvanceX); ++xx) blend(static_cast<int>(fx) + xx, uy, rgb, 255);
      }
      fx += g->AdvanceX;
    }
    return static_cast<int>(fx);
  }
};

constexpr uint32_t kFace = 0xD4D0C8, kText = 0x000000, kGray = 0x808080, kHiBg = 0x0A246A, kHiText = 0xFFFFFF,
                   kShadow = 0x404040, kLight = 0xFFFFFF;

// --- open-menu state ---------------------------------------------------------
struct UiState {
  HWND hwnd = nullptr;
  bool active = false;  // the bar is highlighted or a popup is open
  int bar = -1;         // highlighted bar item
  bool open = false;    // the popup of `bar` is shown
  int hover = -1;       // item of the popup
};
// One state for the whole process: opening a menu on another window replaces it.
UiState g_ui;

// Window coordinates, x1 exclusive; a row's top is at row * MENU_H.
struct BarSlot { int x0, x1, row; };

// The strip's items left to right; an item that does not fit in the width
// starts a new row (as a menu bar wraps on the desktop).
std::vector<BarSlot> bar_layout(HMENU__* m, int width) {
  std::vector<BarSlot> out;
  int x = 2, row = 0;
  for (auto& it : m->items) {
    std::string label, accel;
    split_tab(it.text, label, accel);
    int w = text_width(strip_amp(label, nullptr)) + 2 * kPadX;
    // The x > 2 test keeps an item wider than the window from leaving an empty row before it. In a
    // width of 100, items 60 and 50 wide go to 2..62 on row 0 and, as 62 + 50 is too far, 2..52 on
    // row 1.
    if (x > 2 && x + w > width) {
      x = 2;
      ++row;
    }
    out.push_back({x, x + w, row});
    x += w;
  }
  return out;
}

struct PopupLayout {
  RECT r{0, 0, 0, 0};
  std::vector<int> y;  // top of each item
  int label_w = 0;
};

PopupLayout popup_layout(HWND__* w, HMENU__* bar, int index) {
  PopupLayout L;
  auto slots = bar_layout(bar, w->w);
  // A bad index, or an item without a submenu, gives an empty rectangle and no item tops.
  if (index < 0 || static_cast<size_t>(index) >= bar->items.size()) return L;
  HMENU__* p = menu(bar->items[static_cast<size_t>(index)].popup);
  if (!p) return L;
  int lw = 0, aw = 0;
  for (auto& it : p->items) {
    std::string label, accel;
    split_tab(it.text, label, accel);
    lw = std::max(lw, text_width(strip_amp(label, nullptr)));
    aw = std::max(aw, text_width(accel));
  }
  // 20 pixels on the left hold the tick, 24 part label from accelerator, 16 end the row. A 60
  // pixel label with a 40 pixel accelerator gives 160; with no accelerators the menu is 96 wide.
  int width = 20 + lw + (aw ? 24 + aw : 0) + 16;
  const int top = strip_h(w);  // below the whole strip
  int y = top + 2;
  for (auto& it : p->items) {
    // With the strip ending at 20, an item, a separator and an item start at 22, 40 and 48, and
    // the rectangle ends at 68.
    L.y.push_back(y);
    y += (it.flags & MF_SEPARATOR) ? kSepH : kItemH;
  }
  int x0 = slots[static_cast<size_t>(index)].x0;
  // Moved left to stay inside the window. One wider than the window starts at 0 and still sticks
  // out on the right, which popup_sync looks for.
  if (x0 + width > w->w) x0 = std::max(0, w->w - width);
  L.r = RECT{x0, top, x0 + width, y + 2};
  L.label_w = lw;
  return L;
}

// Null while g_ui.open is false, so callers set that flag before asking for the menu.
HMENU__* open_popup_menu() {
  HWND__* w = win(g_ui.hwnd);
  if (!w || !g_ui.open) return nullptr;
  HMENU__* bar = menu(w->menu);
  if (!bar || g_ui.bar < 0 || static_cast<size_t>(g_ui.bar) >= bar->items.size()) return nullptr;
  return menu(bar->items[static_cast<size_t>(g_ui.bar)].popup);
}

// An entry that leads to a further submenu cannot be chosen either.
bool selectable(const MenuItem& it) { return !(it.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_POPUP)); }

void choose(HWND h, const MenuItem& it) {
  // Copied first, so that `it`, a reference into the menu's items, is not read after the close has
  // repainted the window.
  UINT id = it.id;
  menu_ui_close();
  PostMessageA(h, WM_COMMAND, MAKEWPARAM(id, 0), 0);
  // The close repaints just when a menu was active; a strip item clicked directly gets its repaint
  // here.
  if (HWND__* w = win(h)) menu_changed(w);
}

void refresh() {
  if (HWND__* w = win(g_ui.hwnd)) menu_changed(w);
}

// Lower case, to compare with a lowered key: "E&xit" gives 'x'. Without a marker it is -1.
int mnemonic_of(const std::string& text) {
  std::string label, accel;
  split_tab(text, label, accel);
  int mn = -1;
  std::string s = strip_amp(label, &mn);
  if (mn < 0 || mn >= static_cast<int>(s.size())) return -1;
  return std::tolower(static_cast<unsigned char>(s[static_cast<size_t>(mn)]));
}

void move_hover(HMENU__* p, int dir) {
  if (!p || p->items.empty()) return;
  int n = static_cast<int>(p->items.size());
  int i = g_ui.hover;
  // At most n steps, so a menu made of separators alone still ends the loop. Grey entries are
  // stopped at, separators are not.
  for (int k = 0; k < n; ++k) {
    // Adding n keeps the remainder from going negative: in five entries, up from 0 gives 4, and
    // down from -1 (nothing hovered) gives 0.
    i = (i + dir + n) % n;
    if (!(p->items[static_cast<size_t>(i)].flags & MF_SEPARATOR)) break;
  }
  g_ui.hover = i;
}

}  // namespace

// A menu whose window was destroyed counts as closed, even if the state still says active.
bool menu_ui_open() { return g_ui.active && win(g_ui.hwnd) != nullptr; }

void menu_ui_close() {
  HWND h = g_ui.hwnd;
  bool was = g_ui.active;
  // Reset before the repaint: popup_sync and menu_draw read this state, and must find the menu
  // closed to drop its window and its highlight.
  g_ui = UiState{};
  if (was)
    if (HWND__* w = win(h)) {
      menu_changed(w);
      release_up_keys(w);
    }
}

void menu_ui_open_bar(HWND h, int popup_index) {
  HWND__* w = win(h);
  if (!w || !menu(w->menu)) return;
  HMENU__* bar = menu(w->menu);
  if (bar->items.empty()) return;
  g_ui.hwnd = h;
  g_ui.active = true;
  // A negative index highlights the first item without opening it; one past the end is clamped, so
  // 9 in a strip of four becomes 3.
  g_ui.bar = popup_index < 0 ? 0 : std::min<int>(popup_index, static_cast<int>(bar->items.size()) - 1);
  g_ui.open = popup_index >= 0 && (bar->items[static_cast<size_t>(g_ui.bar)].flags & MF_POPUP);
  g_ui.hover = -1;
  if (g_ui.open) move_hover(open_popup_menu(), 1);
  refresh();
}

int menu_mnemonic_index(HWND h, int ch) {
  HWND__* w = win(h);
  if (!w) return -1;
  HMENU__* bar = menu(w->menu);
  if (!bar) return -1;
  // The result is never negative, so items without a mnemonic, which give -1, cannot match. The
  // first match wins.
  int c = std::tolower(ch & 0xFF);
  for (size_t i = 0; i < bar->items.size(); ++i)
    if (mnemonic_of(bar->items[i].text) == c) return static_cast<int>(i);
  return -1;
}

// True means the key was used up. While a menu is open that goes for unknown keys too, so none
// reaches the program.
bool menu_ui_key(HWND h, int vk, int ch, bool) {
  if (!menu_ui_open()) return false;
  HWND__* w = win(g_ui.hwnd);
  HMENU__* bar = w ? menu(w->menu) : nullptr;
  if (!bar) {
    menu_ui_close();
    return true;
  }
  int n = static_cast<int>(bar->items.size());
  HMENU__* p = open_popup_menu();
  switch (vk) {
    case VK_ESCAPE:
      // Escape works in two steps: it shuts the drop-down but keeps the strip highlighted, then a
      // second press leaves the menu.
      if (g_ui.open) {
        g_ui.open = false;
        g_ui.hover = -1;
        refresh();
      } else {
        menu_ui_close();
      }
      return true;
    case VK_MENU:
    case VK_F10:
      menu_ui_close();
      return true;
    case VK_LEFT:
    case VK_RIGHT:
      // Wraps at both ends: left from item 0 of four gives (0 - 1 + 4) % 4 = 3.
      g_ui.bar = (g_ui.bar + (vk == VK_LEFT ? -1 : 1) + n) % n;
      g_ui.hover = -1;
      if (g_ui.open) {
        // An open drop-down follows the highlight; on an item without a submenu it shuts.
        g_ui.open = (bar->items[static_cast<size_t>(g_ui.bar)].flags & MF_POPUP) != 0;
        if (g_ui.open) move_hover(open_popup_menu(), 1);
      }
      refresh();
      return true;
    case VK_DOWN:
    case VK_UP:
      if (!g_ui.open) {
        g_ui.open = (bar->items[static_cast<size_t>(g_ui.bar)].flags & MF_POPUP) != 0;
        g_ui.hover = -1;
        if (g_ui.open) move_hover(open_popup_menu(), 1);
      } else {
        move_hover(p, vk == VK_DOWN ? 1 : -1);
      }
      refresh();
      return true;
    case VK_RETURN:
      if (g_ui.open && p && g_ui.hover >= 0 && static_cast<size_t>(g_ui.hover) < p->items.size()) {
        const MenuItem& it = p->items[static_cast<size_t>(g_ui.hover)];
        // Enter on a grey entry does nothing and leaves the menu open.
        if (selectable(it)) choose(h, it);
      } else if (!g_ui.open) {
        const MenuItem& it = bar->items[static_cast<size_t>(g_ui.bar)];
        if (it.flags & MF_POPUP) {
          g_ui.open = true;
          move_hover(open_popup_menu(), 1);
          refresh();
        } else if (selectable(it)) {
          choose(h, it);
        }
      }
      return true;
    default:
      break;
  }
  // The typed character if there is one, else one made from the key code: 'A' (65) becomes 'a'
  // (97), digits stay as they are.
  int c = ch > 0 ? std::tolower(ch) : (vk >= 'A' && vk <= 'Z' ? vk + 32 : (vk >= '0' && vk <= '9' ? vk : -1));
  if (c > 0) {
    // With a drop-down open, letters pick among its entries and the strip's mnemonics are not
    // tried.
    if (g_ui.open && p) {
      for (auto& it : p->items)
        if (mnemonic_of(it.text) == c && selectable(it)) {
          choose(h, it);
          return true;
        }
    } else {
      int idx = menu_mnemonic_index(g_ui.hwnd, c);
      if (idx >= 0) menu_ui_open_bar(g_ui.hwnd, idx);
    }
  }
  return true;
}

// Takes window coordinates, the strip at the top; false passes the event on to the program.
bool menu_ui_mouse(HWND h, UINT msg, int wx, int wy) {
  HWND__* w = win(h);
  if (!w) return false;
  HMENU__* bar = menu(w->menu);
  if (!bar) return false;
  bool down = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN;
  bool up = msg == WM_LBUTTONUP || msg == WM_RBUTTONUP;
  if (wy >= 0 && wy < strip_h(w) && wx >= 0 && wx < w->w) {
    auto slots = bar_layout(bar, w->w);
    int idx = -1;
    for (size_t i = 0; i < slots.size(); ++i)
      if (wx >= slots[i].x0 && wx < slots[i].x1 && wy / MENU_H == slots[i].row) idx = static_cast<int>(i);
    if (down) {
      if (idx < 0) {
        menu_ui_close();
      } else if (g_ui.active && g_ui.open && g_ui.bar == idx) {
        menu_ui_close();
      } else {
        const MenuItem& it = bar->items[static_cast<size_t>(idx)];
        if (it.flags & MF_POPUP) {
          menu_ui_open_bar(h, idx);
          // Opening hovers the first entry for the keyboard; under the mouse nothing is hovered
          // until the pointer gets there.
          g_ui.hover = -1;
          refresh();
        } else if (selectable(it)) {
          choose(h, it);
        }
      }
    } else if (msg == WM_MOUSEMOVE && g_ui.active && g_ui.open && idx >= 0 && idx != g_ui.bar &&
               (bar->items[static_cast<size_t>(idx)].flags & MF_POPUP)) {
      // Once a drop-down is open, sliding along the strip switches to the neighbour without a
      // click.
      g_ui.bar = idx;
      g_ui.hover = -1;
      refresh();
    }
    return true;
  }
  if (!menu_ui_open() || g_ui.hwnd != h) return false;
  HMENU__* p = open_popup_menu();
  if (p) {
    PopupLayout L = popup_layout(w, bar, g_ui.bar);
    if (wx >= L.r.left && wx < L.r.right && wy >= L.r.top && wy < L.r.bottom) {
      // Stays -1 on the two pixel border above and below the entries.
      int idx = -1;
      for (size_t i = 0; i < L.y.size(); ++i) {
        int h0 = (p->items[i].flags & MF_SEPARATOR) ? kSepH : kItemH;
        if (wy >= L.y[i] && wy < L.y[i] + h0) idx = static_cast<int>(i);
      }
      if (idx != g_ui.hover) {
        g_ui.hover = idx;
        refresh();
      }
      // Press and release both choose, so the button may be held from the strip down to an entry.
      if ((up || down) && idx >= 0 && selectable(p->items[static_cast<size_t>(idx)])) choose(h, p->items[static_cast<size_t>(idx)]);
      return true;
    }
  }
  // A release outside leaves the menu open; a press closes it and is used up as well.
  if (down) menu_ui_close();
  return true;  // an open menu takes all input
}

struct NativePopup {
  SDL_Window* sw = nullptr;
  HWND owner = nullptr;
  int x = 0, y = 0;  // screen position
  RECT r{0, 0, 0, 0};  // the drop-down in the owner's window coordinates
};
// While `sw` is null the drop-down belongs in the owner's picture; menu_draw and menu_extent test
// this.
static NativePopup g_popup;


// The open drop-down, drawn with its window-coordinate rectangle moved by
// (-dx, -dy).
static void draw_popup(Canvas& c, HWND__* w, HMENU__* bar, int dx, int dy) {
  HMENU__* p = open_popup_menu();
  if (!p) return;
  PopupLayout L = popup_layout(w, bar, g_ui.bar);
  L.r.left -= dx;
  L.r.right -= dx;
  L.r.top -= dy;
  L.r.bottom -= dy;
  for (int& y : L.y) y -= dy;
  // Three fills, each leaving an edge of the one before: dark at the right and bottom, light at
  // the left and top, which makes the box look raised.
  c.fill(L.r.left, L.r.top, L.r.right, L.r.bottom, kShadow);
  c.fill(L.r.left, L.r.top, L.r.right - 1, L.r.bottom - 1, kLight);
  c.fill(L.r.left + 1, L.r.top + 1, L.r.right - 1, L.r.bottom - 1, kFace);
  for (size_t i = 0; i < p->items.size(); ++i) {
    const MenuItem& it = p->items[i];
    int y = L.y[i];
    if (it.flags & MF_SEPARATOR) {
      c.fill(L.r.left + 4, y + 3, L.r.right - 4, y + 4, kShadow);
      c.fill(L.r.left + 4, y + 4, L.r.right - 4, y + 5, kLight);
      continue;
    }
    bool hi = g_ui.hover == static_cast<int>(i);
    uint32_t col = (it.flags & (MF_GRAYED | MF_DISABLED)) ? kGray : kText;
    if (hi) {
      c.fill(L.r.left + 2, y, L.r.right - 2, y + kItemH, kHiBg);
      if (!(it.flags & (MF_GRAYED | MF_DISABLED))) col = kHiText;
    }
    if (it.flags & MF_CHECKED) {
      // A small tick.
      int cx = L.r.left + 6, cy = y + 9;
      // Two strokes, each two pixels thick: three steps down to the right, then five up from where
      // the first ended.
      for (int k = 0; k < 3; ++k) { c.blend(cx + k, cy + k, col, 255); c.blend(cx + k, cy + k - 1, col, 255); }
      for (int k = 0; k < 5; ++k) { c.blend(cx + 2 + k, cy + 2 - k, col, 255); c.blend(cx + 2 + k, cy + 1 - k, col, 255); }
    }
    std::string label, accel;
    split_tab(it.text, label, accel);
    int mn = -1;
    std::string s = strip_amp(label, &mn);
    c.text(L.r.left + 20, y + 2, s, col, mn);
    if (!accel.empty()) c.text(L.r.right - 12 - text_width(accel), y + 2, accel, col);
  }
}



static void popup_close() {
  if (g_popup.sw) SDL_DestroyWindow(g_popup.sw);
  g_popup = NativePopup{};
}

// A drop-down that does not fit in its window opens in a window of its own
// where it fits on the desktop.
static void popup_sync(HWND__* w) {
  // Headless runs keep it in the window's picture (their screenshots show it there).
  bool want = menu_ui_open() && g_ui.hwnd == w && g_ui.open && open_popup_menu() && w->sdl && !w->fullscreen &&
              !plat::headless() && !null_video();
  PopupLayout L;
  if (want) {
    L = popup_layout(w, menu(w->menu), g_ui.bar);
    // Too far down or to the right means a window of its own; otherwise the drop-down stays in the
    // picture.
    want = L.r.bottom > w->h || L.r.right > w->w;
  }
  if (!want) {
    // A call for one window must not shut the drop-down of another that is still alive.
    if (g_popup.owner == w || !win(g_popup.owner)) popup_close();
    return;
  }
  const int pw = L.r.right - L.r.left, ph = L.r.bottom - L.r.top;
  int x = w->x + L.r.left, y = w->y + L.r.top;
  SDL_Rect b{0, 0, 0, 0};
  if (SDL_GetDisplayBounds(0, &b) == 0 && b.w > 0 && b.h > 0) {
    // On a display 1024 high, a menu 200 high at y 900 moves up to 824. One taller than the
    // display keeps its top in view.
    if (y + ph > b.y + b.h) y = std::max(b.y, b.y + b.h - ph);
    if (x + pw > b.x + b.w) x = std::max(b.x, b.x + b.w - pw);
  }
  // A new size or owner needs a new window; a mere change of place is handled by moving the old
  // one.
  if (g_popup.sw && (g_popup.owner != w || g_popup.r.right - g_popup.r.left != pw || g_popup.r.bottom - g_popup.r.top != ph))
    popup_close();
  if (!g_popup.sw) {
    g_popup.sw = SDL_CreateWindow("", x, y, pw, ph,
                                  SDL_WINDOW_BORDERLESS | SDL_WINDOW_POPUP_MENU | SDL_WINDOW_ALWAYS_ON_TOP |
                                      SDL_WINDOW_SKIP_TASKBAR);
    // `sw` is still null here, so menu_draw goes on drawing the drop-down in the owner's picture,
    // cut at its edge.
    if (!g_popup.sw) return;
    SDL_SetWindowData(g_popup.sw, "menu_owner", w);
  } else if (g_popup.x != x || g_popup.y != y) {
    SDL_SetWindowPosition(g_popup.sw, x, y);
  }
  g_popup.owner = w;
  g_popup.x = x;
  g_popup.y = y;
  g_popup.r = L.r;
  SDL_Surface* surf = SDL_GetWindowSurface(g_popup.sw);
  if (!surf) return;
  std::vector<uint8_t> buf(static_cast<size_t>(pw) * ph * 4, 0);
  Canvas c{buf.data(), pw, ph, pw * 4};
  // Passing the rectangle's own corner as the shift puts the drop-down at 0, 0 of the buffer.
  draw_popup(c, w, menu(w->menu), L.r.left, L.r.top);
  SDL_ConvertPixels(std::min(pw, surf->w), std::min(ph, surf->h), SDL_PIXELFORMAT_ABGR8888, buf.data(), pw * 4,
                    surf->format->format, surf->pixels, surf->pitch);
  SDL_UpdateWindowSurface(g_popup.sw);
}


bool menu_popup_mouse(Uint32 window_id, UINT msg, int px, int py) {
  if (!g_popup.sw || SDL_GetWindowID(g_popup.sw) != window_id) return false;
  HWND__* w = win(g_popup.owner);
  if (!w) return true;
  // Into the owner's client coordinates.
  mouse_event(w, msg, px + g_popup.x - w->x, py + g_popup.y - w->y - strip_h(w));
  return true;
}

RECT menu_extent(HWND h) {
  HWND__* w = win(h);
  if (!w || !w->menu) return RECT{0, 0, 0, 0};
  RECT r{0, 0, w->w, strip_h(w)};
  // A drop-down in its own window adds nothing to the area used in this one.
  if (menu_ui_open() && g_ui.hwnd == h && g_ui.open && !g_popup.sw) {
    PopupLayout L = popup_layout(w, menu(w->menu), g_ui.bar);
    r.left = std::min(r.left, L.r.left);
    r.right = std::max(r.right, L.r.right);
    r.bottom = std::max(r.bottom, L.r.bottom);
    r.left = L.r.left;
    r.right = L.r.right;
  }
  return r;
}

void menu_draw(HWND h, uint8_t* rgba, int ww, int wh, int pitch) {
  HWND__* w = win(h);
  if (!w) return;
  HMENU__* bar = menu(w->menu);
  if (!bar) return;
  Canvas c{rgba, ww, wh, pitch};
  const int sh = strip_h(w);
  c.fill(0, 0, ww, sh, kFace);
  c.fill(0, sh - 1, ww, sh, kShadow);
  auto slots = bar_layout(bar, w->w);
  bool mine = menu_ui_open() && g_ui.hwnd == h;
  for (size_t i = 0; i < bar->items.size(); ++i) {
    const MenuItem& it = bar->items[i];
    std::string label, accel;
    split_tab(it.text, label, accel);
    int mn = -1;
    std::string s = strip_amp(label, &mn);
    bool hi = mine && g_ui.bar == static_cast<int>(i);
    uint32_t col = (it.flags & (MF_GRAYED | MF_DISABLED)) ? kGray : kText;
    if (hi) {
      c.fill(slots[i].x0, slots[i].row * MENU_H + 1, slots[i].x1, (slots[i].row + 1) * MENU_H - 2, kHiBg);
      col = kHiText;
    }
    c.text(slots[i].x0 + kPadX, slots[i].row * MENU_H + 3, s, col, mn);
  }
  if (!mine || !g_ui.open || g_popup.sw) return;  // a drop-down in a window of its own is drawn there
  draw_popup(c, w, bar, 0, 0);
}

int menu_rows_for(const HWND__* w, int width) {
  HMENU__* bar = w ? menu(w->menu) : nullptr;
  // An empty menu still takes one row; the test also keeps back() off an empty list.
  if (!bar || bar->items.empty()) return 1;
  return bar_layout(bar, width).back().row + 1;
}

void menu_changed(HWND h) {
  HWND__* w = win(h);
  if (!w) return;
  // Must come before the repaint, since menu_draw leaves the drop-down out when it has its own
  // window. represent does nothing for a GL window, whose menu is drawn at its next present_gl.
  popup_sync(w);
  represent(w);
}

}  // namespace w32
