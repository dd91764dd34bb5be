// Resources compiled into an executable, keyed by (type, name or id). Part of
// plat_win32. hInstance (WinMain's first argument, GetModuleHandle(NULL)) is
// this registry's module handle.
//
// Binary payloads come in through the CMake function
//   plat_embed(target TYPE NAME file)
// (TYPE e.g. WAVE, BITMAP, RCDATA; NAME a name or a number), which compiles
// the file's bytes into the target and registers them at start-up. Menus,
// strings and dialogs are registered from C++ tables in the program's own
// resources.cpp with the functions below (at static-initialisation time, e.g.
// through PLAT_RESOURCES { ... }).
// Names are compared without case; MAKEINTRESOURCE ids are numbers. A
// developer folder PLAT_RESDIR/<TYPE>/<NAME> is read first when set.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat::res {

// One item of a menu template, in resource order: an MF_POPUP item opens a
// level whose items follow it; MF_END on an item ends its level.
struct MenuItem {
  UINT flags;        // MF_STRING, MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_CHECKED, MF_END
  UINT id;           // command id (0 for popups and separators)
  const char* text;  // "&File", "E&xit\tEsc"; nullptr for separators
};

// type / name: MAKEINTRESOURCE values or strings (RT_BITMAP, "WAVE", ...).
void add(LPCSTR type, LPCSTR name, const void* data, size_t size);
// A menu template (the items are referenced, not copied: keep them static).
void add_menu(LPCSTR name, const MenuItem* items, size_t count);
// A string table entry (LoadString).
void add_string(UINT id, const char* text);
// Any other template object (dialogs): stored as a pointer with its size.
void add_object(LPCSTR type, LPCSTR name, const void* object, size_t size);

struct Entry {
  const uint8_t* data = nullptr;
  size_t size = 0;
};
// Looks up a resource; a PLAT_RESDIR file is read the first time it is
// looked up and kept for the life of the process.
bool find(LPCSTR type, LPCSTR name, Entry& out);
// For tests that rewrite override files: forgets every file read so far
// (what was found from them before is no longer valid).
void forget_folder_files();
// The printable key of a type or name: "#101" for ids, upper case for names.
std::string key(LPCSTR type_or_name);

// The module handle of the registry (never null).
HINSTANCE module();

}  // namespace plat::res

#define PLAT_RES_CAT2(a, b) a##b
#define PLAT_RES_CAT(a, b) PLAT_RES_CAT2(a, b)
// PLAT_RESOURCES { plat::res::add_menu(...); ... }  runs at start-up.
#define PLAT_RESOURCES                                                          \
  static void PLAT_RES_CAT(plat_res_fn_, __LINE__)();                           \
  static const int PLAT_RES_CAT(plat_res_reg_, __LINE__) =                      \
      (PLAT_RES_CAT(plat_res_fn_, __LINE__)(), 0);                              \
  static void PLAT_RES_CAT(plat_res_fn_, __LINE__)()
