// The cube demo's music: four small XM modules of our own, each with its own
// synthesised instruments, tempo and tune.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sampledata.h"

namespace {

using sampledata::put_u16;
using sampledata::put_u32;

// Generates four XM modules from wave shapes and note lists. The module at the end calls tune() to
// lay a melody and a bass out as rows, make_xm() turns each Tune into the file's bytes, and
// synth() renders one looped cycle per instrument on the way. Bytes are appended strictly in file
// order, so the lengths written ahead of a block must match what is pushed after them. put_text
// pads with zeros or cuts to n bytes, which keeps the fixed-size text fields in place.
void put_text(std::vector<uint8_t>& v, const std::string& s, size_t n) {
  for (size_t i = 0; i < n; ++i) v.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}

struct Instrument {
  const char* name;
  int wave;        // 0 square, 1 saw, 2 triangle, 3 noise burst
  int length;      // samples in one looped cycle
  int volume;      // 0..64
};

struct Tune {
  const char* name;
  // In XM a row lasts `tempo` ticks of 2.5 / bpm seconds: 6 and 125 give 0.12 s, so 32 rows last
  // 3.84 s.
  int tempo, bpm;
  std::vector<Instrument> instruments;
  // Each row: per channel a note (0 = none, 1..96) and an instrument (1-based).
  int channels;
  std::vector<std::vector<std::pair<int, int>>> rows;
};

std::vector<int8_t> synth(const Instrument& ins, uint32_t seed) {
  std::vector<int8_t> s(static_cast<size_t>(ins.length));
  sampledata::Rng rng(seed);
  for (int i = 0; i < ins.length; ++i) {
    double t = static_cast<double>(i) / ins.length;
    double v = 0;
    switch (ins.wave) {
      case 0: v = t < 0.5 ? 0.8 : -0.8; break;
      case 1: v = 1.6 * t - 0.8; break;
      case 2: v = t < 0.5 ? 3.2 * t - 0.8 : 2.4 - 3.2 * t; break;
      default: v = (static_cast<int>(rng.next() % 200) - 100) / 125.0; break;
    }
    // The shapes peak at 0.8, so samples stay within -80..80 and fit a signed byte.
    s[static_cast<size_t>(i)] = static_cast<int8_t>(std::lround(v * 100));
  }
  return s;
}

std::vector<uint8_t> make_xm(const Tune& t, uint32_t seed) {
  std::vector<uint8_t> x;
  put_text(x, "Extended Module: ", 17);
  put_text(x, t.name, 20);
  x.push_back(0x1A);
  put_text(x, "sampledata", 20);
  put_u16(x, 0x0104);
  // Header size counted from this field on: 4 + 8 * 2 + 256 bytes.
  put_u32(x, 276);
  put_u16(x, 1);  // song length
  put_u16(x, 0);  // restart position
  put_u16(x, static_cast<uint16_t>(t.channels));
  put_u16(x, 1);  // patterns
  put_u16(x, static_cast<uint16_t>(t.instruments.size()));
  put_u16(x, 1);  // linear frequency table
  put_u16(x, static_cast<uint16_t>(t.tempo));
  put_u16(x, static_cast<uint16_t>(t.bpm));
  for (int i = 0; i < 256; ++i) x.push_back(0);  // order table: pattern 0

  // One pattern, unpacked notes.
  std::vector<uint8_t> pat;
  // A cell is five bytes: note, instrument, volume, effect and parameter. Notes must stay below
  // 128, as a set top bit would mark a packed cell. 32 rows of 2 channels make 320 bytes.
  for (const auto& row : t.rows) {
    for (int c = 0; c < t.channels; ++c) {
      int note = c < static_cast<int>(row.size()) ? row[static_cast<size_t>(c)].first : 0;
      int ins = c < static_cast<int>(row.size()) ? row[static_cast<size_t>(c)].second : 0;
      pat.push_back(static_cast<uint8_t>(note));
      pat.push_back(static_cast<uint8_t>(note ? ins : 0));
      pat.push_back(0);
      pat.push_back(0);
      pat.push_back(0);
    }
  }
  put_u32(x, 9);
  x.push_back(0);
  put_u16(x, static_cast<uint16_t>(t.rows.size()));
  put_u16(x, static_cast<uint16_t>(pat.size()));
  x.insert(x.end(), pat.begin(), pat.end());

  uint32_t n = 0;
  for (const auto& ins : t.instruments) {
    std::vector<int8_t> smp = synth(ins, seed + n++);
    // Instrument header size, this field included. It covers everything up to the sample header,
    // so the zero runs below must keep their lengths: 29 + 4 + 96 + 96 + 10 + 4 + 2 + 22 = 263.
    put_u32(x, 263);
    put_text(x, ins.name, 22);
    x.push_back(0);
    put_u16(x, 1);   // one sample
    put_u32(x, 40);  // sample header size
    for (int i = 0; i < 96; ++i) x.push_back(0);
    // Volume envelope: not used.
    for (int i = 0; i < 48 + 48; ++i) x.push_back(0);
    for (int i = 0; i < 10; ++i) x.push_back(0);
    for (int i = 0; i < 4; ++i) x.push_back(0);  // vibrato
    put_u16(x, 0x400);                           // fade-out
    for (int i = 0; i < 22; ++i) x.push_back(0);
    // Sample header.
    put_u32(x, static_cast<uint32_t>(smp.size()));
    // The loop starts at 0 and spans the whole sample, so the one stored cycle sounds on.
    put_u32(x, 0);
    put_u32(x, static_cast<uint32_t>(smp.size()));
    x.push_back(static_cast<uint8_t>(ins.volume));
    x.push_back(0);     // finetune
    x.push_back(1);     // forward loop, 8-bit
    x.push_back(128);   // panning
    x.push_back(static_cast<uint8_t>(24));  // relative note: short cycles sound up
    x.push_back(0);
    put_text(x, ins.name, 22);
    // Delta-coded sample data.
    int8_t prev = 0;
    for (int8_t s : smp) {
      // Differences wrap modulo 256 and the player's sum wraps back: 80 to -80 is -160, stored as
      // 96, and 80 + 96 = 176 reads as -80.
      x.push_back(static_cast<uint8_t>(static_cast<int8_t>(s - prev)));
      prev = s;
    }
  }
  return x;
}

// The melody plays instrument 1 and the bass instrument 2, so `ins` needs both; `len` must not be
// 0.
Tune tune(const char* name, int tempo, int bpm, std::vector<Instrument> ins, const int* melody, int len, int bass_base) {
  Tune t{name, tempo, bpm, std::move(ins), 2, {}};
  for (int r = 0; r < 32; ++r) {
    std::vector<std::pair<int, int>> row(2, {0, 0});
    int m = melody[r % len];
    if (m) row[0] = {m, 1};
    // The bass sounds on every fourth row and alternates every 8 rows between its base and five
    // semitones up: 25, 25, 30, 30.
    if (r % 4 == 0) row[1] = {bass_base + (r / 8) % 2 * 5, 2};
    t.rows.push_back(row);
  }
  return t;
}

}  // namespace

