// Brackwave's PCX textures as the game loads them: a colour texture of the
// size its table gives (64 x 64, the building side 128 x 128), a one-plane
// sky texture, and the console picture; the upload reads the whole buffer.
// The reader refuses, untouched, every file whose header describes another
// picture.
#include <GL/gl.h>

#include <vector>

#include "common.h"
#include "gauges.h"
#include "pcx.h"
#include "render.h"
#include "textures.h"

namespace {

void upload(GLenum, GLint, GLint, GLsizei w, GLsizei h, GLint, GLenum format, GLenum, const void* pixels) {
  FUZZ_CHECK(w > 0 && h > 0 && pixels);
  size_t per = format == GL_RGBA ? 4 : 1;
  fuzz::touch(pixels, size_t(w) * size_t(h) * per);
}

// What the texture table asks of a file: maker 10, run-length coding,
// 8 bits, the planes it reads, its size, lines of that many bytes.
bool describes(const uint8_t* h, size_t size, int width, int height, int planes) {
  if (size < 128) return false;
  auto le16 = [&](int at) { return long(h[at] | h[at + 1] << 8); };
  return h[0] == 10 && h[2] == 1 && h[3] == 8 && h[65] == planes && le16(8) - le16(4) + 1 == width &&
         le16(10) - le16(6) + 1 == height && le16(66) == width;
}

// The reader itself: a file that describes another picture is refused and
// leaves the caller's buffer as it was.
void check_reader(const std::string& path, const uint8_t* file, size_t size, int width, int height, int planes) {
  const size_t stride = planes == 3 ? 4 : 1;
  std::vector<uint8_t> buf(size_t(width) * height * stride, 0xA5);
  bool complete = false;
  int r = planes == 3 ? ReadPcxRgb(path.c_str(), width, height, buf.data(), &complete)
                      : ReadPcxMono(path.c_str(), width, height, buf.data(), &complete);
  if (describes(file, size, width, height, planes)) {
    FUZZ_CHECK(r == 1);
  } else {
    FUZZ_CHECK(r == -1 && !complete);
    for (uint8_t b : buf) FUZZ_CHECK(b == 0xA5);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter();
  RenderGl& gl = RenderCalls();
  gl.BindTexture = [](GLenum, GLuint) {};
  gl.PixelStorei = [](GLenum, GLint) {};
  gl.TexParameteri = [](GLenum, GLenum, GLint) {};
  gl.TexImage2D = upload;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string path = fuzz::put("texture.pcx", data + 1, size - 1);
  const uint8_t* file = data + 1;
  switch (data[0] % 4) {
    case 0:
      check_reader(path, file, size - 1, 64, 64, 3);
      LoadTextureRGB(1, path.c_str(), 64, 64, kFormatRgba);
      break;
    case 1:
      check_reader(path, file, size - 1, 128, 128, 3);
      LoadTextureRGB(6, path.c_str(), 128, 128, kFormatRgba);
      break;
    case 2:
      check_reader(path, file, size - 1, 64, 64, 1);
      LoadTextureMono(3, path.c_str(), 64, 64, kFormatAlpha);
      break;
    default:
      check_reader(path, file, size - 1, kConsoleWidth, kConsoleHeight, 3);
      fuzz::put("console.pcx", data + 1, size - 1);
      LoadConsoleImage();
      fuzz::touch(ConsoleImage(), size_t(kConsoleWidth) * kConsoleHeight * 4);
      break;
  }
  return 0;
}
