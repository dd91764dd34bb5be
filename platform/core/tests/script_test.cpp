// The script language: each accepted line with the events it makes, each
// refused line with its message, and the run controls' checks.
#include <gtest/gtest.h>
#include <plat/core.h>
#include <plat/script.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// A line is stamped with a frame or a time, and the unused one is -1: "3 ..." gives frame 3 and
// time_ms -1, "t250 ..." gives frame -1 and time_ms 250.
struct Accepted {
  const char* line;
  long frame, time_ms;
  std::vector<std::pair<std::string, Args>> events;  // kind, args
};

// The length is passed along with the pointer, so the parser is told where the text ends and
// needn't look for a terminating NUL.
plat::ParsedScript parse(const std::string& text, char sep = '\n') {
  return plat::parse_script(text.data(), text.size(), sep);
}

class ScriptAccepts : public ::testing::TestWithParam<Accepted> {};

// Compares every field of every event, so a table row fixes the normalised spelling of names as
// well as the number and order of events.
TEST_P(ScriptAccepts, LineMakesItsEvents) {
  const Accepted& c = GetParam();
  plat::ParsedScript ps = parse(c.line);
  // The streamed message is evaluated only when the assertion fails, and then errors has a first
  // element to show.
  ASSERT_TRUE(ps.errors.empty()) << ps.errors[0].message;
  // Fatal, because the loop below indexes ps.events by the expected count.
  ASSERT_EQ(ps.events.size(), c.events.size()) << c.line;
  for (size_t i = 0; i < c.events.size(); ++i) {
    EXPECT_EQ(ps.events[i].kind, c.events[i].first) << c.line;
    EXPECT_EQ(ps.events[i].args, c.events[i].second) << c.line;
    EXPECT_EQ(ps.events[i].frame, c.frame) << c.line;
    EXPECT_EQ(ps.events[i].time_ms, c.time_ms) << c.line;
    EXPECT_EQ(ps.events[i].line_no, 1);
  }
}

// Verbs and names match in any case, and aliases come out as one name: Enter as Return, Esc as
// Escape. Omitted arguments are filled in: repeat counts 1, the mouse button is left, focus is on.
// A final number after a key name is the repeat count, so "Keypad 5 3" is the key "Keypad 5" three
// times. A click becomes a down and an up, each with the same position. Blanks around the line and
// a trailing carriage return are dropped.
INSTANTIATE_TEST_SUITE_P(
    Verbs, ScriptAccepts,
    ::testing::Values(
        Accepted{"3 key down Left", 3, -1, {{"key", {"down", "Left"}}}},
        Accepted{"3 key up left shift", 3, -1, {{"key", {"up", "Left Shift"}}}},
        Accepted{"0 key press Enter", 0, -1, {{"key", {"press", "Return"}}}},
        Accepted{"0 key press Esc", 0, -1, {{"key", {"press", "Escape"}}}},
        Accepted{"0 key press q", 0, -1, {{"key", {"press", "q"}}}},
        Accepted{"0 KEY Press F12", 0, -1, {{"key", {"press", "F12"}}}},
        Accepted{"0 key press Keypad 5", 0, -1, {{"key", {"press", "Keypad 5"}}}},
        Accepted{"0 key press VK_RIGHT", 0, -1, {{"key", {"press", "VK_RIGHT"}}}},
        Accepted{"0 key press 0x2E", 0, -1, {{"key", {"press", "0x2E"}}}},
        Accepted{"0 key repeat Up 2", 0, -1, {{"key", {"repeat", "Up", "2"}}}},
        Accepted{"0 key repeat Up", 0, -1, {{"key", {"repeat", "Up", "1"}}}},
        Accepted{"0 key repeat Keypad 5 3", 0, -1, {{"key", {"repeat", "Keypad 5", "3"}}}},
        Accepted{"t250 char q", -1, 250, {{"char", {"q"}}}},
        Accepted{"T0 char #", -1, 0, {{"char", {"#"}}}},
        Accepted{"1 char Space", 1, -1, {{"char", {"Space"}}}},
        Accepted{"1 mouse move -3 4", 1, -1, {{"mouse", {"move", "-3", "4"}}}},
        Accepted{"1 mouse down", 1, -1, {{"mouse", {"down", "left"}}}},
        Accepted{"1 mouse up Right 5 6", 1, -1, {{"mouse", {"up", "right", "5", "6"}}}},
        Accepted{"1 mouse click middle", 1, -1, {{"mouse", {"down", "middle"}}, {"mouse", {"up", "middle"}}}},
        Accepted{"1 mouse click left 7 8", 1, -1,
                 {{"mouse", {"down", "left", "7", "8"}}, {"mouse", {"up", "left", "7", "8"}}}},
        Accepted{"2 wheel -10", 2, -1, {{"wheel", {"-10"}}}},
        Accepted{"2 wheel 3", 2, -1, {{"wheel", {"3"}}}},
        Accepted{"2 menu 40017", 2, -1, {{"menu", {"40017"}}}},
        Accepted{"2 close", 2, -1, {{"close", {}}}},
        Accepted{"2 focus", 2, -1, {{"focus", {"on"}}}},
        Accepted{"2 focus off", 2, -1, {{"focus", {"off"}}}},
        Accepted{"2 resize 8192 1", 2, -1, {{"resize", {"8192", "1"}}}},
        Accepted{"2 minimize", 2, -1, {{"minimize", {}}}},
        Accepted{"  2 restore \r", 2, -1, {{"restore", {}}}}));

