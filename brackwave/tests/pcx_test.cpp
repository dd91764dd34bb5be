#include "fixture.h"

#include "pcx.h"

#include <vector>

namespace {

class PcxTest : public GameTest {
 protected:
  static std::string Pcx(const std::vector<uint8_t>& body) {
    std::string s(128, '\0');
    s.append(body.begin(), body.end());
    return s;
  }
};

TEST_F(PcxTest, MonoCodes) {
  struct Case {
    const char* name;
    int width, height;
    std::vector<uint8_t> body;
    std::vector<uint8_t> want;  // 0xEE = untouched
    bool complete;
  } cases[] = {
      {"literals", 3, 1, {1, 2, 3}, {1, 2, 3}, true},
      {"run of three", 3, 1, {0xC3, 0x80}, {0x80, 0x80, 0x80}, true},
      {"run of zero moves nothing", 2, 1, {0xC0, 0x55, 7, 8}, {7, 8}, true},
      {"high value as a run of one", 2, 1, {0xC1, 0xFF, 0xC1, 0xC0}, {0xFF, 0xC0}, true},
      {"run cut at the line end", 2, 2, {0xC5, 9, 4, 5}, {9, 9, 4, 5}, true},
      {"end of file in the code", 3, 1, {1}, {1, 0xEE, 0xEE}, false},
      {"end of file after a run code", 3, 1, {2, 0xC2}, {2, 0xEE, 0xEE}, false},
      {"0xFF values are bytes, not the end", 2, 1, {0xC2, 0xFF}, {0xFF, 0xFF}, true},
      {"no pixels at all", 2, 1, {}, {0xEE, 0xEE}, false},
  };
  for (const auto& c : cases) {
    std::string path = WriteFile("mono.pcx", Pcx(c.body));
    std::vector<uint8_t> out(c.want.size(), 0xEE);
    bool complete = !c.complete;
    EXPECT_EQ(ReadPcxMono(path.c_str(), c.width, c.height, out.data(), &complete), 1) << c.name;
    EXPECT_EQ(out, c.want) << c.name;
    EXPECT_EQ(complete, c.complete) << c.name;
  }
}

TEST_F(PcxTest, RgbPlanesAndAlpha) {
  // Two pixels a line, two lines: R plane, G plane, B plane per line.
  std::string path = WriteFile("rgb.pcx", Pcx({10, 11, 20, 21, 30, 31, 0xC2, 1, 0xC2, 2, 0xC2, 3}));
  std::vector<uint8_t> out(16, 0);
  EXPECT_EQ(ReadPcxRgb(path.c_str(), 2, 2, out.data()), 1);
  EXPECT_EQ(out, (std::vector<uint8_t>{10, 20, 30, 255, 11, 21, 31, 255, 1, 2, 3, 255, 1, 2, 3, 255}));
  // A file that ends in the middle keeps the older pixels beyond.
  path = WriteFile("rgbshort.pcx", Pcx({10, 11, 20}));
  std::vector<uint8_t> old(16, 7);
  bool complete = true;
  EXPECT_EQ(ReadPcxRgb(path.c_str(), 2, 2, old.data(), &complete), 1);
  EXPECT_FALSE(complete);
  EXPECT_EQ(old, (std::vector<uint8_t>{10, 20, 7, 7, 11, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}));
}

TEST_F(PcxTest, MissingOrHeaderOnlyFiles) {
  std::vector<uint8_t> out(8, 0xEE);
  bool complete = true;
  EXPECT_EQ(ReadPcxRgb(TempPath("nothere.pcx").c_str(), 1, 2, out.data(), &complete), 0);
  EXPECT_FALSE(complete);
  EXPECT_EQ(out, std::vector<uint8_t>(8, 0xEE));
  std::string path = WriteFile("tiny.pcx", "abc");
  EXPECT_EQ(ReadPcxMono(path.c_str(), 4, 2, out.data(), &complete), 1);
  EXPECT_FALSE(complete);
  EXPECT_EQ(out, std::vector<uint8_t>(8, 0xEE));
}

}  // namespace
