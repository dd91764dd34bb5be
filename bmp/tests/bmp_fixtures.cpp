/*
 * Gives the codec's tests and benchmark their files and pixel access: bytes go to a uniquely named
 * temporary file, load runs bmp_load on it into a Loaded record, and word reads single pixels
 * back. The record owns the pixel memory and frees it when destroyed, also after a failed load
 * that left it allocated.
 */
#include "bmp_fixtures.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace bmpfix {

std::string write_temp(const std::string& name, const std::vector<uint8_t>& bytes) {
  static std::atomic<int> seq{0};
  // The directory is made once per process, on first use.
  static const std::string dir = [] {
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/bmp_tests_XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    return tmpl;
  }();
  std::string path = dir + "/" + std::to_string(getpid()) + "_" + std::to_string(seq++) + "_" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
  return path;
}

std::vector<uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Loaded::~Loaded() { std::free(info.addr); }

uint32_t Loaded::word(int x, int y) const {
  const uint8_t* row = reinterpret_cast<const uint8_t*>(info.addr) + size_t(y) * info.linebytes;
  int bytes = info.depth / 8;
  const uint8_t* p = row + size_t(x) * bytes;
  uint32_t v = 0;
  // Whole bytes only: for a 4-bit depth bytes is 0 and the result is 0.
  for (int i = 0; i < bytes; i++) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

void load(const std::string& path, int32_t pixfmt, Loaded& out) {
  std::memset(&out.info, 0, sizeof out.info);
  out.info.pixfmt = pixfmt;
  out.result = bmp_load(path.c_str(), &out.info);
}

}  // namespace bmpfix
