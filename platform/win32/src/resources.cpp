// The resource registry.
#include <plat/resources.h>

#include "state.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace plat::res {

namespace {

// Keeps two process-wide maps, one from a (type, name) key pair to resource bytes and one from ids
// to strings, and serves them to both the plat::res callers and the Win32 resource calls.
// FindResourceA asks find, which tries the override folder before the registered entries, and
// stores the answer in a ResHandle whose address becomes the HRSRC. LoadResource and
// SizeofResource then read that record back.
struct Rec {
  const uint8_t* data = nullptr;
  size_t size = 0;
  // Set only for bytes read from the override folder. It is null for entries made by add, whose
  // data must outlive the entry.
  std::shared_ptr<std::vector<uint8_t>> owned;
};

std::map<std::pair<std::string, std::string>, Rec>& reg() {
  static std::map<std::pair<std::string, std::string>, Rec> r;
  return r;
}

std::map<UINT, std::string>& strings() {
  static std::map<UINT, std::string> s;
  return s;
}

// The one module handle: a static object's address.
char g_module_tag;

}  // namespace

// Gives every spelling of a resource one map key: id 101 and the text "#101" both become "#101",
// while "wave" and "WAVE" both become "WAVE". Null becomes the empty key.
std::string key(LPCSTR s) {
  if (!s) return "";
  if (IS_INTRESOURCE(s)) return "#" + std::to_string(reinterpret_cast<uintptr_t>(s));
  std::string k = s;
  if (!k.empty() && k[0] == '#') return k;  // "#101" names id 101
  for (auto& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return k;
}

void add(LPCSTR type, LPCSTR name, const void* data, size_t size) {
  Rec r;
  r.data = static_cast<const uint8_t*>(data);
  r.size = size;
  // A second add under the same key replaces the first; only the pointer is stored, not the bytes.
  reg()[{key(type), key(name)}] = r;
}

void add_menu(LPCSTR name, const MenuItem* items, size_t count) { add(RT_MENU, name, items, count * sizeof(MenuItem)); }
void add_string(UINT id, const char* text) { strings()[id] = text ? text : ""; }
void add_object(LPCSTR type, LPCSTR name, const void* object, size_t size) { add(type, name, object, size); }

bool find(LPCSTR type, LPCSTR name, Entry& out) {
  std::string tk = key(type), nk = key(name);
  if (const char* dir = plat::options().resdir.c_str(); *dir) {
    // Developer override: PLAT_RESDIR/<TYPE>/<NAME> ("#" ids as digits).
    std::string t = tk[0] == '#' ? tk.substr(1) : tk;
    std::string n = nk[0] == '#' ? nk.substr(1) : nk;
    // Type and name must each be a single path component; otherwise the folder is skipped and the
    // lookup goes on to the registered entries.
    if (t.find('/') == std::string::npos && n.find('/') == std::string::npos && t != ".." && n != "..") {
      std::string path = std::string(dir) + "/" + t + "/" + n;
      std::ifstream f(path, std::ios::binary);
      // Menus and dialogs are tables of the program's own memory (texts and
      // item lists by address): no file can stand for them.
      if (f && (tk == key(RT_MENU) || tk == key(RT_DIALOG))) {
        plat::log("PLAT_RESDIR: %s is not read: menus and dialogs come only from the program", path.c_str());
      } else if (f) {
        // Loaded once: a handle given out earlier keeps pointing at these
        // bytes for the life of the process, as a module's resources do.
        auto it = reg().find({tk, nk});
        // An entry without owned came from add, so it does not count as loaded and the file takes
        // its place.
        if (it != reg().end() && it->second.owned) {
          out.data = it->second.data;
          out.size = it->second.size;
          return true;
        }
        auto buf = std::make_shared<std::vector<uint8_t>>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        Rec r;
        r.owned = buf;
        r.data = buf->data();
        r.size = buf->size();
        reg()[{tk, nk}] = r;
        out.data = r.data;
        out.size = r.size;
        return true;
      }
    }
  }
  auto it = reg().find({tk, nk});
  if (it == reg().end()) return false;
  out.data = it->second.data;
  out.size = it->second.size;
  return true;
}

// Frees the folder bytes, so no pointer that find gave out for them may still be in use.
void forget_folder_files() {
  for (auto it = reg().begin(); it != reg().end();) {
    if (it->second.owned) it = reg().erase(it);
    else ++it;
  }
}

HINSTANCE module() { return reinterpret_cast<HINSTANCE>(&g_module_tag); }

bool find_string(UINT id, std::string& out) {
  auto it = strings().find(id);
  if (it == strings().end()) return false;
  out = it->second;
  return true;
}

}  // namespace plat::res

namespace {
struct ResHandle {
  plat::res::Entry e;
};
// Each record is allocated separately and never removed, so an HRSRC stays valid while the vector
// grows.
std::vector<std::unique_ptr<ResHandle>>& handles() {
  static std::vector<std::unique_ptr<ResHandle>> h;
  return h;
}
}  // namespace

extern "C" {

int WINAPI LoadStringA(HINSTANCE, UINT id, LPSTR buf, int n) {
  std::string s;
  if (!plat::res::find_string(id, s) || !buf || n <= 0) {
    if (buf && n > 0) buf[0] = 0;
    return 0;
  }
  // Leaves room for the terminator: "Hello" with n = 4 stores "Hel" and returns 3.
  int len = static_cast<int>(std::min<size_t>(s.size(), static_cast<size_t>(n - 1)));
  std::copy(s.begin(), s.begin() + len, buf);
  buf[len] = 0;
  return len;
}

HRSRC WINAPI FindResourceA(HMODULE, LPCSTR name, LPCSTR type) {
  plat::res::Entry e;
  if (!plat::res::find(type, name, e)) return nullptr;
  auto h = std::make_unique<ResHandle>();
  h->e = e;
  HRSRC r = reinterpret_cast<HRSRC>(h.get());
  handles().push_back(std::move(h));
  return r;
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC r) {
  // The HGLOBAL is the data pointer itself, which is why LockResource can return its argument
  // unchanged.
  return r ? const_cast<uint8_t*>(reinterpret_cast<ResHandle*>(r)->e.data) : nullptr;
}
LPVOID WINAPI LockResource(HGLOBAL g) { return g; }
DWORD WINAPI SizeofResource(HMODULE, HRSRC r) {
  return r ? static_cast<DWORD>(reinterpret_cast<ResHandle*>(r)->e.size) : 0;
}

}  // extern "C"
