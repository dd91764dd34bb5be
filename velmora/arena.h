// The arena walk-through: levels, textures, collision volumes, camera and
// keys. The window and its messages are in arena_window.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// --- levels and textures ----------------------------------------------------

struct LevelPolygon {
  uint8_t flags;           // bit 4: triangle, else quad
  uint16_t texture;        // texture slot
  float corner[4][3];
  uint8_t colour[4][4];    // red, green, blue, alpha
  float texcoord[4][2];
};
constexpr size_t kLevelRecordSize = 100;
constexpr size_t kLevelHeaderSize = 12;

struct LevelObject {
  std::vector<LevelPolygon> polygons;
};

struct ArenaTexture {
  std::vector<uint8_t> pixels;  // RGBA, alpha 255
  int width = 0, height = 0;
};

constexpr int kLevelCount = 7;
constexpr int kTextureCount = 15;
extern const char* const level_name_table[kLevelCount];
extern const char* const texture_name_table[kTextureCount];
extern LevelObject level_objects[kLevelCount];
extern ArenaTexture arena_textures[kTextureCount];

// Parses a whole .lv file image. Keeps the polygons the file really holds;
// `report` says what was wrong with a short or corrupt file ("" when whole).
std::vector<LevelPolygon> parse_level(const std::vector<uint8_t>& bytes, std::string& report);
// Parses a whole TGA file image into RGBA; false (with a report) when the
// file is shorter than its header says.
bool parse_tga(const std::vector<uint8_t>& bytes, ArenaTexture& out, std::string& report);
void swap_red_blue(uint8_t* pixels, size_t count);

void load_all_levels();
void load_level_file(int index, const char* name);
void load_arena_textures();
bool load_tga_texture(int slot, const char* name);
void upload_arena_textures();
void upload_arena_texture(int slot);
void free_levels();
void free_arena_textures();

void draw_arena_scene();
void draw_level_object(int index, const float offset[3], const float rotation[3]);
void draw_level_polygon(const LevelPolygon& polygon, int mode);

// --- collision volumes ------------------------------------------------------

struct CollisionVolume {
  uint16_t flags;          // bit 0: obstacle, else walkable
  uint16_t angle[3];       // degrees about x, y, z
  float corner[8][3];
  float origin[3];
};
struct CollisionSet {
  int count;
  const CollisionVolume* volumes;
};
const CollisionSet& collision_set(int arena);

int camera_position_blocked(const float t[3]);
int camera_position_blocked_in(const CollisionSet& set, const float t[3]);
void test_collision_volume(const float t[3], const CollisionVolume& v, int& walkable, int& obstacle);
int point_in_box(const CollisionVolume& v, const float p[3]);
void rotate_vector_xyz(const uint16_t angles[3], const float v[3], float out[3]);

// --- camera, keys and modes -------------------------------------------------

extern uint8_t held_keys[512];
extern float camera_offset[3];
extern float camera_angles[3];  // pitch, yaw, roll
extern float spin_angles[3];
extern int current_arena;
extern int wireframe_mode;
extern int linear_filter;

void arena_reset_state();
void reset_camera();
void wrap_angles(float& a, float& b, float& c);
void rotate_vector_y(const float v[3], float yaw, float out[3]);
void try_move_camera(const float delta[3]);
void apply_key_action(int slot);
void arena_step_state();  // the spin and the held keys of one frame
// The key slot of a virtual-key code, or -1.
int key_slot(unsigned vk);
