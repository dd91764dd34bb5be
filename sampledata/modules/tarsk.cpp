// The ribbon show's data: the ribbon picture "ribbon.bmp" (bands of strong
// colours), the star picture "stars.bmp" and the splash sound "splash.wav"
// that the build compiles into the program.
#include <cmath>

#include "sampledata.h"

namespace {

using sampledata::put_u16;
using sampledata::put_u32;

struct Rgb {
  uint8_t r, g, b;
};

// A 24-bit bottom-up BMP with a 40-byte information header.
template <class F>
std::vector<uint8_t> bmp24(int w, int h, F pixel) {
  const uint32_t row = (3u * w + 3u) & ~3u;
  std::vector<uint8_t> v;
  v.push_back('B');
  v.push_back('M');
  put_u32(v, 54 + row * h);
  put_u32(v, 0);
  put_u32(v, 54);
  put_u32(v, 40);
  put_u32(v, w);
  put_u32(v, h);
  put_u16(v, 1);
  put_u16(v, 24);
  put_u32(v, 0);
  put_u32(v, row * h);
  put_u32(v, 2835);
  put_u32(v, 2835);
  put_u32(v, 0);
  put_u32(v, 0);
  for (int y = h - 1; y >= 0; y--) {
    size_t start = v.size();
    for (int x = 0; x < w; x++) {
      Rgb c = pixel(x, y);
      v.push_back(c.b);
      v.push_back(c.g);
      v.push_back(c.r);
    }
    while ((v.size() - start) % 4) v.push_back(0);
  }
  return v;
}

// Bands along the ribbon's length, each with a darker rim and a light
// stripe, so the texture and its bending show.
const Rgb kBands[5] = {{255, 128, 0}, {0, 200, 255}, {230, 0, 160}, {120, 230, 0}, {255, 230, 40}};

Rgb ribbon_pixel(int x, int y) {
  const int band = (y / 48) % 5, in = y % 48;
  Rgb c = kBands[band];
  if (in < 3 || in >= 45) return Rgb{uint8_t(c.r / 3), uint8_t(c.g / 3), uint8_t(c.b / 3)};
  if ((x / 32 + y / 48) % 2 == 0 && in >= 20 && in < 28)
    return Rgb{uint8_t((c.r + 255) / 2), uint8_t((c.g + 255) / 2), uint8_t((c.b + 255) / 2)};
  return c;
}

std::vector<uint8_t> stars_picture() {
  const int n = 256;
  std::vector<Rgb> px(n * n, Rgb{0, 0, 0});
  sampledata::Rng rng(1998);
  for (int i = 0; i < 420; i++) {
    int x = rng.range(0, n - 1), y = rng.range(0, n - 1);
    int level = rng.range(110, 255);
    int tint = rng.range(0, 2);
    Rgb c{uint8_t(level), uint8_t(level), uint8_t(level)};
    if (tint == 1) c.b = 255;
    if (tint == 2) c.r = 255;
    px[y * n + x] = c;
    if (i % 9 == 0) {  // a few bigger stars
      px[y * n + (x + 1) % n] = c;
      px[((y + 1) % n) * n + x] = c;
      px[((y + 1) % n) * n + (x + 1) % n] = c;
    }
  }
  return bmp24(n, n, [&](int x, int y) { return px[y * n + x]; });
}

// Half a second of a falling chime with a soft noise burst, 22050 Hz,
// 16-bit mono PCM.
std::vector<uint8_t> splash_wave() {
  const int rate = 22050, count = rate / 2;
  std::vector<uint8_t> data;
  sampledata::Rng rng(7);
  double phase = 0.0;
  for (int i = 0; i < count; i++) {
    const double t = double(i) / rate;
    const double freq = 1200.0 * std::exp(-3.0 * t) + 220.0;
    phase += 2.0 * 3.14159265358979 * freq / rate;
    const double env = std::exp(-5.0 * t) * std::min(1.0, t * 200.0);
    const double noise = (double(rng.next() % 2001) / 1000.0 - 1.0) * std::exp(-30.0 * t);
    double s = 0.6 * env * std::sin(phase) + 0.25 * env * std::sin(2.0 * phase) + 0.15 * noise;
    if (s > 1.0) s = 1.0;
    if (s < -1.0) s = -1.0;
    put_u16(data, uint16_t(int16_t(s * 30000.0)));
  }
  std::vector<uint8_t> v;
  for (char c : std::string("RIFF")) v.push_back(uint8_t(c));
  put_u32(v, 36 + uint32_t(data.size()));
  for (char c : std::string("WAVEfmt ")) v.push_back(uint8_t(c));
  put_u32(v, 16);
  put_u16(v, 1);
  put_u16(v, 1);
  put_u32(v, rate);
  put_u32(v, rate * 2);
  put_u16(v, 2);
  put_u16(v, 16);
  for (char c : std::string("data")) v.push_back(uint8_t(c));
  put_u32(v, uint32_t(data.size()));
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

}  // namespace

SAMPLEDATA_MODULE("tarsk") {
  return sampledata::write_file(dir + "/ribbon.bmp", bmp24(320, 240, ribbon_pixel)) &&
         sampledata::write_file(dir + "/stars.bmp", stars_picture()) &&
         sampledata::write_file(dir + "/splash.wav", splash_wave());
}
