// What every harness shares: a private folder for the bytes under test.
// Readers that open a file by name get the input written to a file there;
// readers of a fixed name find it in the folder, which is then the working
// folder. The folder goes at exit.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <sanitizer/common_interface_defs.h>

namespace fuzz {

inline const std::string& dir() {
  // Never destroyed: the clean-up at exit runs after static destructors.
  static const std::string* d = [] {
    const char* base = std::getenv("TMPDIR");
    auto* t = new std::string(std::string(base && *base ? base : "/tmp") + "/plat_fuzz_XXXXXX");
    if (!mkdtemp(t->data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir(), ec);
    });
    return t;
  }();
  return *d;
}

// Writes the bytes to `name` in the private folder (made as needed);
// returns the file's full path.
inline std::string put(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = dir() + "/" + name;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::abort();
  }
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

// The layers as a harness wants them: no windows, no sound device, and no
// message box or dialog that waits (set before the layers first look).
inline void quiet_layers() {
  setenv("PLAT_VIDEO", "null", 1);
  setenv("PLAT_HEADLESS", "1", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// Makes the private folder the working folder.
inline void enter() {
  if (chdir(dir().c_str()) != 0) std::abort();
}

// A sum over bytes a reader handed back, so that every one of them is read
// (and a read past the end shows).
inline volatile uint32_t sink;
inline void touch(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  uint32_t s = 0;
  for (size_t i = 0; i < n; ++i) s = s * 31 + b[i];
  sink = sink + s;
}

// Stops the run when a reader's promise about its result is broken.
#define FUZZ_CHECK(cond)                                                              \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      /* the sanitizer's report channel stays open under -close_fd_mask */           \
      __sanitizer_report_error_summary("check failed: " #cond " at " __FILE__);      \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

}  // namespace fuzz
