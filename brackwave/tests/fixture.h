// A clean game for every test: world, engine, dynamics and controls back at
// program start, a hand-driven millisecond clock and an exit that throws.
#pragma once

#include "collide.h"
#include "dynamics.h"
#include "engine.h"
#include "game.h"
#include "seams.h"
#include "world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

struct ProgramEnded {
  int status;
};

class GameTest : public ::testing::Test {
 protected:
  uint32_t ms = 0;

  void SetUp() override {
    SetMillisSource([this] { return ms; });
    SetExitHandler([](int status) { throw ProgramEnded{status}; });
    SetTickStep({});
    ResetGame();
    CurrentTick();  // tick 0 is now
  }
  void TearDown() override {
    SetTickStep({});
    SetExitHandler({});
    SetMillisSource({});
  }
  // Moves the clock to the start of tick t.
  void AtTick(uint32_t t) { ms = static_cast<uint32_t>((uint64_t(t) * 1000 + 29) / 30); }

  static std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "brackwave_" + name;
  }
  static std::string WriteFile(const std::string& name, const std::string& bytes) {
    std::string path = TempPath(name);
    std::ofstream f(path, std::ios::binary);
    f << bytes;
    return path;
  }
};
