#include "image.h"

#include "datafile.h"

#include <new>

namespace {

bool read_u8(DataFile& f, uint8_t& v) { return f.read(&v, 1); }
bool read_u16(DataFile& f, uint16_t& v) {
  uint8_t b[2];
  if (!f.read(b, 2)) return false;
  v = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}

struct TgaHeader {
  uint8_t id_length = 0;
  uint8_t colour_map_type = 0;
  uint8_t image_type = 0;
  uint16_t colour_map_first = 0;
  uint16_t colour_map_length = 0;
  uint8_t colour_map_entry_size = 0;
  uint16_t x_origin = 0;
  uint16_t y_origin = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t pixel_depth = 0;
  uint8_t descriptor = 0;
};

bool read_header(DataFile& f, TgaHeader& h) {
  return read_u8(f, h.id_length) && read_u8(f, h.colour_map_type) && read_u8(f, h.image_type) &&
         read_u16(f, h.colour_map_first) && read_u16(f, h.colour_map_length) &&
         read_u8(f, h.colour_map_entry_size) && read_u16(f, h.x_origin) && read_u16(f, h.y_origin) &&
         read_u16(f, h.width) && read_u16(f, h.height) && read_u8(f, h.pixel_depth) &&
         read_u8(f, h.descriptor);
}

}  // namespace

void Image::load_tga(const char* name) {
  pixels.clear();
  width = height = 0;
  DataFile file;
  if (!file.open(name, DataFile::kRead)) return;

  TgaHeader h;
  if (!read_header(file, h)) {
    file.close();
    return;
  }
  uint8_t id[256];
  if (h.id_length > 0 && !file.read(id, h.id_length)) {
    file.close();
    return;
  }
  width = h.width;
  height = h.height;

  // Only uncompressed true colour is decoded. Colour-mapped and grey
  // pictures keep their size and no pixels; a run-length picture would only
  // show as garbage, so it is refused with a report.
  if ((h.image_type & 7) != 2) {
    file.close();
    return;
  }
  if (h.image_type != 2) {
    report_file_error("Unsupported TGA type (run-length)");
    file.close();
    return;
  }

  // The file must hold every pixel before anything is allocated.
  const int64_t need = static_cast<int64_t>(width) * height * 3;
  const long data_offset = 18 + h.id_length;
  if (!file.seek(data_offset)) {
    width = height = 0;
    file.close();
    return;
  }
  if (file.remaining() < need) {
    report_file_error("Error on file read");
    width = height = 0;
    file.close();
    return;
  }
  if (need == 0) {  // an empty picture has no pixels to read
    file.close();
    return;
  }
  try {
    pixels.assign(static_cast<size_t>(need), 0);
  } catch (const std::bad_alloc&) {
    pixels.clear();
    file.close();
    report_file_error("Null TGA");
    return;
  }

  // Each pixel comes as blue, green, red and is kept as red, green, blue.
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int32_t y = 0; y < height; ++y) {
    if (!file.read(row.data(), row.size())) break;  // the rest stays zero
    uint8_t* out = &pixels[static_cast<size_t>(y) * row.size()];
    for (int32_t x = 0; x < width; ++x) {
      out[3 * x + 0] = row[3 * x + 2];
      out[3 * x + 1] = row[3 * x + 1];
      out[3 * x + 2] = row[3 * x + 0];
    }
  }
  file.close();
}

void Image::load_raw_light_map(const char* name) {
  pixels.clear();
  width = height = 0;
  DataFile file;
  if (!file.open(name, DataFile::kRead)) return;
  width = height = 64;
  pixels.assign(64 * 64 * 3, 0);
  // A short file leaves the rest of the map zero (one report).
  int64_t have = file.remaining();
  if (have >= static_cast<int64_t>(pixels.size())) {
    file.read(pixels.data(), pixels.size());
  } else {
    if (have > 0) file.read(pixels.data(), static_cast<size_t>(have));
    report_file_error("Error on file read");
  }
  file.close();
}
