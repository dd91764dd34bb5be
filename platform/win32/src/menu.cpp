// The menu model: bars and popups built in code or from a menu template.
#include "state.h"

#include <plat/resources.h>

#include <algorithm>
#include <cstring>

namespace w32 {

// Turns a handle into its menu object by comparing addresses with the entries in st().menus, so
// the handle is never dereferenced before it is known. DestroyMenu leaves its entry in the list
// with alive cleared, which is why a destroyed menu gives null here just as an unknown handle
// does.
HMENU__* menu(HMENU m) {
  if (!m) return nullptr;
  for (auto& r : st().menus)
    if (r.get() == m) return r->alive ? r.get() : nullptr;
  return nullptr;
}

// Looks through this menu's own items first and only then goes down into its popups, so with
// duplicate ids the one nearest the top wins. The returned pointer points into the items vector
// and is good only until that vector is changed. owner and index are optional and stay untouched
// when nothing is found.
MenuItem* find_item(HMENU m, UINT id, HMENU* owner, size_t* index) {
  HMENU__* r = menu(m);
  if (!r) return nullptr;
  for (size_t i = 0; i < r->items.size(); ++i) {
    MenuItem& it = r->items[i];
    // Popup items are skipped because make_item gives them a submenu handle in place of a command
    // id.
    if (!(it.flags & MF_POPUP) && it.id == id) {
      if (owner) *owner = m;
      if (index) *index = i;
      return &it;
    }
  }
  for (auto& it : r->items) {
    if (it.flags & MF_POPUP) {
      MenuItem* f = find_item(it.popup, id, owner, index);
      if (f) return f;
    }
  }
  return nullptr;
}

namespace {

HMENU new_menu(bool bar) {
  auto m = std::make_unique<HMENU__>();
  m->bar = bar;
  // The handle is the address of the object itself. Moving the unique_ptr into the list, or the
  // list growing later, does not move that object, so the handle stays good.
  HMENU h = m.get();
  st().menus.push_back(std::move(m));
  return h;
}

// The item `pos` names (by command, searching popups, or by position).
MenuItem* locate(HMENU m, UINT pos, UINT flags, HMENU* owner, size_t* index) {
  // MF_BYCOMMAND is zero, so a call without MF_BYPOSITION searches by command. A position counts
  // only within m itself, so here the owner is m.
  if (flags & MF_BYPOSITION) {
    HMENU__* r = menu(m);
    if (!r || pos >= r->items.size()) return nullptr;
    if (owner) *owner = m;
    if (index) *index = pos;
    return &r->items[pos];
  }
  return find_item(m, pos, owner, index);
}

MenuItem make_item(UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
  MenuItem it;
  // Only lasting item state is kept. Lookup flags such as MF_BYPOSITION are dropped, so callers
  // can pass their flags through as they are.
  it.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR | MF_MENUBREAK | MF_MENUBARBREAK |
                      MF_RIGHTJUSTIFY);
  if (flags & MF_POPUP) {
    it.popup = reinterpret_cast<HMENU>(idOrPopup);
  } else {
    it.id = static_cast<UINT>(idOrPopup);
  }
  if (!(flags & MF_SEPARATOR) && text) it.text = text;
  return it;
}

// Tells each living window that has a menu, whichever menu changed, so an edit deep inside a popup
// also reaches the window showing it.
void owners_changed(HMENU m) {
  for (auto& w : st().windows)
    if (w->alive && w->menu) {
      HMENU owner = nullptr;
      (void)owner;
      menu_changed(w.get());
    }
  (void)m;
}

}  // namespace

bool menu_select_command(HWND h, UINT id, std::string* error) {
  HWND__* w = win(h);
  if (!w || !w->menu) {
    if (error) *error = "menu " + std::to_string(id) + ": the window has no menu";
    return false;
  }
  MenuItem* it = find_item(w->menu, id);
  if (!it || (it->flags & MF_SEPARATOR)) {
    if (error) *error = "menu " + std::to_string(id) + ": no such item";
    return false;
  }
  if (it->flags & (MF_GRAYED | MF_DISABLED)) {
    if (error) *error = "menu " + std::to_string(id) + ": the item is grayed";
    return false;
  }
  // The command is posted, not sent, so true means it was queued and the window has not handled it
  // yet. The zero high word marks WM_COMMAND as coming from a menu.
  PostMessageA(h, WM_COMMAND, MAKEWPARAM(id, 0), 0);
  return true;
}

}  // namespace w32

using namespace w32;

