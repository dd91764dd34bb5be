// Stand-ins for the C run-time's clock, time and rand with the semantics the
// programs were written for (target plat_win32).
//   plat_clock()  wall-clock milliseconds since the process started (1000 per
//                 second, never CPU time); virtual under PLAT_CLOCK.
//   plat_time()   seconds since the epoch, from the same clock; a virtual run
//                 starts at a fixed epoch (PLAT_EPOCH, default 946684800).
//   plat_rand()   0..PLAT_RAND_MAX (32767), the C standard's example
//                 generator; the initial state is that of plat_srand(1).
#pragma once

#include <stdint.h>

#define PLAT_RAND_MAX 32767
#define PLAT_CLOCKS_PER_SEC 1000

#ifdef __cplusplus
extern "C" {
#endif

long plat_clock(void);
long long plat_time(long long* out);
int plat_rand(void);
void plat_srand(unsigned int seed);

#ifdef __cplusplus
}
#endif
