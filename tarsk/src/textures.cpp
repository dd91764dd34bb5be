// The ribbon and star textures: read from BMP files, or (for the ribbon)
// grabbed from the display surface at start-up and halved.
#include <cstdlib>
#include <cstring>

#include <bmp.h>

#include "picture.h"
#include "ribbon.h"

// Puts 5:6:5 pixels into board memory and turns them into surfaces. Both ways of loading queue a
// VL_LoadBuffer on the shared command buffer and wait for the board to finish, so the ring and its
// current buffer must exist first. Loaders return 1 on success and 0 on failure, and
// release_textures gives back what they left in the globals.
VL_Surface ribbon_texture = nullptr;
VL_Surface stars_texture = nullptr;
V_MemObject ribbon_texture_mem = nullptr;
// Records which call made ribbon_texture_mem, V_AllocLockedMem (true) or V_AllocMemoryObject
// (false), because each has its own release call.
bool ribbon_texture_mem_locked = false;
V_MemObject stars_texture_mem = nullptr;
uint16_t* grab_full_buffer = nullptr;
uint16_t* grab_half_buffer = nullptr;

// Issues the current buffer and spins until it is done; the callers unlock the source pages only
// after that.
static void wait_for_current_buffer() {
  V_IssueCmdBufferAsync(ribbon_verite, ribbon_cmdbuffer);
  while (V_QueryCmdBuffer(ribbon_verite, ribbon_cmdbuffer) != V_CMDBUF_DONE) {
  }
}

// Reads `name` as 5:6:5 into a new texture and its locked memory.
static int load_texture_file(const char* name, VL_Surface* texture, V_MemObject* memory) {
  bmp_info info;
  std::memset(&info, 0, sizeof info);
  info.pixfmt = 4;
  if (bmp_load(name, &info) != 0 || !expand_index_picture(&info)) {
    std::free(info.addr);
    return 0;
  }
  // Sized by the row stride, not the width, and the same stride goes to VL_LoadBuffer.
  const uint32_t bytes = uint32_t(info.biHeight) * info.linebytes;
  V_MemObject mem = V_AllocLockedMem(ribbon_verite, bytes);
  if (!mem) {
    std::free(info.addr);
    return 0;
  }
  void* dst = V_GetMemoryObjectAddress(mem);
  if (!dst) {
    V_FreeLockedMem(ribbon_verite, mem);
    std::free(info.addr);
    return 0;
  }
  std::memcpy(dst, info.addr, bytes);
  VL_CreateSurface(ribbon_verite, texture, 0, 1, 4, info.biWidth, info.biHeight);
  V_LockPages(ribbon_verite, mem);
  VL_LoadBuffer(&ribbon_cmdbuffer, *texture, 0, info.linebytes, info.biWidth, info.biHeight, mem, 0);
  wait_for_current_buffer();
  V_UnlockPages(ribbon_verite, mem);
  *memory = mem;
  std::free(info.addr);
  return 1;
}

// Each failure returns before a surface is created, so ribbon_texture and its memory keep their
// old values and the caller can still grab the display.
int load_picture_texture() {
  if (!load_texture_file(texture_file_name, &ribbon_texture, &ribbon_texture_mem)) return 0;
  ribbon_texture_mem_locked = true;
  init_sheet();
  return 1;
}

int load_stars_texture() { return load_texture_file("stars.bmp", &stars_texture, &stars_texture_mem); }

int grab_display_texture() {
  const size_t w = size_t(desktop_width), h = size_t(desktop_height);
  grab_full_buffer = static_cast<uint16_t*>(std::malloc(w * h * 2));
  // A quarter of the pixels at two bytes each: 640 x 480 needs 614400 bytes in full and 153600
  // halved.
  grab_half_buffer = static_cast<uint16_t*>(std::malloc(w * h / 2));
  if (!grab_full_buffer || !grab_half_buffer) return 0;
  // The object refers to the half buffer itself, which is filled further down, before the load.
  ribbon_texture_mem = V_AllocMemoryObject(ribbon_verite, grab_half_buffer, uint32_t(w * h / 2));
  if (!ribbon_texture_mem) return 0;
  ribbon_texture_mem_locked = false;
  V_BufGroup group = ribbon_display->group;
  const void* shown = V_LockBuffer(ribbon_verite, group, 0);
  if (shown)
    std::memcpy(grab_full_buffer, shown, w * h * 2);
  else
    std::memset(grab_full_buffer, 0, w * h * 2);
  V_UnlockBuffer(ribbon_verite, group, 0);
  halve_image(grab_half_buffer, grab_full_buffer, desktop_width, desktop_height);
  VL_CreateSurface(ribbon_verite, &ribbon_texture, 0, 1, 4, desktop_width / 2, desktop_height / 2);
  V_LockPages(ribbon_verite, ribbon_texture_mem);
  // The stride is in bytes: at a width of 640, a row of 320 pixels takes 640 bytes.
  VL_LoadBuffer(&ribbon_cmdbuffer, ribbon_texture, 0, desktop_width, desktop_width / 2, desktop_height / 2,
                ribbon_texture_mem, 0);
  wait_for_current_buffer();
  V_UnlockPages(ribbon_verite, ribbon_texture_mem);
  init_sheet();
  return 1;
}

void release_textures() {
  if (ribbon_texture) VL_DestroySurface(ribbon_verite, ribbon_texture);
  if (stars_texture) VL_DestroySurface(ribbon_verite, stars_texture);
  // Cleared pointers make a second call harmless.
  ribbon_texture = stars_texture = nullptr;
  std::free(grab_full_buffer);
  std::free(grab_half_buffer);
  grab_full_buffer = grab_half_buffer = nullptr;
  if (ribbon_texture_mem) {
    if (ribbon_texture_mem_locked)
      V_FreeLockedMem(ribbon_verite, ribbon_texture_mem);
    else
      V_FreeMemoryObject(ribbon_verite, ribbon_texture_mem);
  }
  if (stars_texture_mem) V_FreeLockedMem(ribbon_verite, stars_texture_mem);
  ribbon_texture_mem = stars_texture_mem = nullptr;
}