extern "C" {

HMENU WINAPI CreateMenu(void) { return new_menu(true); }
HMENU WINAPI CreatePopupMenu(void) { return new_menu(false); }

BOOL WINAPI DestroyMenu(HMENU m) {
  HMENU__* r = menu(m);
  if (!r) return FALSE;
  // Cleared before the popups are visited: if one of them leads back to this menu, the nested call
  // finds it dead and returns at once instead of looping.
  r->alive = false;
  for (auto& it : r->items)
    if (it.flags & MF_POPUP) DestroyMenu(it.popup);
  r->items.clear();
  for (auto& w : st().windows)
    if (w->menu == m) w->menu = nullptr;
  return TRUE;
}

BOOL WINAPI AppendMenuA(HMENU m, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
  HMENU__* r = menu(m);
  if (!r) return FALSE;
  // A popup must be a living menu when it is attached; a null or destroyed handle is refused.
  if ((flags & MF_POPUP) && !menu(reinterpret_cast<HMENU>(idOrPopup))) return FALSE;
  r->items.push_back(make_item(flags, idOrPopup, text));
  owners_changed(m);
  return TRUE;
}

BOOL WINAPI InsertMenuA(HMENU m, UINT pos, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
  HMENU__* r = menu(m);
  if (!r) return FALSE;
  if (pos == static_cast<UINT>(-1)) return AppendMenuA(m, flags & ~MF_BYPOSITION, idOrPopup, text);
  HMENU owner = m;
  size_t index = 0;
  // By command, the match may sit in a nested popup, and the new item then goes into that popup,
  // just before the match. By position, a place past the end appends: position 7 in a menu of 3
  // items adds a fourth.
  if (!locate(m, pos, flags, &owner, &index)) {
    if (flags & MF_BYPOSITION) return AppendMenuA(m, flags & ~MF_BYPOSITION, idOrPopup, text);
    return FALSE;
  }
  HMENU__* o = menu(owner);
  o->items.insert(o->items.begin() + static_cast<ptrdiff_t>(index), make_item(flags, idOrPopup, text));
  owners_changed(m);
  return TRUE;
}

BOOL WINAPI ModifyMenuA(HMENU m, UINT pos, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
  MenuItem* it = locate(m, pos, flags, nullptr, nullptr);
  if (!it) return FALSE;
  *it = make_item(flags, idOrPopup, text);
  owners_changed(m);
  return TRUE;
}

// Takes the item out but leaves its popup alive, so the caller can attach that popup elsewhere.
// DeleteMenu destroys it as well.
BOOL WINAPI RemoveMenu(HMENU m, UINT pos, UINT flags) {
  HMENU owner = nullptr;
  size_t index = 0;
  if (!locate(m, pos, flags, &owner, &index)) return FALSE;
  HMENU__* o = menu(owner);
  o->items.erase(o->items.begin() + static_cast<ptrdiff_t>(index));
  owners_changed(m);
  return TRUE;
}

BOOL WINAPI DeleteMenu(HMENU m, UINT pos, UINT flags) {
  HMENU owner = nullptr;
  size_t index = 0;
  MenuItem* it = locate(m, pos, flags, &owner, &index);
  if (!it) return FALSE;
  // The popup handle is copied out first because the erase below leaves `it` pointing at something
  // else or past the end.
  HMENU popup = (it->flags & MF_POPUP) ? it->popup : nullptr;
  HMENU__* o = menu(owner);
  o->items.erase(o->items.begin() + static_cast<ptrdiff_t>(index));
  if (popup) DestroyMenu(popup);
  owners_changed(m);
  return TRUE;
}

DWORD WINAPI CheckMenuItem(HMENU m, UINT id, UINT flags) {
  MenuItem* it = locate(m, id, flags, nullptr, nullptr);
  if (!it) return static_cast<DWORD>(-1);
  DWORD prev = (it->flags & MF_CHECKED) ? MF_CHECKED : MF_UNCHECKED;
  // MF_UNCHECKED is zero, so leaving MF_CHECKED out is what clears the mark.
  if (flags & MF_CHECKED) it->flags |= MF_CHECKED;
  else it->flags &= ~MF_CHECKED;
  owners_changed(m);
  return prev;
}

BOOL WINAPI EnableMenuItem(HMENU m, UINT id, UINT flags) {
  MenuItem* it = locate(m, id, flags, nullptr, nullptr);
  if (!it) return -1;
  BOOL prev = static_cast<BOOL>(it->flags & (MF_GRAYED | MF_DISABLED));
  // Swaps just the two enable bits and keeps the rest. MF_ENABLED is zero: a checked, grayed item
  // (0x9) given 0 becomes 0x8, and the call returns the old bit, 1.
  it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  owners_changed(m);
  return prev;
}

UINT WINAPI GetMenuState(HMENU m, UINT id, UINT flags) {
  MenuItem* it = locate(m, id, flags, nullptr, nullptr);
  if (!it) return static_cast<UINT>(-1);
  UINT s = it->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR | MF_POPUP);
  if (it->flags & MF_POPUP) {
    HMENU__* p = menu(it->popup);
    // A popup's item count goes above the low byte: 3 items give 0x300, and with MF_POPUP (0x10)
    // the result is 0x310.
    s |= static_cast<UINT>(p ? p->items.size() : 0) << 8;
  }
  return s;
}

