/*
 * Reads a w by h block of pixels from the current GL context into an opaque, top-down RGBA image,
 * and puts the pack state and read buffer back as they were.
 */
#include <plat/glcapture.h>

#include <GL/gl.h>

#include <cstring>
#include <vector>

namespace plat::gl {

// A read_buffer of 0 reads from whichever buffer is already selected. On false, img is untouched.
bool capture(int w, int h, unsigned read_buffer, Image& img) {
  if (w <= 0 || h <= 0) return false;
  // GL's rows, bottom first; never freed, as the last frame of a run may be
  // read at exit, after static destructors.
  static std::vector<uint8_t>& raw = *new std::vector<uint8_t>;
  const size_t row = static_cast<size_t>(w) * 4, n = row * h;
  // Grows but never shrinks; a smaller frame uses the first n bytes.
  if (raw.size() < n) raw.resize(n);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  GLint before = 0;
  glGetIntegerv(GL_READ_BUFFER, &before);
  if (read_buffer) glReadBuffer(read_buffer);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  if (read_buffer) glReadBuffer(static_cast<GLenum>(before));
  glPopClientAttrib();
  img.width = w;
  img.height = h;
  if (img.rgba.size() != n) img.rgba.resize(n);
  for (int y = 0; y < h; ++y) {
    // With h = 3, output row 0 comes from GL row 2.
    const uint8_t* s = &raw[static_cast<size_t>(h - 1 - y) * row];
    uint8_t* d = &img.rgba[static_cast<size_t>(y) * row];
    std::memcpy(d, s, row);
    for (size_t i = 3; i < row; i += 4) d[i] = 255;
  }
  return true;
}

}  // namespace plat::gl
