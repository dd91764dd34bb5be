/*
 * Checks the toolkit's mode translation and key dispatch without opening a window, by calling the
 * plat::aux functions directly and comparing what they return. The bound key functions append a
 * letter to one shared log, so a case can tell both which of them ran and in what order. Bindings
 * sit in state shared by the whole process, so the key tests reset it before they start.
 */
#include <GL/glaux.h>
#include <GL/freeglut.h>
#include <gtest/gtest.h>
#include <plat/core.h>

#include <stdexcept>
#include <string>

namespace {
std::string g_log;
void fa() { g_log += "a"; }
void fb() { g_log += "b"; }
void fA() { g_log += "A"; }
void fup() { g_log += "^"; }
void fdown() { g_log += "v"; }

// Thrown by the exit hook to carry the exit code out of dispatch_key and back to the test.
struct ExitCalled : std::runtime_error {
  int code;
  explicit ExitCalled(int c) : std::runtime_error("exit"), code(c) {}
};
}  // namespace

TEST(AuxModes, DisplayModeBits) {
  struct Case { unsigned aux; unsigned glut; };
  const Case cases[] = {
      {258, GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH},
      {AUX_RGBA, GLUT_RGBA | GLUT_SINGLE},
      {AUX_DOUBLE, GLUT_RGBA | GLUT_DOUBLE},
      {AUX_INDEX | AUX_DEPTH24, GLUT_INDEX | GLUT_SINGLE | GLUT_DEPTH},
      {AUX_DOUBLE | AUX_ALPHA | AUX_STENCIL, GLUT_RGBA | GLUT_DOUBLE | GLUT_ALPHA | GLUT_STENCIL},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::aux::glut_display_mode(c.aux), c.glut) << c.aux;
}

TEST(AuxKeys, BindingsRunInOrderCaseCountsArrowsMapped) {
  plat::aux::reset_for_tests();
  auxKeyFunc('a', fa);
  auxKeyFunc('a', fb);
  auxKeyFunc('A', fA);
  auxKeyFunc(AUX_UP, fup);
  auxKeyFunc(AUX_DOWN, fdown);
  struct Case { int key; const char* log; int ran; };
  const Case cases[] = {
      {'a', "ab", 2},
      {'A', "A", 1},
      {'z', "", 0},
      {plat::aux::key_from_glut_special(GLUT_KEY_UP), "^", 1},
      {plat::aux::key_from_glut_special(GLUT_KEY_DOWN), "v", 1},
      {'&', "", 0},  // the character '&' is not the Up arrow
      {'(', "", 0},
  };
  for (const Case& c : cases) {
    // The bindings last for the whole loop but the log must not: letters left by an earlier case
    // would fail the comparison.
    g_log.clear();
    EXPECT_EQ(plat::aux::dispatch_key(c.key), c.ran) << c.key;
    EXPECT_EQ(g_log, c.log) << c.key;
  }
  EXPECT_EQ(plat::aux::key_from_glut_special(GLUT_KEY_F1), -1);
  EXPECT_EQ(plat::aux::key_from_glut_char('q'), 'q');
}

TEST(AuxKeys, EscapeEndsTheProcessWithZero) {
  plat::aux::reset_for_tests();
  plat::set_exit_hook([](int code) { throw ExitCalled(code); });
  try {
    plat::aux::dispatch_key(AUX_ESCAPE);
    FAIL() << "Esc returned";
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.code, 0);
  }
}
