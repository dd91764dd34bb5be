// DirectDraw as the suite calls it: surfaces in CPU memory in their exact
// pixel format, fills, keyed blits, attach, Flip and the primary Blt through
// the Win32 layer's present service, clippers, palettes, Lock and GetDC.
// Target plat_ddraw (which also carries Direct3D, <d3d.h>).
//
// Interfaces are C++ classes with AddRef/Release/QueryInterface; 0 (DD_OK)
// means success, every error is a distinct non-zero value.
#pragma once

#include <windows.h>

// Signed on purpose: SUCCEEDED and FAILED look only at the sign, so a 32-bit code with its top bit
// set counts as an error.
typedef LONG HRESULT;

typedef struct _GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
} GUID, IID;
typedef GUID* LPGUID;
typedef const GUID& REFIID;
typedef const GUID& REFGUID;
// Compares by value, field by field, and stops at the first difference. QueryInterface relies on
// this to recognise an interface id, so two separate copies of the same GUID match.
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

// Zero and positive codes both pass, so this is a wider test than comparing with DD_OK.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define S_OK ((HRESULT)0)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)

// Puts a small code into the low half of a failure value: code 2 gives 0x88760002, which is
// negative as an HRESULT and so satisfies FAILED. Codes must stay below 0x10000 and differ from
// each other, or the OR would touch the high half or make two errors look alike.
#define MAKE_DDHRESULT(code) ((HRESULT)(0x88760000u | (code)))
#define DD_OK 0
#define DDERR_GENERIC MAKE_DDHRESULT(1)
#define DDERR_INVALIDPARAMS MAKE_DDHRESULT(2)
#define DDERR_INVALIDOBJECT MAKE_DDHRESULT(3)
#define DDERR_INVALIDMODE MAKE_DDHRESULT(4)
#define DDERR_OUTOFVIDEOMEMORY MAKE_DDHRESULT(5)
#define DDERR_OUTOFMEMORY MAKE_DDHRESULT(6)
#define DDERR_CANNOTATTACHSURFACE MAKE_DDHRESULT(7)
#define DDERR_NOTFLIPPABLE MAKE_DDHRESULT(8)
#define DDERR_SURFACEBUSY MAKE_DDHRESULT(9)
#define DDERR_NOTLOCKED MAKE_DDHRESULT(10)
#define DDERR_UNSUPPORTED MAKE_DDHRESULT(11)
#define DDERR_INVALIDRECT MAKE_DDHRESULT(12)
#define DDERR_INVALIDPIXELFORMAT MAKE_DDHRESULT(13)
#define DDERR_NOEXCLUSIVEMODE MAKE_DDHRESULT(14)
#define DDERR_INVALIDCAPS MAKE_DDHRESULT(15)
#define DDERR_NOCLIPPERATTACHED MAKE_DDHRESULT(16)
#define DDERR_NOPALETTEATTACHED MAKE_DDHRESULT(17)
#define DDERR_SURFACELOST MAKE_DDHRESULT(18)
#define DDERR_NODC MAKE_DDHRESULT(19)
#define DDERR_NOTFOUND MAKE_DDHRESULT(20)
// Returned when a test hook forces a call to fail. It has its own code so that a forced failure
// can be told from a real one.
#define DDERR_INJECTED MAKE_DDHRESULT(21)

// Cooperative levels
#define DDSCL_FULLSCREEN 0x00000001L
#define DDSCL_ALLOWREBOOT 0x00000002L
// SetCooperativeLevel wants this or DDSCL_EXCLUSIVE, and accepts DDSCL_EXCLUSIVE only together
// with DDSCL_FULLSCREEN.
#define DDSCL_NORMAL 0x00000008L
#define DDSCL_EXCLUSIVE 0x00000010L
#define DDSCL_ALLOWMODEX 0x00000040L

// Surface capabilities
#define DDSCAPS_ALPHA 0x00000002L
#define DDSCAPS_BACKBUFFER 0x00000004L
#define DDSCAPS_COMPLEX 0x00000008L
#define DDSCAPS_FLIP 0x00000010L
#define DDSCAPS_FRONTBUFFER 0x00000020L
#define DDSCAPS_OFFSCREENPLAIN 0x00000040L
// CreateSurface tests primary, z-buffer, texture and 3D device in that order and the first match
// decides the kind, so a description with several of these bits is not an error.
#define DDSCAPS_PRIMARYSURFACE 0x00000200L
#define DDSCAPS_SYSTEMMEMORY 0x00000800L
#define DDSCAPS_TEXTURE 0x00001000L
#define DDSCAPS_3DDEVICE 0x00002000L
#define DDSCAPS_VIDEOMEMORY 0x00004000L
#define DDSCAPS_ZBUFFER 0x00020000L
#define DDSCAPS_ALLOCONLOAD 0x04000000L