// The message is matched as a substring, so rows may give just its beginning and leave the exact
// ending free to change.
struct Refused {
  const char* line;
  const char* message;  // part of the message
};

class ScriptRefuses : public ::testing::TestWithParam<Refused> {};

// Places the bad line between two good ones, which shows that an error neither stops the parser
// nor shifts the numbering of later lines.
TEST_P(ScriptRefuses, LineWithItsNumberAndWhy) {
  const Refused& c = GetParam();
  // The refused line is the second; the lines around it still count.
  plat::ParsedScript ps = parse(std::string("0 close\n") + c.line + "\n5 close\n");
  // One bad line must give exactly one error, however many things are wrong with it.
  ASSERT_EQ(ps.errors.size(), 1u) << c.line;
  EXPECT_EQ(ps.errors[0].line, 2);
  EXPECT_NE(ps.errors[0].message.find("script line 2: "), std::string::npos) << ps.errors[0].message;
  EXPECT_NE(ps.errors[0].message.find(c.message), std::string::npos) << ps.errors[0].message;
  // Both neighbours must survive, and the refused line must add no event of its own, not even part
  // of one.
  ASSERT_EQ(ps.events.size(), 2u);
  EXPECT_EQ(ps.events[1].frame, 5);
  EXPECT_EQ(ps.events[1].line_no, 3);
}

// Rows cover wrong words, missing or extra arguments, and numbers just or far outside their range.
// Huge values such as 99999999999 or 2147483647 must be refused, not wrapped or clamped into
// something usable. A position needs both coordinates, so "mouse down left 1" fails although
// "mouse down left" alone would be complete.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptRefuses,
    ::testing::Values(
        Refused{"t-5 key press A", "a line starts with a frame number or tMS"},
        Refused{"-1 close", "a line starts with a frame number or tMS"},
        Refused{"t close", "a line starts with a frame number or tMS"},
        Refused{"1x close", "a line starts with a frame number or tMS"},
        Refused{"99999999999 close", "a line starts with a frame number or tMS"},
        Refused{"3", "a stamp takes an event"},
        Refused{"3 keys press A", "unknown event \"keys\""},
        Refused{"3 key hit A", "key takes down, up, press or repeat"},
        Refused{"3 key press", "key press takes a key name"},
        Refused{"3 key press Lefft", "unknown key \"Lefft\""},
        Refused{"3 key press F25", "unknown key \"F25\""},
        Refused{"3 key press 300", "unknown key \"300\""},
        Refused{"3 key repeat A 100000000", "a key repeats 1 to 32 times"},
        Refused{"3 key repeat A 0", "a key repeats 1 to 32 times"},
        Refused{"3 char", "char takes one character"},
        Refused{"3 char qq", "char takes one character"},
        Refused{"3 mouse clik left 1 2", "mouse takes move, down, up or click"},
        Refused{"3 mouse", "mouse takes move, down, up or click"},
        Refused{"3 mouse down left 1", "mouse down takes [left|middle|right [X Y]]"},
        Refused{"3 mouse down centre 1 2", "mouse down takes [left|middle|right [X Y]]"},
        Refused{"3 mouse click left 1 2 3", "mouse click takes"},
        Refused{"3 mouse move 1", "mouse move takes X Y"},
        Refused{"3 mouse move 10000 0", "mouse move takes X Y"},
        Refused{"3 wheel 20000000", "wheel takes a number of notches from -10 to 10"},
        Refused{"3 wheel", "wheel takes a number of notches"},
        Refused{"3 menu 70000", "menu takes a command id from 0 to 65535"},
        Refused{"3 menu open", "menu takes a command id"},
        Refused{"3 close now", "close takes nothing more"},
        Refused{"3 focus maybe", "focus takes on or off"},
        Refused{"3 resize 60000 60000", "resize takes WIDTH HEIGHT, each from 1 to 8192"},
        Refused{"3 resize 10 2147483647", "resize takes WIDTH HEIGHT"},
        Refused{"3 resize 0 10", "resize takes WIDTH HEIGHT"},
        Refused{"answer msgbox maybe", "answer msgbox takes IDOK, IDYES, IDNO or IDCANCEL"},
        Refused{"answer prompt yes", "answer takes msgbox, file or dialog"},
        Refused{"3 char \x01", "control characters"}));

