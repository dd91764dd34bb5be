// Small helpers for the engine's tests: byte builders for the binary files,
// a scratch folder to run in, and the reports a step produced.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "records.h"

namespace moxtest {

struct Bytes {
  std::vector<uint8_t> v;
  Bytes& u8(uint8_t x) { v.push_back(x); return *this; }
  Bytes& u16(uint16_t x) { u8(x & 0xff); return u8(x >> 8); }
  Bytes& i32(int32_t x) {
    uint32_t u = static_cast<uint32_t>(x);
    for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(u >> (8 * i)));
    return *this;
  }
  Bytes& f32(float x) {
    uint32_t u;
    std::memcpy(&u, &x, 4);
    return i32(static_cast<int32_t>(u));
  }
  Bytes& face(const Face& f) {
    for (int32_t i : f.vertex) i32(i);
    for (float t : f.tex_coords) f32(t);
    for (float t : f.light_coords) f32(t);
    i32(f.texture_index);
    return i32(f.light_map_index);
  }
  Bytes& raw(const std::vector<uint8_t>& b) { v.insert(v.end(), b.begin(), b.end()); return *this; }
  Bytes& cut(size_t n) { v.resize(v.size() > n ? v.size() - n : 0); return *this; }
};

inline Face make_face(int a, int b, int c, int texture = 0, int light = 0) {
  Face f{};
  f.vertex[0] = a;
  f.vertex[1] = b;
  f.vertex[2] = c;
  for (int i = 0; i < 6; ++i) {
    f.tex_coords[i] = 0.1f * i;
    f.light_coords[i] = 0.05f * i;
  }
  f.texture_index = texture;
  f.light_map_index = light;
  return f;
}

inline void write_bytes(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.v.data()), static_cast<std::streamsize>(b.v.size()));
}

inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A fresh folder that the test runs in (the readers take fixed names from
// the current folder); the old current folder comes back afterwards.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = "moxdemo-" + std::to_string(getpid()) + "-" + info->test_suite_name() + "-" +
                       info->name();
    for (char& ch : leaf)
      if (ch == '/') ch = '_';
    dir_ = std::filesystem::temp_directory_path() / leaf;
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path old_, dir_;
};

// Runs fn and returns the file-error reports it wrote to stderr.
template <class Fn>
std::vector<std::string> reports_of(Fn&& fn) {
  ::testing::internal::CaptureStderr();
  fn();
  std::string err = ::testing::internal::GetCapturedStderr();
  std::vector<std::string> out;
  size_t pos = 0;
  const std::string tag = "CRT error: ";
  while ((pos = err.find(tag, pos)) != std::string::npos) {
    size_t end = err.find('\n', pos);
    out.push_back(err.substr(pos + tag.size(), end - pos - tag.size()));
    pos = end;
  }
  return out;
}

}  // namespace moxtest
