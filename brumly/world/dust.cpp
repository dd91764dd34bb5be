// Space dust: translucent crossed squares in a repeating 128-unit lattice,
// faded by distance and drawn back to front.
#include <cmath>
#include <cstring>

#include "world.h"

// Fills space with dust from just 64 pieces, each made of three crossed squares. CullVisible walks
// the 32-unit tiles near the camera, maps each tile to a piece by its coordinates modulo 4, and
// moves that piece to the tile's place. It then sets the opacity, sorts the triangles and puts the
// piece into the shared depth list, which calls Draw later. Position and colour live in the piece
// itself, so one piece can show a single copy per frame.
CDustField* g_dustField = nullptr;

namespace {
// Eight triangles over the nine vertices of one square, numbered l + 3 * m. The constructor adds 9
// for each further square.
const WORD kSquareIndices[24] = {0, 1, 3, 3, 1, 4, 1, 5, 4, 1, 2, 5, 3, 7, 6, 3, 4, 7, 4, 5, 7, 5, 8, 7};
const int kTriangles = 24;
}  // namespace

// The squares lie in the planes A-B, N-B and A-N through the centre. A and B should be
// perpendicular unit vectors, or the squares come out skewed.
CDustPiece::CDustPiece(const CVector& position, float s, int v, const CVector& A, const CVector& B,
                       IDirect3DDevice2* device)
    : m_position(position), m_axisA(A), m_axisB(B), m_device(device) {
  next = prev = nullptr;
  CVector N;
  UnitCross(N, A, B);
  m_half[0] = m_half[1] = m_half[2] = s;
  // Half the diagonal of a cube with half side s, about 17.3 for s = 10. The corners of the
  // squares are nearer, at 14.1, so culling with this radius never cuts one off.
  m_radius = std::sqrt(3 * s * s);
  m_texture = g_alphaTexture ? g_alphaTexture->m_handle : 0;
  m_vertexCount = 27;
  m_indexCount = m_triangleIndexCount = 72;
  m_vertices = new D3DLVERTEX[27]();
  m_indices = new WORD[72];
  m_baseIndices = new WORD[72];
  m_sortBuffer = new DustSortEntry[kTriangles + 1]();
  for (int sq = 0; sq < 3; ++sq)
    for (int i = 0; i < 24; ++i) m_indices[24 * sq + i] = static_cast<WORD>(kSquareIndices[i] + 9 * sq);
  // The unsorted order is kept, because SortTriangles reads it afresh each time and overwrites
  // m_indices.
  std::memcpy(m_baseIndices, m_indices, 72 * sizeof(WORD));
  for (int l = 0; l <= 2; ++l)
    for (int m = 0; m <= 2; ++m) {
      float fl = static_cast<float>(l - 1) * s, fm = static_cast<float>(m - 1) * s;
      CVector p[3];
      p[0] = position + fl * A + fm * B;
      p[1] = position + fl * N + fm * B;
      p[2] = position + fm * A + fl * N;
      for (int sq = 0; sq < 3; ++sq) {
        D3DLVERTEX& vx = m_vertices[9 * sq + l + 3 * m];
        vx.x = p[sq].x;
        vx.y = p[sq].y;
        vx.z = p[sq].z;
        // Each square takes a third of the texture's width, and v picks the third of its height:
        // square 1 runs from 2/6 to 4/6 across.
        vx.tu = static_cast<float>(l + 2 * sq) / 6.0f;
        vx.tv = static_cast<float>(m) / 6.0f + static_cast<float>(v) / 3.0f;
        vx.color = 0xFFFFFFFFu;
        vx.specular = 0;
      }
    }
}

CDustPiece::~CDustPiece() {
  delete[] m_vertices;
  delete[] m_indices;
  delete[] m_baseIndices;
  delete[] m_sortBuffer;
}

void CDustPiece::SetOpacityWord(DWORD word) {
  for (int i = 0; i < m_vertexCount; ++i) m_vertices[i].color = word;
}

// Orders the triangles from far to near, as blending needs. D points from the eye to the piece, so
// the dot product of -D with a triangle's corner sum grows towards the eye. The piece's own
// position would add the same amount to every key and can be left out.
void CDustPiece::SortTriangles(const CVector& D) {
  const CVector V = -D;
  for (int i = 0; i < kTriangles; ++i) m_sortBuffer[i].key = -1e38f;
  for (int t = 0; t < kTriangles; ++t) {
    DustSortEntry e;
    for (int c = 0; c < 3; ++c) e.idx[c] = m_baseIndices[3 * t + c];
    if (m_vertexCount > 0) {
      CVector sum = {0, 0, 0};
      for (int c = 0; c < 3; ++c) {
        const D3DLVERTEX& v = m_vertices[e.idx[c]];
        sum = sum + Vec(v.x, v.y, v.z);
      }
      e.key = VecDot(V, sum);
    } else {
      e.key = -1e38f;
    }
    // Insert into the ascending entries: before the first greater key.
    int j = -1;
    for (int i = 0; i < kTriangles; ++i)
      if (m_sortBuffer[i].key > e.key) {
        j = i;
        break;
      }
    // The buffer starts full of very low keys, and each insertion pushes one out at the front.
    // After keys 5 and 2 the last two entries are 2 and 5.
    if (j > 0) {
      for (int i = 0; i < j - 1; ++i) m_sortBuffer[i] = m_sortBuffer[i + 1];
      m_sortBuffer[j - 1] = e;
    } else if (j < 0) {
      for (int i = 0; i < kTriangles - 1; ++i) m_sortBuffer[i] = m_sortBuffer[i + 1];
      m_sortBuffer[kTriangles - 1] = e;
    }
    // j == 0: every entry is greater, the triangle would fall off the front
    // (only possible for keys below -1e38).
  }
  for (int i = 0; i < kTriangles; ++i)
    for (int c = 0; c < 3; ++c) m_indices[3 * i + c] = m_sortBuffer[i].idx[c];
  m_indexCount = 72;
}

