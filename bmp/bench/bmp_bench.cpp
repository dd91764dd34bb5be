// Decoding speed of a 1024x1024 24-bit picture into 16-bit 5:6:5.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <bmp_fixtures.h>

static void BM_Decode24To565(benchmark::State& state) {
  const int n = 1024;
  bmpfix::Layout s;
  s.width = n;
  s.height = n;
  s.pixels = bmpfix::rows24(n, n, [](int x, int y) {
    return bmpfix::Bgr{uint8_t(x * 7 + y), uint8_t(x ^ y), uint8_t(y * 3 - x)};
  });
  const std::string path = bmpfix::write_temp("bench.bmp", bmpfix::build(s));
  // The timed part is a whole load: opening the file, reading it, allocating the pixels and
  // freeing them. A fresh zeroed record each time meets bmp_load's requirement.
  for (auto _ : state) {
    bmp_info info{};
    info.pixfmt = BMP_FMT_565;
    int32_t r = bmp_load(path.c_str(), &info);
    if (r != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(info.addr);
    std::free(info.addr);
  }
  // One iteration is 1024 x 1024 = 1.048576 Mpixel; kIsRate divides the total by the elapsed time.
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(n) * n * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Decode24To565)->Unit(benchmark::kMillisecond);
