// Data for Brackwave: the map file, its buildings and terrain-seed files,
// and the ten run-length coded PCX pictures (nine textures and the console).
//
// The seed draws a terrain with a shore in view of the first start pad, at
// (-80, 27); the first building stands straight ahead of it, so a craft at
// full throttle from there crashes into it within a few seconds. No building
// covers a start pad's cells, so the pads are those the seed alone gives.
#include "sampledata.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using Bytes = std::vector<uint8_t>;
struct Rgb { int r, g, b; };

uint8_t Clamp8(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

// One plane line, run-length coded: runs of up to 63 bytes; a single byte
// below 0xC0 stands for itself, any other value goes as a run.
void EncodeLine(Bytes& out, const Bytes& line) {
  size_t i = 0;
  while (i < line.size()) {
    size_t n = 1;
    while (i + n < line.size() && n < 63 && line[i + n] == line[i]) ++n;
    if (n == 1 && line[i] < 0xC0) {
      out.push_back(line[i]);
    } else {
      out.push_back(static_cast<uint8_t>(0xC0 | n));
      out.push_back(line[i]);
    }
    i += n;
  }
}

Bytes Header(int w, int h, int planes) {
  Bytes b;
  b.push_back(10);  // maker
  b.push_back(5);   // version
  b.push_back(1);   // run-length coding
  b.push_back(8);   // bits per plane pixel
  sampledata::put_u16(b, 0);
  sampledata::put_u16(b, 0);
  sampledata::put_u16(b, static_cast<uint16_t>(w - 1));
  sampledata::put_u16(b, static_cast<uint16_t>(h - 1));
  sampledata::put_u16(b, 72);
  sampledata::put_u16(b, 72);
  b.resize(16 + 48, 0);  // 16-colour table
  b.push_back(0);
  b.push_back(static_cast<uint8_t>(planes));
  sampledata::put_u16(b, static_cast<uint16_t>(w));
  sampledata::put_u16(b, 1);
  b.resize(128, 0);
  return b;
}

bool WriteRgb(const std::string& path, int w, int h, const std::function<Rgb(int, int)>& px) {
  Bytes out = Header(w, h, 3);
  for (int y = 0; y < h; ++y) {
    Bytes planes[3];
    for (auto& p : planes) p.resize(w);
    for (int x = 0; x < w; ++x) {
      Rgb c = px(x, y);
      planes[0][x] = Clamp8(c.r);
      planes[1][x] = Clamp8(c.g);
      planes[2][x] = Clamp8(c.b);
    }
    for (auto& p : planes) EncodeLine(out, p);
  }
  return sampledata::write_file(path, out);
}

bool WriteMono(const std::string& path, int w, int h, const std::function<int(int, int)>& px) {
  Bytes out = Header(w, h, 1);
  for (int y = 0; y < h; ++y) {
    Bytes line(w);
    for (int x = 0; x < w; ++x) line[x] = Clamp8(px(x, y));
    EncodeLine(out, line);
  }
  out.push_back(12);  // grey palette after the picture
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k) out.push_back(static_cast<uint8_t>(i));
  return sampledata::write_file(path, out);
}

// Smooth noise that tiles with period `cells` over a picture of size n.
struct TileNoise {
  std::vector<float> v;
  int cells;
  TileNoise(uint32_t seed, int c) : cells(c) {
    sampledata::Rng rng(seed);
    v.resize(static_cast<size_t>(c) * c);
    for (auto& x : v) x = rng.unit();
  }
  float at(int i, int j) const { return v[static_cast<size_t>((i % cells + cells) % cells) * cells + (j % cells + cells) % cells]; }
  float operator()(float x, float y) const {  // x, y in cells
    int i = static_cast<int>(std::floor(x)), j = static_cast<int>(std::floor(y));
    float fx = x - i, fy = y - j;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    float a = at(i, j) + (at(i + 1, j) - at(i, j)) * fx;
    float b = at(i, j + 1) + (at(i + 1, j + 1) - at(i, j + 1)) * fx;
    return a + (b - a) * fy;
  }
};

const char* kBuildings =
    "12\n"
    "-80,3, 4,3, 30\n"
    "-112,-30, 6,6, 20\n"
    "-48,-62, 5,8, 40\n"
    "-96,-118, 10,4, 12\n"
    "-30,-8, 3,3, 8\n"
    "50,96, 6,6, 25\n"
    "100,-100, 8,8, 35\n"
    "-150,150, 5,5, 10\n"
    "150,50, 4,9, 18\n"
    "0,200, 7,3, 22\n"
    "200,-200, 6,6, 30\n"
    "-180,-60, 4,4, 16\n";

}  // namespace

