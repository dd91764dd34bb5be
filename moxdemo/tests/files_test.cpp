// Data files, model files and pictures: good files, and every refusal.
#include "datafile.h"
#include "image.h"
#include "model.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace moxtest;

class DataFileTest : public ScratchDir {};

// Every call on the file that failed to open must fail by itself and add exactly one report. The
// expected list is in call order, so a missing, doubled or swapped report fails the test.
TEST_F(DataFileTest, FailuresAreReportedAndTheCallerGoesOn) {
  DataFile f;
  auto r = reports_of([&] {
    EXPECT_FALSE(f.open("missing.bin", DataFile::kRead));
    char buf[4];
    EXPECT_FALSE(f.read(buf, 4));
    EXPECT_FALSE(f.write(buf, 4));
    EXPECT_FALSE(f.seek(0));
    EXPECT_NE(f.close(), 0);
  });
  EXPECT_EQ(r, (std::vector<std::string>{"Couldn't open file", "Error on file read", "Error on file write",
                                         "invalid file position", "couldn't close file"}));
  EXPECT_FALSE(f.is_open());
}

TEST_F(DataFileTest, ReadOnlyInputOpensForReading) {
  write_bytes("ro.bin", Bytes().i32(7));
  // With write permission gone, an open that also asked for write access would be refused for an
  // ordinary user.
  chmod("ro.bin", 0444);
  DataFile f;
  int32_t v = 0;
  auto r = reports_of([&] {
    ASSERT_TRUE(f.open("ro.bin", DataFile::kRead));
    EXPECT_TRUE(f.read(&v, 4));
    // The single four-byte record has been used up, so the next read has nothing left.
    EXPECT_EQ(f.remaining(), 0);
    char more;
    EXPECT_FALSE(f.read(&more, 1));  // past the end: one report
    EXPECT_TRUE(f.at_end());
    EXPECT_EQ(f.close(), 0);
  });
  EXPECT_EQ(v, 7);
  EXPECT_EQ(r, std::vector<std::string>{"Error on file read"});
}

// --- model files -----------------------------------------------------------

Bytes model_bytes(int32_t v, int32_t f, int vertices, std::vector<Face> faces) {
  // The counts v and f go into the header unchecked, while the data comes from the other two
  // arguments, so a case can claim more than it holds. Vertex i is (i, 2i, 3i), which makes
  // swapped axes visible.
  Bytes b;
  b.i32(v).i32(f);
  for (int i = 0; i < vertices; ++i) b.f32(1.0f * i).f32(2.0f * i).f32(3.0f * i);
  for (auto& fc : faces) b.face(fc);
  return b;
}

// One input file with the counts and the exact reports, in order, that loading it must give.
struct ModelCase {
  const char* name;
  Bytes bytes;
  int vertices, faces;
  std::vector<std::string> reports;
};
// GoogleTest uses this to print a case by name instead of dumping its bytes.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

class ModelFiles : public ScratchDir, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ModelFiles, Load) {
  const ModelCase& c = GetParam();
  write_bytes("m.moxm", c.bytes);
  Model m;
  auto r = reports_of([&] { m.load("m.moxm"); });
  EXPECT_EQ(m.vertex_count(), c.vertices);
  EXPECT_EQ(m.face_count(), c.faces);
  EXPECT_EQ(r, c.reports);
  // Whatever the input was, the faces that remain must be usable as indices without another check.
  for (const Face& f : m.faces) EXPECT_TRUE(face_indices_valid(f, m.vertex_count()));
}

// The second face reverses the vertex order and swaps the last two indices, so mixing up fields
// would change the bytes of a round trip.
const std::vector<Face> kTwoFaces = {make_face(0, 1, 2, 0, 1), make_face(2, 1, 0, 1, 0)};

