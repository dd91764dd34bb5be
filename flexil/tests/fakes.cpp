/*
 * Records what the model asks of the menus, the zoom and the message output as short texts in two
 * shared lists, which tests then compare for content and order. Message text goes to stderr as
 * well. The lists grow until reset() empties them.
 */
#include "fakes.h"

#include <cstdarg>
#include <cstdio>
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
// Leaves mode, zoom, frames and bIsStarted alone, so a test that changes one must put it back.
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

void fake_rec(const std::string& s) { fake::calls.push_back(s); }

void Msg(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  msg_format(buf, sizeof buf, fmt, ap);
  va_end(ap);
  fake::messages.push_back(buf);
  std::fprintf(stderr, "Msg: %s", buf);
}

void append_bmp_menu(int i) { fake_rec("append " + std::to_string(i)); }
void modify_bmp_menu(int i) { fake_rec("modify " + std::to_string(i)); }
void remove_bmp_menu(int i) { fake_rec("remove " + std::to_string(i)); }
void set_mesh_menu_item() { fake_rec(std::string("meshitem ") + mesh_file); }
void do_zoom() { fake_rec("zoom"); }
