/*
 * Draws a mesh in two flat tones and picks its outline edges. project_vertices must run first,
 * under the matrices of the frame, because edge_is_outline and draw_shaded both read the projected
 * positions it stores. The dark tone comes from one texture shared by the meshes, built by
 * make_shade_image and then sent by upload_shade_texture, which needs a current GL context.
 * shade_triangle turns normal-light products into texture coordinates for it.
 */
#include "toon_shade.h"

#include "toon_mesh.h"

#include <GL/gl.h>

uint8_t* shade_image = nullptr;
unsigned int shade_texture = 0;

void make_shade_image() {
  if (!shade_image) shade_image = new uint8_t[256 * 256 * 4];
  for (int row = 0; row < 256; ++row) {
    for (int col = 0; col < 256; ++col) {
      uint8_t* p = shade_image + (row * 256 + col) * 4;
      p[0] = p[1] = p[2] = 0;
      // With GL_DECAL, alpha 0 leaves the triangle's colour as it is, and black at alpha 128
      // leaves 1 - 128/255, about half of it. Rows from 128 on, where t is 0.5 or more, are
      // therefore the dark tone.
      p[3] = row < 128 ? 0 : 128;
    }
  }
}

void release_shade_image() {
  delete[] shade_image;
  shade_image = nullptr;
}

void upload_shade_texture() {
  GLuint name = 0;
  glGenTextures(1, &name);
  shade_texture = name;
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Only level 0 is uploaded, so the minifying filter must not ask for mipmaps; nearest sampling
  // also keeps the step between the tones hard.
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  glTexImage2D(GL_TEXTURE_2D, 0, 4, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, shade_image);
}

// Maps d = 0 to t = 0.5, the border between the tones, so the border crosses a triangle where the
// interpolated light is zero. For d = {0.6, -0.2, 0.4} the code is 2 and t is 0.2, 0.6, 0.3: only
// the second corner is dark. A NaN counts as dark.
TriangleShade shade_triangle(const float d[3]) {
  TriangleShade s{};
  s.code = 0;
  for (int k = 0; k < 3; ++k)
    if (!(d[k] >= 0.f)) s.code |= 1 << k;
  s.half_colour = s.code == 7;
  s.one_coordinate = s.code == 0 || s.code == 7;
  if (s.one_coordinate) return s;
  float sc[3];
  switch (s.code) {
    case 1: case 6: sc[0] = 0.5f; sc[1] = 0.f; sc[2] = 1.f; break;
    case 2: case 5: sc[0] = 0.f; sc[1] = 0.5f; sc[2] = 1.f; break;
    default: sc[0] = 0.f; sc[1] = 1.f; sc[2] = 0.5f; break;  // 3, 4
  }
  for (int k = 0; k < 3; ++k) {
    s.tex[k][0] = sc[k];
    s.tex[k][1] = 0.5f - 0.5f * d[k];
  }
  return s;
}

bool ToonMesh::project_vertices() {
  float p[16], m[16], pm[16];
  glGetFloatv(GL_PROJECTION_MATRIX, p);
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  // The modelview stack serves as a matrix calculator: p times m is read back, and the pop
  // restores the caller's matrix.
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glMultMatrixf(p);
  glMultMatrixf(m);
  glGetFloatv(GL_MODELVIEW_MATRIX, pm);
  glPopMatrix();
  for (int32_t i = 0; i < vertex_count; ++i)
    transform_point_projective(vertices[i].position, pm, vertices[i].projected);
  return true;
}

float ToonMesh::screen_orientation(int32_t face) const {
  const ToonFace& f = faces[face];
  const float* q0 = vertices[f.vertex[0]].projected;
  const float* q1 = vertices[f.vertex[1]].projected;
  const float* q2 = vertices[f.vertex[2]].projected;
  float a[3], b[3], c[3];
  vec3_subtract(q1, q2, a);
  vec3_subtract(q1, q0, b);
  vec3_cross(a, b, c);
  return c[2];
}

// An edge with one triangle is always an outline. Otherwise its two triangles must wind in
// opposite ways on screen; a zero area counts with the positive side.
bool ToonMesh::edge_is_outline(int32_t i) const {
  const ToonEdge& e = edges[i];
  float s0 = screen_orientation(e.first_face);
  if (e.second_face == -1) return true;
  float s1 = screen_orientation(e.second_face);
  return (s0 >= 0.f) != (s1 >= 0.f);
}

bool ToonMesh::draw_silhouette() {
  if (edge_count == 0) return false;
  glLineWidth(3.f);
  glBegin(GL_LINES);
  for (int32_t i = 0; i < edge_count; ++i) {
    if (!edge_is_outline(i)) continue;
    glVertex3fv(vertices[edges[i].vertex_a].position);
    glVertex3fv(vertices[edges[i].vertex_b].position);
  }
  glEnd();
  return true;
}

bool ToonMesh::draw_shaded(const float light[3], int textured) {
  if (face_count == 0) return false;
  // The vertices sent below are already projected, so both matrices must be identity or the
  // transform would apply twice.
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  if (textured) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, shade_texture);
  }
  glBegin(GL_TRIANGLES);
  float colour[3] = {0.6f, 0.6f, 0.8f};
  for (int32_t i = 0; i < face_count; ++i) {
    const ToonFace& f = faces[i];
    // A colour record draws nothing; it sets the colour of the triangles after it, up to the next
    // record.
    if (f.is_colour) {
      colour[0] = f.value[0];
      colour[1] = f.value[1];
      colour[2] = f.value[2];
      continue;
    }
    const float half[3] = {colour[0] * 0.5f, colour[1] * 0.5f, colour[2] * 0.5f};
    if (!textured) {
      float t = vec3_dot(f.value, light);
      glColor3fv(t > 0.f ? colour : half);
      for (int k = 0; k < 3; ++k) glVertex3fv(vertices[f.vertex[k]].projected);
      continue;
    }
    float d[3];
    for (int k = 0; k < 3; ++k) d[k] = vec3_dot(vertices[f.vertex[k]].normal, light);
    TriangleShade s = shade_triangle(d);
    if (s.one_coordinate) {
      glColor3fv(s.half_colour ? half : colour);
      // Row 0 has alpha 0, so the chosen colour shows unchanged.
      glTexCoord2f(0.f, 0.f);
      for (int k = 0; k < 3; ++k) glVertex3fv(vertices[f.vertex[k]].projected);
    } else {
      glColor3fv(colour);
      for (int k = 0; k < 3; ++k) {
        glTexCoord2f(s.tex[k][0], s.tex[k][1]);
        glVertex3fv(vertices[f.vertex[k]].projected);
      }
    }
  }
  glEnd();
  if (textured) glDisable(GL_TEXTURE_2D);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  return true;
}
