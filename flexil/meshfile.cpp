// The mesh text file (.msh): for every picture its path and the relative
// positions of all points, then the triangles. Lines end with CR LF; the
// stored picture paths are relative to the mesh file's folder where possible
// and use backslashes.
#include "flexil.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include <plat/safe_save.h>
#include <plat/textio.h>

char mesh_file[PATH_SIZE] = "{untitled mesh}";

// Copies a path into a buffer of PATH_SIZE characters, cut to fit.
static void copy_path(char* dst, const char* src) { std::snprintf(dst, PATH_SIZE, "%s", src); }

static bool is_sep(char c) { return c == '/' || c == '\\'; }

static int32_t clamp32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// --- paths ---------------------------------------------------------------------------------

void to_platform_separators(char* s) {
  for (; *s; ++s)
    if (*s == '\\') *s = '/';
}

void to_stored_separators(char* s) {
  for (; *s; ++s)
    if (*s == '/') *s = '\\';
}

static bool copy_bounded(char* out, size_t size, const std::string& s) {
  if (s.size() + 1 > size) {
    if (size) out[0] = 0;
    return false;
  }
  std::memcpy(out, s.c_str(), s.size() + 1);
  return true;
}

static bool is_absolute(const std::string& p) {
  return (!p.empty() && is_sep(p[0])) || (p.size() >= 2 && p[1] == ':');
}

bool canonical_path(const char* in, char* out, size_t size) {
  std::string p = in;
  char sep = '/';
  for (char c : p)
    if (is_sep(c)) {
      sep = c;
      break;
    }
  if (!is_absolute(p)) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return copy_bounded(out, size, "");
    std::string base = cwd;
    if (base.empty() || !is_sep(base.back())) base += '/';
    p = base + p;
    sep = '/';
  }
  // Root: a drive ("P:") with its separator, or a leading separator.
  std::string root;
  size_t i = 0;
  if (p.size() >= 2 && p[1] == ':') {
    root = p.substr(0, 2);
    i = 2;
  }
  if (i < p.size() && is_sep(p[i])) {
    root += sep;
    ++i;
  }
  std::string parts[512];
  int n = 0;
  // A name that ends in a separator names a folder, and keeps saying so
  // however many separators or "." steps it ends in; otherwise the name
  // would change each time it goes through here.
  const bool trailing = is_sep(p.back());
  while (i < p.size()) {
    size_t j = i;
    while (j < p.size() && !is_sep(p[j])) ++j;
    std::string step = p.substr(i, j - i);
    i = j < p.size() ? j + 1 : j;
    if (step.empty() || step == ".") continue;
    if (step == "..") {
      if (n > 0) --n;
      continue;
    }
    if (n >= 512) return copy_bounded(out, size, "") && false;
    parts[n++] = step;
  }
  std::string r = root;
  for (int k = 0; k < n; ++k) {
    if (k) r += sep;
    r += parts[k];
  }
  if (trailing && n > 0) r += sep;
  return copy_bounded(out, size, r);
}

// A relative name written as it is, unless it would read back as absolute
// (a name with ':' second is a drive): then with its folder, "." and `sep`.
static bool copy_relative(char* out, size_t size, const std::string& r, char sep) {
  return copy_bounded(out, size, is_absolute(r) ? std::string(".") + sep + r : r);
}

bool relative_path(char* relpath, size_t size, const char* path, const char* reference) {
  if (std::strcmp(path, NO_PICTURE) == 0) return copy_bounded(relpath, size, NO_PICTURE);
  if (path[0] != reference[0]) return copy_bounded(relpath, size, path);
  // The mesh file itself: its bare name (a leading separator would name a
  // file at the root).
  if (std::strcmp(path, reference) == 0) {
    const char* s = path;
    for (const char* c = path; *c; ++c)
      if (is_sep(*c)) s = c + 1;
    if (*s) return copy_relative(relpath, size, s, s > path ? s[-1] : '/');
  }
  size_t common = 0;
  while (path[common] && path[common] == reference[common]) ++common;
  long s = -1;
  for (size_t k = 0; k < common; ++k)
    if (is_sep(path[k])) s = static_cast<long>(k);
  if (s < 0) return copy_bounded(relpath, size, path);
  std::string r;
  for (const char* c = reference + s + 1; *c; ++c)
    if (is_sep(*c)) {
      r += "..";
      r += *c;
    }
  r += path + s + 1;
  // The reference's own folder: "." and its separator, never an empty name
  // (a header without a name cannot be read back).
  if (r.empty()) {
    r.push_back('.');
    r.push_back(path[s]);
  }
  return copy_relative(relpath, size, r, path[s]);
}

bool full_path(char* path, size_t size, const char* reference) {
  std::string p = path;
  if (!is_absolute(p)) {
    const char* last = nullptr;
    for (const char* c = reference; *c; ++c)
      if (is_sep(*c)) last = c;
    if (last) p = std::string(reference, last + 1) + p;
  }
  if (p.size() >= size) return false;
  char buf[PATH_SIZE * 2];
  if (!canonical_path(p.c_str(), buf, sizeof buf)) return false;
  if (std::strlen(buf) >= size) return false;
  std::strcpy(path, buf);
  return true;
}

