// sampledata MODULE DIR: writes one program's data set into DIR.
// sampledata --list: names the modules.
#include "sampledata.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace sampledata {

// Keeps a map from module name to writer function, which Registrar constructors fill and main
// searches for the one writer to run. The map is a function-local static, built on first call, so
// a Registrar constructed during static initialisation of another source file finds it ready.
static std::map<std::string, Writer>& modules() {
  static std::map<std::string, Writer> m;
  return m;
}

// A repeated name replaces the earlier writer.
Registrar::Registrar(const char* name, Writer fn) { modules()[name] = fn; }

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  if (!f) return false;
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

bool write_text(const std::string& path, const std::string& text) {
  return write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Low byte first on any host: 0x1234 is stored as 34 12.
void put_u16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

void put_u32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

void put_f32(std::vector<uint8_t>& v, float x) {
  uint32_t u;
  // Copies the bit pattern, where a cast would convert the value: 1.0f becomes 0x3F800000, stored
  // as 00 00 80 3F.
  std::memcpy(&u, &x, 4);
  put_u32(v, u);
}

}  // namespace sampledata

int main(int argc, char** argv) {
  auto& m = sampledata::modules();
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (auto& [name, fn] : m) std::printf("%s\n", name.c_str());
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: sampledata MODULE DIR | --list\n");
    return 2;
  }
  auto it = m.find(argv[1]);
  if (it == m.end()) {
    std::fprintf(stderr, "sampledata: no module '%s'\n", argv[1]);
    return 2;
  }
  std::error_code ec;
  // Passing ec stops a failure from throwing; a writer that then cannot open its files returns
  // false, giving exit code 1.
  std::filesystem::create_directories(argv[2], ec);
  if (!it->second(argv[2])) {
    std::fprintf(stderr, "sampledata: module '%s' failed\n", argv[1]);
    return 1;
  }
  return 0;
}
