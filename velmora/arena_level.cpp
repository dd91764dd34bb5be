/*
 * Reads level and texture files into fixed tables, uploads the textures and draws the current
 * arena with its spinning objects. Files are read whole into memory and then parsed, with sizes
 * checked before any pixel or polygon is read. A file that cannot be read leaves its table entry
 * empty, so the drawing code needs no special case. Textures need a current GL context to upload,
 * and a polygon finds its texture by slot number.
 */
#include "arena.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>

const char* const level_name_table[kLevelCount] = {"arena01.lv", "arena02.lv", "arena03.lv", "q.lv",
                                                    "sphere.lv", "torus.lv", "cube.lv"};
// The position in this table is the slot that a polygon's texture field refers to, so the order
// must fit the level files.
const char* const texture_name_table[kTextureCount] = {
    "BRICKS1.TGA", "CEMENT1.TGA", "ROCK1.TGA", "STEEL1.TGA", "BLACK.TGA",
    "BLACK.TGA",   "BLACK.TGA",   "WOOD9.TGA", "BLACK.TGA",  "PLATMTL.TGA",
    "QLOGO.TGA",   "BLACK.TGA",   "CHIP.TGA",  "BLACK.tga",  "RED.TGA"};

LevelObject level_objects[kLevelCount];
ArenaTexture arena_textures[kTextureCount];

namespace {

uint32_t get_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Copies the bits rather than casting the pointer, which avoids alignment and aliasing trouble.
float get_f32(const uint8_t* p) {
  uint32_t u = get_u32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Reads a whole file; false when it does not open or cannot be read.
bool read_file(const char* name, std::vector<uint8_t>& out) {
  out.clear();
  FILE* f = std::fopen(name, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  // fread returns 0 both at the end of the file and on an error, so only ferror tells them apart.
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

void warn(const char* name, const std::string& report) {
  std::fprintf(stderr, "Velmora: %s: %s\n", name, report.c_str());
}

}  // namespace

std::vector<LevelPolygon> parse_level(const std::vector<uint8_t>& bytes, std::string& report) {
  report.clear();
  std::vector<LevelPolygon> polys;
  if (bytes.size() < kLevelHeaderSize) {
    report = "shorter than the level header";
    return polys;
  }
  const uint64_t n = get_u32(bytes.data());
  // Counts the whole records that fit. A file of 262 bytes that claims 5 polygons has room for
  // (262 - 12) / 100 = 2; those two are kept and the report says so. The cap also stops a corrupt
  // count from causing a huge allocation.
  const uint64_t room = (bytes.size() - kLevelHeaderSize) / kLevelRecordSize;
  uint64_t keep = n;
  if (room < n) {
    report = "holds " + std::to_string(room) + " of its " + std::to_string(n) + " polygons";
    keep = room;
  }
  polys.resize(static_cast<size_t>(keep));
  for (size_t i = 0; i < polys.size(); ++i) {
    // A record holds flags at byte 0, the texture at 2, four corners from 4, four colours from 52
    // and four texture coordinates from 68, which ends at 68 + 32 = 100. A triangle's record still
    // has all four corners.
    const uint8_t* r = bytes.data() + kLevelHeaderSize + i * kLevelRecordSize;
    LevelPolygon& p = polys[i];
    p.flags = r[0];
    p.texture = get_u16(r + 2);
    for (int c = 0; c < 4; ++c) {
      for (int k = 0; k < 3; ++k) p.corner[c][k] = get_f32(r + 4 + c * 12 + k * 4);
      for (int k = 0; k < 4; ++k) p.colour[c][k] = r[52 + c * 4 + k];
      for (int k = 0; k < 2; ++k) p.texcoord[c][k] = get_f32(r + 68 + c * 8 + k * 4);
    }
  }
  return polys;
}

void swap_red_blue(uint8_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) std::swap(pixels[i * 3], pixels[i * 3 + 2]);
}

bool parse_tga(const std::vector<uint8_t>& bytes, ArenaTexture& out, std::string& report) {
  report.clear();
  // Cleared first, so a failed parse leaves an empty texture rather than the old one.
  out = ArenaTexture{};
  if (bytes.size() < 18) {
    report = "shorter than the TGA header";
    return false;
  }
  const size_t w = get_u16(bytes.data() + 12), h = get_u16(bytes.data() + 14);
  const size_t count = w * h;
  // The pixels follow the header directly, three bytes each.
  if (bytes.size() - 18 < count * 3) {
    report = "shorter than its " + std::to_string(w) + " x " + std::to_string(h) + " pixels";
    return false;
  }
  std::vector<uint8_t> rgb(bytes.begin() + 18, bytes.begin() + 18 + static_cast<std::ptrdiff_t>(count * 3));
  // TGA stores pixels as blue, green, red, while the upload uses GL_RGBA. The swap works on a copy
  // because the input is const.
  swap_red_blue(rgb.data(), count);
  out.pixels.resize(count * 4);
  for (size_t i = 0; i < count; ++i) {
    out.pixels[i * 4 + 0] = rgb[i * 3 + 0];
    out.pixels[i * 4 + 1] = rgb[i * 3 + 1];
    out.pixels[i * 4 + 2] = rgb[i * 3 + 2];
    out.pixels[i * 4 + 3] = 255;
  }
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  return true;
}

void load_all_levels() {
  free_levels();
  for (int i = 0; i < kLevelCount; ++i) load_level_file(i, level_name_table[i]);
}

void load_level_file(int index, const char* name) {
  if (index < 0 || index >= kLevelCount) return;
  // Emptied before the read, so a failure does not leave the previous level in the slot.
  level_objects[index].polygons.clear();
  std::vector<uint8_t> bytes;
  if (!read_file(name, bytes)) return;  // a missing level is an empty object
  std::string report;
  level_objects[index].polygons = parse_level(bytes, report);
  if (!report.empty()) warn(name, report);
}

bool load_tga_texture(int slot, const char* name) {
  if (slot < 0 || slot >= kTextureCount) return false;
  arena_textures[slot] = ArenaTexture{};
  std::vector<uint8_t> bytes;
  if (!read_file(name, bytes)) return false;
  std::string report;
  if (!parse_tga(bytes, arena_textures[slot], report)) {
    warn(name, report);
    return false;
  }
  return true;
}

// A texture that fails to load does not stop the others; its slot is still uploaded, as an empty
// image.
void load_arena_textures() {
  free_arena_textures();
  for (int i = 0; i < kTextureCount; ++i) load_tga_texture(i, texture_name_table[i]);
  upload_arena_textures();
}

void upload_arena_textures() {
  for (int i = 0; i < kTextureCount; ++i) upload_arena_texture(i);
}

void upload_arena_texture(int slot) {
  const ArenaTexture& t = arena_textures[slot];
  // Texture name 0 is GL's default texture, so slot n uses name n + 1; draw_level_polygon adds the
  // same 1.
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(slot + 1));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  // The filter is set only at upload, so a change of linear_filter shows after the textures are
  // uploaded again.
  const GLint filter = linear_filter == 1 ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  // An empty slot uploads 0 x 0 with no pixels.
  const bool empty = t.pixels.empty();
  glTexImage2D(GL_TEXTURE_2D, 0, 4, empty ? 0 : t.width, empty ? 0 : t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               empty ? nullptr : t.pixels.data());
}

void free_levels() {
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  for (LevelObject& o : level_objects) std::vector<LevelPolygon>().swap(o.polygons);
}

void free_arena_textures() {
  for (ArenaTexture& t : arena_textures) t = ArenaTexture{};
}

// Mode 0 fills the polygon with its texture and corner colours; any other mode draws a blue
// outline. Bit 4 of flags decides whether the fourth corner is used.
void draw_level_polygon(const LevelPolygon& p, int mode) {
  const int corners = (p.flags & 0x10) ? 3 : 4;
  if (mode == 0) {
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(p.texture) + 1);
    glBegin(corners == 3 ? GL_TRIANGLES : GL_QUADS);
    for (int c = 0; c < corners; ++c) {
      glColor4ub(p.colour[c][0], p.colour[c][1], p.colour[c][2], p.colour[c][3]);
      glTexCoord2f(p.texcoord[c][0], p.texcoord[c][1]);
      glVertex3f(p.corner[c][0], p.corner[c][1], p.corner[c][2]);
    }
    glEnd();
  } else {
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_LINE_STRIP);
    glColor3f(0.f, 0.f, 1.f);
    for (int c = 0; c < corners; ++c) glVertex3f(p.corner[c][0], p.corner[c][1], p.corner[c][2]);
    // A line strip does not close itself, so the first corner is sent again.
    glVertex3f(p.corner[0][0], p.corner[0][1], p.corner[0][2]);
    glEnd();
  }
}

