// The sample-data generator: one module per program, each writing that
// program's whole data set, small and deterministic, into a folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sampledata {

using Writer = bool (*)(const std::string& dir);

struct Registrar {
  Registrar(const char* name, Writer fn);
};

// Helpers for modules.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);
bool write_text(const std::string& path, const std::string& text);
void put_u16(std::vector<uint8_t>& v, uint16_t x);
void put_u32(std::vector<uint8_t>& v, uint32_t x);
void put_f32(std::vector<uint8_t>& v, float x);

// Vectors for building meshes.
struct V3 {
  float x, y, z;
};
inline V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A small deterministic pseudo-random sequence (the same on every machine).
struct Rng {
  uint32_t s;
  explicit Rng(uint32_t seed) : s(seed ? seed : 1u) {}
  uint32_t next() { s ^= s << 13; s ^= s >> 17; s ^= s << 5; return s; }
  int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
  float unit() { return static_cast<float>(next() % 1000000u) / 1000000.0f; }
};

}  // namespace sampledata

// SAMPLEDATA_MODULE(name) { ... return true; }  defines a module's writer.
#define SAMPLEDATA_CAT2(a, b) a##b
#define SAMPLEDATA_CAT(a, b) SAMPLEDATA_CAT2(a, b)
#define SAMPLEDATA_MODULE(name)                                                              \
  static bool SAMPLEDATA_CAT(sd_write_, __LINE__)(const std::string& dir);                     \
  static ::sampledata::Registrar SAMPLEDATA_CAT(sd_reg_, __LINE__)(name, SAMPLEDATA_CAT(sd_write_, __LINE__)); \
  static bool SAMPLEDATA_CAT(sd_write_, __LINE__)(const std::string& dir)
