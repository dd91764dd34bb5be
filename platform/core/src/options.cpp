// The run controls: every PLAT_ variable, read and checked in one place.
#include <plat/core.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

namespace plat {
namespace {

// Takes the whole string or nothing: `out` is written only on success, so callers may preset it.
// Base 10 is the default; base 0 lets strtoll read the prefix, so "0x1B" gives 27 and "010" gives
// 8.
bool to_num(const std::string& s, long long lo, long long hi, long long& out, int base = 10) {
  // Twenty characters hold the longest long long, sign included; longer text is refused even if it
  // is only leading zeros.
  if (s.empty() || s.size() > 20) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would
  // otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, base);
  // The end test refuses trailing text: "12a" stops at the 'a', short of the string's end.
  if (errno != 0 || end != s.c_str() + s.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Empty pieces are dropped: "a,,b" gives a and b, while "" and "," give an empty list, which
// callers must handle themselves.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t p = 0;
  // The last piece sets q to the size, so p becomes size + 1 and the loop ends.
  while (p <= s.size()) {
    size_t q = s.find(sep, p);
    if (q == std::string::npos) q = s.size();
    if (q > p) out.push_back(s.substr(p, q - p));
    p = q + 1;
  }
  return out;
}

// One reader per variable: true when the value was taken; otherwise
// `why` says what the variable takes.
using Reader = std::function<bool(Options&, const std::string&, std::string& why)>;

// Builds a reader for a number within lo to hi, both included. The lambda copies the bounds and
// the setter because it outlives this call in the table.
Reader number(long long lo, long long hi, std::function<void(Options&, long long)> set) {
  return [=](Options& o, const std::string& v, std::string& why) {
    long long n = 0;
    if (!to_num(v, lo, hi, n)) {
      why = "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
      return false;
    }
    set(o, n);
    return true;
  };
}

// Only the exact texts "0" and "1" pass; words such as "yes" are refused and the option keeps its
// value.
Reader flag(std::function<void(Options&, bool)> set) {
  return [=](Options& o, const std::string& v, std::string& why) {
    if (v != "0" && v != "1") {
      why = "0 or 1";
      return false;
    }
    set(o, v == "1");
    return true;
  };
}

Reader text(std::function<void(Options&, const std::string&)> set) {
  return [=](Options& o, const std::string& v, std::string& why) {
    if (v.empty()) {
      why = "a non-empty value";
      return false;
    }
    set(o, v);
    return true;
  };
}

// Matches whole words, case included. The setter gets the matched word, though a one-word control
// may ignore it and just set a flag.
Reader one_of(std::vector<std::string> words, std::function<void(Options&, const std::string&)> set) {
  return [=](Options& o, const std::string& v, std::string& why) {
    for (const auto& w : words)
      if (v == w) {
        set(o, v);
        return true;
      }
    // Cleared first, since an empty `why` is what tells the loop to leave out the separator:
    // {"null", "sdl"} becomes "null or sdl".
    why.clear();
    for (const auto& w : words) why += (why.empty() ? "" : " or ") + w;
    return false;
  };
}

// Names are not checked against any known set here; only a list with no names at all, such as ",",
// is refused.
Reader names(std::function<void(Options&, std::vector<std::string>)> set) {
  return [=](Options& o, const std::string& v, std::string& why) {
    auto list = split(v, ',');
    if (list.empty()) {
      why = "a list of names separated by commas";
      return false;
    }
    set(o, list);
    return true;
  };
}

// The table is built on the first call and shared by later ones. Each entry pairs a variable's
// name with the reader that checks its value and stores it, so a new control needs an entry here
// and a field in Options.
const std::map<std::string, Reader>& readers() {
  static const std::map<std::string, Reader> r = {
      {"PLAT_FRAMES", number(0, 1000000000, [](Options& o, long long n) { o.frames = static_cast<long>(n); })},
      {"PLAT_FRAMES_ACTION",
       [](Options& o, const std::string& v, std::string& why) {
         long long n = 0;
         // The numbers are parsed only to check them; n is then dropped and the text is stored
         // whole. An exit code is decimal, but a key may also be hex: "key:0x1B" passes as 27.
         bool ok = v == "close" || v == "quit" || v == "exit" ||
                   (v.rfind("exit:", 0) == 0 && to_num(v.substr(5), 0, 255, n)) ||
                   (v.rfind("key:", 0) == 0 && to_num(v.substr(4), 1, 254, n, 0));
         if (!ok) {
           why = "close, quit, exit, exit:CODE (0 to 255) or key:VK (1 to 254)";
           return false;
         }
         o.frames_action = v;
         return true;
       }},
      {"PLAT_SHOT", text([](Options& o, const std::string& v) { o.shot = v; })},
      {"PLAT_SHOT_AT",
       [](Options& o, const std::string& v, std::string& why) {
         // Collected aside so that one bad item leaves o.shot_at as it was. The order given is
         // kept, and repeats are not removed.
         std::vector<long> list;
         for (const auto& w : split(v, ',')) {
           long long n = 0;
           if (!to_num(w, 1, 1000000000, n)) {
             why = "frame numbers (1 or more) separated by commas";
             return false;
           }
           list.push_back(static_cast<long>(n));
         }
         o.shot_at = list;
         return true;
       }},
      {"PLAT_CLOCK", number(0, 60000, [](Options& o, long long n) { o.clock_step = static_cast<long>(n); })},
      {"PLAT_HEADLESS", flag([](Options& o, bool b) { o.headless = b; })},
      {"PLAT_GRACE", number(0, 100000, [](Options& o, long long n) { o.grace = static_cast<long>(n); })},
      {"PLAT_HOLD",
       [](Options& o, const std::string& v, std::string& why) {
         // The first colon divides the value, so the file name may hold more of them: "120:a:b"
         // gives frame 120 and file "a:b". A missing frame fails in to_num, and a missing file by
         // the colon + 1 test.
         auto colon = v.find(':');
         long long n = 0;
         if (colon == std::string::npos || colon + 1 == v.size() || !to_num(v.substr(0, colon), 1, 1000000000, n)) {
           why = "FRAME:FILE (a frame from 1)";
           return false;
         }
         o.hold_frame = static_cast<long>(n);
         o.hold_file = v.substr(colon + 1);
         return true;
       }},
      {"PLAT_SCRIPT", text([](Options& o, const std::string& v) { o.script_path = v; })},
      {"PLAT_SCRIPT_TEXT", [](Options& o, const std::string& v, std::string&) { o.script_text = v; return true; }},
      {"PLAT_VIDEO", one_of({"null", "sdl"}, [](Options& o, const std::string& v) { o.video = v; })},
      {"PLAT_AUDIO",
       [](Options& o, const std::string& v, std::string& why) {
         // "capture:" is 8 characters long, so the size test demands at least one character of
         // file name after it.
         if (v == "device" || v == "off" || v == "dummy" || v == "capture" ||
             (v.rfind("capture:", 0) == 0 && v.size() > 8)) {
           o.audio = v;
           return true;
         }
         why = "device, off, dummy, capture or capture:FILE";
         return false;
       }},
      {"PLAT_DESKTOP",
       [](Options& o, const std::string& v, std::string& why) {
         // "640x480" splits at index 3 into 640 and 480. Both sides are checked before either
         // field is written, so a bad height cannot leave a new width behind.
         auto x = v.find('x');
         long long w = 0, h = 0;
         if (x == std::string::npos || !to_num(v.substr(0, x), 1, kMaxSide, w) ||
             !to_num(v.substr(x + 1), 1, kMaxSide, h)) {
           why = "WIDTHxHEIGHT, each from 1 to " + std::to_string(kMaxSide);
           return false;
         }
         o.desktop_width = static_cast<int>(w);
         o.desktop_height = static_cast<int>(h);
         return true;
       }},
      {"PLAT_WINDOWED", flag([](Options& o, bool b) { o.windowed = b; })},
      {"PLAT_FULLSCREEN", one_of({"mode"}, [](Options& o, const std::string&) { o.fullscreen_mode = true; })},
      {"PLAT_VSYNC", flag([](Options& o, bool b) { o.vsync = b; })},
      {"PLAT_SHOT_OVERLAY", flag([](Options& o, bool b) { o.shot_overlay = b; })},
      {"PLAT_MODAL_FRAMES", number(1, 1000000, [](Options& o, long long n) { o.modal_frames = static_cast<long>(n); })},
      {"PLAT_MODAL_SHOT", text([](Options& o, const std::string& v) { o.modal_shot = v; })},
      {"PLAT_EPOCH", number(0, 253402300799LL, [](Options& o, long long n) { o.epoch = n; })},
      {"PLAT_TRACE", text([](Options& o, const std::string& v) { o.trace = v; })},
      {"PLAT_FRAME_TIMES", text([](Options& o, const std::string& v) { o.frame_times = v; })},
      {"PLAT_TIMEOUT", number(0, 86400, [](Options& o, long long n) { o.timeout_s = static_cast<long>(n); })},
      {"PLAT_FAIL",
       [](Options& o, const std::string& v, std::string& why) {
         std::vector<std::pair<std::string, long>> list;
         for (const auto& item : split(v, ',')) {
           auto eq = item.find('=');
           long long n = 0;
           // A name alone keeps n at 0, so "A" and "A=0" store the same pair; "=5" and "A=" are
           // refused. The range spans both signed and unsigned 32-bit values, and base 0 allows
           // hex.
           if (eq == 0 || (eq != std::string::npos && !to_num(item.substr(eq + 1), -2147483648LL, 4294967295LL, n, 0))) {
             why = "NAME or NAME=VALUE items separated by commas";
             return false;
           }
           // Without an '=', eq is npos and substr(0, npos) takes the whole item as the name.
           list.emplace_back(item.substr(0, eq), static_cast<long>(n));
         }
         // A value of commas alone yields no items and is refused rather than replacing the list
         // with an empty one.
         if (list.empty()) {
           why = "NAME or NAME=VALUE items separated by commas";
           return false;
         }
         o.fail = list;
         return true;
       }},
      {"PLAT_RESDIR", text([](Options& o, const std::string& v) { o.resdir = v; })},
      {"PLAT_CRTDBG", one_of({"break"}, [](Options& o, const std::string&) { o.crtdbg_break = true; })},
      {"PLAT_BOARD_THREADS", number(1, 64, [](Options& o, long long n) { o.board_threads = static_cast<int>(n); })},
      {"PLAT_BOARD_PACING", flag([](Options& o, bool b) { o.board_pacing = b; })},
      {"PLAT_BOARD_RECORD", text([](Options& o, const std::string& v) { o.board_record = v; })},
      {"PLAT_BOARD_RECORD_MODE",
       one_of({"brief", "full"}, [](Options& o, const std::string& v) { o.board_record_brief = v == "brief"; })},
      {"PLAT_BOARD_DRAW", flag([](Options& o, bool b) { o.board_draw = b; })},
      {"PLAT_BOARD_STATS", text([](Options& o, const std::string& v) { o.board_stats = v; })},
      {"PLAT_MIDAS_FAIL", names([](Options& o, std::vector<std::string> l) { o.midas_fail = std::move(l); })},
      {"PLAT_D3D_FAIL", names([](Options& o, std::vector<std::string> l) { o.d3d_fail = std::move(l); })},
      {"PLAT_D3D", one_of({"gl", "record", "both"}, [](Options& o, const std::string& v) { o.d3d = v; })},
      {"PLAT_DDRAW_PITCH_PAD", number(0, 4096, [](Options& o, long long n) { o.ddraw_pitch_pad = static_cast<int>(n); })},
  };
  return r;
}

}  // namespace

// Starts from the defaults and applies the variables in the order of env, an array ended by a null
// pointer; a null env gives plain defaults. A refused value changes nothing and does not stop the
// rest. `errors` may be null, which drops the messages.
Options read_options(const char* const* env, std::vector<std::string>* errors) {
  Options o;
  for (const char* const* e = env; e && *e; ++e) {
    // The first '=' ends the name, so a value may contain others: "PLAT_FAIL=A=1" has the value
    // "A=1".
    const char* eq = std::strchr(*e, '=');
    if (!eq || std::strncmp(*e, "PLAT_", 5) != 0) continue;
    std::string name(*e, eq);
    std::string value(eq + 1);
    // This comes before the lookup, so an unknown name with an empty value goes unreported too.
    if (value.empty()) continue;  // set but empty: as if unset
    auto it = readers().find(name);
    std::string why;
    if (it == readers().end()) {
      // Names the build and the scripts use themselves, not run controls.
      if (name == "PLAT_JOBS" || name.rfind("PLAT_TEST_", 0) == 0 || name.rfind("PLAT_RUN_", 0) == 0 ||
          name.rfind("PLAT_FUZZ", 0) == 0)
        continue;
      // Reached only by names outside the exempt ones above, so a misspelt control is reported
      // instead of silently having no effect.
      if (errors) errors->push_back(name + "=" + value + ": no such run control; ignored");
    } else if (!it->second(o, value, why) && errors) {
      // `why` completes the sentence, which is why the readers word it as a noun phrase:
      // "PLAT_VSYNC=2: takes 0 or 1; ignored".
      errors->push_back(name + "=" + value + ": takes " + why + "; ignored");
    }
  }
  return o;
}

}  // namespace plat