TEST(Script, TextLinesAreNumberedBySemicolonsAndAnswersKept) {
  plat::ParsedScript ps = parse("1 close;# a comment;;2 key press Up;answer file /tmp/a b.msh;3 bogus", ';');
  ASSERT_EQ(ps.events.size(), 2u);
  EXPECT_EQ(ps.events[1].line_no, 4);
  ASSERT_EQ(ps.answers.size(), 1u);
  // The value is the rest of the line, so the blank inside the path stays.
  EXPECT_EQ(ps.answers[0], (std::pair<std::string, std::string>{"file", "/tmp/a b.msh"}));
  ASSERT_EQ(ps.errors.size(), 1u);
  EXPECT_EQ(ps.errors[0].line, 6);
}

// Any bytes: no line is longer than the limit, nothing is read past the end.
TEST(Script, HostileBytesAreRefusedNotRead) {
  std::string big(10000, 'A');
  plat::ParsedScript ps = parse("1 char " + big);
  ASSERT_EQ(ps.errors.size(), 1u);
  EXPECT_NE(ps.errors[0].message.find("longer than 4096"), std::string::npos);
  // The message must not quote the whole 10000-character line back.
  EXPECT_LT(ps.errors[0].message.size(), 200u);
  // Nine bytes with a NUL in the middle and none at the end, so reading on to a terminator would
  // run past the array.
  const char bytes[] = {'1', ' ', 'c', 'l', 'o', 's', 'e', '\0', 'x'};
  // sizeof counts all nine bytes, so the NUL and the x belong to the line and the whole of it is
  // refused, not cut to "1 close".
  ps = plat::parse_script(bytes, sizeof bytes, '\n');
  EXPECT_TRUE(ps.events.empty());
  EXPECT_EQ(ps.errors.size(), 1u);
  // Seven bytes are exactly "1 close", which is accepted although no separator or NUL falls inside
  // the length.
  ps = plat::parse_script(bytes, 7, '\n');  // up to the NUL only
  EXPECT_EQ(ps.events.size(), 1u);
  // A null pointer counts as an empty script, even when the length given with it is not 0.
  ps = plat::parse_script(nullptr, 5, '\n');
  EXPECT_TRUE(ps.events.empty() && ps.errors.empty());
}

// A refused stamp never holds back the lines after it.
TEST(Script, ARefusedStampDoesNotBlockLaterLines) {
  plat::Options o;
  o.clock_step = 10;
  // Loads the options and script into state shared by the whole process, so the test has to put it
  // back when done.
  plat::reset_for_tests(o, "t-5 key press A\n1 char q\n");
  // One presented frame makes the line stamped 1 due. The refused line ahead of it must not be
  // waited for.
  plat::frame_presented(nullptr);
  plat::Event e;
  ASSERT_TRUE(plat::script_next_due(e));
  EXPECT_EQ(e.kind, "char");
  // Leaves default options and no script behind, so later tests in this process don't inherit the
  // 10 ms clock or a pending event.
  plat::reset_for_tests(plat::Options{}, "");
}

