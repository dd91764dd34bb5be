// Data for the morph and warp editor: three pictures (24-, 8- and 4-bit BMP
// files) with a ball that moves between them, a mesh over them, and the
// help page. "flexil-help" writes only the help page (it is put beside the
// program when the program is built).
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "sampledata.h"

namespace {

using sampledata::put_u16;
using sampledata::put_u32;

// Builds the editor's sample files in memory and writes them into `dir`. Each picture function
// starts from bmp_header, adds a palette if it has one, then the rows from the bottom up, and
// hands the bytes to write_file. mesh() describes the same pictures as numbered points, so its
// centres must stay equal to the ball positions drawn by the picture functions: (50, 60), (110,
// 60) and (80, 40). W and H size the pictures and also scale the mesh points.
const int W = 160, H = 120;

// `stride` is the padded row length in bytes. The caller must append exactly `ncolours` palette
// entries and then H rows of that length, or the sizes given here are wrong. For the 8-bit picture
// the pixels start at 14 + 40 + 1024 = 1078 and the file size is 1078 + 160 * 120 = 20278.
std::vector<uint8_t> bmp_header(int bits, int ncolours, int stride) {
  std::vector<uint8_t> v;
  uint32_t off = 14 + 40 + 4 * ncolours;
  v.push_back('B');
  v.push_back('M');
  put_u32(v, off + stride * H);
  put_u32(v, 0);
  put_u32(v, off);
  put_u32(v, 40);
  put_u32(v, W);
  // A positive height means the bottom row is stored first, hence the picture loops that count y
  // down.
  put_u32(v, H);
  put_u16(v, 1);
  put_u16(v, static_cast<uint16_t>(bits));
  put_u32(v, 0);
  put_u32(v, stride * H);
  put_u32(v, 2835);
  put_u32(v, 2835);
  put_u32(v, ncolours);
  put_u32(v, 0);
  return v;
}

// Compares squares, so no root is needed. The rim counts as inside: with r = 28, a point 28 pixels
// away gives 784 <= 784.
bool in_ball(int x, int y, int cx, int cy, int r) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }

// 24-bit: a red-to-orange background with a yellow ball on the left.
bool picture1(const std::string& path) {
  // BMP rows are padded to a multiple of 4 bytes; 480 already is one, but a width of 161 would
  // turn 483 into 484.
  int stride = (3 * W + 3) & ~3;
  auto v = bmp_header(24, 0, stride);
  for (int y = H - 1; y >= 0; --y) {
    size_t start = v.size();
    for (int x = 0; x < W; ++x) {
      int r = 200, g = 40 + x / 2, b = 30;
      if (in_ball(x, y, 50, 60, 28)) r = 255, g = 230, b = 40;
      v.push_back(static_cast<uint8_t>(b));
      v.push_back(static_cast<uint8_t>(g));
      v.push_back(static_cast<uint8_t>(r));
    }
    while (v.size() - start < static_cast<size_t>(stride)) v.push_back(0);
  }
  return sampledata::write_file(path, v);
}

// 8-bit: a blue background with stripes and a white ball on the right.
bool picture2(const std::string& path) {
  int stride = (W + 3) & ~3;
  auto v = bmp_header(8, 256, stride);
  for (int i = 0; i < 256; ++i) {
    // entries 0-15 blues, 255 white
    int b = i == 255 ? 255 : 120 + i * 8, g = i == 255 ? 255 : 20 + i * 4, r = i == 255 ? 255 : 10;
    // From entry 17 on the sum passes 255 (120 + 17 * 8 = 256) and would wrap to a dark blue in a
    // byte.
    if (b > 255) b = 255;
    v.push_back(static_cast<uint8_t>(b));
    v.push_back(static_cast<uint8_t>(g));
    v.push_back(static_cast<uint8_t>(r));
    v.push_back(0);
  }
  for (int y = H - 1; y >= 0; --y) {
    size_t start = v.size();
    // Stripes are 8 rows high and use entries 0 to 14, as y ends at 119 and 119 / 8 = 14.
    for (int x = 0; x < W; ++x) v.push_back(in_ball(x, y, 110, 60, 28) ? 255 : static_cast<uint8_t>((y / 8) % 16));
    while (v.size() - start < static_cast<size_t>(stride)) v.push_back(0);
  }
  return sampledata::write_file(path, v);
}