// Loads its own view, so the caller's modelview matrix has no effect and is restored at the end.
// GL applies the last call first: the object turns about its own centre, is shifted, and is then
// turned by the camera angles.
void draw_level_object(int index, const float offset[3], const float rotation[3]) {
  glPushMatrix();
  glLoadIdentity();
  glRotatef(camera_angles[0], 1.f, 0.f, 0.f);
  glRotatef(camera_angles[1], 0.f, 1.f, 0.f);
  glRotatef(camera_angles[2], 0.f, 0.f, 1.f);
  // Object offsets use the same sign as the camera offset: when the two are equal, the object sits
  // at the eye.
  glTranslatef(camera_offset[0] - offset[0], camera_offset[1] - offset[1], camera_offset[2] - offset[2]);
  glRotatef(rotation[2], 0.f, 0.f, 1.f);
  glRotatef(rotation[1], 0.f, 1.f, 0.f);
  glRotatef(rotation[0], 1.f, 0.f, 0.f);
  // Enabled for each object because the outline mode turns texturing off.
  glEnable(GL_TEXTURE_2D);
  glShadeModel(GL_SMOOTH);
  for (const LevelPolygon& p : level_objects[index].polygons) draw_level_polygon(p, wireframe_mode);
  glPopMatrix();
}

void draw_arena_scene() {
  static const float zero[3] = {0.f, 0.f, 0.f};
  // Falls back to arena 0 for other values, as collision_set does, so the drawn arena and its
  // collision boxes agree.
  const int arena = current_arena >= 0 && current_arena <= 2 ? current_arena : 0;
  draw_level_object(arena, zero, zero);
  if (arena == 0) {
    const float at[3] = {64.f, -90.f, 256.f};
    const float rot[3] = {0.f, spin_angles[2], 0.f};
    draw_level_object(3, at, rot);
  } else if (arena == 1) {
    static const float at[7][3] = {{-280, 52, 785}, {-632, -171, 177}, {39, -75, 273}, {423, -171, 721},
                                   {423, -427, -110}, {583, -107, -110}, {-216, -363, -174}};
    const float rot[3] = {spin_angles[0], spin_angles[1], 0.f};
    // Seven copies of one object, which all share the same spin.
    for (const auto& p : at) draw_level_object(6, p, rot);
  } else {
    const float rot[3] = {spin_angles[0], spin_angles[1], 0.f};
    const float a[3] = {-3408, -21, 2960}, b[3] = {-6899, -32, 8740}, c[3] = {-13831, 0, 11000};
    draw_level_object(6, a, rot);
    draw_level_object(5, b, rot);
    draw_level_object(6, c, rot);
  }
}
