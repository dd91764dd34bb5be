// The model reader: good files, short files and each refusal.
#include "model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Builds model files byte by byte in memory, writes them to a temporary directory and checks what
// load_model makes of them. Integers are appended low byte first and floats as their raw bits, so
// the bytes do not depend on struct padding. model_bytes turns two counts into a complete file,
// which the tests use whole, cut short or with a bad corner. The fixture clears its record before
// the first load and frees it at the end; between those, several tests load into it repeatedly to
// see what survives.
struct Builder {
  std::vector<uint8_t> b;
  void u32(uint32_t x) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(x >> (8 * i)));
  }
  void f32(float f) {
    uint32_t x;
    memcpy(&x, &f, 4);
    u32(x);
  }
};

// A model of V vertices and F faces; face i uses corners (i, i+1, i+2) mod V
// unless `corner` overrides the first corner of every face.
std::vector<uint8_t> model_bytes(uint32_t v, uint32_t f, bool trailer = true, int32_t corner = -1) {
  Builder m;
  m.u32(v);
  m.u32(f);
  m.u32(77);
  for (uint32_t i = 0; i < v; ++i) {
    m.f32(float(i));
    m.f32(float(i) * 2);
    m.f32(float(i) * -3);
  }
  for (uint32_t i = 0; i < f; ++i) {
    // -1 means no override, so other negative values pass through: -5 is stored as 0xFFFFFFFB. The
    // v test avoids a remainder by zero.
    m.u32(corner >= 0 || corner < -1 ? uint32_t(corner) : (v ? i % v : 0));
    m.u32(v ? (i + 1) % v : 0);
    m.u32(v ? (i + 2) % v : 0);
    for (int k = 0; k < 3; ++k) m.u32(0x00102030u + i);
    for (int k = 0; k < 6; ++k) m.u32(uint32_t(k) << 14);
    m.u32(0xDEADBEEF);
    m.u32(i % 2 ? 1 : 2);
  }
  for (uint32_t i = 0; i < v; ++i) {
    m.f32(0);
    m.f32(0);
    m.f32(1);
  }
  if (trailer)
    for (int i = 0; i < 64 * 20; ++i) m.b.push_back(uint8_t(i));
  return m.b;
}

class ModelFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("orvo_model_" + std::to_string(getpid()));
    fs::create_directories(dir);
    clear_model(&m);
  }
  void TearDown() override {
    free_model(&m);
    fs::remove_all(dir);
  }
  std::string write(const std::vector<uint8_t>& bytes, const char* name = "m.dat") {
    std::string p = (dir / name).string();
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the caller opens it.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return p;
  }
  fs::path dir;
  dat_model m;
};

TEST_F(ModelFile, ReadsEveryFieldInFileOrder) {
  ASSERT_EQ(load_model(write(model_bytes(4, 3)).c_str(), &m), 1);
  ASSERT_EQ(m.num_vertices, 4u);
  ASSERT_EQ(m.num_faces, 3u);
  EXPECT_EQ(m.third_count, 77u);
  EXPECT_EQ(m.vertices[3].x, 3.0f);
  EXPECT_EQ(m.vertices[3].y, 6.0f);
  EXPECT_EQ(m.vertices[3].z, -9.0f);
  EXPECT_EQ(m.normals[2].z, 1.0f);
  // Face 2 of a four-vertex model has corners 2, 3 and 4 mod 4 = 0.
  EXPECT_EQ(m.faces[2].corner[0], 2);
  EXPECT_EQ(m.faces[2].corner[2], 0);
  EXPECT_EQ(m.faces[1].colour[1], 0x00102031u);
  EXPECT_EQ(m.faces[1].st[5], 5 << 14);
  EXPECT_EQ(m.faces[1].kind, 1);
  EXPECT_EQ(m.faces[0].kind, 2);
  // Trailer bytes count up from 0, so byte 20 opening the second record pins a record size of 20.
  EXPECT_EQ(m.trailer[1].bytes[0], 20);
  EXPECT_EQ(m.transformed[0].x, 0.0f);
  EXPECT_EQ(m.transformed_normals[0].z, 0.0f);
}

