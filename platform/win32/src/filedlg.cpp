// The common Open and Save dialogs.
#include "state.h"

#include <commdlg.h>

#include <imgui.h>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace plat::test {
// Answers the Open and Save dialog calls in one of three ways: from a scripted answer, with an
// immediate cancel when there is no display to use, or with an ImGui window that lists folders.
// Typed and scripted names both go through finish(), which completes the name, applies the
// caller's flags and fills the caller's buffers. run_dialog clears g_error first, so
// CommDlgExtendedError can tell a plain cancel (0) from a failure.
bool take_file_answer(std::string& out);
}

namespace w32 {
namespace {

DWORD g_error = 0;

struct Filter {
  std::string label, pattern;
};

// Reads pairs of zero-terminated strings up to an empty one: "Text\0*.txt\0\0" gives one filter. A
// label with no pattern after it is dropped.
std::vector<Filter> parse_filters(LPCSTR f) {
  std::vector<Filter> out;
  if (!f) return out;
  while (*f) {
    Filter x;
    x.label = f;
    f += x.label.size() + 1;
    if (!*f) break;
    x.pattern = f;
    f += x.pattern.size() + 1;
    out.push_back(x);
  }
  return out;
}

bool is_dir(const std::string& p) {
  struct stat sb;
  return ::stat(p.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}
bool exists(const std::string& p) {
  struct stat sb;
  return ::stat(p.c_str(), &sb) == 0;
}

std::string full_path(const std::string& in) {
  std::vector<char> buf(8192);
  DWORD n = GetFullPathNameA(in.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
  // On success n leaves out the terminator; a value of the buffer's size or more means the path
  // did not fit, and the name is used as given.
  if (n == 0 || n >= buf.size()) return in;
  return buf.data();
}

std::string folder_of(const std::string& p) {
  auto s = p.rfind('/');
  // "/a/b" gives "/a", "/a" gives "/", and a bare "b" gives ".".
  return s == std::string::npos ? "." : (s == 0 ? "/" : p.substr(0, s));
}

// Retry keeps the window open for another try, Fail closes it with g_error set. A scripted answer
// has nobody to ask again, so both end in FALSE.
enum class Check { Ok, Retry, Fail };

// Validates a chosen name and writes it into the structure.
Check finish(OPENFILENAMEA* ofn, bool save, std::string name) {
  // The host's file calls split paths at '/' only.
  std::replace(name.begin(), name.end(), '\\', '/');
  std::string p = full_path(name);
  auto slash = p.rfind('/');
  std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
  // A name ending in a slash has no file part.
  if (base.empty()) return Check::Retry;
  // Done before the checks below, so they test the final name: with "txt", "save1" becomes
  // "save1.txt" while "save.v2" stays.
  if (base.find('.') == std::string::npos && ofn->lpstrDefExt && *ofn->lpstrDefExt) {
    p += ".";
    p += ofn->lpstrDefExt;
  }
  if ((ofn->Flags & OFN_PATHMUSTEXIST) && !is_dir(folder_of(p))) {
    MessageBoxA(ofn->hwndOwner, (folder_of(p) + "\nThe path does not exist.").c_str(),
                ofn->lpstrTitle ? ofn->lpstrTitle : (save ? "Save As" : "Open"), MB_OK | MB_ICONWARNING);
    return Check::Retry;
  }
  if (!save && (ofn->Flags & OFN_FILEMUSTEXIST) && !exists(p)) {
    MessageBoxA(ofn->hwndOwner, (p + "\nFile not found.").c_str(), ofn->lpstrTitle ? ofn->lpstrTitle : "Open",
                MB_OK | MB_ICONWARNING);
    return Check::Retry;
  }
  if (save && (ofn->Flags & OFN_OVERWRITEPROMPT) && exists(p)) {
    int r = MessageBoxA(ofn->hwndOwner, (p + " already exists.\nDo you want to replace it?").c_str(),
                        ofn->lpstrTitle ? ofn->lpstrTitle : "Save As", MB_YESNO | MB_ICONWARNING);
    // Anything but Yes goes back to the dialog with nothing written.
    if (r != IDYES) return Check::Retry;
  }
  // The 1 is for the terminator; a path of 260 characters needs nMaxFile of 261.
  if (!ofn->lpstrFile || p.size() + 1 > ofn->nMaxFile) {
    g_error = FNERR_BUFFERTOOSMALL;
    if (ofn->lpstrFile && ofn->nMaxFile >= 2) {
      // Win32 leaves the needed size in the first two bytes.
      uint16_t need = static_cast<uint16_t>(std::min<size_t>(p.size() + 1, 0xFFFF));
      std::memcpy(ofn->lpstrFile, &need, 2);
    }
    return Check::Fail;
  }
  std::memcpy(ofn->lpstrFile, p.c_str(), p.size() + 1);
  auto s2 = p.rfind('/');
  // Offsets count from the start of the path: "/a/b.txt" gives 3 for the name and 5 for the
  // extension.
  ofn->nFileOffset = static_cast<WORD>(s2 == std::string::npos ? 0 : s2 + 1);
  auto dot = p.rfind('.');
  // A dot before the name belongs to a folder, so "/a.d/b" has no extension and gets 0.
  ofn->nFileExtension = static_cast<WORD>(dot == std::string::npos || dot < ofn->nFileOffset ? 0 : dot + 1);
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
    std::string t = p.substr(ofn->nFileOffset);
    // A title too long for the buffer is cut, not treated as an error.
    size_t n = std::min<size_t>(t.size(), ofn->nMaxFileTitle - 1);
    std::memcpy(ofn->lpstrFileTitle, t.data(), n);
    ofn->lpstrFileTitle[n] = 0;
  }
  trace("file dialog -> %s", p.c_str());
  return Check::Ok;
}

struct Listing {
  std::vector<std::string> dirs, files;
};

Listing list_folder(const std::string& dir, const std::string& pattern) {
  Listing L;
  DIR* d = ::opendir(dir.c_str());
  // An unreadable folder looks empty; the dialog still offers ".." to leave it.
  if (!d) return L;
  std::vector<std::string> pats;
  size_t i = 0;
  // Splits at ';': "*.bmp;*.gif" gives two patterns, and empty pieces are skipped. The last piece
  // sets i past the end, which stops the loop.
  while (i <= pattern.size()) {
    size_t j = pattern.find(';', i);
    if (j == std::string::npos) j = pattern.size();
    if (j > i) pats.push_back(pattern.substr(i, j - i));
    i = j + 1;
  }
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string p = dir + "/" + n;
    // Folders ignore the patterns, so that the user can still walk through them.
    if (is_dir(p)) {
      L.dirs.push_back(n);
      continue;
    }
    for (auto& pt : pats) {
      // On Windows "*.*" also matches names without a dot; fnmatch would demand one.
      std::string q = pt == "*.*" ? "*" : pt;
      if (fnmatch(q.c_str(), n.c_str(), FNM_CASEFOLD) == 0) {
        L.files.push_back(n);
        // Stops at the first match, or a file fitting two patterns would be listed twice.
        break;
      }
    }
  }
  ::closedir(d);
  std::sort(L.dirs.begin(), L.dirs.end());
  std::sort(L.files.begin(), L.files.end());
  return L;
}

BOOL run_dialog(OPENFILENAMEA* ofn, bool save) {
  ensure_started();
  g_error = 0;
  if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) {
    g_error = CDERR_INITIALIZATION;
    return FALSE;
  }
  std::string answer;
  // A queued test answer comes first; the script is asked only when there is none.
  bool scripted = plat::test::take_file_answer(answer) || plat::script_answer("file", answer);
  if (scripted) {
    if (answer == "cancel" || answer.empty()) {
      trace("file dialog cancelled");
      return FALSE;
    }
    Check c = finish(ofn, save, answer);
    return c == Check::Ok;
  }
  if (plat::headless() || null_video()) {
    std::fprintf(stderr, "%s: cancelled (headless)\n", ofn->lpstrTitle ? ofn->lpstrTitle : "File dialog");
    return FALSE;
  }
  // The prompt: a path field, the folder's listing under the chosen filter.
  std::vector<Filter> filters = parse_filters(ofn->lpstrFilter);
  // At least one filter must exist for the clamp below and for the listing's index.
  if (filters.empty()) filters.push_back({"All Files (*.*)", "*.*"});
  // nFilterIndex counts from 1: with three filters 0 and 1 give the first, and 9 gives the last.
  int filter = std::clamp<int>(static_cast<int>(ofn->nFilterIndex) - 1, 0, static_cast<int>(filters.size()) - 1);
  // strnlen stops at nMaxFile should the buffer hold no terminator.
  std::string initial(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
  std::replace(initial.begin(), initial.end(), '\\', '/');
  std::string dir;
  if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir) dir = full_path(ofn->lpstrInitialDir);
  else if (!initial.empty() && initial.find('/') != std::string::npos) dir = folder_of(full_path(initial));
  // A folder that is missing or was not given falls back to the working directory.
  if (dir.empty() || !is_dir(dir)) dir = full_path(".");
  std::vector<char> field(4096, 0);
  std::string init_name = initial.empty() ? "" : full_path(initial);
  // The field starts zeroed and its last byte is never copied over, so it stays terminated.
  std::strncpy(field.data(), init_name.c_str(), field.size() - 1);
  int result = 0;  // 0 running, 1 ok, -1 cancel, -2 fail
  // The folder is read again only after a change of folder or filter, not on each frame.
  bool refresh = true;
  Listing L;
  bool first = true;
  const char* title = ofn->lpstrTitle ? ofn->lpstrTitle : (save ? "Save As" : "Open");
  bool made = run_modal(title, 560, 400, [&]() -> bool {
    if (refresh) {
      L = list_folder(dir, filters[static_cast<size_t>(filter)].pattern);
      refresh = false;
    }
    ImGui::TextUnformatted(title);
    ImGui::Text("Folder: %s", dir.c_str());
    if (first) {
      ImGui::SetKeyboardFocusHere();
      first = false;
    }
    ImGui::SetNextItemWidth(-1);
    bool enter = ImGui::InputText("##path", field.data(), field.size(), ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::BeginChild("##list", ImVec2(0, -60), true);
    if (ImGui::Selectable("..", false, ImGuiSelectableFlags_AllowDoubleClick) && ImGui::IsMouseDoubleClicked(0)) {
      dir = folder_of(dir);
      // The new listing waits for the next frame, because L is still being walked in this one.
      refresh = true;
    }
    for (auto& d : L.dirs) {
      std::string label = "[" + d + "]";
      if (ImGui::Selectable(label.c_str(), false, ImGuiSelectableFlags_AllowDoubleClick) &&
          ImGui::IsMouseDoubleClicked(0)) {
        dir = dir == "/" ? "/" + d : dir + "/" + d;
        refresh = true;
      }
    }
    for (auto& f : L.files) {
      std::string p = dir == "/" ? "/" + f : dir + "/" + f;
      bool sel = p == field.data();
      if (ImGui::Selectable(f.c_str(), sel, ImGuiSelectableFlags_AllowDoubleClick)) {
        std::strncpy(field.data(), p.c_str(), field.size() - 1);
        if (ImGui::IsMouseDoubleClicked(0)) enter = true;
      }
    }
    ImGui::EndChild();
    std::vector<const char*> labels;
    for (auto& f : filters) labels.push_back(f.label.c_str());
    ImGui::SetNextItemWidth(260);
    if (ImGui::Combo("##filter", &filter, labels.data(), static_cast<int>(labels.size()))) refresh = true;
    ImGui::SameLine();
    if (ImGui::Button(save ? "Save" : "Open", ImVec2(90, 0))) enter = true;
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(90, 0)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
      result = -1;
      return false;
    }
    if (enter && field[0]) {
      std::string name = field.data();
      // A folder name opens that folder instead of being returned as a file.
      if (is_dir(full_path(name))) {
        dir = full_path(name);
        field[0] = 0;
        refresh = true;
        return true;
      }
      // Retry falls through to the return below: the window stays and the typed name is kept.
      Check c = finish(ofn, save, name);
      if (c == Check::Ok) { result = 1; return false; }
      if (c == Check::Fail) { result = -2; return false; }
    }
    return true;
  });
  // The window could not be made; result was never set by the user.
  if (!made) return FALSE;
  return result == 1 ? TRUE : FALSE;
}

}  // namespace
}  // namespace w32

extern "C" {
BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA ofn) { return w32::run_dialog(ofn, false); }
BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA ofn) { return w32::run_dialog(ofn, true); }
DWORD WINAPI CommDlgExtendedError(void) { return w32::g_error; }
}
