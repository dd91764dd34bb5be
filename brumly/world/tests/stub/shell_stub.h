// A minimal stand-in for the program's shell (lists, meshes, models, camera
// and input globals, render-state caches) so that the world's logic can be
// tested on its own. Only what the world uses.
#pragma once

#include <d3d.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "../../vector.h"

// The links sit in the node itself, so a node can be in one list at a time. The virtual destructor
// lets CNodeList delete nodes through this base.
struct CListNode {
  virtual ~CListNode() {}
  CListNode* m_next = nullptr;
  CListNode* m_prev = nullptr;
};

// A list deletes the nodes it still holds when it is destroyed; those dropped by RemoveAll or
// Unlink are not freed and become the caller's concern.
template <class T>
struct CNodeList {
  int m_count = 0;
  T* m_head = nullptr;
  T* m_tail = nullptr;
  virtual void AddTail(T* node) {
    ++m_count;
    node->m_prev = m_tail;
    node->m_next = nullptr;
    if (m_head)
      m_tail->m_next = node;
    else
      m_head = node;
    m_tail = node;
  }
  virtual ~CNodeList() {
    for (CListNode* n = m_head; n;) {
      // Read before the delete, as the link dies with the node.
      CListNode* next = n->m_next;
      delete n;
      n = next;
    }
  }
  void RemoveAll() {
    m_head = m_tail = nullptr;
    m_count = 0;
  }
  // The node must be in this list. One with null links would be taken for the sole member, setting
  // both ends to null and lowering the count.
  void Unlink(T* node) {
    if (node->m_prev) node->m_prev->m_next = node->m_next; else m_head = static_cast<T*>(node->m_next);
    if (node->m_next) node->m_next->m_prev = node->m_prev; else m_tail = static_cast<T*>(node->m_prev);
    node->m_next = node->m_prev = nullptr;
    --m_count;
  }
  static T* Next(T* n) { return static_cast<T*>(n->m_next); }
};

// Owns both arrays and must not be copied, since each copy would delete them.
struct CMesh : CListNode {
  IDirect3DDevice2* m_device = nullptr;
  D3DMATERIALHANDLE m_material = 0;
  D3DTEXTUREHANDLE m_texture = 0;
  D3DVERTEX* m_vertices = nullptr;
  WORD* m_indices = nullptr;
  int m_vertexCount = 0;
  int m_indexCount = 0;
  int m_vertexType = 1;
  CMesh(const char* file, IDirect3DDevice2* dev, D3DMATERIALHANDLE mat, D3DTEXTUREHANDLE tex);
  ~CMesh() override {
    delete[] m_vertices;
    delete[] m_indices;
  }
  void Draw();
  BOOL IntersectRay(const CVector& o, const CVector& d, CVector& out);
};

// As a CListNode it links to other models; as a CNodeList it holds its own meshes, which are
// deleted with it.
struct CModel : CListNode, CNodeList<CMesh> {
  IDirect3DDevice2* m_device;
  float m_radius = 0;
  explicit CModel(IDirect3DDevice2* dev) : m_device(dev) {}
  void Draw() {
    for (CMesh* m = m_head; m; m = Next(m)) m->Draw();
  }
  BOOL IntersectRay(const CVector& o, const CVector& d, CVector& out) {
    // The first mesh that is hit ends the search, so list order decides, not distance.
    for (CMesh* m = m_head; m; m = Next(m))
      if (m->IntersectRay(o, d, out)) return 1;
    return 0;
  }
};

CVector& RandomPerpendicular(CVector& out, const CVector& v);

// Load fails and leaves the handle at 0, so a star sky built on it draws untextured.
struct D3DTexture {
  D3DTEXTUREHANDLE m_handle = 0;
  BOOL Load(IDirect3DDevice2*, const char*) { return FALSE; }
  void Release() {}
};

// Shell globals.
extern CNodeList<CModel>* g_modelList;
extern DWORD g_frameTimeMs;
extern CVector* g_cameraOffset;
extern CVector* g_cameraUp;
extern CVector g_cameraRight;
extern CVector g_shipPosition, g_shipForward, g_shipUp, g_shipVelocity;
extern int g_keyUp, g_keyDown, g_keyLeft, g_keyRight, g_keyDelete, g_keyPageDown, g_thrust, g_fire0, g_fire1, g_fire2;
extern int g_nextEnemyRequest, g_nextNeutralRequest, g_nextWingmanRequest, g_nextLeaderRequest;
extern int g_trackTarget, g_autopilot, g_mouseFlight;
extern int g_mouseX, g_mouseY;
extern int g_screenWidth, g_screenHeight;
extern D3DTEXTUREHANDLE g_lastTextureHandle;
extern int g_needAdditiveBlend, g_depthEnabled;
extern D3DMATERIALHANDLE g_meshMaterialHandle;
extern D3DTEXTUREHANDLE g_asterHandle, g_textureHandle;
extern D3DTexture* g_alphaTexture;
