/*
 * Reads PCX pictures into one shared scratch buffer and sends them to numbered texture objects
 * through RenderCalls(). A load binds the texture, checks the size, reads, reports problems to
 * stderr, uploads, and sets wrapping and filter; the next load overwrites the buffer. Switching
 * the filter changes only a variable here, which the next RGB load or RGBA upload picks up.
 */
#include "textures.h"

#include "gauges.h"
#include "pcx.h"
#include "render.h"

#include <GL/gl.h>

#include <cstdio>

namespace {

// Exactly one 256 x 256 picture at four bytes per pixel: 262144 bytes.
constexpr size_t kScratchBytes = 256 * 1024;
uint8_t TextureScratch[kScratchBytes];
GLint TextureFilter = GL_LINEAR;

bool Fits(const char* name, int width, int height, int bytesPerPixel) {
  // The signs are tested first, because the cast to size_t would turn a negative width into a huge
  // number.
  if (width > 0 && height > 0 && static_cast<size_t>(width) * height * bytesPerPixel <= kScratchBytes) return true;
  std::fprintf(stderr, "Brackwave: texture %s: size %d x %d does not fit\n", name, width, height);
  return false;
}

// A missing, refused or short picture still goes up as the buffer holds
// it; the player is told which file it was.
void Report(const char* name, int opened, bool complete, int width, int height, int planes) {
  // opened is 0 when the file could not be opened and negative when it was refused; complete
  // matters only when it is positive.
  if (opened == 0)
    std::fprintf(stderr, "Brackwave: cannot open texture %s\n", name);
  else if (opened < 0)
    std::fprintf(stderr, "Brackwave: texture %s is not a run-length coded 8-bit PCX picture of %d x %d with %d plane%s\n",
                 name, width, height, planes, planes == 1 ? "" : "s");
  else if (!complete)
    std::fprintf(stderr, "Brackwave: texture %s is shorter than its picture\n", name);
}

void Wrapping(GLint filter) {
  RenderCalls().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  RenderCalls().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  // The default minifying filter expects mipmaps. Only level 0 is uploaded, so without this line
  // the texture would be incomplete and not be applied.
  RenderCalls().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  RenderCalls().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

}  // namespace

void LoadTextureRGB(unsigned id, const char* name, int width, int height, int format) {
  RenderCalls().BindTexture(GL_TEXTURE_2D, id);
  // Counts four bytes per pixel although the picture has three planes, because the upload reads
  // the buffer as RGBA.
  if (!Fits(name, width, height, 4)) return;
  bool complete = false;
  int opened = ReadPcxRgb(name, width, height, TextureScratch, &complete);
  Report(name, opened, complete, width, height, 3);
  RenderCalls().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Another format uploads nothing, but the texture stays bound and still gets its wrapping and
  // filter.
  if (format == kFormatRgba)
    RenderCalls().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, TextureScratch);
  Wrapping(TextureFilter);
}

void LoadTextureMono(unsigned id, const char* name, int width, int height, int format) {
  RenderCalls().BindTexture(GL_TEXTURE_2D, id);
  if (!Fits(name, width, height, 1)) return;
  bool complete = false;
  int opened = ReadPcxMono(name, width, height, TextureScratch, &complete);
  Report(name, opened, complete, width, height, 1);
  // Rows are packed without padding. Under the default alignment of 4, a row of 62 one-byte pixels
  // would be read as 64 bytes and the picture would shear.
  RenderCalls().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (format == kFormatLuminance)
    RenderCalls().TexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, width, height, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, TextureScratch);
  else if (format == kFormatAlpha)
    RenderCalls().TexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, width, height, 0, GL_ALPHA, GL_UNSIGNED_BYTE, TextureScratch);
  // One-plane textures stay linear whatever filter is selected.
  Wrapping(GL_LINEAR);
}

void UploadTextureRGBA(unsigned id, const uint8_t* pixels, int width, int height, int format) {
  RenderCalls().BindTexture(GL_TEXTURE_2D, id);
  RenderCalls().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (format == kFormatRgba)
    RenderCalls().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  Wrapping(TextureFilter);
}

void ToggleTextureFilter() { TextureFilter = TextureFilter == GL_LINEAR ? GL_NEAREST : GL_LINEAR; }
// Only the value 1 selects linear; any other number gives nearest.
void SetTextureFilter(int linear) { TextureFilter = linear == 1 ? GL_LINEAR : GL_NEAREST; }
int TextureFilterLinear() { return TextureFilter == GL_LINEAR; }

// Needs a current GL context. The ids are fixed numbers and must match those used when drawing;
// clouds and sun carry alpha only, so their colour has to come from the drawing state.
void LoadTextures() {
  LoadTextureRGB(1, "water.pcx", 64, 64, kFormatRgba);
  LoadTextureRGB(2, "oceanflr.pcx", 64, 64, kFormatRgba);
  LoadTextureRGB(6, "buildsde.pcx", 128, 128, kFormatRgba);
  LoadTextureRGB(9, "buildsd2.pcx", 64, 64, kFormatRgba);
  LoadTextureRGB(5, "buildtop.pcx", 64, 64, kFormatRgba);
  LoadTextureRGB(7, "bricks.pcx", 64, 64, kFormatRgba);
  LoadTextureRGB(10, "startpad.pcx", 64, 64, kFormatRgba);
  LoadTextureMono(4, "clouds.pcx", 64, 64, kFormatAlpha);
  LoadTextureMono(3, "sun.pcx", 64, 64, kFormatAlpha);
}

void LoadConsoleImage() {
  bool complete = false;
  // Reads straight into the console's own buffer, not the scratch buffer, and uploads nothing.
  // That buffer must have room for the full console size.
  int opened = ReadPcxRgb("console.pcx", kConsoleWidth, kConsoleHeight, ConsoleImage(), &complete);
  Report("console.pcx", opened, complete, kConsoleWidth, kConsoleHeight, 3);
}
