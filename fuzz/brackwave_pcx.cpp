// Brackwave's PCX textures as the game loads them: a colour texture of the
// size its table gives (64 x 64, the building side 128 x 128), a one-plane
// sky texture, and the console picture; the upload reads the whole buffer.
#include <GL/gl.h>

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
  switch (data[0] % 4) {
    case 0: LoadTextureRGB(1, path.c_str(), 64, 64, kFormatRgba); break;
    case 1: LoadTextureRGB(6, path.c_str(), 128, 128, kFormatRgba); break;
    case 2: LoadTextureMono(3, path.c_str(), 64, 64, kFormatAlpha); break;
    default:
      fuzz::put("console.pcx", data + 1, size - 1);
      LoadConsoleImage();
      fuzz::touch(ConsoleImage(), size_t(kConsoleWidth) * kConsoleHeight * 4);
      break;
  }
  return 0;
}
