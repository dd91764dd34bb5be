// Start-up cost of a model (reading the OBJ text and building the edge list)
// and the per-frame host work of the silhouette test.
#include "toon_mesh.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A closed sphere of rings x segments quads, as OBJ text.
std::string sphere_obj(int rings, int segments) {
  std::string s;
  char buf[96];
  for (int j = 0; j <= rings; ++j)
    for (int i = 0; i < segments; ++i) {
      double th = M_PI * j / rings, ph = 2 * M_PI * i / segments;
      std::snprintf(buf, sizeof buf, "v %f %f %f\n", std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph));
      s += buf;
    }
  for (int j = 0; j < rings; ++j)
    for (int i = 0; i < segments; ++i) {
      int a = j * segments + i + 1, b = j * segments + (i + 1) % segments + 1;
      int c = a + segments, d = b + segments;
      std::snprintf(buf, sizeof buf, "f %d %d %d\nf %d %d %d\n", a, c, d, a, d, b);
      s += buf;
    }
  return s;
}

std::string write_sphere(int rings, int segments) {
  auto path = std::filesystem::temp_directory_path() /
              ("toon_bench_" + std::to_string(rings) + "x" + std::to_string(segments) + ".obj");
  std::ofstream(path) << sphere_obj(rings, segments);
  return path.string();
}

// Load time of a closed sphere of 1,000, 10,000 and 80,000 triangles
// (rings x segments quads).
void BM_LoadObj(benchmark::State& state) {
  const int rings = static_cast<int>(state.range(0)), segments = static_cast<int>(state.range(1));
  const std::string path = write_sphere(rings, segments);
  for (auto _ : state) {
    ToonMesh m;
    m.load_obj(path.c_str());
    benchmark::DoNotOptimize(m.edge_count);
  }
  state.SetLabel(std::to_string(rings * segments * 2) + " triangles");
}
BENCHMARK(BM_LoadObj)->Args({20, 25})->Args({50, 100})->Args({200, 200})->Unit(benchmark::kMillisecond);

void BM_OutlineTest(benchmark::State& state) {
  ToonMesh m;
  m.load_obj(write_sphere(32, 64).c_str());
  for (int i = 0; i < m.vertex_count; ++i)
    for (int k = 0; k < 3; ++k) m.vertices[i].projected[k] = m.vertices[i].position[k];
  for (auto _ : state) {
    int n = 0;
    for (int i = 0; i < m.edge_count; ++i) n += m.edge_is_outline(i);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_OutlineTest);

}  // namespace
