// Test hooks of the DirectDraw/Direct3D layer: failure injection, scripted
// format lists, the video-memory budget and inspection.
#pragma once

#include <d3d.h>

#include <plat/core.h>

#include <string>
#include <vector>

namespace d3d::test {

// Makes a call fail with DDERR_INJECTED: "DirectDrawCreate",
// "SetCooperativeLevel", "SetDisplayMode", "CreateSurface" (any) or
// "CreateSurface:primary|rendertarget|zbuffer|overlay|texture",
// "AddAttachedSurface", "CreateClipper", "SetHWnd", "SetClipper",
// "QueryInterface:Direct3D2", "FindDevice", "CreateDevice",
// "CreateViewport", "AddViewport", "SetViewport2", "SetCurrentViewport",
// "CreateMaterial", "SetMaterial", "GetHandle", "SetBackground", "GetDC", "Lock".
void fail(const std::string& call);
void clear();  // failures, formats, budget, hardware, trace
// The texture formats EnumTextureFormats offers (default: the layer's list).
void offer_formats(const std::vector<DDPIXELFORMAT>& list);
const std::vector<DDPIXELFORMAT>& default_formats();
// FindDevice finds no hardware device while false.
void set_hardware(bool on);
// Bytes of VIDEOMEMORY surfaces that may exist at once (-1 unlimited).
void vidmem_budget(long bytes);

// The recording device's lines, in call order (PLAT_D3D=record or both, or
// force_record(true)).
const std::vector<std::string>& trace();
void clear_trace();
void force_record(bool on);  // record, without GL, for devices made from now on

// Live DirectDraw and Direct3D objects ("surface", "device", ...).
int live_objects();
std::vector<std::string> live_kinds();

// GL pictures read back into CPU surfaces so far: only when the pixels are
// needed (a Lock, GetDC, a CPU blit from or onto the target, a present).
long readbacks();

// The render target of the last device as RGBA, rows top first.
bool render_target_pixels(plat::Image& out);
// Depth at a pixel of the last device's target (GL only; -1 otherwise).
float depth_at(int x, int y);

}  // namespace d3d::test
