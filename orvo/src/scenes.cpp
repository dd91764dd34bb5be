#include "scenes.h"

#include <plat/crt.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "math3d.h"
#include "records.h"
#include "show_board.h"

dat_model model_main, model_aux;
int (*show_rand)() = plat_rand;

namespace {

constexpr int kMax = int(kMaxModelItems);

// Vertex records of a model: position, perspective, depth and a colour.
void fill_records(const dat_model& m, scene_vertex* rec, bool shaded) {
  for (uint32_t i = 0; i < m.num_vertices; ++i) {
    const vec3& p = m.transformed[i];
    project_vertex(&p, &rec[i].x, &rec[i].y);
    rec[i].q = perspective_word(p.z);
    rec[i].colour = shaded ? grey_shade(m.transformed_normals[i].z) : 0xFFFFFFu;
    rec[i].z = depth_word(p.z);
  }
}

void transform_model(dat_model& m, const matrix4& mat, bool normals) {
  for (uint32_t i = 0; i < m.num_vertices; ++i) {
    transform_vector(&m.vertices[i], &m.transformed[i], &mat);
    if (normals) transform_vector(&m.normals[i], &m.transformed_normals[i], &mat);
  }
}

float cross_of(const dat_model& m, const dat_face& f) {
  return face_cross(m.transformed[f.corner[0]], m.transformed[f.corner[1]], m.transformed[f.corner[2]]);
}

void triangle(scene_vertex* rec, const dat_face& f) {
  VL_Triangle(&show_cmdbuffer, kSceneVertexType, &rec[f.corner[0]], &rec[f.corner[1]], &rec[f.corner[2]]);
}

void face_st(scene_vertex* rec, const dat_face& f) {
  for (int k = 0; k < 3; ++k) {
    rec[f.corner[k]].s = f.st[2 * k];
    rec[f.corner[k]].t = f.st[2 * k + 1];
  }
}

void env_st(const dat_model& m, scene_vertex* rec, const dat_face& f, uint32_t colour) {
  for (int k = 0; k < 3; ++k) {
    scene_vertex& r = rec[f.corner[k]];
    const vec3& n = m.transformed_normals[f.corner[k]];
    r.s = env_s(n.x);
    r.t = env_t(n.y);
    r.colour = colour;
  }
}

// ---- ride ---------------------------------------------------------------
struct Ride {
  bool setup = false;
  float a = 0;
  uint32_t fade = 0;
  matrix4 ry, rx, m;
  scene_vertex rec[kMax];
  bool visible[kMax];
};
Ride* ride = new Ride;

// ---- car ----------------------------------------------------------------
struct particle {
  float x, y, z;
  float tx, ty, tz;
  int32_t colour;
  bool alive;
};
struct Car {
  bool setup = false;
  float u = 0;
  uint32_t fade = 0;
  uint32_t frame = 0;
  matrix4 ry, rx, m;
  scene_vertex rec[kMax];
  scene_vertex base[kMax];
  bool visible[kMax];
  particle parts[100];
  scene_vertex tl, tr, bl, br;
};
Car* car = new Car;

// ---- picture ------------------------------------------------------------
struct Picture {
  bool setup = false;
  float b = 0;
  uint32_t n = 0;
  scene_vertex corner[4] = {};
  matrix4 ry, rz, m;
};
Picture* picture = new Picture;

// ---- face ---------------------------------------------------------------
struct face_depth {
  uint32_t face;
  int32_t key;
};
struct Face {
  bool setup = false;
  float a = 0;
  face_vertex set1[kMax], set2[kMax];
  face_depth list[kMax];
  flat_vertex sky[3];
  matrix4 ry, rx, m, sy, sx, m2;
};
Face* face = new Face;

// ---- scroller -----------------------------------------------------------
struct Scroller {
  bool setup = false;
  float o = -0.01f;
  face_vertex tl = {0xFF000000u, 213 << 16, 200 << 16, 0, 0, 0x2AAAAA};
  face_vertex tr = {0xFF000000u, 426 << 16, 200 << 16, 0x10000, 0, 0x2AAAAA};
  face_vertex bl = {0xFFFFFFFFu, 0, 479 << 16, 0, 0, 0x7FFFFF};
  face_vertex br = {0xFFFFFFFFu, 639 << 16, 479 << 16, 0x10000, 0, 0x7FFFFF};
};
Scroller* scroller = new Scroller;

}  // namespace

