// Link-time wrappers around GLUT (-Wl,--wrap=...): a GLUT program gets the
// frame limit, screenshots, the virtual clock and scripted input without a
// line of its own changing.
#include <plat/core.h>
#include <plat/glcapture.h>

#include <GL/freeglut.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

extern "C" {
void __real_glutSwapBuffers(void);
int __real_glutGet(GLenum);
void __real_glutDisplayFunc(void (*)(void));
void __real_glutIdleFunc(void (*)(void));
void __real_glutKeyboardFunc(void (*)(unsigned char, int, int));
void __real_glutKeyboardUpFunc(void (*)(unsigned char, int, int));
void __real_glutSpecialFunc(void (*)(int, int, int));
void __real_glutSpecialUpFunc(void (*)(int, int, int));
void __real_glutMouseFunc(void (*)(int, int, int, int));
void __real_glutMotionFunc(void (*)(int, int));
void __real_glutPassiveMotionFunc(void (*)(int, int));
void __real_glutReshapeFunc(void (*)(int, int));
void __real_glutMainLoop(void);
int __real_glutCreateWindow(const char*);
void __real_glutFullScreen(void);
void __real_glutDestroyWindow(int);
}

namespace {

void (*g_display)(void) = nullptr;
void (*g_idle)(void) = nullptr;
void (*g_keyboard)(unsigned char, int, int) = nullptr;
void (*g_keyboard_up)(unsigned char, int, int) = nullptr;
void (*g_special)(int, int, int) = nullptr;
void (*g_special_up)(int, int, int) = nullptr;
void (*g_mouse)(int, int, int, int) = nullptr;
void (*g_motion)(int, int) = nullptr;
void (*g_passive)(int, int) = nullptr;
void (*g_reshape)(int, int) = nullptr;
int g_mx = 0, g_my = 0;
int g_buttons = 0;

struct Special { const char* name; int key; };
const Special kSpecials[] = {
    {"Left", GLUT_KEY_LEFT},      {"Right", GLUT_KEY_RIGHT},   {"Up", GLUT_KEY_UP},
    {"Down", GLUT_KEY_DOWN},      {"PageUp", GLUT_KEY_PAGE_UP}, {"PageDown", GLUT_KEY_PAGE_DOWN},
    {"Home", GLUT_KEY_HOME},      {"End", GLUT_KEY_END},       {"Insert", GLUT_KEY_INSERT},
    {"F1", GLUT_KEY_F1},          {"F2", GLUT_KEY_F2},         {"F3", GLUT_KEY_F3},
    {"F4", GLUT_KEY_F4},          {"F5", GLUT_KEY_F5},         {"F6", GLUT_KEY_F6},
    {"F7", GLUT_KEY_F7},          {"F8", GLUT_KEY_F8},         {"F9", GLUT_KEY_F9},
    {"F10", GLUT_KEY_F10},        {"F11", GLUT_KEY_F11},       {"F12", GLUT_KEY_F12},
    {"Left Shift", GLUT_KEY_SHIFT_L}, {"Right Shift", GLUT_KEY_SHIFT_R},
    {"Left Ctrl", GLUT_KEY_CTRL_L}, {"Right Ctrl", GLUT_KEY_CTRL_R},
    {"Left Alt", GLUT_KEY_ALT_L}, {"Right Alt", GLUT_KEY_ALT_R},
};
struct Ascii { const char* name; unsigned char c; };
const Ascii kAscii[] = {
    {"Space", ' '}, {"Return", 13}, {"Enter", 13}, {"Escape", 27}, {"Backspace", 8},
    {"Tab", 9},     {"Delete", 127}, {"Plus", '+'}, {"Minus", '-'},
    {"Esc", 27},    {"Hash", '#'},
};

// Key name to GLUT: an ASCII character (>= 0) or a special key (special set).
bool map_key(const std::string& name, int& code, bool& special) {
  for (const auto& s : kSpecials)
    if (strcasecmp(s.name, name.c_str()) == 0) { code = s.key; special = true; return true; }
  for (const auto& a : kAscii)
    if (strcasecmp(a.name, name.c_str()) == 0) { code = a.c; special = false; return true; }
  if (name.size() == 1) { code = static_cast<unsigned char>(name[0]); special = false; return true; }
  return false;
}

// Events come checked and in their canonical form from the script parser
// (plat/script.h): a button is left, middle or right.
int map_button(const std::string& b) {
  if (b == "right") return GLUT_RIGHT_BUTTON;
  if (b == "middle") return GLUT_MIDDLE_BUTTON;
  return GLUT_LEFT_BUTTON;
}

// freeglut reports a wheel notch as a press and a release of button 3
// (away from the user) or 4 (towards).
void wheel_event(int notches) {
  int b = notches > 0 ? 3 : 4;
  for (int i = 0; i < std::abs(notches); ++i) {
    if (g_mouse) g_mouse(b, GLUT_DOWN, g_mx, g_my);
    if (g_mouse) g_mouse(b, GLUT_UP, g_mx, g_my);
  }
}

int arg_int(const plat::Event& e, size_t i) {
  return i < e.args.size() ? std::atoi(e.args[i].c_str()) : 0;
}

void key_event(const std::string& name, bool down) {
  int code = 0;
  bool special = false;
  if (!map_key(name, code, special)) {
    plat::log("script: unknown key %s", name.c_str());
    return;
  }
  if (special) {
    auto fn = down ? g_special : g_special_up;
    if (fn) fn(code, g_mx, g_my);
  } else {
    auto fn = down ? g_keyboard : g_keyboard_up;
    if (fn) fn(static_cast<unsigned char>(code), g_mx, g_my);
  }
}

void deliver(const plat::Event& e) {
  if (e.kind == "key" && e.args.size() >= 2) {
    const std::string& what = e.args[0];
    if (what == "down" || what == "press") key_event(e.args[1], true);
    if (what == "up" || what == "press") key_event(e.args[1], false);
    if (what == "repeat")
      for (int i = 0; i < arg_int(e, 2); ++i) key_event(e.args[1], true);
  } else if (e.kind == "char" && !e.args.empty()) {
    int code = 0;
    bool special = false;
    if (map_key(e.args[0], code, special) && !special && g_keyboard)
      g_keyboard(static_cast<unsigned char>(code), g_mx, g_my);
  } else if (e.kind == "mouse" && !e.args.empty()) {
    const std::string& what = e.args[0];
    if (what == "move") {
      g_mx = arg_int(e, 1);
      g_my = arg_int(e, 2);
      if (g_buttons && g_motion) g_motion(g_mx, g_my);
      if (!g_buttons && g_passive) g_passive(g_mx, g_my);
    } else if (what == "down" || what == "up") {
      int b = map_button(e.args.size() > 1 ? e.args[1] : "left");
      if (e.args.size() > 3) { g_mx = arg_int(e, 2); g_my = arg_int(e, 3); }
      bool down = what == "down";
      if (down) g_buttons |= 1 << b; else g_buttons &= ~(1 << b);
      if (g_mouse) g_mouse(b, down ? GLUT_DOWN : GLUT_UP, g_mx, g_my);
    }
  } else if (e.kind == "wheel") {
    wheel_event(arg_int(e, 0));
  } else if (e.kind == "resize") {
    glutReshapeWindow(arg_int(e, 0), arg_int(e, 1));
  } else if (e.kind == "close") {
    plat::exit_process(0);
  } else {
    plat::log("script: GLUT programs take no '%s' events", e.kind.c_str());
  }
}

void deliver_due() {
  plat::Event e;
  while (plat::script_next_due(e)) deliver(e);
}

void display_tramp() {
  deliver_due();
  if (g_display) g_display();
}

void idle_tramp() {
  deliver_due();
  if (g_idle) g_idle();
}

}  // namespace