// --- the run controls --------------------------------------------------------

plat::Options read(std::vector<std::string> env, std::vector<std::string>* errors) {
  // The pointers refer to the strings in env, which is taken by value and so outlives the call to
  // read_options.
  std::vector<const char*> p;
  for (auto& s : env) p.push_back(s.c_str());
  // The list ends with a null pointer, as the process environment does, since no count is passed.
  p.push_back(nullptr);
  return plat::read_options(p.data(), errors);
}

// Sets a value for each control and checks the field it lands in. A new control needs an entry in
// the list and a check below.
TEST(Options, EveryValueIsReadInOnePlace) {
  std::vector<std::string> errors;
  // The last two entries must do nothing: HOME is not a run control and gives no error, and the
  // empty PLAT_SHOT_AT leaves the earlier list of 2 and 5 in place.
  plat::Options o = read({"PLAT_FRAMES=12", "PLAT_FRAMES_ACTION=exit:7", "PLAT_SHOT=s.png", "PLAT_SHOT_AT=2,5",
                          "PLAT_CLOCK=16", "PLAT_HEADLESS=1", "PLAT_GRACE=3", "PLAT_VIDEO=null",
                          "PLAT_AUDIO=capture:a.wav", "PLAT_DESKTOP=8192x600", "PLAT_WINDOWED=1",
                          "PLAT_FULLSCREEN=mode", "PLAT_VSYNC=0", "PLAT_SHOT_OVERLAY=1", "PLAT_MODAL_FRAMES=4",
                          "PLAT_MODAL_SHOT=m.png", "PLAT_EPOCH=5", "PLAT_TRACE=t.txt", "PLAT_FRAME_TIMES=f.txt", "PLAT_TIMEOUT=30",
                          "PLAT_FAIL=wglCreateContext,GetDC=0x10", "PLAT_RESDIR=res", "PLAT_CRTDBG=break",
                          "PLAT_BOARD_THREADS=2", "PLAT_BOARD_PACING=0", "PLAT_BOARD_RECORD=r.txt",
                          "PLAT_BOARD_RECORD_MODE=brief", "PLAT_BOARD_DRAW=0", "PLAT_BOARD_STATS=st.txt", "PLAT_MIDAS_FAIL=MIDASinit,x",
                          "PLAT_D3D_FAIL=FindDevice", "PLAT_D3D=both", "PLAT_DDRAW_PITCH_PAD=12",
                          "PLAT_SCRIPT=s.txt", "PLAT_SCRIPT_TEXT=1 close", "HOME=/root", "PLAT_SHOT_AT="},
                         &errors);
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_EQ(o.frames, 12);
  EXPECT_EQ(o.frames_action, "exit:7");
  EXPECT_EQ(o.shot, "s.png");
  EXPECT_EQ(o.shot_at, (std::vector<long>{2, 5}));
  EXPECT_EQ(o.clock_step, 16);
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.grace, 3);
  EXPECT_EQ(o.video, "null");
  EXPECT_EQ(o.audio, "capture:a.wav");
  // 8192 is the largest size accepted, and 8200 is refused in the table further down.
  EXPECT_EQ(o.desktop_width, 8192);
  EXPECT_EQ(o.desktop_height, 600);
  // The controls given as 0 clear their flags and the others set them, so vsync is expected off
  // here.
  EXPECT_TRUE(o.windowed && o.fullscreen_mode && !o.vsync && o.shot_overlay);
  EXPECT_EQ(o.modal_frames, 4);
  EXPECT_EQ(o.modal_shot, "m.png");
  EXPECT_EQ(o.epoch, 5);
  EXPECT_EQ(o.trace, "t.txt");
  EXPECT_EQ(o.frame_times, "f.txt");
  EXPECT_EQ(o.timeout_s, 30);
  // A name without a value is stored with 0, and values may be hexadecimal: GetDC=0x10 is kept as
  // 16.
  EXPECT_EQ(o.fail, (std::vector<std::pair<std::string, long>>{{"wglCreateContext", 0}, {"GetDC", 16}}));
  EXPECT_EQ(o.resdir, "res");
  EXPECT_TRUE(o.crtdbg_break);
  EXPECT_EQ(o.board_threads, 2);
  EXPECT_TRUE(!o.board_pacing && o.board_record_brief && !o.board_draw);
  EXPECT_EQ(o.board_record, "r.txt");
  EXPECT_EQ(o.board_stats, "st.txt");
  EXPECT_EQ(o.midas_fail, (std::vector<std::string>{"MIDASinit", "x"}));
  EXPECT_EQ(o.d3d_fail, (std::vector<std::string>{"FindDevice"}));
  EXPECT_EQ(o.d3d, "both");
  EXPECT_EQ(o.ddraw_pitch_pad, 12);
  EXPECT_EQ(o.script_path, "s.txt");
  EXPECT_EQ(o.script_text, "1 close");
}