// Surface description fields
#define DDSD_CAPS 0x00000001L
// These bits say which fields of DDSURFACEDESC hold a value. CreateSurface treats a field whose
// bit is clear as not given, whatever number it contains.
#define DDSD_HEIGHT 0x00000002L
#define DDSD_WIDTH 0x00000004L
#define DDSD_PITCH 0x00000008L
#define DDSD_BACKBUFFERCOUNT 0x00000020L
#define DDSD_ZBUFFERBITDEPTH 0x00000040L
#define DDSD_LPSURFACE 0x00000800L
#define DDSD_PIXELFORMAT 0x00001000L
#define DDSD_CKSRCBLT 0x00010000L

// Pixel format flags
#define DDPF_ALPHAPIXELS 0x00000001L
#define DDPF_ALPHA 0x00000002L
#define DDPF_FOURCC 0x00000004L
#define DDPF_PALETTEINDEXED4 0x00000008L
#define DDPF_PALETTEINDEXED8 0x00000020L
#define DDPF_RGB 0x00000040L
#define DDPF_ZBUFFER 0x00000400L
#define DDPF_PALETTEINDEXED1 0x00000800L
#define DDPF_PALETTEINDEXED2 0x00001000L
#define DDPF_ZPIXELS 0x00002000L
#define DDPF_YUV 0x00000200L

// Palettes
#define DDPCAPS_4BIT 0x00000001L
// Wins over DDPCAPS_4BIT when both are set: CreatePalette then reads 256 entries, so the caller's
// array must be that long.
#define DDPCAPS_8BIT 0x00000004L
#define DDPCAPS_ALLOW256 0x00000040L

// Blits, keys, locks, flips
#define DDBLT_ASYNC 0x00000200L
#define DDBLT_COLORFILL 0x00000400L
#define DDBLT_KEYSRC 0x00008000L
#define DDBLT_WAIT 0x01000000L
// Blt looks at this before DDBLT_COLORFILL and before any source surface, so it decides the
// operation when combined with them.
#define DDBLT_DEPTHFILL 0x02000000L
#define DDCKEY_SRCBLT 0x00000008L
#define DDLOCK_WAIT 0x00000001L
// Zero, so it is the default behaviour and cannot be tested for with a bitwise AND.
#define DDLOCK_SURFACEMEMORYPTR 0x00000000L
#define DDFLIP_WAIT 0x00000001L

typedef struct _DDPIXELFORMAT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwFourCC;
  DWORD dwRGBBitCount;  // also the z-buffer depth for DDPF_ZBUFFER
  DWORD dwRBitMask;
  DWORD dwGBitMask;
  DWORD dwBBitMask;
  DWORD dwRGBAlphaBitMask;
} DDPIXELFORMAT, *LPDDPIXELFORMAT;
// Eight 4-byte fields without padding. A change in the width of DWORD or an added field stops the
// build here.
static_assert(sizeof(DDPIXELFORMAT) == 32, "pixel format record is 32 bytes");

typedef struct _DDSCAPS {
  DWORD dwCaps;
} DDSCAPS, *LPDDSCAPS;

// A range with both ends included: a single colour has the same value in both fields. Blt compares
// the masked pixel as one number, not channel by channel.
typedef struct _DDCOLORKEY {
  DWORD dwColorSpaceLowValue;
  DWORD dwColorSpaceHighValue;
} DDCOLORKEY, *LPDDCOLORKEY;

typedef struct _DDSURFACEDESC {
  // The caller must set this to sizeof(DDSURFACEDESC) before CreateSurface, GetSurfaceDesc or
  // Lock. They refuse any other value, even where the record is only being filled in.
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  // Bytes from the start of one row to the next. It can be larger than width times pixel size, so
  // rows must be stepped by this value.
  LONG lPitch;
  DWORD dwBackBufferCount;
  DWORD dwZBufferBitDepth;
  DWORD dwAlphaBitDepth;
  DWORD dwReserved;
  // Filled in by Lock with the address of the surface's own pixels, not a copy. Use it only until
  // Unlock.
  LPVOID lpSurface;
  DDCOLORKEY ddckCKSrcBlt;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS ddsCaps;
} DDSURFACEDESC, *LPDDSURFACEDESC;

