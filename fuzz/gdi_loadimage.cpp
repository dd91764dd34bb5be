// GDI's LoadImage of a bitmap file (LR_LOADFROMFILE | LR_CREATEDIBSECTION,
// as the battle's texture loader falls back to), then what its callers ask
// of the bitmap: its description, its colour table and a blit of it.
#include <plat/bmpkit.h>

#include <windows.h>

#include <vector>

#include "common.h"

namespace {

// A 64 x 48 24-bit bitmap to blit into.
HBITMAP target() {
  static HBITMAP t = [] {
    namespace tk = plat::testkit;
    tk::BmpLayout s;
    s.width = 64, s.height = 48;
    s.size_image = false, s.pels_per_metre = 0;
    s.pixels = tk::bmp_rows24(s.width, s.height, [](int, int) { return tk::Bgr{0, 0, 0}; });
    const std::vector<uint8_t> b = tk::bmp_file(s);
    std::string p = fuzz::put("target.bmp", b.data(), b.size());
    HBITMAP r = static_cast<HBITMAP>(LoadImageA(nullptr, p.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (!r) std::abort();
    return r;
  }();
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_layers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::put("picture.bmp", data, size);
  HBITMAP bm = static_cast<HBITMAP>(
      LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  if (!bm) return 0;
  BITMAP info{};
  FUZZ_CHECK(GetObjectA(bm, sizeof info, &info) != 0);
  FUZZ_CHECK(info.bmWidth > 0 && info.bmHeight > 0);
  if (info.bmBits) fuzz::touch(info.bmBits, size_t(info.bmWidthBytes) * size_t(info.bmHeight));
  RGBQUAD colours[256];
  HDC src = CreateCompatibleDC(nullptr);
  HDC dst = CreateCompatibleDC(nullptr);
  if (src && dst) {
    // The texture loader's copy: the bitmap selected into a memory DC and
    // blitted whole into the surface's DC (here a 24-bit bitmap's DC).
    HGDIOBJ old_src = SelectObject(src, bm);
    UINT n = GetDIBColorTable(src, 0, 256, colours);
    FUZZ_CHECK(n <= 256);
    HGDIOBJ old_dst = SelectObject(dst, target());
    BitBlt(dst, 0, 0, info.bmWidth, info.bmHeight, src, 0, 0, SRCCOPY);
    BitBlt(dst, 5, 3, 40, 40, src, info.bmWidth / 3, info.bmHeight / 2, SRCCOPY);
    SelectObject(src, old_src);
    SelectObject(dst, old_dst);
  }
  if (src) DeleteDC(src);
  if (dst) DeleteDC(dst);
  DeleteObject(bm);
  return 0;
}
