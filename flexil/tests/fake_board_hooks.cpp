// Stand-ins for the board connection and the drawing, for the model tests.
#include <string>

#include "fakes.h"
#include "flexil.h"

void fake_rec(const std::string& s);
static void rec(const std::string& s) { fake_rec(s); }

void display_pictures() { rec("draw"); }
void lock_picture(int i) {
  // A picture without pixels stays unlocked, yet the call is still recorded.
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
  // The target takes over the source's flag, even a false one, and the source ends up unlocked.
  fake::locked[to] = fake::locked[from];
  fake::locked[from] = false;
  rec("movelock " + std::to_string(from) + " " + std::to_string(to));
}
// Records disp[i] as it stands at the call, so it must be set beforehand.
void create_texture(int i) { rec("create " + std::to_string(i) + " pic " + std::to_string(disp[i])); }
void load_texture(int i) { rec("load " + std::to_string(i)); }
void destroy_texture(int i) { rec("destroy " + std::to_string(i)); }
void create_textures() { create_texture(0), create_texture(1); }
void load_textures() { load_texture(0), load_texture(1); }
void destroy_textures() { destroy_texture(0), destroy_texture(1); }
// disp changes before the create so that its record names the new picture: change_texture(0, 2)
// gives destroy 0, create 0 pic 2, load 0.
void change_texture(int txt, int pic) {
  destroy_texture(txt);
  disp[txt] = pic;
  create_texture(txt);
  load_texture(txt);
}