extern "C" {

void __wrap_glutSwapBuffers(void) {
  // Read only when the frame is written: now (a listed frame, the limit),
  // or later from the back buffer, which keeps the last frame after the
  // swap (Mesa's software swap copies it out), at exit or before the window
  // goes.
  bool stop = plat::frame_presented([](plat::Image& img) {
    return plat::gl::capture(__real_glutGet(GLUT_WINDOW_WIDTH), __real_glutGet(GLUT_WINDOW_HEIGHT), GL_BACK, img);
  });
  __real_glutSwapBuffers();
  plat::frame_shown();
  // Paced as every other layer's presents are: a fixed-step program then
  // runs at the display's rate whatever the machine's speed.
  plat::pace();
  if (stop) plat::exit_process(0);
}

int __wrap_glutGet(GLenum what) {
  if (what == GLUT_ELAPSED_TIME) return static_cast<int>(plat::now_ms());
  return __real_glutGet(what);
}

void __wrap_glutDisplayFunc(void (*fn)(void)) {
  g_display = fn;
  __real_glutDisplayFunc(fn ? display_tramp : nullptr);
}
void __wrap_glutIdleFunc(void (*fn)(void)) {
  g_idle = fn;
  __real_glutIdleFunc(fn ? idle_tramp : nullptr);
}
void __wrap_glutKeyboardFunc(void (*fn)(unsigned char, int, int)) { g_keyboard = fn; __real_glutKeyboardFunc(fn); }
void __wrap_glutKeyboardUpFunc(void (*fn)(unsigned char, int, int)) { g_keyboard_up = fn; __real_glutKeyboardUpFunc(fn); }
void __wrap_glutSpecialFunc(void (*fn)(int, int, int)) { g_special = fn; __real_glutSpecialFunc(fn); }
void __wrap_glutSpecialUpFunc(void (*fn)(int, int, int)) { g_special_up = fn; __real_glutSpecialUpFunc(fn); }
void __wrap_glutMouseFunc(void (*fn)(int, int, int, int)) { g_mouse = fn; __real_glutMouseFunc(fn); }
void __wrap_glutMotionFunc(void (*fn)(int, int)) { g_motion = fn; __real_glutMotionFunc(fn); }
void __wrap_glutPassiveMotionFunc(void (*fn)(int, int)) { g_passive = fn; __real_glutPassiveMotionFunc(fn); }
void __wrap_glutReshapeFunc(void (*fn)(int, int)) { g_reshape = fn; __real_glutReshapeFunc(fn); }

void __wrap_glutMainLoop(void) { __real_glutMainLoop(); }

int __wrap_glutCreateWindow(const char* title) { return __real_glutCreateWindow(title); }

void __wrap_glutDestroyWindow(int window) {
  plat::keep_shown_frame();  // the last frame, while its window is there
  __real_glutDestroyWindow(window);
}

void __wrap_glutFullScreen(void) {
  // Headless runs keep the window's own size so screenshots are repeatable.
  if (plat::headless() || plat::options().windowed) return;
  __real_glutFullScreen();
}

}  // extern "C"
