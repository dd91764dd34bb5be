// The editor's document: two to ten pictures sharing one numbered set of
// points and one list of triangles, and the editing operations on them.
#include "flexil.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Edits work directly on shared arrays: point n has one position in each picture, pt[picture][n],
// in 16.16 pixels, while triangles and lines hold only point numbers. disp maps the two panes to
// pictures, and rect, hilite and tripts tell the editing calls which pane and points they act on.
// Window positions become picture positions through window_to_picture. Changes to triangles or to
// point numbers must be followed by init_lines, since ln is derived from tr. A change of picture
// goes in a fixed order: load, lock, renew the pane's texture, then do_zoom.
int numpics = 0;
bmp_info bmp[MAX_PICS];
char bmp_file[MAX_PICS][PATH_SIZE];
int numpoints = 0;
v_xy pt[MAX_PICS][MAX_POINTS];
v_xy c_pt[MAX_PICS][4];
int numtriangles = 0;
triangle tr[MAX_TRIANGLES];
// The two halves share the diagonal between corners 1 and 3 and together cover a whole picture
// when used with c_pt.
const triangle c_tr[2] = {{{0, 1, 3}}, {{2, 1, 3}}};
int numlines = 0;
line ln[MAX_LINES];
int disp[2] = {0, 1};
// -1 marks a free slot. The third slot is filled only while toggle_selected_point hands a complete
// triangle on.
int tripts[3] = {-1, -1, -1};
int hilite = -1;
int rect = -1;
pane_rect rcPic[2];

const char UNTITLED_MESH[] = "{untitled mesh}";
// Also written to the mesh file as a picture name, where the loader recognises it and makes an
// empty picture.
const char NO_PICTURE[] = "{no picture}";

// Pictures larger than this are not accepted: the board's surfaces end there.
static const int MAX_PICTURE_SIDE = 8192;

// Saturates instead of wrapping: pixel 40000 would be 2621440000 in 16.16, so it becomes
// INT32_MAX.
static int32_t clamp32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Clears the model alone; menu entries, picture locks and textures are not touched. It leaves
// numpics at 0 although disp already names pictures 0 and 1, so a mesh must be set up before
// anything is drawn.
void reset_model() {
  for (int i = 0; i < MAX_PICS; ++i) {
    std::free(bmp[i].addr);
    std::memset(&bmp[i], 0, sizeof bmp[i]);
    std::strcpy(bmp_file[i], NO_PICTURE);
  }
  numpics = 0;
  numpoints = 0;
  numtriangles = 0;
  numlines = 0;
  disp[0] = 0;
  disp[1] = 1;
  tripts[0] = tripts[1] = tripts[2] = -1;
  hilite = -1;
  rect = -1;
  std::strcpy(mesh_file, UNTITLED_MESH);
}

// --- sizes and panes -----------------------------------------------------------------

void init_corner_points(int i) {
  // The shift cannot overflow for loaded pictures, because load_one_bmp accepts sides up to 8192
  // and 8192 << 16 is 536870912.
  int32_t w = static_cast<int32_t>(bmp[i].biWidth) << 16;
  int32_t h = static_cast<int32_t>(bmp[i].biHeight) << 16;
  c_pt[i][0] = {0, 0};
  c_pt[i][1] = {w, 0};
  c_pt[i][2] = {w, h};
  c_pt[i][3] = {0, h};
}

void init_all_corner_points() {
  for (int i = 0; i < numpics; ++i) init_corner_points(i);
}

// Zoom counts in halves, so zoom 2 shows a picture at its own size and zoom 1 at half of it.
void set_picture_rectangle(int txt, int offset) {
  const bmp_info& b = bmp[disp[txt]];
  rcPic[txt].left = offset;
  rcPic[txt].top = 8;
  rcPic[txt].right = offset + zoom * b.biWidth / 2;
  rcPic[txt].bottom = 8 + zoom * b.biHeight / 2;
}

void set_picture_rectangles() {
  set_picture_rectangle(0, 8);
  // Leaves a gap of 8 after pane 0: with a picture 256 wide at zoom 2, pane 0 spans 8 to 264 and
  // pane 1 starts at 272. display_both_pictures computes the same offset, and the two must agree
  // or clicks miss the drawn points.
  set_picture_rectangle(1, zoom * bmp[disp[0]].biWidth / 2 + 16);
}

int in_rectangle(const pane_rect& r, int x, int y) {
  return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}