// 4-bit: a green checkerboard with a black ball at the top.
bool picture3(const std::string& path) {
  int stride = ((W + 1) / 2 + 3) & ~3;
  auto v = bmp_header(4, 16, stride);
  // The twelve entries not listed are zero, yet must be written because the header promises 16.
  const uint32_t pal[16] = {0x000000, 0x20A040, 0x60E080, 0xFFFFFF};
  for (uint32_t c : pal) {
    v.push_back(static_cast<uint8_t>(c));
    v.push_back(static_cast<uint8_t>(c >> 8));
    v.push_back(static_cast<uint8_t>(c >> 16));
    v.push_back(0);
  }
  for (int y = H - 1; y >= 0; --y) {
    size_t start = v.size();
    for (int x = 0; x < W; x += 2) {
      auto idx = [&](int px) { return in_ball(px, y, 80, 40, 24) ? 0 : (((px / 20) + (y / 20)) % 2 ? 1 : 2); };
      // Two pixels share a byte, the left one in the high half.
      v.push_back(static_cast<uint8_t>(idx(x) << 4 | idx(x + 1)));
    }
    while (v.size() - start < static_cast<size_t>(stride)) v.push_back(0);
  }
  return sampledata::write_file(path, v);
}

// Scales a pixel position so that the full width or height becomes 65536: (50, 60) gives 20480 and
// 32768.
std::string rel(int x, int y) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%5d %5d", x * 65536 / W, y * 65536 / H);
  return buf;
}

// Corners, edge middles and the ball's centre, which moves between pictures.
std::string mesh() {
  const int centres[3][2] = {{50, 60}, {110, 60}, {80, 40}};
  const char* names[3] = {"face1.bmp", "face2.bmp", "face3.bmp"};
  std::string s;
  for (int j = 0; j < 3; ++j) {
    s += std::string("[points for \"") + names[j] + "\"]\r\n";
    // Points 0 to 7 run clockwise from the top left corner and the ball follows as point 8; the
    // triangle list relies on this numbering.
    const int fixed[8][2] = {{0, 0}, {W / 2, 0}, {W, 0}, {W, H / 2}, {W, H}, {W / 2, H}, {0, H}, {0, H / 2}};
    for (auto& p : fixed) s += rel(p[0], p[1]) + "\r\n";
    s += rel(centres[j][0], centres[j][1]) + "\r\n\r\n";
  }
  s += "[triangles]\r\n";
  for (int k = 0; k < 8; ++k) {
    char buf[32];
    // A fan round point 8; the modulo closes it, so k = 7 gives 8 7 0.
    std::snprintf(buf, sizeof buf, "%3d %3d %3d\r\n", 8, k, (k + 1) % 8);
    s += buf;
  }
  return s;
}

const char* help_page() {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Flexil</title></head>\n<body>\n"
         "<h1>Flexil, the morph and warp editor</h1>\n"
         "<p>Usage: <code>flexil [-m] [-w] [-f] [-r] [-e] [-t] [-zN] file.msh</code></p>\n"
         "<p>A mesh (.msh file) holds two to ten BMP pictures that share one set of numbered points and one "
         "list of triangles. Point n marks the same feature in every picture.</p>\n"
         "<h2>Modes</h2>\n<ul>\n"
         "<li><b>m</b> Morph: pane 0's picture turns into pane 1's, back and forth.</li>\n"
         "<li><b>w</b> Warp: pane 0's picture is bent onto pane 1's points.</li>\n"
         "<li><b>f</b> Film: morphs through all pictures in order.</li>\n"
         "<li><b>r</b> Random Film: morphs through the pictures in random order.</li>\n"
         "<li><b>e</b> Edit: both panes show their whole pictures with the points and edges.</li>\n"
         "<li><b>t</b> Edit Showing Triangles: only the meshed area of each picture shows.</li>\n</ul>\n"
         "<h2>Keys and mouse in the edit modes</h2>\n<ul>\n"
         "<li><b>Insert</b>: a new point under the mouse (in every picture at the same relative place).</li>\n"
         "<li><b>Delete</b>: delete the highlighted point (the one nearest the mouse).</li>\n"
         "<li><b>Left drag</b>: move the highlighted point in this pane's picture.</li>\n"
         "<li><b>Right click</b> three points: make a triangle; the same three again remove it.</li>\n"
         "<li><b>Page Up / Page Down</b>: the pane under the mouse shows the previous / next picture.</li>\n"
         "<li><b>0</b>-<b>9</b>: pane 0 shows that picture.</li>\n"
         "<li><b>+</b> / <b>-</b>: zoom in / out. <b>q</b>: quit.</li>\n</ul>\n"
         "<p>The Mesh menu adds, replaces and deletes pane 0's picture; the Frames menu sets the steps of "
         "one animation pass.</p>\n</body></html>\n";
}

}  // namespace

// Stops at the first failed write, so the files after it are then not written.
SAMPLEDATA_MODULE("flexil") {
  return picture1(dir + "/face1.bmp") && picture2(dir + "/face2.bmp") && picture3(dir + "/face3.bmp") &&
         sampledata::write_text(dir + "/flexil.msh", mesh()) && sampledata::write_text(dir + "/README.HTML", help_page());
}

SAMPLEDATA_MODULE("flexil-help") { return sampledata::write_text(dir + "/README.HTML", help_page()); }
