// The layer's shared ground: the test controls and their injected failures,
// the pixel formats, the trace and the live-object registry; and the test
// interface (d3d::test) over them.
#include "objects.h"

#include <plat/core.h>
#include <plat/d3d_test.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Holds the state that tests use to steer the layer, and the helpers that the objects consult
// while they run. A test sets failures, formats or a forced record mode through d3d::test; the
// objects then see them through failing(), record_mode() and tracing(). Objects enter the registry
// when constructed and leave it when destroyed, so live counts need no help from the classes
// themselves. The pixel readers at the end work on g_last_device and report failure when there is
// none.
const GUID IID_IDirectDraw = {0x6C14DB80, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const GUID IID_IDirectDrawSurface = {0x6C14DB81, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
const GUID IID_IDirectDrawSurface2 = {0x57805885, 0x6EEC, 0x11CF, {0x94, 0x41, 0xA8, 0x23, 0x03, 0xC1, 0x0E, 0x27}};
const GUID IID_IDirect3D2 = {0x6AAE1EC1, 0x662A, 0x11D0, {0x88, 0x9D, 0x00, 0xAA, 0x00, 0xBB, 0xB7, 0x6A}};
const GUID IID_IDirect3DTexture2 = {0x93281502, 0x8CF8, 0x11D0, {0x89, 0xAB, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};
const GUID kHardwareDevice = {0x42B1D0E0, 0x0001, 0x11D0, {0x62, 0x72, 0x75, 0x6D, 0x6C, 0x79, 0x00, 0x01}};

namespace dd {

// ---------------------------------------------------------------------------
// Test controls and the registry
std::set<std::string> g_fail;
std::vector<DDPIXELFORMAT> g_formats;
bool g_formats_set = false;
bool g_hardware = true;
long g_budget = -1;
long g_vidmem_used = 0;
std::vector<std::string> g_trace;
int g_force_record = -1;
long g_readbacks = 0;

bool failing(const std::string& call) {
  return g_fail.count(call) != 0 || plat_failing_env(call);
}

bool plat_failing_env(const std::string& call) {
  // Built from the options on the first call and then fixed, so clear() does not lift these
  // failures and later option changes are not seen.
  static std::set<std::string> env = [] {
    std::set<std::string> s;
    for (const auto& c : plat::options().d3d_fail) s.insert(c);
    return s;
  }();
  return env.count(call) != 0;
}

// Fields a format does not use stay zero from the initialiser, and fmt_of relies on that when it
// compares them.
DDPIXELFORMAT pf_of(Fmt f) {
  DDPIXELFORMAT p{};
  p.dwSize = sizeof p;
  switch (f) {
    case Fmt::RGB565: p.dwFlags = DDPF_RGB; p.dwRGBBitCount = 16; p.dwRBitMask = 0xF800; p.dwGBitMask = 0x07E0; p.dwBBitMask = 0x001F; break;
    case Fmt::XRGB8888: p.dwFlags = DDPF_RGB; p.dwRGBBitCount = 32; p.dwRBitMask = 0xFF0000; p.dwGBitMask = 0xFF00; p.dwBBitMask = 0xFF; break;
    case Fmt::ARGB1555: p.dwFlags = DDPF_RGB | DDPF_ALPHAPIXELS; p.dwRGBBitCount = 16; p.dwRBitMask = 0x7C00; p.dwGBitMask = 0x03E0; p.dwBBitMask = 0x001F; p.dwRGBAlphaBitMask = 0x8000; break;
    case Fmt::ARGB4444: p.dwFlags = DDPF_RGB | DDPF_ALPHAPIXELS; p.dwRGBBitCount = 16; p.dwRBitMask = 0x0F00; p.dwGBitMask = 0x00F0; p.dwBBitMask = 0x000F; p.dwRGBAlphaBitMask = 0xF000; break;
    case Fmt::PAL8: p.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8; p.dwRGBBitCount = 8; break;
    case Fmt::Z16: p.dwFlags = DDPF_ZBUFFER; p.dwRGBBitCount = 16; break;
    case Fmt::None: break;
  }
  return p;
}

Fmt fmt_of(const DDPIXELFORMAT& p) {
  // A match needs the flags, bit count and all four masks to be equal; dwSize is not compared. A
  // 16-bit RGB format with red mask 0x7C00 and no alpha therefore gives None, as does a z-buffer
  // format, since Z16 is not in this list.
  for (Fmt f : {Fmt::RGB565, Fmt::XRGB8888, Fmt::ARGB1555, Fmt::ARGB4444, Fmt::PAL8}) {
    DDPIXELFORMAT q = pf_of(f);
    if (p.dwFlags == q.dwFlags && p.dwRGBBitCount == q.dwRGBBitCount && p.dwRBitMask == q.dwRBitMask &&
        p.dwGBitMask == q.dwGBitMask && p.dwBBitMask == q.dwBBitMask && p.dwRGBAlphaBitMask == q.dwRGBAlphaBitMask)
      return f;
  }
  return Fmt::None;
}

int bytes_of(Fmt f) {
  switch (f) {
    case Fmt::RGB565: case Fmt::ARGB1555: case Fmt::ARGB4444: case Fmt::Z16: return 2;
    case Fmt::XRGB8888: return 4;
    case Fmt::PAL8: return 1;
    case Fmt::None: return 0;
  }
  return 0;
}

int pitch_pad() {
  static int pad = [] {
    return plat::options().ddraw_pitch_pad;
  }();
  return pad;
}

bool record_mode() {
  // A negative value leaves the choice to the option; 1 forces recording whatever the option says.
  if (g_force_record >= 0) return g_force_record == 1;
  return plat::options().d3d == "record";
}
bool tracing() {
  // Differs from record_mode() in that "both" traces as well, without turning record mode on.
  if (g_force_record == 1) return true;
  const std::string& v = plat::options().d3d;
  return v == "record" || v == "both";
}

void trace(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  // Bounded by the buffer: a longer line is cut to 511 characters plus the terminator.
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  g_trace.emplace_back(buf);
}

std::set<Obj*>& registry() {
  // Created on first use, so an object constructed during static initialisation in another file
  // still finds a ready set.
  static std::set<Obj*> r;
  return r;
}

Obj::Obj(const char* k, DirectDraw* o) : kind(k), owner(o) { registry().insert(this); }
Obj::~Obj() { registry().erase(this); }

}  // namespace dd

// ---------------------------------------------------------------------------
namespace d3d::test {

using namespace dd;

void fail(const std::string& call) { g_fail.insert(call); }
// Puts the controls back to their defaults and empties the trace. g_vidmem_used and g_readbacks
// keep their values, so a test counting read-backs has to compare before and after.
void clear() {
  g_fail.clear();
  g_formats.clear();
  g_formats_set = false;
  g_hardware = true;
  g_budget = -1;
  g_trace.clear();
  g_force_record = -1;
}
void offer_formats(const std::vector<DDPIXELFORMAT>& list) {
  g_formats = list;
  // The separate flag lets an empty list count as an offer, distinct from no list having been set.
  g_formats_set = true;
}
const std::vector<DDPIXELFORMAT>& default_formats() {
  static std::vector<DDPIXELFORMAT> l = {pf_of(Fmt::RGB565), pf_of(Fmt::XRGB8888), pf_of(Fmt::ARGB1555),
                                         pf_of(Fmt::ARGB4444), pf_of(Fmt::PAL8)};
  return l;
}
void set_hardware(bool on) { g_hardware = on; }
void vidmem_budget(long bytes) { g_budget = bytes; }
const std::vector<std::string>& trace() { return g_trace; }
void clear_trace() { g_trace.clear(); }
// Off stores -1 rather than 0, which returns control to the option instead of forcing recording
// off.
void force_record(bool on) { g_force_record = on ? 1 : -1; }
int live_objects() { return static_cast<int>(registry().size()); }
long readbacks() { return g_readbacks; }
std::vector<std::string> live_kinds() {
  std::vector<std::string> k;
  for (Obj* o : registry()) k.emplace_back(o->kind);
  // The set is ordered by address, which varies between runs; sorting by name gives a stable list.
  // Duplicates stay, one per live object.
  std::sort(k.begin(), k.end());
  return k;
}
bool render_target_pixels(plat::Image& out) {
  Device* d = g_last_device;
  if (!d) return false;
  // The newest picture may be in GL only, so it is brought over before the surface's pixels are
  // converted.
  d->rt->sync_to_cpu();
  out.width = d->rt->w;
  out.height = d->rt->h;
  d->rt->to_rgba(out.rgba);
  return true;
}
float depth_at(int x, int y) {
  Device* d = g_last_device;
  // Depth values lie between 0 and 1, so -1 cannot be mistaken for a reading; it also covers a
  // device without a GL target.
  if (!d || !d->gl) return -1;
  return glr::read_depth(d->gl, x, y);
}

}  // namespace d3d::test