// Gives whole picture pixels, dropping the remainder: at zoom 3 with left at 8, wx 18 gives 10 * 2
// / 3 = 6. Positions outside the pane are not limited to the picture here, and zoom must not be 0.
v_xy window_to_picture(int pane, int wx, int wy) {
  const pane_rect& r = rcPic[pane];
  int64_t x = (static_cast<int64_t>(wx) - r.left) * 2 / zoom;
  int64_t y = (static_cast<int64_t>(wy) - r.top) * 2 / zoom;
  return {clamp32(x * 65536), clamp32(y * 65536)};
}

void picture_to_window(int pane, v_xy p, int* wx, int* wy) {
  const pane_rect& r = rcPic[pane];
  // Arithmetic shift of the product, as in the fixed-point original.
  *wx = static_cast<int>(((static_cast<int64_t>(zoom) * p.x / 2) >> 16) + r.left);
  *wy = static_cast<int>(((static_cast<int64_t>(zoom) * p.y / 2) >> 16) + r.top);
}

// --- edges -----------------------------------------------------------------------------

void init_lines() {
  // Neighbouring triangles share edges, so an edge is stored once, whichever way round it runs.
  // Triangles 0,1,3 and 2,1,3 give five lines, not six, because 1-3 is found again.
  numlines = 0;
  for (int t = 0; t < numtriangles; ++t) {
    for (int k = 0; k < 3; ++k) {
      int a = tr[t].v[k], b = tr[t].v[(k + 1) % 3];
      bool found = false;
      for (int l = 0; l < numlines && !found; ++l)
        found = (ln[l].v[0] == a && ln[l].v[1] == b) || (ln[l].v[0] == b && ln[l].v[1] == a);
      if (!found && numlines < MAX_LINES) ln[numlines++] = {{a, b}};
    }
  }
}

// --- pictures ----------------------------------------------------------------------------

// A 4-bit picture holds palette indices; turn them into 5:6:5 pixels through
// its colour table so that it can be drawn like any other picture.
static bool expand_index_picture(bmp_info* b) {
  uint32_t w = b->biWidth, h = b->biHeight;
  // Rows are padded to a multiple of four bytes: a width of 5 needs 10 bytes and takes 12. The
  // result must also fit the 16-bit linebytes.
  uint32_t lb = (w * 2 + 3) & ~3u;
  if (lb > 0xFFFF) return false;
  auto* out = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(lb) * h + 1, 1));
  if (!out) return false;
  const auto* in = reinterpret_cast<const uint8_t*>(b->addr);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = in + static_cast<size_t>(y) * b->linebytes;
    auto* o = reinterpret_cast<uint16_t*>(out + static_cast<size_t>(y) * lb);
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t byte = row[x >> 1];
      // The high half of a byte is the left pixel: 0x3A gives index 3 at an even x, then 10.
      uint8_t idx = (x & 1) ? (byte & 15) : (byte >> 4);
      o[x] = b->biClrTab[idx];
    }
  }
  // The indexed pixels are released only once the new ones are complete; on the early returns b is
  // unchanged and the caller frees it.
  std::free(b->addr);
  b->addr = reinterpret_cast<uint32_t*>(out);
  b->linebytes = static_cast<uint16_t>(lb);
  b->size = lb * h;
  b->depth = 16;
  return true;
}

// An empty picture has no pixels but keeps a nominal size, so divisions by width and height still
// work.
static void make_empty_picture(bmp_info* b) {
  std::free(b->addr);
  b->addr = nullptr;
  b->biWidth = 256;
  b->biHeight = 256;
}

void load_one_bmp(const char* texture_file, bmp_info* b) {
  // This overwrites addr without freeing it, so a slot that holds pixels must go through
  // free_picture first.
  std::memset(b, 0, sizeof *b);
  b->pixfmt = BMP_FMT_565;
  if (!texture_file || !*texture_file || std::strcmp(texture_file, NO_PICTURE) == 0) {
    make_empty_picture(b);
    return;
  }
  int32_t r = bmp_load(texture_file, b);
  // Failure is not reported: the slot becomes an empty picture, while callers still record the
  // file name.
  bool ok = r == 0 && b->addr && b->biWidth > 0 && b->biHeight > 0 && b->biWidth <= MAX_PICTURE_SIDE &&
            b->biHeight <= MAX_PICTURE_SIDE;
  if (ok && b->biBitCount == 4) ok = expand_index_picture(b);
  if (!ok) make_empty_picture(b);
}

void free_picture(int i) {
  // The lock is released before its memory goes. Width and height stay as they were, and
  // replace_bmp_file reads them afterwards as the old size.
  if (picture_locked(i)) unlock_picture(i);
  std::free(bmp[i].addr);
  bmp[i].addr = nullptr;
}

void free_pictures() {
  for (int i = 0; i < numpics; ++i) {
    remove_bmp_menu(i);
    free_picture(i);
  }
}

// --- points --------------------------------------------------------------------------------