struct BadValue {
  const char* setting;
  const char* message;
};
class OptionsRefuse : public ::testing::TestWithParam<BadValue> {};

// Reads one bad setting by itself, then compares fields with a default Options, so a value that
// was stored before being refused would show up.
TEST_P(OptionsRefuse, OneLineNamingTheVariableAndTheDefaultStays) {
  std::vector<std::string> errors;
  plat::Options o = read({GetParam().setting}, &errors);
  ASSERT_EQ(errors.size(), 1u);
  // Position 0 means the message opens with the setting as it was given, name and value, so the
  // user can tell which one to correct.
  EXPECT_EQ(errors[0].find(GetParam().setting), 0u) << errors[0];
  EXPECT_NE(errors[0].find(GetParam().message), std::string::npos) << errors[0];
  EXPECT_EQ(errors[0].find('\n'), std::string::npos);
  plat::Options d;
  EXPECT_EQ(o.frames, d.frames);
  // Width 0 stands for no desktop size given. A refused 8200x600 or 640 must not leave a width
  // behind.
  EXPECT_EQ(o.desktop_width, 0);
  EXPECT_EQ(o.clock_step, d.clock_step);
  EXPECT_EQ(o.frames_action, d.frames_action);
  EXPECT_EQ(o.audio, d.audio);
}

// Near misses of accepted values. 0x480 is a width of 0 by 480 and not a hexadecimal number,
// "16ms" has text after its digits, and "capture:" lacks its file name. "PLAT_FAIL==3" has a value
// but no name. PLAT_FRAME is reported as unknown because of its prefix, where HOME in the test
// above is passed over, so a misspelt control doesn't go unnoticed.
INSTANTIATE_TEST_SUITE_P(
    Values, OptionsRefuse,
    ::testing::Values(BadValue{"PLAT_DESKTOP=8200x600", "WIDTHxHEIGHT, each from 1 to 8192; ignored"},
                      BadValue{"PLAT_DESKTOP=640", "WIDTHxHEIGHT"}, BadValue{"PLAT_DESKTOP=0x480", "WIDTHxHEIGHT"},
                      BadValue{"PLAT_FRAMES=ten", "a whole number from 0 to 1000000000"},
                      BadValue{"PLAT_FRAMES=-3", "a whole number"}, BadValue{"PLAT_CLOCK=-16", "a whole number"},
                      BadValue{"PLAT_CLOCK=16ms", "a whole number"},
                      BadValue{"PLAT_FRAMES_ACTION=exit:300", "close, quit, exit"},
                      BadValue{"PLAT_FRAMES_ACTION=stop", "close, quit, exit"},
                      BadValue{"PLAT_HEADLESS=yes", "0 or 1"}, BadValue{"PLAT_VIDEO=x11", "null or sdl"},
                      BadValue{"PLAT_AUDIO=capture:", "device, off, dummy, capture or capture:FILE"},
                      BadValue{"PLAT_SHOT_AT=2,x", "frame numbers"},
                      BadValue{"PLAT_BOARD_THREADS=1000", "a whole number from 1 to 64"},
                      BadValue{"PLAT_FAIL==3", "NAME or NAME=VALUE"},
                      BadValue{"PLAT_FRAME=10", "no such run control"}));

}  // namespace