int WINAPI GetMenuStringA(HMENU m, UINT id, LPSTR buf, int n, UINT flags) {
  MenuItem* it = locate(m, id, flags, nullptr, nullptr);
  if (!it) return 0;
  int len = static_cast<int>(it->text.size());
  // Without a usable buffer the full text length is returned, so a caller can measure first.
  if (!buf || n <= 0) return len;
  // Leaves room for the terminator, which the result does not count: "Open" with n = 3 stores "Op"
  // and returns 2.
  len = std::min(len, n - 1);
  std::memcpy(buf, it->text.data(), static_cast<size_t>(len));
  buf[len] = 0;
  return len;
}

int WINAPI GetMenuItemCount(HMENU m) {
  HMENU__* r = menu(m);
  return r ? static_cast<int>(r->items.size()) : -1;
}

UINT WINAPI GetMenuItemID(HMENU m, int pos) {
  HMENU__* r = menu(m);
  if (!r || pos < 0 || static_cast<size_t>(pos) >= r->items.size()) return static_cast<UINT>(-1);
  const MenuItem& it = r->items[static_cast<size_t>(pos)];
  // A popup has no command id, so it gives the same -1 as a bad position.
  return (it.flags & MF_POPUP) ? static_cast<UINT>(-1) : it.id;
}

HMENU WINAPI GetSubMenu(HMENU m, int pos) {
  HMENU__* r = menu(m);
  if (!r || pos < 0 || static_cast<size_t>(pos) >= r->items.size()) return nullptr;
  const MenuItem& it = r->items[static_cast<size_t>(pos)];
  return (it.flags & MF_POPUP) ? it.popup : nullptr;
}

BOOL WINAPI SetMenu(HWND h, HMENU m) {
  HWND__* w = win(h);
  if (!w) return FALSE;
  if (m && !menu(m)) return FALSE;
  bool had = w->menu != nullptr;
  // Read before w->menu and menu_rows are overwritten. Only rows beyond the first count: going
  // from 3 rows to 1 takes the extra from 2 to 0 and makes the window 2 * MENU_H shorter.
  const int old_extra = had ? w->menu_rows - 1 : 0;
  w->menu = m;
  w->menu_rows = menu_rows_for(w, w->w);
  menu_ui_close();
  // The window keeps its size: the client area loses (or gains) the strip's
  // first row. Rows more (a strip that wraps) make the window taller.
  const int new_extra = m ? w->menu_rows - 1 : 0;
  if (new_extra != old_extra) {
    w->h += (new_extra - old_extra) * MENU_H;
    native_sync(w);
  }
  // WM_SIZE is sent only when the strip appears or vanishes on a window that has been shown.
  // Swapping one menu for another leaves the client size alone, since the window height has taken
  // up any change in rows.
  if (had != (m != nullptr) && w->shown_once) {
    w->invalid = true;
    send(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client_w(w), client_h(w)));
  }
  menu_changed(w);
  return TRUE;
}

HMENU WINAPI GetMenu(HWND h) {
  HWND__* w = win(h);
  return w && menu(w->menu) ? w->menu : nullptr;
}

BOOL WINAPI DrawMenuBar(HWND h) {
  HWND__* w = win(h);
  if (!w) return FALSE;
  menu_changed(w);
  return TRUE;
}

HMENU WINAPI LoadMenuA(HINSTANCE, LPCSTR name) {
  plat::res::Entry e;
  if (!plat::res::find(RT_MENU, name, e) || e.size < sizeof(plat::res::MenuItem)) return nullptr;
  const auto* items = reinterpret_cast<const plat::res::MenuItem*>(e.data);
  size_t n = e.size / sizeof(plat::res::MenuItem);
  // Shared by all levels of the recursion: a nested call uses up its own items and leaves the
  // index at the parent's next one.
  size_t i = 0;
  // Builds one level; returns after the item that carries MF_END.
  std::function<void(HMENU)> level = [&](HMENU m) {
    // The bound also ends every open level when the data runs out before an MF_END.
    while (i < n) {
      const plat::res::MenuItem& it = items[i++];
      UINT flags = it.flags & ~MF_END;
      if (flags & MF_POPUP) {
        HMENU p = CreatePopupMenu();
        // The popup's children follow it directly in the array, so they are read before the parent
        // goes on.
        level(p);
        AppendMenuA(m, flags, reinterpret_cast<UINT_PTR>(p), it.text);
      } else if (flags & MF_SEPARATOR) {
        AppendMenuA(m, MF_SEPARATOR, it.id, nullptr);
      } else {
        AppendMenuA(m, flags, it.id, it.text);
      }
      // Tests the item's own flag after its children are done, so a popup marked MF_END closes the
      // level it sits in, not the one it opens.
      if (it.flags & MF_END) return;
    }
  };
  HMENU bar = CreateMenu();
  level(bar);
  return bar;
}

}  // extern "C"