int find_nearest_point(int txt, int32_t x, int32_t y) {
  int d = disp[txt];
  // Above any possible sum of two squared 32-bit differences, so the first point is always taken.
  // Ties keep the lower number, and with no points the result is -1.
  double best = 1e23;
  int found = -1;
  for (int n = 0; n < numpoints; ++n) {
    // 32-bit differences of the 16.16 values, wrapping as on the original.
    int32_t dx = static_cast<int32_t>(static_cast<uint32_t>(pt[d][n].x) - static_cast<uint32_t>(x));
    int32_t dy = static_cast<int32_t>(static_cast<uint32_t>(pt[d][n].y) - static_cast<uint32_t>(y));
    double dist = static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
    if (dist < best) {
      best = dist;
      found = n;
    }
  }
  return found;
}

bool create_point(int wx, int wy) {
  if (rect < 0 || rect > 1) return false;
  if (numpoints >= MAX_POINTS - 1) return false;  // every mesh written must read back
  int d = disp[rect];
  int n = numpoints;
  v_xy p = window_to_picture(rect, wx, wy);
  pt[d][n] = p;
  uint32_t wd = bmp[d].biWidth, hd = bmp[d].biHeight;
  for (int i = 0; i < numpics; ++i) {
    if (i == d) continue;
    // The position is carried over as a fraction of the width in 1/65536 steps: pixel 64 of 256 is
    // 4194304 / 256 = 16384, a quarter, which in a picture 512 wide becomes pixel 128.
    uint32_t relx = static_cast<uint32_t>(p.x) / wd;
    uint32_t rely = static_cast<uint32_t>(p.y) / hd;
    pt[i][n].x = static_cast<int32_t>(relx * static_cast<uint32_t>(bmp[i].biWidth));
    pt[i][n].y = static_cast<int32_t>(rely * static_cast<uint32_t>(bmp[i].biHeight));
  }
  numpoints++;
  hilite = n;
  display_pictures();
  return true;
}

// Moves the point in the current pane's picture only; the difference between pictures is what the
// animation interpolates.
void move_the_point(int wx, int wy) {
  if (rect < 0 || rect > 1 || hilite < 0 || hilite >= numpoints) return;
  int d = disp[rect];
  v_xy p = window_to_picture(rect, wx, wy);
  int32_t wmax = static_cast<int32_t>(bmp[d].biWidth) << 16;
  int32_t hmax = static_cast<int32_t>(bmp[d].biHeight) << 16;
  if (p.x > wmax) p.x = wmax;
  if (p.x < 0) p.x = 0;
  if (p.y > hmax) p.y = hmax;
  if (p.y < 0) p.y = 0;
  pt[d][hilite] = p;
  display_pictures();
}

// The last point takes the freed number, so numbers stay without gaps. With five points, deleting
// 1 turns triangle 4,2,3 into 1,2,3 and removes 0,1,2.
bool delete_point(int p) {
  if (p < 0 || p >= numpoints) return false;
  numpoints--;
  int L = numpoints;
  if (p != L)
    for (int i = 0; i < numpics; ++i) pt[i][p] = pt[i][L];
  for (int t = 0; t < numtriangles;) {
    bool removed = false;
    for (int k = 0; k < 3; ++k) {
      if (tr[t].v[k] == p) {
        // The last triangle fills the hole, and t is not advanced, so that triangle is examined in
        // its turn.
        tr[t] = tr[numtriangles - 1];
        numtriangles--;
        removed = true;
        break;
      }
      if (tr[t].v[k] == L) tr[t].v[k] = p;
    }
    if (!removed) ++t;
  }
  // The selection follows the renumbering: p is gone, L is now p.
  for (int k = 0; k < 3; ++k) {
    if (tripts[k] == p)
      tripts[k] = -1;
    else if (tripts[k] == L)
      tripts[k] = p;
  }
  init_lines();
  hilite = -1;
  display_pictures();
  return true;
}

// --- triangles ---------------------------------------------------------------------------

int same_triangle(const triangle& t1, const triangle& t2) {
  for (int k = 0; k < 3; ++k) {
    int v = t1.v[k];
    if (v != t2.v[0] && v != t2.v[1] && v != t2.v[2]) return 0;
  }
  return 1;
}

// Works as a switch: choosing the corners of an existing triangle removes it, otherwise it is
// added.
void process_selected_triangle() {
  triangle sel = {{tripts[0], tripts[1], tripts[2]}};
  for (int t = 0; t < numtriangles; ++t) {
    if (same_triangle(sel, tr[t])) {
      tr[t] = tr[numtriangles - 1];
      numtriangles--;
      init_lines();
      return;
    }
  }
  if (numtriangles < MAX_TRIANGLES - 1) tr[numtriangles++] = sel;  // every mesh written must read back
  init_lines();
}

