// BMP picture reader and writer.
#include <bmp.h>
#include <plat/safe_save.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Precondition checks: the `bmp` library stops the program with a report
// naming the broken condition; `bmp_noassert` (BMP_NO_ASSERT) checks nothing.
#ifdef BMP_NO_ASSERT
#define BMP_ASSERT(cond) ((void)0)
#else
// #cond turns the condition into text exactly as it is spelled, and the death tests match that
// text, so rewording a condition changes the report.
#define BMP_ASSERT(cond) ((cond) ? (void)0 : bmp_assert_fail(#cond, __FILE__, __LINE__))
// Directories are cut from the file name, so the report does not depend on the build path.
[[noreturn]] static void bmp_assert_fail(const char* cond, const char* file, int line) {
  const char* base = std::strrchr(file, '/');
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", cond, base ? base + 1 : file, line);
  std::fflush(stderr);
  std::abort();
}
#endif

namespace {

// --- ditherer (one picture at a time) --------------------------------------
const uint8_t dith4[4][4] = {
    {0, 12, 3, 15},
    {7, 11, 4, 8},
    {13, 1, 14, 2},
    {10, 6, 9, 5},
};
// pdith is the threshold row of the current picture row and dithx the column the next p_dith call
// will use. Both are plain statics, so two loads running at once would disturb each other's
// columns.
const uint8_t* pdith = dith4[0];
uint8_t dithx = 0;

void p_dithinit(uint32_t y) {
  pdith = dith4[y & 3];
  dithx = 0;
}

// Narrows an i-bit value to o bits in fixed point with 9 fraction bits, where each threshold step
// adds 1/16. For 130 from 8 to 5 bits, 130 << 6 = 8320, which is 16.25: threshold 3 gives 16,
// threshold 12 gives 17. Each call moves one column on, so the order and number of calls per pixel
// shape the pattern.
uint8_t p_dith(uint16_t in, uint8_t i, uint8_t o) {
  uint32_t d = pdith[dithx];
  dithx = static_cast<uint8_t>((dithx + 1) & 3);
  uint16_t u = static_cast<uint16_t>(((static_cast<uint32_t>(in) << (o - i + 9)) + 32u * d) >> 9);
  // Values near the top can carry out of range: 255 to 5 bits at threshold 15 gives 16800 >> 9 =
  // 32, held at 31.
  if (u >= (1u << o)) u = static_cast<uint16_t>((1u << o) - 1);
  return static_cast<uint8_t>(u);
}

// Assembled byte by byte, so neither host byte order nor alignment matters; the casts keep the top
// byte's shift unsigned.
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Skips n bytes of an input stream (forward only).
bool skip(FILE* f, uint64_t n) {
  // Reading instead of seeking also works on a pipe and notices a file that ends early, which a
  // seek past the end would not.
  uint8_t tmp[512];
  while (n > 0) {
    size_t step = n < sizeof tmp ? static_cast<size_t>(n) : sizeof tmp;
    if (std::fread(tmp, 1, step, f) != step) return false;
    n -= step;
  }
  return true;
}

// Converts one pixel (b, g, r) to format `pfmt` at `out`. False for a code
// this reader does not convert to (`allow8`: code 2 allowed).
inline bool convert_pixel(uint8_t* out, unsigned pfmt, bool bgr, bool allow8, uint8_t b, uint8_t g, uint8_t r) {
  switch (pfmt) {
    case 1: {
      // Blue, green, red is the order in which the columns are used, whatever bgr says. With three
      // calls per pixel the starting column shifts: pixel 0 begins at column 0, pixel 1 at column
      // 3.
      unsigned bb = p_dith(b, 8, 2), gg = p_dith(g, 8, 3), rr = p_dith(r, 8, 3);
      out[0] = static_cast<uint8_t>(bgr ? (bb << 6 | gg << 3 | rr) : (rr << 5 | gg << 2 | bb));
      return true;
    }
    case 2:
      if (!allow8) return false;
      out[0] = bgr ? b : r;
      return true;
    case 4: {
      unsigned bb = p_dith(b, 8, 5), gg = p_dith(g, 8, 6), rr = p_dith(r, 8, 5);
      put16(out, bgr ? (bb << 11 | gg << 5 | rr) : (rr << 11 | gg << 5 | bb));
      return true;
    }
    case 5: {
      // Alpha comes out as 15 at every threshold, but the call still uses up a column. That makes
      // four calls per pixel, so each pixel begins at column 0 again.
      unsigned a = p_dith(255, 8, 4);
      unsigned bb = p_dith(b, 8, 4), gg = p_dith(g, 8, 4), rr = p_dith(r, 8, 4);
      put16(out, a << 12 | (bgr ? (bb << 8 | gg << 4 | rr) : (rr << 8 | gg << 4 | bb)));
      return true;
    }
    case 6: {
      unsigned a = p_dith(255, 8, 1);
      unsigned bb = p_dith(b, 8, 5), gg = p_dith(g, 8, 5), rr = p_dith(r, 8, 5);
      put16(out, a << 15 | (bgr ? (bb << 10 | gg << 5 | rr) : (rr << 10 | gg << 5 | bb)));
      return true;
    }
    case 12:
      // Full 8-bit channels need no narrowing, so the ditherer is left alone.
      put32(out, 255u << 24 | (bgr ? (uint32_t(b) << 16 | uint32_t(g) << 8 | r)
                                  : (uint32_t(r) << 16 | uint32_t(g) << 8 | b)));
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int32_t bmp_load(const char* fname, bmp_info* bmp) {
  BMP_ASSERT(fname);
  if (!fname) return -202;  // the unchecked build: no file to open
  // err holds the positive form of the result and is negated at the exit. It starts as the read
  // error, so a plain goto done reports -202. The locals below are declared without initial values
  // because goto may not jump over an initialisation.
  int32_t err = 202;
  FILE* f = nullptr;
  uint8_t* row = nullptr;
  uint8_t fh[14];
  uint8_t ih[40];
  uint8_t pal[256][4];
  // Palette entries the file does not supply stay black, so any index byte of an 8-bit picture is
  // a valid lookup.
  std::memset(pal, 0, sizeof pal);
  uint32_t hsize, bits, compr, pixoff;
  int32_t w, h, nclrs;
  unsigned pfmt;
  bool bgr, alfa;
  uint32_t linebytes, chunk;
  uint64_t pos;

  f = std::fopen(fname, "rb");
  if (!f) goto done;
  if (std::fread(fh, 1, sizeof fh, f) != sizeof fh) goto done;
  if (fh[0] != 'B' || fh[1] != 'M') goto done;
  pixoff = le32(fh + 10);

  if (std::fread(ih, 1, sizeof ih, f) != sizeof ih) goto done;
  hsize = le32(ih);
  // This also keeps hsize - 40u below from wrapping round.
  if (hsize < 40) goto done;
  w = static_cast<int32_t>(le32(ih + 4));
  h = static_cast<int32_t>(le32(ih + 8));
  bits = le16(ih + 14);
  compr = le32(ih + 16);
  nclrs = static_cast<int32_t>(le32(ih + 32));
  // Stored ahead of the checks, so a refused file still reports its header values, cut to the
  // field widths: a width of 65536 is left as 0.
  bmp->biWidth = static_cast<uint16_t>(w);
  bmp->biHeight = static_cast<uint16_t>(h);
  bmp->biBitCount = static_cast<uint8_t>(bits);
  if (bits != 4 && bits != 8 && bits != 24) goto done;
  if (compr != 0) goto done;
  // A negative height, which marks a top-down file, is refused here too.
  if (w <= 0 || w > 65535 || h <= 0 || h > 65535) goto done;
  if (nclrs < 0 || nclrs > 256) goto done;
  // A count of 0 stands for the full palette: 16 entries for 4 bits, 256 for 8. A 24-bit file may
  // carry a palette as well; it is read only to get past it.
  if (nclrs == 0 && bits != 24) nclrs = 1 << bits;
  // A larger information header: the palette follows its end.
  if (!skip(f, hsize - 40u)) goto done;

  if (nclrs > 0 && std::fread(pal, 4, static_cast<size_t>(nclrs), f) != static_cast<size_t>(nclrs)) goto done;
  // Bytes consumed so far, for example 14 + 40 + 4 * 4 = 70 with four colours. It is 64-bit so
  // that a huge hsize cannot wrap. A pixel offset at or below it is ignored.
  pos = 14u + uint64_t(hsize) + 4u * uint64_t(nclrs);
  // Rows start at the file's pixel offset when that lies past the palette.
  if (pixoff > pos && !skip(f, pixoff - pos)) goto done;

  pfmt = static_cast<unsigned>(bmp->pixfmt) & 15u;
  bgr = (bmp->pixfmt & 16) != 0;
  alfa = (bmp->pixfmt & 32) != 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
  BMP_ASSERT((pfmt>>2 != 2) || ((pfmt>>2)==2) && bmp->biBitCount == 4);
#pragma GCC diagnostic pop
  // The colours of a 4-bit file are cut, not dithered: red 0x9D, green 0x5A, blue 0x37 become 19,
  // 22 and 6 in 5:6:5, packed as 0x9AC6.
  if (bits == 4) {
    for (int i = 0; i < 16; i++) {
      unsigned b = pal[i][0], g = pal[i][1], r = pal[i][2];
      unsigned hi = bgr ? b : r, lo = bgr ? r : b;
      switch (pfmt) {
        case 4:
          bmp->biClrTab[i] = static_cast<uint16_t>((hi >> 3) << 11 | (g >> 2) << 5 | (lo >> 3));
          break;
        case 5: {
          // With BMP_ALFA the alpha is the low bits of the red byte, also when red and blue are
          // exchanged: 0x9D gives 13.
          unsigned a = alfa ? (r & 15) : 15;
          bmp->biClrTab[i] = static_cast<uint16_t>(a << 12 | (hi >> 4) << 8 | (g >> 4) << 4 | (lo >> 4));
          break;
        }
        case 6: {
          unsigned a = alfa ? (r & 1) : 1;
          bmp->biClrTab[i] = static_cast<uint16_t>(a << 15 | (hi >> 3) << 10 | (g >> 3) << 5 | (lo >> 3));
          break;
        }
        default:
          // Without the checks the entry keeps what the caller put there, and the load goes on.
          BMP_ASSERT(0);
          break;
      }
    }
  }

  {
    // One depth for each group of four codes: 0-3, 4-7, 8-11 and 12-15.
    static const uint8_t depths[4] = {8, 16, 4, 32};
    bmp->depth = depths[pfmt >> 2];
  }
  // The pixel memory of a 4-bit file holds packed indices whatever depth says, so its stride comes
  // from the width alone: 5 pixels take 3 bytes, padded to 4.
  if (bits == 4)
    linebytes = (uint32_t(w) + 1) >> 1;
  else
    linebytes = (uint32_t(w) * bmp->depth + 7) >> 3;
  linebytes = (linebytes + 3) & ~3u;
  // The field has 16 bits: 20000 pixels of 32 bits need 80000 bytes and are refused. The limit
  // also keeps size within 32 bits.
  if (linebytes > 65535) goto done;
  bmp->linebytes = static_cast<uint16_t>(linebytes);
  bmp->size = uint32_t(h) * linebytes;

  // Bytes of one padded file row. For 4-bit files this equals linebytes, which the memcpy below
  // relies on.
  chunk = bits == 24 ? 3u * uint32_t(w) : bits == 8 ? uint32_t(w) : (uint32_t(w) + 1) >> 1;
  chunk = (chunk + 3) & ~3u;
  // The rows the header promises must be in the file before any memory is
  // taken for them (a few header bytes could otherwise ask for gigabytes).
  {
    struct stat st;
    const long here = std::ftell(f);
    // Only a regular file has a length to compare with; for a pipe the check is passed over and a
    // short row is caught while reading.
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && here >= 0) {
      const uint64_t left = uint64_t(st.st_size) > uint64_t(here) ? uint64_t(st.st_size) - uint64_t(here) : 0;
      if (uint64_t(h) * chunk > left) goto done;
    }
  }

  bmp->addr = static_cast<uint32_t*>(std::malloc(bmp->size));
  if (!bmp->addr) {
    err = 2;
    goto done;
  }

  row = static_cast<uint8_t*>(std::malloc(chunk));
  if (!row) {
    err = 200;
    goto done;
  }

  // The file stores the bottom row first while the memory is top row first, so y runs downwards.
  // The dither row follows the picture's y, not the reading order.
  for (int32_t y = h - 1; y >= 0; y--) {
    if (std::fread(row, 1, chunk, f) != chunk) goto done;
    p_dithinit(static_cast<uint32_t>(y));
    uint8_t* out = reinterpret_cast<uint8_t*>(bmp->addr) + size_t(y) * linebytes;
    if (bits == 4) {
      std::memcpy(out, row, chunk);
      continue;
    }
    const unsigned step = bmp->depth / 8u;
    if (step == 0) {  // a depth-4 code asked for an 8- or 24-bit file
      err = 100;
      goto done;
    }
    for (int32_t x = 0; x < w; x++) {
      uint8_t b, g, r;
      if (bits == 24) {
        b = row[3 * x];
        g = row[3 * x + 1];
        r = row[3 * x + 2];
      } else {
        const uint8_t* e = pal[row[x]];
        b = e[0];
        g = e[1];
        r = e[2];
      }
      // An unsupported code is found at the first pixel, after the allocation, so addr stays set
      // for the caller to free. Code 2 is accepted for 24-bit files only.
      if (!convert_pixel(out + size_t(x) * step, pfmt, bgr, bits == 24, b, g, r)) {
        err = 100;
        goto done;
      }
    }
  }
  err = 0;

done:
  if (f) std::fclose(f);
  std::free(row);
  return -err;
}

extern "C" int32_t bmp_store(bmp_info* bmp, const char* fname) {
  BMP_ASSERT(fname && bmp->addr);
  if (!fname || !bmp->addr) return -201;  // the unchecked build: nothing to write
  int32_t err = 201;
  const uint32_t w = bmp->biWidth, h = bmp->biHeight;
  const uint32_t rowsize = (3u * w + 3u) & ~3u;
  const unsigned pfmt = static_cast<unsigned>(bmp->pixfmt) & 15u;
  const bool bgr = (bmp->pixfmt & 16) != 0;
  uint8_t hdr[54] = {};
  uint8_t* row = nullptr;
  FILE* f = nullptr;
  bool converts;

  // The picture goes to a temporary file beside the target, which replaces
  // the target only once it is written whole.
  plat::SafeSave save(fname);
  if (!save.begin()) return -201;
  f = std::fopen(save.name().c_str(), "wb");
  if (!f) goto done;

  hdr[0] = 'B';
  hdr[1] = 'M';
  // Headers plus padded rows: a 1 x 3 picture gives 54 + 3 * 4 = 66.
  put32(hdr + 2, 54u + h * rowsize);
  put32(hdr + 10, 54);
  put32(hdr + 14, 40);
  put32(hdr + 18, w);
  // A positive height announces bottom-up rows, which is how the loop below writes them.
  put32(hdr + 22, h);
  put16(hdr + 26, 1);
  put16(hdr + 28, 24);
  put32(hdr + 38, 3937);
  put32(hdr + 42, 3937);
  if (std::fwrite(hdr, 1, 14, f) != 14) goto done;
  if (std::fwrite(hdr + 14, 1, 40, f) != 40) goto done;

  // Zeroed once, because the loop fills just 3 * w bytes and the padding at the end must stay 0.
  row = static_cast<uint8_t*>(std::calloc(rowsize, 1));
  if (!row) {
    err = 200;
    goto done;
  }
  // Index pictures (4-bit files) hold no converted pixels.
  converts = bmp->biBitCount != 4 && (pfmt == 1 || pfmt == 4 || pfmt == 5 || pfmt == 6 || pfmt == 12);
  if (!converts) {
    err = 100;
    goto done;
  }

  for (int32_t y = static_cast<int32_t>(h) - 1; y >= 0; y--) {
    // Rows are stepped by the record's linebytes, so padding in memory never reaches the file.
    const uint8_t* src = reinterpret_cast<const uint8_t*>(bmp->addr) + size_t(y) * bmp->linebytes;
    uint8_t* o = row;
    for (uint32_t x = 0; x < w; x++, o += 3) {
      unsigned r = 0, g = 0, b = 0;
      switch (pfmt) {
        case 1: {
          unsigned v = src[x];
          if (bgr) {
            b = ((v >> 6) & 3) << 6;
            g = ((v >> 3) & 7) << 5;
            r = (v & 7) << 5;
          } else {
            r = ((v >> 5) & 7) << 5;
            g = ((v >> 2) & 7) << 5;
            b = (v & 3) << 6;
          }
          break;
        }
        case 4: {
          unsigned v = le16(src + 2 * x);
          // Channels are widened by shifting, with zeros below: 31 becomes 248, not 255. The value
          // then narrows back to 31 at every threshold, so storing and loading again changes
          // nothing.
          r = ((v >> 11) & 31) << 3;
          g = ((v >> 5) & 63) << 2;
          b = (v & 31) << 3;
          if (bgr) std::swap(r, b);
          break;
        }
        case 5: {
          unsigned v = le16(src + 2 * x);
          r = ((v >> 8) & 15) << 4;
          g = ((v >> 4) & 15) << 4;
          b = (v & 15) << 4;
          if (bgr) std::swap(r, b);
          break;
        }
        case 6: {
          unsigned v = le16(src + 2 * x);
          r = ((v >> 10) & 31) << 3;
          g = ((v >> 5) & 31) << 3;
          b = (v & 31) << 3;
          if (bgr) std::swap(r, b);
          break;
        }
        case 12: {
          const uint8_t* p = src + 4 * x;
          b = bgr ? p[2] : p[0];
          g = p[1];
          r = bgr ? p[0] : p[2];
          break;
        }
      }
      o[0] = static_cast<uint8_t>(b);
      o[1] = static_cast<uint8_t>(g);
      o[2] = static_cast<uint8_t>(r);
    }
    if (std::fwrite(row, 1, rowsize, f) != rowsize) goto done;
  }
  err = 0;

done:
  std::free(row);
  if (f) {
    // Closing flushes the buffered bytes, so it can be the first place a full disk shows. It has
    // to come before finish, which is told whether the picture is complete.
    if (std::fclose(f) != 0 && err == 0) err = 1;  // fclose's EOF, returned as -1
  }
  if (!save.finish(err == 0) && err == 0) err = 201;
  return -err;
}