TEST_F(ModelFile, ReloadReleasesTheFirstModelAndGivesTheSameRecord) {
  std::string a = write(model_bytes(5, 2), "a.dat"), b = write(model_bytes(3, 1), "b.dat");
  load_model(a.c_str(), &m);
  load_model(b.c_str(), &m);
  EXPECT_EQ(m.num_vertices, 3u);
  load_model(a.c_str(), &m);
  dat_model again;
  clear_model(&again);
  load_model(a.c_str(), &again);
  ASSERT_EQ(again.num_vertices, m.num_vertices);
  EXPECT_EQ(0, memcmp(again.vertices, m.vertices, 5 * sizeof(vec3)));
  EXPECT_EQ(0, memcmp(again.faces, m.faces, 2 * sizeof(dat_face)));
  free_model(&again);
}

TEST_F(ModelFile, ShortNormalsAndTrailerReadAsZero) {
  auto bytes = model_bytes(4, 2, false);
  bytes.resize(bytes.size() - 16);  // the last normal and the z of the one before are gone
  ASSERT_EQ(load_model(write(bytes).c_str(), &m), 1);
  ASSERT_EQ(m.num_vertices, 4u);
  // Four normals take 48 bytes and 32 remain: normals 0 and 1 whole, then x and y of normal 2.
  EXPECT_EQ(m.normals[1].z, 1.0f);
  EXPECT_EQ(m.normals[2].z, 0.0f);
  EXPECT_EQ(m.normals[3].z, 0.0f);
  EXPECT_EQ(m.trailer[0].bytes[0], 0);
}

TEST_F(ModelFile, EmptyModelIsValid) {
  ASSERT_EQ(load_model(write(model_bytes(0, 0)).c_str(), &m), 1);
  EXPECT_EQ(m.num_vertices, 0u);
  EXPECT_EQ(m.num_faces, 0u);
}

TEST_F(ModelFile, RefusedFilesLeaveTheRecordEmpty) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  auto truncated = model_bytes(10, 10);
  // Header, ten vertices of 12 bytes, then five of the ten promised faces at 56 bytes.
  truncated.resize(12 + 120 + 56 * 5);
  Builder huge;
  // 0xFFFFFFFF * 12 wraps to -12 in 32 bits, and adding the 12-byte header gives 0, so a wrapped
  // size would seem to fit this file.
  huge.u32(0xFFFFFFFFu);
  huge.u32(1);
  huge.u32(0);
  Builder too_many;
  too_many.u32(6001);
  too_many.u32(0);
  too_many.u32(0);
  // Header, vertices, normals and trailer have their full length, leaving the count itself as the
  // reason to refuse.
  too_many.b.resize(12 + 6001 * 24 + 1280);
  const Case cases[] = {
      {"counts only partly there", {1, 0, 0, 0, 0}},
      {"faces cut short", truncated},
      {"vertex count beyond 32-bit arithmetic", huge.b},
      {"more than 6000 vertices", too_many.b},
      {"more than 6000 faces", [] {
         Builder b;
         b.u32(3);
         b.u32(6001);
         b.u32(0);
         b.b.resize(12 + 36 + 6001 * 56 + 36);
         return b.b;
       }()},
      {"corner index past the vertices", model_bytes(4, 2, true, 4)},
      {"negative corner index", model_bytes(4, 2, true, -5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A good model goes in first, so the zero counts and null pointers below prove that a refusal
    // also drops the previous contents.
    load_model(write(model_bytes(3, 1), "good.dat").c_str(), &m);
    ASSERT_EQ(m.num_vertices, 3u);
    // A refusal still returns 1; callers must look at the counts to notice it.
    EXPECT_EQ(load_model(write(c.bytes).c_str(), &m), 1);
    EXPECT_EQ(m.num_vertices, 0u);
    EXPECT_EQ(m.num_faces, 0u);
    EXPECT_EQ(m.vertices, nullptr);
    EXPECT_EQ(m.faces, nullptr);
  }
}

TEST_F(ModelFile, MissingFileGivesAnEmptyModel) {
  load_model(write(model_bytes(3, 1)).c_str(), &m);
  EXPECT_EQ(load_model((dir / "none.dat").c_str(), &m), 1);
  EXPECT_EQ(m.num_vertices, 0u);
  EXPECT_EQ(m.vertices, nullptr);
}

// 6000 is inclusive for both counts; the refusal cases start at 6001.
TEST_F(ModelFile, TheLimitItselfIsAccepted) {
  ASSERT_EQ(load_model(write(model_bytes(6000, 6000)).c_str(), &m), 1);
  EXPECT_EQ(m.num_vertices, 6000u);
  EXPECT_EQ(m.num_faces, 6000u);
}

}  // namespace