// Blt reads just dwFillDepth and dwFillColor from this record. The key for a keyed blit comes from
// the source surface's SetColorKey, not from ddckSrcColorkey.
typedef struct _DDBLTFX {
  DWORD dwSize;
  DWORD dwDDFX;
  DWORD dwROP;
  DWORD dwFillDepth;
  DWORD dwFillColor;
  DDCOLORKEY ddckSrcColorkey;
} DDBLTFX, *LPDDBLTFX;

struct IDirectDraw;
struct IDirectDrawSurface;
struct IDirectDrawSurface2;
struct IDirectDrawClipper;
struct IDirectDrawPalette;
typedef IDirectDraw* LPDIRECTDRAW;
typedef IDirectDrawSurface* LPDIRECTDRAWSURFACE;
typedef IDirectDrawSurface2* LPDIRECTDRAWSURFACE2;
typedef IDirectDrawClipper* LPDIRECTDRAWCLIPPER;
typedef IDirectDrawPalette* LPDIRECTDRAWPALETTE;

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  // Protected, so code holding an interface pointer cannot delete the object and has to give up
  // its reference through Release.
  virtual ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

struct IDirectDraw : IUnknown {
  virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) = 0;
  virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bpp) = 0;
  virtual HRESULT RestoreDisplayMode() = 0;
  virtual HRESULT CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* out, IUnknown* outer) = 0;
  virtual HRESULT CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* out, IUnknown* outer) = 0;
  virtual HRESULT CreatePalette(DWORD flags, LPPALETTEENTRY entries, LPDIRECTDRAWPALETTE* out, IUnknown* outer) = 0;
};

struct IDirectDrawSurface : IUnknown {
  virtual HRESULT AddAttachedSurface(LPDIRECTDRAWSURFACE s) = 0;
  virtual HRESULT Blt(LPRECT dst, LPDIRECTDRAWSURFACE src, LPRECT srcRect, DWORD flags, LPDDBLTFX fx) = 0;
  virtual HRESULT Flip(LPDIRECTDRAWSURFACE override, DWORD flags) = 0;
  virtual HRESULT GetDC(HDC* out) = 0;
  virtual HRESULT ReleaseDC(HDC dc) = 0;
  virtual HRESULT Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) = 0;
  virtual HRESULT Unlock(LPVOID rect) = 0;
  virtual HRESULT SetColorKey(DWORD flags, LPDDCOLORKEY key) = 0;
  virtual HRESULT SetClipper(LPDIRECTDRAWCLIPPER c) = 0;
  virtual HRESULT SetPalette(LPDIRECTDRAWPALETTE p) = 0;
  virtual HRESULT Restore() = 0;
  virtual HRESULT GetSurfaceDesc(LPDDSURFACEDESC desc) = 0;
  virtual HRESULT IsLost() = 0;
};

// Derives from the first surface interface, so one pointer serves for both and QueryInterface can
// answer either id with it.
struct IDirectDrawSurface2 : IDirectDrawSurface {
  virtual HRESULT GetDDInterface(LPVOID* out) = 0;
};

struct IDirectDrawClipper : IUnknown {
  virtual HRESULT SetHWnd(DWORD flags, HWND hwnd) = 0;
  virtual HRESULT GetHWnd(HWND* out) = 0;
};

struct IDirectDrawPalette : IUnknown {
  virtual HRESULT GetEntries(DWORD flags, DWORD base, DWORD count, LPPALETTEENTRY out) = 0;
  virtual HRESULT SetEntries(DWORD flags, DWORD base, DWORD count, LPPALETTEENTRY in) = 0;
};

extern "C" HRESULT WINAPI DirectDrawCreate(GUID* driver, LPDIRECTDRAW* out, IUnknown* outer);

extern const GUID IID_IDirectDraw;
extern const GUID IID_IDirectDrawSurface;
extern const GUID IID_IDirectDrawSurface2;
extern const GUID IID_IDirect3D2;
extern const GUID IID_IDirect3DTexture2;
