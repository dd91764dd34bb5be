// flexil: the morph and warp editor. The document model (pictures, shared
// points, triangles), the mesh file, and the operations that the commands,
// the board connection and the drawing code share.
#pragma once

#include <bmp.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// --- limits ------------------------------------------------------------------
enum {
  MAX_PICS = 10,
  MAX_POINTS = 1024,     // table size; the editor creates at most MAX_POINTS - 1
  MAX_TRIANGLES = 1024,  // table size; the editor creates at most MAX_TRIANGLES - 1
  MAX_LINES = 3 * MAX_TRIANGLES,
  PATH_SIZE = 1024
};

struct v_xy {
  int32_t x, y;
};
struct triangle {
  int32_t v[3];
};
struct line {
  int32_t v[2];
};

// --- modes and sizes (main) ----------------------------------------------------
enum {
  MODE_MORPH = 0,
  MODE_WARP = 1,
  MODE_FILM = 2,
  MODE_RANDOM_FILM = 3,
  MODE_EDIT = 5,
  MODE_EDIT_TRIANGLES = 6
};
inline bool is_edit_mode(int m) { return m == MODE_EDIT || m == MODE_EDIT_TRIANGLES; }

extern int mode;
extern int zoom;
extern int frames;
extern int bIsStarted;

// --- the model -------------------------------------------------------------------
extern int numpics;
extern bmp_info bmp[MAX_PICS];
extern char bmp_file[MAX_PICS][PATH_SIZE];
extern int numpoints;
extern v_xy pt[MAX_PICS][MAX_POINTS];
extern v_xy c_pt[MAX_PICS][4];
extern int numtriangles;
extern triangle tr[MAX_TRIANGLES];
extern const triangle c_tr[2];
extern int numlines;
extern line ln[MAX_LINES];
extern int disp[2];
extern int tripts[3];
extern int hilite;
extern int rect;
extern char mesh_file[PATH_SIZE];

extern const char UNTITLED_MESH[];  // "{untitled mesh}"
extern const char NO_PICTURE[];     // "{no picture}"

// Resets the whole model to its start-up state (no pictures loaded).
void reset_model();

void init_corner_points(int i);
void init_all_corner_points();
void init_lines();
void load_one_bmp(const char* texture_file, bmp_info* b);
void free_picture(int i);
void free_pictures();
int find_nearest_point(int txt, int32_t x, int32_t y);
// Pane rectangles in client coordinates (edges included).
struct pane_rect {
  int left, top, right, bottom;
};
extern pane_rect rcPic[2];
void set_picture_rectangle(int txt, int offset);
void set_picture_rectangles();
int in_rectangle(const pane_rect& r, int x, int y);
// Client position -> picture position in pane `pane`, 16.16.
v_xy window_to_picture(int pane, int wx, int wy);
// Picture position (16.16) -> client position in pane `pane`.
void picture_to_window(int pane, v_xy p, int* wx, int* wy);
bool create_point(int wx, int wy);
void move_the_point(int wx, int wy);
bool delete_point(int p);
int same_triangle(const triangle& t1, const triangle& t2);
void process_selected_triangle();
void toggle_selected_point();
void new_bmp_file(const char* file);
void replace_bmp_file(const char* file);
void delete_bmp_file();

// The command line: sets the mode and zoom it names and returns the mesh
// file argument, or nullptr when there is none. Unknown options are reported.
const char* parse_command_line(int argc, char** argv, int* mode_out, int* zoom_out);

// --- the mesh file -----------------------------------------------------------------
void load_mesh_file(const char* name);
// Writes the mesh to `name`; true on success. On failure the old file, the
// model, `mesh_file` and the menu are unchanged.
bool save_mesh_file(const char* name);
void new_mesh_file(const char* name);
void replace_mesh_file(const char* file);
int blank_line(const char* buf);
// Both return false (and leave `out` terminated) when the result would not
// fit in `size` characters. A relative name that would read back as
// absolute (one with ':' second) is written with its folder, "./a:b".
bool relative_path(char* relpath, size_t size, const char* path, const char* reference);
bool full_path(char* path, size_t size, const char* reference);
// Lexical absolute form of `in`: joined to the working folder when relative,
// "." and ".." steps resolved. A path is absolute when it starts with a
// separator or has ':' as its second character.
bool canonical_path(const char* in, char* out, size_t size);
// Separators of a stored path turned into this platform's, and back.
void to_platform_separators(char* s);
void to_stored_separators(char* s);

// --- messages ------------------------------------------------------------------------
// Bounded formatting of a message: the text is cut to fit `size` and always
// ends with "\r\n".
void msg_format(char* out, size_t size, const char* fmt, va_list ap);
void Msg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// --- services the model calls (menus, sizes, board, drawing) -------------------------
void append_bmp_menu(int i);
void modify_bmp_menu(int i);
void remove_bmp_menu(int i);
void set_mesh_menu_item();
void do_zoom();
void display_pictures();
void lock_picture(int i);
void lock_pictures();
bool picture_locked(int i);
void unlock_picture(int i);
void move_picture_lock(int from, int to);
void create_texture(int i);
void load_texture(int i);
void destroy_texture(int i);
void create_textures();
void load_textures();
void destroy_textures();
void change_texture(int txt, int pic);
