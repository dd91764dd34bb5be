#include "fakes.h"

#include <cstdarg>
#include <cstring>

#include "flexil.h"

int mode = MODE_EDIT;
int zoom = 2;
int frames = 100;
int bIsStarted = 1;

namespace fake {
std::vector<std::string> calls;
std::vector<std::string> messages;
bool locked[10];
void reset() {
  calls.clear();
  messages.clear();
  for (bool& l : locked) l = false;
}
std::vector<std::string> only(const std::string& prefix) {
  std::vector<std::string> r;
  for (auto& c : calls)
    if (c.rfind(prefix, 0) == 0) r.push_back(c);
  return r;
}
}  // namespace fake

static void rec(const std::string& s) { fake::calls.push_back(s); }

void Msg(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  msg_format(buf, sizeof buf, fmt, ap);
  va_end(ap);
  fake::messages.push_back(buf);
}

void append_bmp_menu(int i) { rec("append " + std::to_string(i)); }
void modify_bmp_menu(int i) { rec("modify " + std::to_string(i)); }
void remove_bmp_menu(int i) { rec("remove " + std::to_string(i)); }
void set_mesh_menu_item() { rec(std::string("meshitem ") + mesh_file); }
void do_zoom() { rec("zoom"); }
void display_pictures() { rec("draw"); }
void lock_picture(int i) {
  if (bmp[i].addr) fake::locked[i] = true;
  rec("lock " + std::to_string(i));
}
void lock_pictures() {
  for (int i = 0; i < numpics; ++i) lock_picture(i);
}
bool picture_locked(int i) { return fake::locked[i]; }
void unlock_picture(int i) {
  fake::locked[i] = false;
  rec("unlock " + std::to_string(i));
}
void move_picture_lock(int from, int to) {
  fake::locked[to] = fake::locked[from];
  fake::locked[from] = false;
  rec("movelock " + std::to_string(from) + " " + std::to_string(to));
}
void create_texture(int i) { rec("create " + std::to_string(i) + " pic " + std::to_string(disp[i])); }
void load_texture(int i) { rec("load " + std::to_string(i)); }
void destroy_texture(int i) { rec("destroy " + std::to_string(i)); }
void create_textures() { create_texture(0), create_texture(1); }
void load_textures() { load_texture(0), load_texture(1); }
void destroy_textures() { destroy_texture(0), destroy_texture(1); }
void change_texture(int txt, int pic) {
  destroy_texture(txt);
  disp[txt] = pic;
  create_texture(txt);
  load_texture(txt);
}