// --- reading -----------------------------------------------------------------------------------

int blank_line(const char* buf) {
  for (const char* c = buf; *c; ++c) {
    if (*c == '\n') return 1;
    if (*c != ' ' && *c != '\t') return 0;
  }
  return 0;
}

// One integer as a scan would read it: optional white space and sign, then
// digits; the value is kept within 32 bits.
static bool scan_int(const char*& s, int32_t* out) {
  const char* c = s;
  while (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r' || *c == '\v' || *c == '\f') ++c;
  const char* start = c;
  if (*c == '+' || *c == '-') ++c;
  if (*c < '0' || *c > '9') return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(start, &end, 10);
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  *out = static_cast<int32_t>(v);
  s = end;
  return true;
}

static const char* skip_space(const char* c) {
  while (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r' || *c == '\v' || *c == '\f') ++c;
  return c;
}

// "[points for \"NAME\"]": each blank matches any run of white space, the
// name runs to the next double quote (or the line end) and is at least one
// character long; what follows is ignored.
static bool scan_header(const char* line, char* name, size_t size) {
  if (std::strncmp(line, "[points", 7) != 0) return false;
  const char* c = skip_space(line + 7);
  if (std::strncmp(c, "for", 3) != 0) return false;
  c = skip_space(c + 3);
  if (*c != '"') return false;
  ++c;
  size_t n = 0;
  while (c[n] && c[n] != '"' && c[n] != '\n' && c[n] != '\r') ++n;
  if (n == 0 || n >= size) return false;
  std::memcpy(name, c, n);
  name[n] = 0;
  return true;
}

namespace {
struct MeshError {
  const char* text;
};
}  // namespace

void load_mesh_file(const char* name_in) {
  // The name may be mesh_file itself.
  char name[PATH_SIZE];
  copy_path(name, name_in);
  tripts[0] = tripts[1] = tripts[2] = -1;
  hilite = -1;
  if (std::strcmp(name, UNTITLED_MESH) == 0) {
    new_mesh_file(UNTITLED_MESH);
    return;
  }
  char osname[PATH_SIZE];
  std::strcpy(osname, name);
  to_platform_separators(osname);
  FILE* f = std::fopen(osname, "rb");
  if (!f) {
    Msg("Could not open %s for reading", name);
    new_mesh_file(name);
    return;
  }
  if (!canonical_path(osname, mesh_file, PATH_SIZE)) {
    copy_path(mesh_file, osname);
  }
  numpoints = 0;
  numtriangles = 0;
  numlines = 0;
  int lineno = 0;
  int j = 0;
  bool menus = false;
  char buf[PATH_SIZE];
  try {
    for (;;) {
      // Skip blank lines up to a section header.
      for (;;) {
        ++lineno;
        if (!text_fgets(buf, sizeof buf, f)) throw MeshError{"Unexpected EOF in mesh file"};
        if (!blank_line(buf)) break;
      }
      if (std::strncmp(buf, "[triangles]", 11) == 0) break;
      char pic[PATH_SIZE];
      if (!scan_header(buf, pic, sizeof pic)) throw MeshError{"Wrong section"};
      if (j == MAX_PICS) throw MeshError{"Too many points sections"};
      to_platform_separators(pic);
      std::strcpy(bmp_file[j], pic);
      if (std::strcmp(pic, NO_PICTURE) == 0) {
        load_one_bmp(nullptr, &bmp[j]);
      } else if (full_path(pic, sizeof pic, mesh_file)) {
        std::strcpy(bmp_file[j], pic);
        load_one_bmp(pic, &bmp[j]);
      } else {
        load_one_bmp(nullptr, &bmp[j]);  // too long a path: a missing picture
      }
      int n = 0;
      for (; n < MAX_POINTS; ++n) {
        ++lineno;
        if (!text_fgets(buf, sizeof buf, f)) {
          ++j;
          throw MeshError{"Unexpected EOF in mesh file"};
        }
        if (blank_line(buf)) break;
        const char* c = buf;
        int32_t rx, ry;
        if (!scan_int(c, &rx) || !scan_int(c, &ry)) {
          ++j;
          throw MeshError{"Too few coordinates in point"};
        }
        pt[j][n].x = clamp32(static_cast<int64_t>(rx) * bmp[j].biWidth);
        pt[j][n].y = clamp32(static_cast<int64_t>(ry) * bmp[j].biHeight);
      }
      ++j;
      if (j == 1)
        numpoints = n;
      else if (n != numpoints)
        throw MeshError{"Different number of points"};
      if (n == MAX_POINTS) throw MeshError{"Too many points"};
    }
    while (j < 2) {
      load_one_bmp(nullptr, &bmp[j]);
      std::strcpy(bmp_file[j], NO_PICTURE);
      if (j == 1)
        for (int p = 0; p < numpoints; ++p) {
          pt[1][p].x = bmp[0].biWidth ? clamp32(static_cast<int64_t>(pt[0][p].x / bmp[0].biWidth) * 256) : 0;
          pt[1][p].y = bmp[0].biHeight ? clamp32(static_cast<int64_t>(pt[0][p].y / bmp[0].biHeight) * 256) : 0;
        }
      ++j;
    }
    disp[0] = 0;
    disp[1] = 1;
    numpics = j;
    set_mesh_menu_item();
    for (int i = 0; i < numpics; ++i) append_bmp_menu(i);
    menus = true;
    int t = 0;
    for (; t < MAX_TRIANGLES; ++t) {
      ++lineno;
      if (!text_fgets(buf, sizeof buf, f) || blank_line(buf)) break;
      const char* c = buf;
      triangle tri;
      if (!scan_int(c, &tri.v[0]) || !scan_int(c, &tri.v[1]) || !scan_int(c, &tri.v[2]))
        throw MeshError{"Too few points in triangle"};
      for (int k = 0; k < 3; ++k)
        if (tri.v[k] >= numpoints || tri.v[k] < 0) throw MeshError{"Too large index in triangle"};
      tr[t] = tri;
    }
    if (t == MAX_TRIANGLES) throw MeshError{"Too many triangles"};
    numtriangles = t;
    std::fclose(f);
    init_lines();
    init_all_corner_points();
  } catch (const MeshError& e) {
    Msg("%s:%d: %s", name, lineno, e.text);
    bIsStarted = 0;
    std::fclose(f);
    for (int i = 0; i < j; ++i) {
      if (menus) remove_bmp_menu(i);
      free_picture(i);
    }
    numpoints = 0;
    numtriangles = 0;
    numlines = 0;
    new_mesh_file(UNTITLED_MESH);
  }
}

void new_mesh_file(const char* name) {
  if (std::strcmp(name, UNTITLED_MESH) == 0) {
    std::strcpy(mesh_file, UNTITLED_MESH);
  } else {
    char osname[PATH_SIZE];
    copy_path(osname, name);
    to_platform_separators(osname);
    if (!canonical_path(osname, mesh_file, PATH_SIZE)) std::strcpy(mesh_file, osname);
  }
  for (int i = 0; i < 2; ++i) {
    load_one_bmp(nullptr, &bmp[i]);
    std::strcpy(bmp_file[i], NO_PICTURE);
  }
  disp[0] = 0;
  disp[1] = 1;
  numpics = 2;
  numpoints = 0;
  numtriangles = 0;
  numlines = 0;
  tripts[0] = tripts[1] = tripts[2] = -1;
  hilite = -1;
  append_bmp_menu(0);
  append_bmp_menu(1);
  init_all_corner_points();
  set_mesh_menu_item();
}

void replace_mesh_file(const char* file) {
  char name[PATH_SIZE];
  copy_path(name, file);
  free_pictures();
  destroy_textures();
  load_mesh_file(name);
  lock_pictures();
  create_textures();
  load_textures();
  do_zoom();
}

// --- writing -------------------------------------------------------------------------------------

namespace {
struct Out {
  FILE* f;
  bool ok = true;
  void line(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, fmt);
    if (std::vfprintf(f, fmt, ap) < 0) ok = false;
    va_end(ap);
    if (std::fputs("\r\n", f) < 0) ok = false;
  }
};
}  // namespace

bool save_mesh_file(const char* name_in) {
  char name[PATH_SIZE];
  copy_path(name, name_in);
  char target[PATH_SIZE];
  std::strcpy(target, name);
  to_platform_separators(target);
  char full[PATH_SIZE];
  if (!canonical_path(target, full, sizeof full)) std::strcpy(full, target);

  // Write beside the old file, then put the new one in its place.
  plat::SafeSave save(target);
  FILE* f = save.begin() ? std::fopen(save.name().c_str(), "wb") : nullptr;
  if (!f) {
    save.finish(false);
    Msg("Could not open %s for writing", name);
    return false;
  }
  Out o{f};
  for (int j = 0; j < numpics; ++j) {
    char rel[PATH_SIZE];
    if (!relative_path(rel, sizeof rel, bmp_file[j], full)) std::strcpy(rel, bmp_file[j]);
    if (std::strcmp(rel, NO_PICTURE) != 0) to_stored_separators(rel);
    o.line("[points for \"%s\"]", rel);
    int w = bmp[j].biWidth ? bmp[j].biWidth : 1;
    int h = bmp[j].biHeight ? bmp[j].biHeight : 1;
    for (int p = 0; p < numpoints; ++p) o.line("%5d %5d", pt[j][p].x / w, pt[j][p].y / h);
    o.line("%s", "");
  }
  o.line("%s", "[triangles]");
  for (int t = 0; t < numtriangles; ++t) o.line("%3d %3d %3d", tr[t].v[0], tr[t].v[1], tr[t].v[2]);
  if (std::fflush(f) != 0) o.ok = false;
  if (std::fclose(f) != 0) o.ok = false;
  if (!save.finish(o.ok)) {
    Msg("Could not write %s", name);
    return false;
  }
  std::strcpy(mesh_file, full);
  for (int j = 0; j < numpics; ++j) modify_bmp_menu(j);
  set_mesh_menu_item();
  return true;
}
