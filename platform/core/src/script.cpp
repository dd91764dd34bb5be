// The script parser: every line checked against one vocabulary, every value
// bounded by what a user could do.
#include <plat/script.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <strings.h>

namespace plat {
namespace {

// Measured on the raw line, outer blanks included. A longer line is refused whole, not cut.
constexpr size_t kMaxLine = 4096;
// Bounds frame numbers and millisecond stamps alike, and fits even a 32-bit long.
constexpr long kMaxStamp = 1000000000;

bool ieq(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Accepts the string only if all of it is one number from lo to hi. On failure out keeps its
// value, which callers use as a default. Signs and leading zeros pass ("+5", "005"), so most
// callers store the number printed again, not the text.
bool to_int(const std::string& s, long lo, long hi, long& out, int base = 10) {
  // On an empty string strtol stops where it began, which is also the end, so the test below would
  // take it for 0.
  if (s.empty() || s.size() > 12) return false;
  // strtol sets errno on overflow but does not clear it; an old error would refuse a good number.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, base);
  if (errno != 0 || end != s.c_str() + s.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Runs of spaces and tabs count as one break, so no word is empty. A blank line gives no words;
// parse_script skips those before it reads w[0].
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

// Joins words from up to, but not including, to. Single spaces go between them, so a key name
// typed with wide gaps still matches the table.
std::string join(const std::vector<std::string>& w, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to && i < w.size(); ++i) s += (s.empty() ? "" : " ") + w[i];
  return s;
}

// The canonical spelling of a key name, or "" when it is not a key.
std::string key_name(const std::string& n) {
  static const char* const kNames[] = {
      "Left", "Right", "Up", "Down", "Home", "End", "PageUp", "PageDown", "Insert", "Delete",
      "Return", "Escape", "Space", "Tab", "Backspace", "Plus", "Minus", "CapsLock", "Pause",
      "Left Shift", "Right Shift", "Left Ctrl", "Right Ctrl", "Left Alt", "Right Alt",
      "Keypad +", "Keypad -", "Keypad *", "Keypad /", "Keypad .", "Keypad Enter"};
  // One printable character names itself, case kept. A lone digit such as "5" ends here and does
  // not reach the number test at the bottom.
  if (n.size() == 1) {
    unsigned char c = static_cast<unsigned char>(n[0]);
    return c > ' ' && c < 127 ? n : "";
  }
  for (const char* k : kNames)
    if (ieq(n, k)) return k;
  if (ieq(n, "Enter")) return "Return";
  if (ieq(n, "Esc")) return "Escape";
  long v = 0;
  // "f12" becomes "F12". The tests on n[1] turn away "F05" and "F+5", which to_int alone would
  // accept.
  if ((n[0] == 'F' || n[0] == 'f') && to_int(n.substr(1), 1, 24, v) && n[1] != '0' && n[1] != '+')
    return "F" + std::to_string(v);
  if (n.size() == 8 && ieq(n.substr(0, 7), "Keypad ") && n[7] >= '0' && n[7] <= '9') return "Keypad " + n.substr(7);
  // Only the characters are checked here, not whether such a key exists; the name goes on as
  // typed.
  if (n.size() > 3 && strncasecmp(n.c_str(), "VK_", 3) == 0) {
    for (size_t i = 3; i < n.size(); ++i) {
      char c = n[i];
      bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
      if (!ok) return "";
    }
    return n;
  }
  // Base 0 takes decimal, hex and octal, so "0x41" passes as 65. The text is returned unconverted,
  // and the first-digit test keeps signs out.
  if (n[0] >= '0' && n[0] <= '9' && to_int(n, 1, 254, v, 0)) return n;
  return "";
}

bool char_name(const std::string& n) {
  static const char* const kNames[] = {"Space", "Return", "Enter", "Escape", "Esc", "Tab",
                                       "Backspace", "Plus", "Minus", "Hash"};
  if (n.size() == 1) return static_cast<unsigned char>(n[0]) >= ' ' && static_cast<unsigned char>(n[0]) < 127;
  for (const char* k : kNames)
    if (ieq(n, k)) return true;
  return false;
}

// Writes out only on a match, so the caller's default button survives a failure.
bool button_name(const std::string& b, std::string& out) {
  for (const char* k : {"left", "middle", "right"})
    if (ieq(b, k)) {
      out = k;
      return true;
    }
  return false;
}

// Stores the number printed again, so "+7" and "007" both give "7".
bool coord(const std::string& s, std::string& out) {
  long v = 0;
  if (!to_int(s, -kMaxSide, kMaxSide, v)) return false;
  out = std::to_string(v);
  return true;
}

// One event line (after its stamp): fills `out` with one or two events, or
// says what is wrong.
bool parse_event(std::vector<std::string> w, Event& e, std::vector<Event>& out, std::string& why) {
  auto lower = [](std::string& t) {
    for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  std::string verb = w.size() > 1 ? w[1] : "";
  lower(verb);
  // The word after the verb loses its case except for char, where "Q" and "q" are different input.
  if (w.size() > 2 && verb != "char") lower(w[2]);
  e.kind = verb;
  // With a lone stamp this wraps to a huge number, but verb is then empty and the last branch,
  // which does not read n, is taken.
  const size_t n = w.size() - 2;  // arguments
  auto arg = [&](size_t i) { return w[2 + i]; };
  if (verb == "key") {
    std::string what = n ? arg(0) : "";
    if (what != "down" && what != "up" && what != "press" && what != "repeat") {
      why = "key takes down, up, press or repeat, then a key name";
      return false;
    }
    std::string name = key_name(join(w, 3, w.size()));
    long count = 1;
    // The last word is tried as a count only when the whole is no key. "key repeat Keypad 5" is
    // therefore the key Keypad 5 once, while "key repeat A 5" fails as "A 5" and then gives A five
    // times.
    if (name.empty() && what == "repeat" && n >= 3) {
      name = key_name(join(w, 3, w.size() - 1));
      if (!name.empty() && !to_int(w.back(), 1, 32, count)) {
        why = "a key repeats 1 to 32 times";
        return false;
      }
    }
    if (name.empty()) {
      why = n < 2 ? "key " + what + " takes a key name" : "unknown key \"" + join(w, 3, w.size()) + "\"";
      return false;
    }
    e.args = {what, name};
    if (what == "repeat") e.args.push_back(std::to_string(count));
  } else if (verb == "char") {
    if (n != 1 || !char_name(arg(0))) {
      why = "char takes one character or Space, Return, Enter, Escape, Esc, Tab, Backspace, Plus, Minus, Hash";
      return false;
    }
    e.args = {arg(0)};
  } else if (verb == "mouse") {
    std::string what = n ? arg(0) : "";
    std::string x, y, b = "left";
    if (what == "move") {
      if (n != 3 || !coord(arg(1), x) || !coord(arg(2), y)) {
        why = "mouse move takes X Y, each from " + std::to_string(-kMaxSide) + " to " + std::to_string(kMaxSide);
        return false;
      }
      e.args = {"move", x, y};
    } else if (what == "down" || what == "up" || what == "click") {
      // Three arguments would be an X without a Y, so that count is refused.
      bool ok = n == 1 || ((n == 2 || n == 4) && button_name(arg(1), b));
      if (ok && n == 4) ok = coord(arg(2), x) && coord(arg(3), y);
      if (!ok) {
        why = "mouse " + what + " takes [left|middle|right [X Y]], X and Y from " + std::to_string(-kMaxSide) +
              " to " + std::to_string(kMaxSide);
        return false;
      }
      std::vector<std::string> tail = {b};
      if (n == 4) tail.insert(tail.end(), {x, y});
      if (what == "click") {
        // A click becomes a down and an up with the same stamp and line. "5 mouse click right 10
        // 20" gives down right 10 20, then up right 10 20. The return below keeps the shared push
        // at the end from adding a third event.
        Event down = e, up = e;
        down.args = {"down"};
        down.args.insert(down.args.end(), tail.begin(), tail.end());
        up.args = {"up"};
        up.args.insert(up.args.end(), tail.begin(), tail.end());
        out.push_back(down);
        out.push_back(up);
        return true;
      }
      e.args = {what};
      e.args.insert(e.args.end(), tail.begin(), tail.end());
    } else {
      why = "mouse takes move, down, up or click";
      return false;
    }
  } else if (verb == "wheel") {
    long v = 0;
    if (n != 1 || !to_int(arg(0), -10, 10, v)) {
      why = "wheel takes a number of notches from -10 to 10";
      return false;
    }
    e.args = {std::to_string(v)};
  } else if (verb == "menu") {
    long v = 0;
    if (n != 1 || !to_int(arg(0), 0, 65535, v)) {
      why = "menu takes a command id from 0 to 65535";
      return false;
    }
    e.args = {std::to_string(v)};
  } else if (verb == "close" || verb == "minimize" || verb == "restore") {
    if (n != 0) {
      why = verb + " takes nothing more";
      return false;
    }
  } else if (verb == "focus") {
    if (n > 1 || (n == 1 && arg(0) != "on" && arg(0) != "off")) {
      why = "focus takes on or off";
      return false;
    }
    // A bare "focus" means on.
    e.args = {n ? arg(0) : "on"};
  } else if (verb == "resize") {
    long cw = 0, ch = 0;
    if (n != 2 || !to_int(arg(0), 1, kMaxSide, cw) || !to_int(arg(1), 1, kMaxSide, ch)) {
      why = "resize takes WIDTH HEIGHT, each from 1 to " + std::to_string(kMaxSide);
      return false;
    }
    e.args = {std::to_string(cw), std::to_string(ch)};
  } else {
    why = verb.empty() ? "a stamp takes an event" : "unknown event \"" + w[1] + "\"";
    return false;
  }
  // Refusals have returned by now, so a bad line adds nothing to out.
  out.push_back(e);
  return true;
}

}  // namespace

// A bad line adds an error and reading goes on, so one pass reports every refused line. The text
// needs no closing zero, since size bounds it.
ParsedScript parse_script(const char* data, size_t size, char separator) {
  ParsedScript ps;
  if (!data) return ps;
  int line_no = 0;
  size_t pos = 0;
  while (pos < size) {
    size_t end = pos;
    while (end < size && data[end] != separator) ++end;
    std::string raw(data + pos, end - pos);
    // Steps over the separator. After a last line without one, pos is size + 1, which also ends
    // the loop.
    pos = end + 1;
    ++line_no;
    // Cuts the quoted line at 80 characters and masks what is not printable ASCII, so an error
    // stays one short line.
    auto refuse = [&](const std::string& why) {
      std::string shown = raw.size() > 80 ? raw.substr(0, 80) + "..." : raw;
      for (auto& c : shown)
        if (static_cast<unsigned char>(c) < ' ' || static_cast<unsigned char>(c) >= 127) c = '?';
      ps.errors.push_back({line_no, "script line " + std::to_string(line_no) + ": " + why + ": \"" + shown + "\""});
    };
    // Trim spaces, tabs and a carriage return.
    std::string line = raw;
    size_t a = line.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) continue;
    line = line.substr(a, line.find_last_not_of(" \t\r\n") - a + 1);
    if (line[0] == '#') continue;  // a comment ("char #" types one)
    if (raw.size() > kMaxLine) {
      refuse("longer than " + std::to_string(kMaxLine) + " characters");
      continue;
    }
    bool printable = true;
    // Bytes above 127 pass, so a file name in an answer may hold them.
    for (char c : line)
      if ((static_cast<unsigned char>(c) < ' ' && c != '\t') || c == 127) printable = false;
    if (!printable) {
      refuse("control characters");
      continue;
    }
    auto w = words_of(line);
    if (w[0] == "answer") {
      std::string kind = w.size() > 1 ? w[1] : "";
      std::string value;
      if (w.size() > 1) {
        // The value is cut from the line, not joined from words, so gaps inside a path stay as
        // typed. No accepted kind occurs within "answer", so find lands on the kind itself.
        size_t p = line.find_first_not_of(" \t", line.find(w[1]) + w[1].size());
        if (p != std::string::npos) value = line.substr(p);
      }
      if (kind == "msgbox") {
        bool ok = false;
        for (const char* v : {"IDOK", "IDYES", "IDNO", "IDCANCEL", "ok", "yes", "no", "cancel"}) ok = ok || value == v;
        if (!ok) {
          refuse("answer msgbox takes IDOK, IDYES, IDNO or IDCANCEL");
          continue;
        }
      } else if (kind != "file" && kind != "dialog") {
        refuse("answer takes msgbox, file or dialog");
        continue;
      }
      // Answers carry no stamp; they keep their script order in a list apart from the events.
      ps.answers.emplace_back(kind, value);
      continue;
    }
    Event e;
    e.line = line;
    e.line_no = line_no;
    long stamp = 0;
    const std::string& s = w[0];
    // "t500" sets time_ms to 500 and "500" sets frame to 500; the other field keeps its default.
    // The digit test after the t refuses "t+5".
    if ((s[0] == 't' || s[0] == 'T') && s.size() > 1 && s[1] >= '0' && s[1] <= '9' && to_int(s.substr(1), 0, kMaxStamp, stamp)) {
      e.time_ms = stamp;
    } else if (s[0] >= '0' && s[0] <= '9' && to_int(s, 0, kMaxStamp, stamp)) {
      e.frame = stamp;
    } else {
      refuse("a line starts with a frame number or tMS, 0 to " + std::to_string(kMaxStamp));
      continue;
    }
    std::string why;
    if (!parse_event(w, e, ps.events, why)) refuse(why);
  }
  return ps;
}

}  // namespace plat
