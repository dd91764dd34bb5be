// plat_clock, plat_time, plat_rand: the run-time stand-ins.
#include <plat/crt.h>

#include <plat/core.h>

#include <cstdlib>
#include <ctime>

namespace {
// Gives the program its clock, time and random numbers; time follows plat's clock when that is
// virtual, and the random sequence depends only on the seed.
unsigned long g_next = 1;
}

extern "C" {

long plat_clock(void) { return static_cast<long>(plat::now_ms()); }

long long plat_time(long long* out) {
  long long t;
  if (plat::virtual_clock()) {
    long long epoch = plat::options().epoch;
    t = epoch + plat::now_ms() / 1000;
  } else {
    t = static_cast<long long>(std::time(nullptr));
  }
  if (out) *out = t;
  return t;
}

int plat_rand(void) {
  // The mask keeps 32 bits where long has 64; seed 1 first gives 16838.
  g_next = (g_next * 1103515245UL + 12345UL) & 0xFFFFFFFFUL;
  return static_cast<int>((g_next / 65536UL) % 32768UL);
}

void plat_srand(unsigned int seed) { g_next = seed; }

}  // extern "C"