int compare_face_depth(const void* a, const void* b) {
  int32_t ka = static_cast<const face_depth*>(a)->key, kb = static_cast<const face_depth*>(b)->key;
  return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

void emit_face_triangle(const face_vertex* r0, const face_vertex* r1, const face_vertex* r2) {
  uint32_t* w = V_AddToCmdList(&show_cmdbuffer, 19);
  if (!w) return;
  w[0] = VL_CMD(kFaceVertexType, VL_OP_TRIANGLE);
  memcpy(w + 1, r0, 24);
  memcpy(w + 7, r1, 24);
  memcpy(w + 13, r2, 24);
}

void scenes_reset_for_tests() {
  *ride = Ride();
  *car = Car();
  *picture = Picture();
  *face = Face();
  *scroller = Scroller();
}

void scene_picture_clear_setup() { picture->setup = false; }

void scene_ride(const char* model, VL_Surface texture) {
  Ride& r = *ride;
  dat_model& m = model_main;
  if (!r.setup) {
    r.setup = true;
    load_model(model, &m);
#ifndef ORVO_SILENT
    load_picture("dark.bmp");
#endif
    r.a = 0;
    for (uint32_t i = 0; i < m.num_vertices; ++i) {
      m.vertices[i].x = -m.vertices[i].x;
      m.normals[i].x = -m.normals[i].x;
    }
    for (uint32_t i = 0; i < m.num_faces; ++i) {
      dat_face& f = m.faces[i];
      if (f.kind != 1) continue;
      for (int k = 0; k < 3; ++k) f.colour[k] = m.vertices[f.corner[k]].z < 20.0f ? 0x777777u : 0u;
    }
    VL_SetSrcFunc(&show_cmdbuffer, 1);
    VL_InstallTextureMap(&show_cmdbuffer, texture);
  }
  matrix_rotate_y(180.0f + 40.0f * sinf(r.a), &r.ry);
  matrix_rotate_x(40.0f * sinf(r.a / 2.0f), &r.rx);
  matrix_multiply(&r.ry, &r.rx, &r.m);
  transform_model(m, r.m, true);
  for (uint32_t i = 0; i < m.num_faces; ++i) r.visible[i] = cross_of(m, m.faces[i]) > 0.0f || m.faces[i].kind == 1;
  set_projection(900.0f, 500.0f - (sinf(r.a) + 1.0f) * 120.0f, 320.0f, 240.0f);
  fill_records(m, r.rec, true);

  VL_SetSrcFunc(&show_cmdbuffer, 3);
  VL_SetBlendEnable(&show_cmdbuffer, 0);
  VL_SetZBufWrMode(&show_cmdbuffer, 1);
  VL_SetZBufMode(&show_cmdbuffer, 1);
  for (uint32_t i = 0; i < m.num_faces; ++i) {
    const dat_face& f = m.faces[i];
    if (!r.visible[i] || f.kind != 2) continue;
    face_st(r.rec, f);
    triangle(r.rec, f);
  }
  VL_SetBlendEnable(&show_cmdbuffer, 1);
  VL_SetBlendDstFunc(&show_cmdbuffer, 7);
  VL_SetZBufWrMode(&show_cmdbuffer, 0);
  VL_SetZBufMode(&show_cmdbuffer, 2);
  for (uint32_t i = 0; i < m.num_faces; ++i) {
    const dat_face& f = m.faces[i];
    if (!r.visible[i] || f.kind != 2) continue;
    env_st(m, r.rec, f, r.fade);
    triangle(r.rec, f);
  }
  VL_SetZBufMode(&show_cmdbuffer, 1);
  VL_SetDitherEnable(&show_cmdbuffer, 0);
  for (uint32_t i = 0; i < m.num_faces; ++i) {
    const dat_face& f = m.faces[i];
    if (!r.visible[i] || f.kind != 1) continue;
    face_st(r.rec, f);
    for (int k = 0; k < 3; ++k) r.rec[f.corner[k]].colour = f.colour[k];
    triangle(r.rec, f);
  }
  VL_SetDitherEnable(&show_cmdbuffer, 1);
  r.a += 0.03f;
  if (r.a > 314.0f) r.a = 0;
  if (r.fade < 0x777777u) r.fade += 0x010101u;
  show_present_clear_all();
}

void scene_car(const char* car_file, const char* base_file, VL_Surface texture) {
  Car& c = *car;
  dat_model& m = model_main;
  dat_model& b = model_aux;
  if (!c.setup) {
    c.setup = true;
    load_model(car_file, &m);
    load_model(base_file, &b);
#ifndef ORVO_SILENT
    load_picture("keiju.bmp");
#endif
    c.u = 0;
    for (scene_vertex* q : {&c.tl, &c.tr, &c.bl, &c.br}) {
      q->colour = 0xFFFFFF;
      q->second = 0xFF0000;
      q->q = 32000;
    }
    c.tl.s = c.bl.s = 0x8500;
    c.tr.s = c.br.s = 0x9000;
    c.tl.t = c.tr.t = 0;
    c.bl.t = c.br.t = 0x980;
    for (particle& p : c.parts) p = particle{0, 0, 0, 0, 0, 0, 0xFFFFFF, false};
    VL_SetSrcFunc(&show_cmdbuffer, 1);
    VL_InstallTextureMap(&show_cmdbuffer, texture);
  }
  matrix_rotate_y(100.0f * c.u, &c.ry);
  matrix_rotate_x(-20.0f, &c.rx);
  matrix_multiply(&c.ry, &c.rx, &c.m);
  transform_model(m, c.m, true);
  transform_model(b, c.m, false);
  for (uint32_t i = 0; i < m.num_faces; ++i) c.visible[i] = !(cross_of(m, m.faces[i]) > 0.0f);
  set_projection(900.0f, 500.0f, 320.0f, 240.0f);
  fill_records(m, c.rec, true);
  fill_records(b, c.base, false);

  VL_SetSrcFunc(&show_cmdbuffer, 3);
  VL_SetBlendEnable(&show_cmdbuffer, 0);
  VL_SetZBufWrMode(&show_cmdbuffer, 1);
  VL_SetZBufMode(&show_cmdbuffer, 1);
  for (uint32_t i = 0; i < m.num_faces; ++i) {
    if (!c.visible[i]) continue;
    face_st(c.rec, m.faces[i]);
    triangle(c.rec, m.faces[i]);
  }
  VL_SetBlendEnable(&show_cmdbuffer, 1);
  VL_SetBlendDstFunc(&show_cmdbuffer, 7);
  VL_SetZBufWrMode(&show_cmdbuffer, 0);
  VL_SetZBufMode(&show_cmdbuffer, 2);
  for (uint32_t i = 0; i < m.num_faces; ++i) {
    if (!c.visible[i]) continue;
    env_st(m, c.rec, m.faces[i], c.fade);
    triangle(c.rec, m.faces[i]);
  }
  VL_SetSrcFunc(&show_cmdbuffer, 3);
  VL_SetBlendEnable(&show_cmdbuffer, 0);
  VL_SetZBufWrMode(&show_cmdbuffer, 0);
  VL_SetZBufMode(&show_cmdbuffer, 1);
  for (uint32_t i = 0; i < b.num_faces; ++i) {
    face_st(c.base, b.faces[i]);
    triangle(c.base, b.faces[i]);
  }
  VL_SetBlendEnable(&show_cmdbuffer, 1);
  VL_SetBlendDstFunc(&show_cmdbuffer, 7);
  VL_SetZBufMode(&show_cmdbuffer, 1);
  for (int i = 0; i < 30; ++i) {
    particle& p = c.parts[i];
    if (!p.alive) continue;
    vec3 pos = {p.x, p.y, p.z}, t;
    transform_vector(&pos, &t, &c.m);
    project_point(&t, &t, &t.y);
    p.tx = t.x;
    p.ty = t.y;
    p.tz = t.z;
    float h = 20000.0f / (t.z + 550.0f);
    c.tl.x = to_fixed(t.x - h);
    c.tl.y = to_fixed(t.y - h);
    c.tr.x = to_fixed(t.x + h);
    c.tr.y = to_fixed(t.y - h);
    c.bl.x = to_fixed(t.x - h);
    c.bl.y = to_fixed(t.y + h);
    c.br.x = to_fixed(t.x + h);
    c.br.y = to_fixed(t.y + h);
    for (scene_vertex* q : {&c.tl, &c.tr, &c.bl, &c.br}) {
      q->z = depth_word(t.z);
      q->colour = static_cast<uint32_t>(p.colour);
    }
    VL_Triangle(&show_cmdbuffer, kSceneVertexType, &c.tl, &c.tr, &c.bl);
    VL_Triangle(&show_cmdbuffer, kSceneVertexType, &c.bl, &c.tr, &c.br);
  }
  if (c.frame % 10 == 0) {
    for (int i = 0; i < 30; ++i) {
      particle& p = c.parts[i];
      if (p.alive) continue;
      p.alive = true;
      int side = show_rand();
      if (side & 1)
        p.x = float((show_rand() % 10) - 5 - 30);
      else
        p.x = float((show_rand() % 10) - 5 + 30);
      p.y = 0;
      p.z = float((show_rand() % 30) - 15 - 140);
      p.colour = 0xFFFFFF;
      break;
    }
  }
  for (int i = 0; i < 30; ++i) {
    particle& p = c.parts[i];
    if (!p.alive) continue;
    p.x += float((show_rand() & 255) - 128) * 0.0033333334f;
    p.y -= float(show_rand() & 255) * 0.0033333334f;
    p.z += float((show_rand() & 255) - 128) * 0.0033333334f;
    p.colour -= 0x010101;
    if (p.colour < 0) p.alive = false;
  }
  c.frame += 1;
  c.u += 0.01f;
  if (c.u > 314.0f) c.u = 0;
  if (c.fade < 0xFFFFFFu) c.fade += 0x010101u;
  show_present_clear_all();
}

#ifdef ORVO_SILENT
void scene_picture(const char* model, const char* picture_file) {
#else
void scene_picture(const char* model) {
#endif
  Picture& p = *picture;
  dat_model& m = model_main;
  if (!p.setup) {
    p.setup = true;
    load_model(model, &m);
#ifdef ORVO_SILENT
    load_picture(picture_file);
#endif
    p.b = 0;
    p.n = 0;
    const int32_t st[4][2] = {{0, 0}, {0x10000, 0x10000}, {0x10000, 0}, {0, 0x10000}};
    for (int i = 0; i < 4; ++i) {
      p.corner[i].colour = 0xFFFFFF;
      p.corner[i].second = 0xFF0000;
      p.corner[i].s = st[i][0];
      p.corner[i].t = st[i][1];
    }
    for (uint32_t i = 0; i < m.num_vertices; ++i) m.vertices[i].y *= 0.7f;
    VL_InstallTextureMap(&show_cmdbuffer, tex_picture);
    VL_SetSrcFunc(&show_cmdbuffer, 3);
    VL_SetBlendEnable(&show_cmdbuffer, 0);
    VL_SetZBufWrMode(&show_cmdbuffer, 0);
    VL_SetZBufMode(&show_cmdbuffer, 0);
  }
  matrix_rotate_y(0.0f, &p.ry);
  matrix_rotate_z(11.46f * p.b, &p.rz);
  matrix_multiply(&p.ry, &p.rz, &p.m);
  set_projection(150.0f * p.b + 10.0f, 200.0f, 320.0f, 240.0f);
  // Only the corners the model has; the others keep their last position.
  uint32_t corners = std::min<uint32_t>(4, m.num_vertices);
  for (uint32_t i = 0; i < corners; ++i) {
    vec3 v;
    transform_vector(&m.vertices[i], &v, &p.m);
    v.z += 500.0f;
    project_vertex(&v, &p.corner[i].x, &p.corner[i].y);
    p.corner[i].z = static_cast<uint32_t>(to_fixed(v.z));
    p.corner[i].q = static_cast<uint32_t>(trunc_i32(16777215.0f / v.z));
  }
  VL_Triangle(&show_cmdbuffer, kSceneVertexType, &p.corner[0], &p.corner[1], &p.corner[2]);
  VL_Triangle(&show_cmdbuffer, kSceneVertexType, &p.corner[0], &p.corner[1], &p.corner[3]);
  p.b += 0.3f;
  if (p.b > 31.4f) p.b = 31.4f;
  const uint32_t start[4] = {600, 1000, 800, 1200};  // by corner
  for (int i : {0, 2, 1, 3})
    if (p.n > start[i] && p.corner[i].colour != 0) p.corner[i].colour -= 0x010101;
  p.n += 1;
  show_present_clear();
}

void scene_face(const char* model, VL_Surface texture) {
  Face& f = *face;
  dat_model& m = model_main;
  dat_model& sky = model_aux;
  if (!f.setup) {
    f.setup = true;
    load_model(model, &m);
#ifndef ORVO_SILENT
    load_picture("matomies.bmp");
#endif
    load_model("taivas.dat", &sky);
    f.a = 0;
    VL_SetSrcFunc(&show_cmdbuffer, 3);
    VL_SetBlendEnable(&show_cmdbuffer, 0);
    VL_SetBlendDstFunc(&show_cmdbuffer, 7);
    VL_SetZBufWrMode(&show_cmdbuffer, 0);
    VL_SetZBufMode(&show_cmdbuffer, 0);
    VL_InstallTextureMap(&show_cmdbuffer, texture);
  }
  matrix_rotate_y(180.0f + 40.0f * sinf(f.a), &f.ry);
  matrix_rotate_x(40.0f * sinf(f.a / 2.0f), &f.rx);
  matrix_multiply(&f.ry, &f.rx, &f.m);
  int32_t ds = to_fixed(sinf(f.a) * 0.0078125f);
  int32_t dt = to_fixed(0.5f + sinf(f.a / 2.0f) * 0.0078125f);
  float dist = (sinf(1.3f * f.a) + 1.0f) * 50.0f;
  transform_model(m, f.m, true);
  matrix_rotate_y(90.0f * sinf(f.a), &f.sy);
  matrix_rotate_x(90.0f * cosf(f.a / 2.0f), &f.sx);
  matrix_multiply(&f.sy, &f.sx, &f.m2);
  transform_model(sky, f.m2, false);

  VL_SetSrcFunc(&show_cmdbuffer, 1);
  VL_SetBlendEnable(&show_cmdbuffer, 0);
  for (uint32_t i = 0; i < sky.num_faces; ++i) {
    const dat_face& sf = sky.faces[i];
    if (!(cross_of(sky, sf) > 0.0f)) continue;
    for (int k = 0; k < 3; ++k) {
      const vec3& p = sky.transformed[sf.corner[k]];
      f.sky[k] = flat_vertex{to_fixed(320.0f + 7.0f * p.x), to_fixed(240.0f + 5.0f * p.y), sf.st[2 * k], sf.st[2 * k + 1]};
    }
    VL_Triangle(&show_cmdbuffer, kFlatVertexType, &f.sky[0], &f.sky[1], &f.sky[2]);
  }
  uint32_t count = 0;
  for (uint32_t i = 0; i < m.num_faces; ++i) {
    const dat_face& mf = m.faces[i];
    if (!(cross_of(m, mf) > 0.0f)) continue;
    float z = m.transformed[mf.corner[0]].z + m.transformed[mf.corner[1]].z + m.transformed[mf.corner[2]].z;
    f.list[count++] = face_depth{i, trunc_i32(z)};
  }
  std::stable_sort(f.list, f.list + count, [](const face_depth& x, const face_depth& y) {
    return compare_face_depth(&x, &y) < 0;
  });
  for (uint32_t i = 0; i < m.num_vertices; ++i) {
    const vec3& p = m.transformed[i];
    float wx = 200.0f * p.x / (dist - (p.z - 150.0f));
    float wy = 200.0f * p.y / (dist - (p.z - 150.0f));
    face_vertex v;
    v.colour = grey_shade(m.transformed_normals[i].z);
    v.x = round_i32((wx * 3.0f + 320.0f) * 65536.0f);
    v.y = round_i32((wy * 3.0f + 240.0f) * 65536.0f);
    v.q = static_cast<uint32_t>(trunc_i32(16777215.0f / (p.z + 50.0f)));
    f.set1[i].colour = f.set2[i].colour = v.colour;
    f.set1[i].x = f.set2[i].x = v.x;
    f.set1[i].y = f.set2[i].y = v.y;
    f.set1[i].q = f.set2[i].q = v.q;
  }
  VL_SetSrcFunc(&show_cmdbuffer, 3);
  for (uint32_t e = 0; e < count; ++e) {
    const dat_face& mf = m.faces[f.list[e].face];
    for (int k = 0; k < 3; ++k) {
      int32_t s = mf.st[2 * k], t = mf.st[2 * k + 1];
      f.set1[mf.corner[k]].s = s;
      f.set1[mf.corner[k]].t = t;
      f.set2[mf.corner[k]].s = s - ds;
      f.set2[mf.corner[k]].t = t + dt;
    }
    VL_SetBlendEnable(&show_cmdbuffer, 0);
    emit_face_triangle(&f.set1[mf.corner[0]], &f.set1[mf.corner[1]], &f.set1[mf.corner[2]]);
    VL_SetBlendEnable(&show_cmdbuffer, 1);
    emit_face_triangle(&f.set2[mf.corner[0]], &f.set2[mf.corner[1]], &f.set2[mf.corner[2]]);
  }
  f.a += 0.04f;
  if (f.a > 314.0f) f.a = 0;
  show_present();
}

void scene_scroller(VL_Surface texture) {
  Scroller& s = *scroller;
  s.o += 0.0001f;
  s.tl.t = s.tr.t = to_fixed(s.o);
  s.bl.t = s.br.t = to_fixed(s.o + 0.2f);
  if (s.o > 0.8f) s.o = -0.01f;
  if (!s.setup) {
    s.setup = true;
    VL_InstallTextureMap(&show_cmdbuffer, texture);
#ifndef ORVO_SILENT
    show_switch_music("d3.mod");
#endif
    VL_SetSrcFunc(&show_cmdbuffer, 3);
    VL_SetBlendEnable(&show_cmdbuffer, 0);
    VL_SetZBufWrMode(&show_cmdbuffer, 0);
    VL_SetZBufMode(&show_cmdbuffer, 0);
  }
  VL_Triangle(&show_cmdbuffer, kFaceVertexType, &s.tl, &s.tr, &s.bl);
  VL_Triangle(&show_cmdbuffer, kFaceVertexType, &s.tr, &s.bl, &s.br);
  show_present_clear();
}