SAMPLEDATA_MODULE("lumivane") {
  static const int m0[] = {49, 0, 53, 0, 56, 0, 61, 56, 53, 0, 49, 0, 51, 0, 54, 58};
  static const int m1[] = {37, 37, 0, 44, 0, 42, 40, 0, 37, 0, 35, 0, 32, 0, 0, 0};
  static const int m2[] = {61, 65, 68, 73, 68, 65, 61, 0, 63, 66, 70, 75, 70, 66, 63, 0};
  static const int m3[] = {45, 0, 0, 45, 47, 0, 48, 0, 50, 0, 48, 47, 45, 0, 43, 0};
  struct File {
    const char* name;
    Tune t;
  };
  const File files[] = {
      {"aa_tjesc.xm", tune("aa_tjesc", 6, 125, {{"lead", 0, 32, 48}, {"bass", 1, 64, 56}}, m0, 16, 25)},
      {"citadel.xm", tune("citadel", 8, 100, {{"organ", 2, 32, 56}, {"drum", 3, 256, 40}}, m1, 16, 13)},
      {"artifact.xm", tune("artifact", 4, 140, {{"chime", 2, 16, 48}, {"pulse", 0, 64, 40}}, m2, 16, 37)},
      {"beginnin.xm", tune("beginnin", 5, 90, {{"reed", 1, 32, 44}, {"hum", 2, 128, 60}}, m3, 16, 21)},
  };
  // make_xm adds the instrument's index to the seed, so the drum, second in the second file, gets
  // 12 + 1 = 13.
  uint32_t seed = 11;
  for (const auto& f : files) {
    if (!sampledata::write_file(dir + "/" + f.name, make_xm(f.t, seed++))) return false;
  }
  return true;
}