void CDustPiece::Draw() {
  if (!m_device) return;
  if (m_texture != g_lastTextureHandle) {
    m_device->SetRenderState(D3DRENDERSTATE_TEXTUREHANDLE, m_texture);
    g_lastTextureHandle = m_texture;
  }
  D3DMATRIX m;
  SetMatrix(m, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, m_position.x, m_position.y, m_position.z, 1);
  // The vertices stay around the origin, so the world matrix alone places the piece.
  m_device->SetTransform(D3DTRANSFORMSTATE_WORLD, &m);
  m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DVT_LVERTEX, m_vertices, m_vertexCount, m_indices, m_indexCount,
                                 0);
}

// Fades with the square of the distance and would reach zero at about 69.9, the culling distance
// of CullVisible. At 35 the result is 191; the floor of 16 applies near the end, for example at
// 69.
int DustAlpha(float d) {
  float a = (1 - d * d * 0.00020466596f) * 255.0f;
  if (a < 16) a = 16;
  return static_cast<int>(a);
}

CDustField::CDustField(IDirect3DDevice2* device) {
  CVector A = {1, 0, 0}, B = {0, 1, 0};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) {
        int index = (4 * i + j) * 4 + k;
        float f1 = 0.333f + WorldRand() * 0.333f / 32767.0f;
        float f2 = 0.333f + WorldRand() * 0.333f / 32767.0f;
        float f3 = 0.333f + WorldRand() * 0.333f / 32767.0f;
        int a1 = 333 * i + 456 * j + 113 * k, a2 = 113 * i + 917 * j + 519 * k;
        // A and B carry over from piece to piece, so each orientation depends on the order of the
        // loops.
        RotateAboutAxis(A, B, static_cast<float>(a1 % 360));
        RotateAboutAxis(B, A, static_cast<float>(a2 % 360));
        m_pieces[index] = new CDustPiece(Vec(0, 0, 0), 10, index % 3, A, B, device);
        // Keeps the piece in the middle third of its tile, about 10.7 to 21.3 on each axis, so
        // neighbours cannot touch centres.
        m_offsets[index].Set(32 * f1, 32 * f2, 32 * f3);
      }
}

CDustField::~CDustField() {
  for (CDustPiece*& p : m_pieces) {
    delete p;
    p = nullptr;
  }
}

void CDustField::CullVisible() {
  if (!g_cameraOffset || !g_cameraUp || !g_depthList) return;
  const CVector up = *g_cameraUp;
  CVector E, R = *g_cameraOffset, S;
  VecAdd(E, g_shipPosition, *g_cameraOffset);
  // With a zero camera offset there is no viewing direction to normalise.
  if (!(VecLength(R) > 0)) return;
  R.Normalize();
  UnitCross(S, R, up);
  TileRange tr;
  if (!ViewTileRange(E, R, S, up, 69.9f, 32.0f, tr)) return;
  for (int tx = tr.lo[0]; tx <= tr.hi[0]; ++tx)
    for (int ty = tr.lo[1]; ty <= tr.hi[1]; ++ty)
      for (int tz = tr.lo[2]; tz <= tr.hi[2]; ++tz) {
        // Must match the index formula of the constructor. Tiles 1 and 5 share a piece, which
        // gives the 128-unit repeat.
        int index = (Mod4(tx) * 4 + Mod4(ty)) * 4 + Mod4(tz);
        CDustPiece* piece = m_pieces[index];
        if (!piece) continue;
        CVector P = {32.0f * tx + m_offsets[index].x, 32.0f * ty + m_offsets[index].y,
                     32.0f * tz + m_offsets[index].z};
        CVector D;
        VecSub(D, P, E);
        float d = VecLength(D);
        float rd = std::fabs(VecDot(R, D));
        // The view limits are widened by the piece's radius, so a piece that is partly in view
        // stays. At depth 40 with a half-angle tangent of 0.5, a height of 30 passes, since 20 >
        // 30 - 17.3.
        if (!(d <= 69.9f) || !(g_tanHalfFovY * rd > std::fabs(VecDot(D, up)) - piece->m_radius) ||
            !(g_tanHalfFovX * rd > std::fabs(VecDot(D, S)) - piece->m_radius))
          continue;
        // A piece is one list node: the first visible copy of a frame is drawn.
        bool queued = false;
        for (CDepthItem* it = g_depthList->head; it; it = static_cast<CDepthItem*>(it->next))
          if (it == piece) queued = true;
        if (queued) continue;
        DWORD alpha = static_cast<DWORD>(DustAlpha(d));
        piece->SetOpacityWord(alpha << 24 | 0xFFFFFFu);
        piece->m_position = P;
        piece->SortTriangles(D);
        // R points from the ship to the eye, so for a camera facing the ship the farthest pieces
        // have the lowest depth and are drawn first.
        piece->m_depth = VecDot(D, R);
        g_depthList->Insert(piece);
      }
}