// The good file has 8 + 3 * 12 + 2 * 68 = 180 bytes. One byte less leaves 171 for records that
// need 172, so it is refused at the count check rather than by a failed read. The huge count needs
// about 146 billion bytes, more than 32-bit arithmetic can hold. In the last case the valid
// indices are 0 to 2, so the faces with 3 and -1 go, yet only one report is made.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelFiles,
    ::testing::Values(
        ModelCase{"good", model_bytes(3, 2, 3, kTwoFaces), 3, 2, {}},
        ModelCase{"empty model", model_bytes(0, 0, 0, {}), 0, 0, {}},
        ModelCase{"empty file", Bytes(), 0, 0, {"Error on file read"}},
        ModelCase{"half a count", Bytes().u16(3), 0, 0, {"Error on file read"}},
        ModelCase{"negative vertices", model_bytes(-1, 0, 0, {}), 0, 0, {"Bad vertex or face count"}},
        ModelCase{"negative faces", model_bytes(3, -5, 3, {}), 0, 0, {"Bad vertex or face count"}},
        ModelCase{"huge faces", model_bytes(3, 0x7fffffff, 3, kTwoFaces), 0, 0, {"Bad vertex or face count"}},
        ModelCase{"short by a byte", model_bytes(3, 2, 3, kTwoFaces).cut(1), 0, 0,
                  {"Bad vertex or face count"}},
        ModelCase{"bad index dropped",
                  model_bytes(3, 3, 3, {make_face(0, 1, 2), make_face(0, 3, 1), make_face(-1, 0, 1)}), 3, 1,
                  {"Face with a vertex index out of range dropped"}}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so "short by a
      // byte" turns into short_by_a_byte. Names must still differ after the change.
      std::string n = info.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

class ModelFileTest : public ScratchDir {};

TEST_F(ModelFileTest, MissingFileLeavesTheModelEmpty) {
  Model m;
  auto r = reports_of([&] { m.load("mino.moxm"); });
  EXPECT_EQ(m.vertex_count(), 0);
  EXPECT_EQ(m.face_count(), 0);
  EXPECT_EQ(r, std::vector<std::string>{"Couldn't open file"});
}

TEST_F(ModelFileTest, SaveWritesTheSameLayoutAndLoadsBack) {
  Bytes b = model_bytes(3, 2, 3, kTwoFaces);
  write_bytes("in.moxm", b);
  Model m;
  m.load("in.moxm");
  auto r = reports_of([&] { EXPECT_TRUE(m.save("out.moxm")); });
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(read_bytes("out.moxm"), b.v);
  // A successful save must leave no temporary file beside the result.
  for (const auto& e : std::filesystem::directory_iterator("."))
    EXPECT_EQ(e.path().filename().string().find("out.moxm.tmp"), std::string::npos) << e.path();
}

TEST_F(ModelFileTest, FailedSaveSaysSoAndKeepsTheOldFile) {
  Model m;
  m.vertices = {{1, 2, 3}};
  // The name is taken by a folder: the new file cannot replace it.
  std::filesystem::create_directories("taken.moxm/inside");
  auto r = reports_of([&] { EXPECT_FALSE(m.save("taken.moxm")); });
  // Only the presence of a report is checked here, not its text.
  EXPECT_FALSE(r.empty());
  EXPECT_TRUE(std::filesystem::is_directory("taken.moxm/inside"));
  // The folder must still be the single entry, so the failed save has also removed its temporary
  // file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
  // No folder to write in at all.
  r = reports_of([&] { EXPECT_FALSE(m.save("nowhere/x.moxm")); });
  EXPECT_EQ(r, std::vector<std::string>{"Couldn't open file"});
}

// --- TGA pictures ----------------------------------------------------------

Bytes tga(uint8_t type, uint16_t w, uint16_t h, const std::string& id = "", int pixel_bytes = -1) {
  Bytes b;
  // An 18-byte TGA header: id length, image type, width, height and 24 bits per pixel, with the
  // other fields zero. The id follows it, before the pixels.
  b.u8(static_cast<uint8_t>(id.size())).u8(0).u8(type).u16(0).u16(0).u8(0).u16(0).u16(0).u16(w).u16(h).u8(24).u8(0);
  for (char ch : id) b.u8(static_cast<uint8_t>(ch));
  // A negative pixel_bytes asks for the full picture. An explicit size gives truncated files and
  // also avoids the product w * h * 3, which would overflow an int for 65535 x 65535.
  int n = pixel_bytes < 0 ? w * h * 3 : pixel_bytes;
  for (int i = 0; i < n; ++i) b.u8(static_cast<uint8_t>(i + 1));
  return b;
}

// The expected size and pixel bytes are separate because some files give a size without pixels.
struct TgaCase {
  const char* name;
  Bytes bytes;
  int width, height;
  size_t pixel_bytes;
  std::vector<std::string> reports;
};
void PrintTo(const TgaCase& c, std::ostream* os) { *os << c.name; }

class TgaFiles : public ScratchDir, public ::testing::WithParamInterface<TgaCase> {};

TEST_P(TgaFiles, Load) {
  const TgaCase& c = GetParam();
  write_bytes("p.tga", c.bytes);
  Image img;
  auto r = reports_of([&] { img.load_tga("p.tga"); });
  EXPECT_EQ(img.width, c.width);
  EXPECT_EQ(img.height, c.height);
  EXPECT_EQ(img.pixels.size(), c.pixel_bytes);
  EXPECT_EQ(r, c.reports);
}

// Full pictures give width * height * 3 bytes, so 4 x 2 gives 24. Types 1 and 3 keep their size
// but load no pixels and make no report; type 10 does the same with a report. A short file loses
// its size as well. The huge header claims about 12.9 billion bytes with 30 present and must end
// as an ordinary read error. A width of 0 is accepted and keeps the height of 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, TgaFiles,
    ::testing::Values(
        TgaCase{"true colour", tga(2, 4, 2), 4, 2, 24, {}},
        TgaCase{"with an id", tga(2, 3, 3, "moxdemo"), 3, 3, 27, {}},
        TgaCase{"colour mapped", tga(1, 8, 8), 8, 8, 0, {}},
        TgaCase{"grey", tga(3, 8, 8), 8, 8, 0, {}},
        TgaCase{"run length", tga(10, 4, 2), 4, 2, 0, {"Unsupported TGA type (run-length)"}},
        TgaCase{"header only", tga(2, 256, 256, "", 0), 0, 0, 0, {"Error on file read"}},
        TgaCase{"one byte short", tga(2, 4, 2, "", 23), 0, 0, 0, {"Error on file read"}},
        TgaCase{"huge header", tga(2, 65535, 65535, "", 30), 0, 0, 0, {"Error on file read"}},
        TgaCase{"short header", Bytes().u8(0).u8(0).u8(2).u16(0), 0, 0, 0, {"Error on file read"}},
        TgaCase{"empty picture", tga(2, 0, 5), 0, 5, 0, {}}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

class PictureTest : public ScratchDir {};

// The two-byte id also shows that it is skipped: otherwise its letters would appear as the first
// colours.
TEST_F(PictureTest, TgaPixelsAreStoredRedGreenBlueInFileRowOrder) {
  write_bytes("p.tga", tga(2, 4, 2, "id"));
  Image img;
  img.load_tga("p.tga");
  ASSERT_EQ(img.pixels.size(), 24u);
  // The file's bytes are 1, 2, 3, ... in blue, green, red order.
  EXPECT_EQ(img.pixels[0], 3);
  EXPECT_EQ(img.pixels[1], 2);
  EXPECT_EQ(img.pixels[2], 1);
  // A row is 4 * 3 = 12 bytes, so this pixel comes from file bytes 13, 14, 15 and its red is 15.
  EXPECT_EQ(img.pixels[12 + 0], 15);  // second row, first pixel
  // The last pixel is 22, 23, 24 in the file, which puts blue, 22, at the end.
  EXPECT_EQ(img.pixels[23], 22);
}

TEST_F(PictureTest, MissingTgaHasNoSizeAndNoPixels) {
  Image img;
  // Old values that a failed load has to clear.
  img.width = img.height = 9;
  auto r = reports_of([&] { img.load_tga("none.tga"); });
  EXPECT_EQ(img.width, 0);
  EXPECT_EQ(img.height, 0);
  EXPECT_FALSE(img.has_pixels());
  EXPECT_EQ(r, std::vector<std::string>{"Couldn't open file"});
}

TEST_F(PictureTest, LightMaps) {
  Bytes full;
  // 12288 is 64 * 64 * 3. The values wrap at 256, and the last one is 249, so a zero in its place
  // is noticeable.
  for (int i = 0; i < 12288; ++i) full.u8(static_cast<uint8_t>(i * 7));
  write_bytes("full.raw", full);
  // A copy, because the uncut bytes are compared again below.
  Bytes shorter = full;
  write_bytes("short.raw", shorter.cut(1));

  Image a, b, c;
  auto r = reports_of([&] { a.load_raw_light_map("full.raw"); });
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(a.width, 64);
  EXPECT_EQ(a.height, 64);
  EXPECT_EQ(a.pixels, full.v);

  r = reports_of([&] { b.load_raw_light_map("short.raw"); });
  EXPECT_EQ(r, std::vector<std::string>{"Error on file read"});
  // Unlike a short TGA, a short light map keeps its full size and the bytes that were read; the
  // missing last byte is zero.
  ASSERT_EQ(b.pixels.size(), 12288u);
  EXPECT_EQ(b.pixels[12286], full.v[12286]);
  EXPECT_EQ(b.pixels[12287], 0);

  r = reports_of([&] { c.load_raw_light_map("none.raw"); });
  EXPECT_EQ(r, std::vector<std::string>{"Couldn't open file"});
  EXPECT_FALSE(c.has_pixels());
}
