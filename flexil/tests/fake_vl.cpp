// A recording stand-in for the board libraries as the drawing code uses
// them: every call and every raw command word, in order.
#include "fake_vl.h"

#include <cstdio>

#include "flexil_board.h"

namespace fakevl {
std::vector<std::string> log;
static std::vector<uint32_t> pending;
static size_t pending_at = 0;

// Raw commands are written after V_AddToCmdList returns; they are logged
// when the next call comes, or when the log is read.
static void flush() {
  if (pending.empty()) return;
  std::string s = "cmd";
  char buf[24];
  std::snprintf(buf, sizeof buf, " %08x", pending[0]);
  s += buf;
  for (size_t i = 1; i < pending.size(); ++i) s += " " + std::to_string(static_cast<int32_t>(pending[i]));
  log[pending_at] = s;
  pending.clear();
}
static void add(const std::string& s) {
  flush();
  log.push_back(s);
}
std::vector<std::string> take() {
  flush();
  auto r = log;
  log.clear();
  return r;
}
}  // namespace fakevl

using fakevl::add;

// Globals of the board connection.
V_Handle verite = reinterpret_cast<V_Handle>(1);
V_CmdBuffer cmdbufs[4] = {};
int cmdbuf_index = 0;
V_CmdBuffer cmdbuffer = reinterpret_cast<V_CmdBuffer>(2);
VL_Surface display = nullptr;
VL_Surface texture[2] = {};
V_MemObject memObj[MAX_PICS] = {};
HWND hWndMain = nullptr;
POINT ptClientSize = {0, 0};
POINT ptWinSize = {0, 0};

static std::string tex_name(VL_Surface s) {
  if (s && s == texture[0]) return "tex0";
  if (s && s == texture[1]) return "tex1";
  return s ? "tex?" : "none";
}

uint32_t* V_AddToCmdList(V_CmdBuffer*, int n) {
  add("");
  fakevl::pending.assign(static_cast<size_t>(n), 0xDEADBEEF);
  fakevl::pending_at = fakevl::log.size() - 1;
  return fakevl::pending.data();
}
int VL_VertexSize(int type) { return type == 1 ? 8 : type == 2 ? 16 : 0; }
#define SETTER(name)                                    \
  int VL_##name(V_CmdBuffer*, int32_t v) {               \
    add(std::string(#name " ") + std::to_string(v));     \
    return VL_SUCCESS;                                   \
  }
SETTER(SetSrcFunc)
SETTER(SetBlendEnable)
SETTER(SetBlendSrcFunc)
SETTER(SetBlendDstFunc)
SETTER(SetA)
SETTER(SetR)
SETTER(SetG)
SETTER(SetB)
int VL_InstallTextureMap(V_CmdBuffer*, VL_Surface s, uint32_t u, uint32_t v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "InstallTextureMap %s %x %x", tex_name(s).c_str(), u, v);
  add(buf);
  return VL_SUCCESS;
}
void redline_PageFlip() { add("flip"); }

// The board-side picture services are not used by the drawing code.
void lock_picture(int) {}
void lock_pictures() {}
bool picture_locked(int) { return false; }
void unlock_picture(int) {}
void move_picture_lock(int, int) {}
void create_texture(int) {}
void load_texture(int) {}
void destroy_texture(int) {}
void create_textures() {}
void load_textures() {}
void destroy_textures() {}
void change_texture(int txt, int pic) { disp[txt] = pic; }
