// DrawPrimitive and DrawIndexedPrimitive: checks, the trace line, transform
// and lighting of each vertex on the CPU, and the GL draw with the state the
// render states ask for.
#include "objects.h"

#include <GL/gl.h>

#include <cstddef>

namespace dd {

// The BOTH... modes are absent because one such value sets both factors; draw deals with them
// before calling this. Anything unlisted becomes GL_ONE.
static GLenum blend_factor(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
  }
  return GL_ONE;
}

// Unlisted values become GL_LEQUAL, which matches the device's default z function.
static GLenum cmp_func(DWORD f) {
  switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    case D3DCMP_ALWAYS: return GL_ALWAYS;
  }
  return GL_LEQUAL;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, D3DVERTEXTYPE vt, LPVOID v, DWORD n, DWORD) {
  return draw(false, type, vt, v, n, nullptr, 0);
}

// The common CRC-32 (reflected, polynomial 0xEDB88320), done bit by bit without a table. 0u - (c &
// 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial is applied without a
// branch. Zero bytes give 0.
uint32_t Device::crc(const void* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) {
    c ^= b[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// Runs in fixed stages: argument checks, the trace line, transform and lighting on the CPU, then
// the GL state and the draw. Tracing comes before the test for a GL target, so a recording device
// still logs its draws.
HRESULT Device::draw(bool indexed, D3DPRIMITIVETYPE type, D3DVERTEXTYPE vt, LPVOID vp, DWORD n, LPWORD idx,
                     DWORD m) {
  CHECK_LIVE();
  if (!in_scene) return D3DERR_SCENE_NOT_IN_SCENE;
  if (type != D3DPT_TRIANGLELIST && type != D3DPT_LINELIST) return D3DERR_INVALIDPRIMITIVETYPE;
  if (vt != D3DVT_VERTEX && vt != D3DVT_LVERTEX) return D3DERR_INVALIDVERTEXTYPE;
  // A 16-bit index reaches at most 65535, so 65536 vertices are as many as indexes can address.
  if (n > 65536 || (n && !vp)) return DDERR_INVALIDPARAMS;
  DWORD count = indexed ? m : n;
  if (indexed && m && !idx) return DDERR_INVALIDPARAMS;
  // Only whole primitives are taken: 7 vertices fail for lines and triangles alike, 6 pass for
  // both.
  if (count % (type == D3DPT_LINELIST ? 2 : 3) != 0) return DDERR_INVALIDPARAMS;
  // These indexes later pick entries out of tv_cache, which has n of them, so one out of range
  // would read past its end.
  if (indexed)
    for (DWORD i = 0; i < m; ++i)
      if (idx[i] >= n) return DDERR_INVALIDPARAMS;
  if (tracing_on) {
    const char* tn = type == D3DPT_LINELIST ? "LINELIST" : "TRIANGLELIST";
    const char* vn = vt == D3DVT_VERTEX ? "VERTEX" : "LVERTEX";
    if (indexed) {
      // Both vertex types take 32 bytes and an index 2. The two checksums are joined by XOR, so a
      // change in either the vertices or the indexes shows.
      uint32_t c = crc(vp, static_cast<size_t>(n) * 32) ^ crc(idx, static_cast<size_t>(m) * 2);
      trace("DIP %s %s v=%u i=%u crc=%08x", tn, vn, n, m, c);
    } else {
      trace("DP %s %s v=%u crc=%08x", tn, vn, n, crc(vp, static_cast<size_t>(n) * 32));
    }
  }
  // With nothing to draw, or no target or viewport to draw with, the call still succeeds.
  if (count == 0 || !gl || !current || !current->have_rec) return D3D_OK;

  tnl::Viewport tv = current->tv();
  // World comes first, then view, then projection, as Direct3D's row vectors need.
  tnl::Mat wvp = tnl::mul(tnl::mul(world, view), proj);
  std::vector<glr::Vertex> out;
  out.reserve(count);
  // Transform (and light) each referenced vertex once.
  std::vector<glr::Vertex> tv_cache(n);
  std::vector<tnl::Light> lights;
  for (Light* l : current->lights) {
    // Lights that are inactive or not directional are left out without an error.
    if (!(l->rec.dwFlags & D3DLIGHT_ACTIVE) || l->rec.dltType != D3DLIGHT_DIRECTIONAL) continue;
    tnl::Light t;
    t.color = {l->rec.dcvColor.r, l->rec.dcvColor.g, l->rec.dcvColor.b, l->rec.dcvColor.a};
    t.dir[0] = l->rec.dvDirection.x;
    t.dir[1] = l->rec.dvDirection.y;
    t.dir[2] = l->rec.dvDirection.z;
    lights.push_back(t);
  }
  tnl::Material mat;
  if (auto it = g_mat_handles.find(material); it != g_mat_handles.end()) {
    const D3DMATERIAL& r = it->second->rec;
    mat.diffuse = {r.diffuse.r, r.diffuse.g, r.diffuse.b, r.diffuse.a};
    mat.ambient = {r.ambient.r, r.ambient.g, r.ambient.b, r.ambient.a};
    mat.specular = {r.specular.r, r.specular.g, r.specular.b, r.specular.a};
    mat.emissive = {r.emissive.r, r.emissive.g, r.emissive.b, r.emissive.a};
    mat.power = r.power;
  }
  tnl::Color amb = tnl::from_argb(ambient);
  auto eye = tnl::eye_of_view(view);
  const auto* verts = static_cast<const D3DVERTEX*>(vp);
  const auto* lverts = static_cast<const D3DLVERTEX*>(vp);
  // Goes over the vertices and not the indexes, so a quad of 4 vertices and 6 indexes is lit 4
  // times instead of 6. Lighting works in world space, which is why the world matrix is applied by
  // itself here as well as inside wvp.
  for (DWORD i = 0; i < n; ++i) {
    glr::Vertex g{};
    float x, y, z;
    if (vt == D3DVT_VERTEX) {
      const D3DVERTEX& s = verts[i];
      x = s.x; y = s.y; z = s.z;
      auto pw = tnl::transform(world, x, y, z);
      auto nw = tnl::transform_normal(world, s.nx, s.ny, s.nz);
      tnl::Color dif, specular;
      float p3[3] = {pw[0], pw[1], pw[2]};
      float n3[3] = {nw[0], nw[1], nw[2]};
      tnl::light_vertex(p3, n3, eye.data(), lights, amb, mat, dif, specular);
      g.col[0] = dif.r; g.col[1] = dif.g; g.col[2] = dif.b; g.col[3] = dif.a;
      g.specular[0] = specular.r; g.specular[1] = specular.g; g.specular[2] = specular.b;
      g.uv[0] = s.tu; g.uv[1] = s.tv;
    } else {
      // These vertices bring their own diffuse and specular colours, so lights and material play
      // no part.
      const D3DLVERTEX& s = lverts[i];
      x = s.x; y = s.y; z = s.z;
      tnl::Color c = tnl::from_argb(s.color), sp = tnl::from_argb(s.specular);
      g.col[0] = c.r; g.col[1] = c.g; g.col[2] = c.b; g.col[3] = c.a;
      g.specular[0] = sp.r; g.specular[1] = sp.g; g.specular[2] = sp.b;
      g.uv[0] = s.tu; g.uv[1] = s.tv;
    }
    auto clip = tnl::transform(wvp, x, y, z);
    auto p = tnl::to_gl(clip, tv);
    for (int k = 0; k < 4; ++k) g.pos[k] = p[k];
    tv_cache[i] = g;
  }
  // Indexes are resolved here, as glr::draw takes a plain list of vertices.
  for (DWORD i = 0; i < count; ++i) out.push_back(tv_cache[indexed ? idx[i] : i]);

  glr::State st;
  st.vp_x = tv.x;
  // GL measures from the bottom: on a target 480 high, a viewport at y 100 and 200 high starts at
  // 480 - 100 - 200 = 180.
  st.vp_y = rt->h - tv.y - tv.h;
  st.vp_w = tv.w;
  st.vp_h = tv.h;
  auto ti = g_tex_handles.find(rs[D3DRENDERSTATE_TEXTUREHANDLE]);
  Surface* tex = ti != g_tex_handles.end() ? ti->second : nullptr;
  // An orphaned texture counts as none, and the primitives are drawn untextured.
  if (tex && tex->orphan) tex = nullptr;
  // A draw may leave pixels uncovered, so newer CPU pixels and waiting blits must go into the
  // target first; hence false. gl_end follows after the draw.
  if (!gl_begin(false)) return D3D_OK;
  if (tex) {
    st.texture = bind_texture(tex);
    st.tex_alpha = tex->fmt == Fmt::ARGB1555 || tex->fmt == Fmt::ARGB4444;
  }
  st.tex_linear_mag = rs[D3DRENDERSTATE_TEXTUREMAG] == D3DFILTER_LINEAR;
  st.tex_linear_min = rs[D3DRENDERSTATE_TEXTUREMIN] == D3DFILTER_LINEAR;
  st.tex_wrap = rs[D3DRENDERSTATE_TEXTUREADDRESS] == D3DTADDRESS_WRAP;
  st.modulate_alpha = rs[D3DRENDERSTATE_TEXTUREMAPBLEND] == D3DTBLEND_MODULATEALPHA;
  st.blend = rs[D3DRENDERSTATE_ALPHABLENDENABLE] != 0;
  // This one value fixes both factors, and DESTBLEND is then ignored.
  if (rs[D3DRENDERSTATE_SRCBLEND] == D3DBLEND_BOTHSRCALPHA) {
    st.src_factor = GL_SRC_ALPHA;
    st.dst_factor = GL_ONE_MINUS_SRC_ALPHA;
  } else if (rs[D3DRENDERSTATE_SRCBLEND] == D3DBLEND_BOTHINVSRCALPHA) {
    st.src_factor = GL_ONE_MINUS_SRC_ALPHA;
    st.dst_factor = GL_SRC_ALPHA;
  } else {
    st.src_factor = static_cast<int>(blend_factor(rs[D3DRENDERSTATE_SRCBLEND]));
    st.dst_factor = static_cast<int>(blend_factor(rs[D3DRENDERSTATE_DESTBLEND]));
  }
  // The GL target has a depth buffer even when the surface has no z-buffer, so the surface has to
  // be asked. With the test off, glr::draw turns depth writes off too, whatever depth_write says.
  st.depth_test = rs[D3DRENDERSTATE_ZENABLE] != 0 && rt->zbuf;
  st.depth_write = rs[D3DRENDERSTATE_ZWRITEENABLE] != 0;
  st.depth_func = static_cast<int>(cmp_func(rs[D3DRENDERSTATE_ZFUNC]));
  DWORD cull = rs[D3DRENDERSTATE_CULLMODE];
  // Codes for glr::draw: 0 keeps both sides, 1 removes counterclockwise triangles and 2 clockwise
  // ones. Lines aren't culled.
  st.cull = type == D3DPT_LINELIST ? 0 : cull == D3DCULL_CCW ? 1 : cull == D3DCULL_CW ? 2 : 0;
  st.flat = rs[D3DRENDERSTATE_SHADEMODE] == D3DSHADE_FLAT;
  st.specular = rs[D3DRENDERSTATE_SPECULARENABLE] != 0;
  st.line_smooth = rs[D3DRENDERSTATE_EDGEANTIALIAS] != 0;
  st.dither = rs[D3DRENDERSTATE_DITHERENABLE] != 0;
  glr::draw(gl, st, type == D3DPT_LINELIST, out);
  gl_end();
  return D3D_OK;
}
}  // namespace dd