SAMPLEDATA_MODULE("brackwave") {
  using sampledata::write_text;
  if (!write_text(dir + "/map1.dat", "buildings.txt\nterrain.txt\n")) return false;
  if (!write_text(dir + "/buildings.txt", kBuildings)) return false;
  if (!write_text(dir + "/terrain.txt", "12\n")) return false;

  TileNoise fine(7, 16), coarse(11, 4), clouds(23, 8), sand(31, 32);
  bool ok = true;
  ok &= WriteRgb(dir + "/water.pcx", 64, 64, [&](int x, int y) {
    float n = fine(x / 4.0f, y / 4.0f) * 0.6f + coarse(x / 16.0f, y / 16.0f) * 0.4f;
    float wave = 0.5f + 0.5f * std::sin((x + 2 * y) * 3.14159265f / 16);
    return Rgb{static_cast<int>(80 + 50 * n), static_cast<int>(170 + 50 * n), static_cast<int>(225 + 30 * wave)};
  });
  ok &= WriteRgb(dir + "/oceanflr.pcx", 64, 64, [&](int x, int y) {
    int v = static_cast<int>(205 + 50 * sand(x / 2.0f, y / 2.0f));
    return Rgb{v, v, v - 10};
  });
  ok &= WriteMono(dir + "/sun.pcx", 64, 64, [](int x, int y) {
    double d = std::hypot(x - 31.5, y - 31.5);
    return d < 14 ? 255 : static_cast<int>(255 * std::max(0.0, 1 - (d - 14) / 16) * std::max(0.0, 1 - (d - 14) / 16));
  });
  ok &= WriteMono(dir + "/clouds.pcx", 64, 64, [&](int x, int y) {
    float n = clouds(x / 8.0f, y / 8.0f) * 0.7f + fine(x / 4.0f, y / 4.0f) * 0.3f;
    return static_cast<int>(std::max(0.0f, n - 0.45f) * 480);
  });
  ok &= WriteRgb(dir + "/buildtop.pcx", 64, 64, [&](int x, int y) {
    int v = static_cast<int>(150 + 40 * fine(x / 4.0f, y / 4.0f));
    if (x % 32 < 2 || y % 32 < 2) v -= 50;
    return Rgb{v, v, v};
  });
  ok &= WriteRgb(dir + "/buildsde.pcx", 128, 128, [&](int x, int y) {
    bool window = x >= 28 && x < 100 && y >= 36 && y < 96;
    if (window) {
      int glint = (x - 28) + (y - 36) < 30 ? 40 : 0;
      return Rgb{50 + glint, 70 + glint, 110 + glint};
    }
    int v = static_cast<int>(20 * fine(x / 8.0f, y / 8.0f));
    return Rgb{185 + v, 175 + v, 155 + v};
  });
  ok &= WriteRgb(dir + "/buildsd2.pcx", 64, 64, [&](int x, int y) {
    bool window = x >= 12 && x < 52 && y >= 14 && y < 50;
    if (window) return Rgb{90, 130, 190};
    int v = static_cast<int>(15 * fine(x / 4.0f, y / 4.0f));
    return Rgb{225 + v, 225 + v, 225 + v};
  });
  ok &= WriteRgb(dir + "/bricks.pcx", 64, 64, [&](int x, int y) {
    int row = y / 8;
    int shift = (row % 2) * 8;
    bool mortar = y % 8 == 7 || (x + shift) % 16 == 15;
    if (mortar) return Rgb{200, 195, 185};
    int v = static_cast<int>(30 * fine(x / 4.0f, y / 4.0f));
    return Rgb{150 + v, 65 + v / 2, 45 + v / 2};
  });
  ok &= WriteRgb(dir + "/startpad.pcx", 64, 64, [](int x, int y) {
    bool stripe = ((x + y) / 8) % 2 == 0;
    return stripe ? Rgb{250, 200, 30} : Rgb{40, 40, 40};
  });
  ok &= WriteRgb(dir + "/console.pcx", 256, 64, [](int x, int y) {
    // A dark panel with a light rim, sockets for the three gauges and a
    // row of indicator lamps on the right.
    if (x < 2 || x > 253 || y < 2 || y > 61) return Rgb{170, 180, 190};
    for (int c : {6, 26, 45})
      if (x >= c - 2 && x <= c + 5 && y >= 4 && y <= 60) return Rgb{90, 95, 105};
    if (y >= 20 && y < 44)
      for (int i = 0; i < 5; ++i) {
        int cx = 90 + 32 * i;
        if (std::hypot(x - cx, y - 32) < 8) return i == 4 ? Rgb{200, 60, 40} : Rgb{60, 170, 80};
      }
    int v = 40 + (y / 4) % 2 * 6;
    return Rgb{v, v + 4, v + 12};
  });
  return ok;
}