void toggle_selected_point() {
  int h = hilite;
  if (h < 0 || h >= numpoints) return;
  // Picking a chosen point again drops it, which can leave slot 0 free with slot 1 in use: 5, 7, 5
  // leaves -1,7, and 9 then gives 9,7.
  if (tripts[0] == h)
    tripts[0] = -1;
  else if (tripts[1] == h)
    tripts[1] = -1;
  else if (tripts[0] == -1)
    tripts[0] = h;
  else if (tripts[1] == -1)
    tripts[1] = h;
  else {
    tripts[2] = h;
    process_selected_triangle();
    tripts[0] = tripts[1] = tripts[2] = -1;
  }
  display_pictures();
}

// --- the picture list ------------------------------------------------------------------------

static void copy_name(char* dst, const char* src) {
  std::snprintf(dst, PATH_SIZE, "%s", src);
}

// Relative position rule with signed division: v / from x to.
static int32_t rescale(int32_t v, int from, int to) {
  if (from == 0) return 0;
  return clamp32(static_cast<int64_t>(v / from) * to);
}

void new_bmp_file(const char* file) {
  if (numpics >= MAX_PICS) return;
  int n = numpics;
  load_one_bmp(file, &bmp[n]);
  copy_name(bmp_file[n], file);
  int d = disp[0];
  for (int p = 0; p < numpoints; ++p) {
    // Equal sizes copy the value exactly, as rescale divides first and would lose the remainder.
    pt[n][p].x = bmp[n].biWidth != bmp[d].biWidth ? rescale(pt[d][p].x, bmp[d].biWidth, bmp[n].biWidth)
                                                   : pt[d][p].x;
    pt[n][p].y = bmp[n].biHeight != bmp[d].biHeight ? rescale(pt[d][p].y, bmp[d].biHeight, bmp[n].biHeight)
                                                     : pt[d][p].y;
  }
  lock_picture(n);
  // The old texture goes while disp[0] still names its picture; the new one is made after the
  // switch.
  destroy_texture(0);
  disp[0] = n;
  create_texture(0);
  load_texture(0);
  init_corner_points(n);
  append_bmp_menu(n);
  numpics++;
  do_zoom();
  display_pictures();
}

void replace_bmp_file(const char* file) {
  int d = disp[0];
  free_picture(d);
  int oldw = bmp[d].biWidth, oldh = bmp[d].biHeight;
  load_one_bmp(file, &bmp[d]);
  copy_name(bmp_file[d], file);
  int neww = bmp[d].biWidth, newh = bmp[d].biHeight;
  for (int p = 0; p < numpoints; ++p) {
    if (neww != oldw) pt[d][p].x = rescale(pt[d][p].x, oldw, neww);
    if (newh != oldh) pt[d][p].y = rescale(pt[d][p].y, oldh, newh);
  }
  lock_picture(d);
  destroy_texture(0);
  create_texture(0);
  load_texture(0);
  // Both panes may show the same picture, each with its own texture.
  if (disp[1] == d) {
    destroy_texture(1);
    create_texture(1);
    load_texture(1);
  }
  init_corner_points(d);
  do_zoom();
  modify_bmp_menu(d);
  display_pictures();
}

void delete_bmp_file() {
  if (numpics <= 2) return;
  int d = disp[0];
  numpics--;
  int L = numpics;
  bool pane1_deleted = disp[1] == d;
  free_picture(d);
  if (d != L) {
    bmp[d] = bmp[L];
    // The pixels now belong to slot d alone; a pointer left in L could lead to freeing them twice.
    std::memset(&bmp[L], 0, sizeof bmp[L]);
    std::memcpy(bmp_file[d], bmp_file[L], PATH_SIZE);
    std::strcpy(bmp_file[L], NO_PICTURE);
    for (int p = 0; p < numpoints; ++p) pt[d][p] = pt[L][p];
    std::memcpy(c_pt[d], c_pt[L], sizeof c_pt[d]);
    move_picture_lock(L, d);
    modify_bmp_menu(d);
    for (int k = 0; k < 2; ++k)
      if (disp[k] == L) disp[k] = d;
  }
  remove_bmp_menu(L);
  // Pane 0 always goes back to picture 0, pane 1 only when it lost its picture.
  destroy_texture(0);
  disp[0] = 0;
  create_texture(0);
  load_texture(0);
  // If pane 1's picture merely moved from L to d, its texture still matches and is kept.
  if (pane1_deleted) {
    destroy_texture(1);
    disp[1] = 0;
    create_texture(1);
    load_texture(1);
  }
  do_zoom();
  display_pictures();
}
