// Textures: the format choice through the device's enumeration, a system
// copy loaded into a device copy, the alpha texture from "txt.bin".
#pragma once

#include <d3d.h>

struct TextureFormatContext {
  int wantedBits = 0;
  DDPIXELFORMAT chosen{};  // dwRGBBitCount 0: none chosen yet
};

struct ChannelLayout {
  DWORD mask[4];  // red, green, blue, alpha
  int bits[4];
  int shift[4];
};

struct PixelCursor {
  BYTE* surface;
  BYTE* row;
  BYTE* write;
  int width, height;
  LONG pitch;
  ChannelLayout layout;
};

HRESULT WINAPI ChooseTexture(LPDDSURFACEDESC desc, LPVOID context);
HRESULT WINAPI ChooseAlphaTexture(LPDDSURFACEDESC desc, LPVOID context);
void PickTextureFormat(LPDIRECT3DDEVICE2 device, int wantedBits, DDPIXELFORMAT* out);
BOOL PickAlphaTextureFormat(LPDIRECT3DDEVICE2 device, DDPIXELFORMAT* out);
BOOL AnalyzeChannelMasks(const DDSURFACEDESC* desc, ChannelLayout* layout);
void WritePixel8(PixelCursor* c, DWORD pixel);
void WritePixel16(PixelCursor* c, DWORD pixel);
void WritePixel24(PixelCursor* c, DWORD pixel);
void WritePixel32(PixelCursor* c, DWORD pixel);
DWORD ComposeAlphaPixel(const ChannelLayout* layout, DWORD word);

class D3DTexture {
 public:
  BOOL Load(LPDIRECT3DDEVICE2 device, const char* name);
  BOOL LoadAlpha(LPDIRECT3DDEVICE2 device, LPDIRECTDRAW ddraw);
  BOOL FillAlphaFromFile();
  BOOL Restore();
  void Release();
  BOOL Copy(HBITMAP bitmap);

  LPDIRECTDRAWSURFACE m_systemSurface = nullptr;
  LPDIRECTDRAWSURFACE m_deviceSurface = nullptr;
  LPDIRECTDRAWPALETTE m_palette = nullptr;
  D3DTEXTUREHANDLE m_handle = 0;
};

// The alpha texture's file and size.
constexpr const char* kAlphaFile = "txt.bin";
constexpr int kAlphaSize = 512;
