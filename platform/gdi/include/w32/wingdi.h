// GDI as the suite's programs call it: device contexts over windows, memory
// bitmaps and DirectDraw surfaces, fonts and text (SDL2_ttf over the
// Liberation fonts), DIB sections, BitBlt and LoadImage. Target plat_gdi.
// <windows.h> includes this header when plat_gdi is linked.
#pragma once

#ifndef PLAT_WINGDI_H
#define PLAT_WINGDI_H

// Blue comes first, as in a BMP's colour table. PALETTEENTRY starts with red, so the two cannot be
// copied over each other.
typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD, *LPRGBQUAD;

typedef struct tagPALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
} PALETTEENTRY, *LPPALETTEENTRY;

// Filled by GetObjectA. bmBits points into the bitmap's own storage, whose rows run bottom-up, and
// is valid until the bitmap is deleted.
typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *LPBITMAP;

#pragma pack(push, 2)
// Packing to 2 bytes puts bfSize at offset 2 and keeps the struct at the 14 bytes it has in a
// file. Default alignment would pad it to 16.
typedef struct tagBITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
} BITMAPFILEHEADER;
#pragma pack(pop)

// A negative biHeight marks rows stored from the top down.
typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *LPBITMAPINFOHEADER;

// The colour table runs on past the single declared entry, so sizeof does not cover a longer one.
typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *LPBITMAPINFO;

#define BI_RGB 0L
#define DIB_RGB_COLORS 0

// The one raster operation that BitBlt accepts here.
#define SRCCOPY ((DWORD)0x00CC0020)
#define TRANSPARENT 1
#define OPAQUE 2
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

#define IMAGE_BITMAP 0
#define LR_DEFAULTCOLOR 0x0000
// Without this flag LoadImageA takes the name as a resource and not as a path.
#define LR_LOADFROMFILE 0x0010
#define LR_CREATEDIBSECTION 0x2000

#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE (0 << 4)
#define FF_ROMAN (1 << 4)
#define FF_SWISS (2 << 4)
#define FF_MODERN (3 << 4)

// SetTextColor and SetBkColor return this when the DC is not recognised.
#define CLR_INVALID 0xFFFFFFFF
#define GDI_ERROR 0xFFFFFFFFL

#ifdef __cplusplus
extern "C" {
#endif

// Only the height and the face affect the result. A positive height is the cell height to fit,
// zero stands for 16, and a negative one is used as a point size.
HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                         DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face);
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ obj);
BOOL WINAPI DeleteObject(HGDIOBJ obj);
// Answers for bitmaps only and returns 0 for a font.
int WINAPI GetObjectA(HGDIOBJ obj, int size, LPVOID out);
BOOL WINAPI GetTextExtentPoint32A(HDC dc, LPCSTR s, int n, LPSIZE out);
COLORREF WINAPI SetTextColor(HDC dc, COLORREF c);
COLORREF WINAPI SetBkColor(HDC dc, COLORREF c);
int WINAPI SetBkMode(HDC dc, int mode);
BOOL WINAPI ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rc, LPCSTR s, UINT n, const INT* dx);
BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR s, int n);
HDC WINAPI CreateCompatibleDC(HDC dc);
// Deletes memory DCs only. Surface DCs go back through gdi::delete_surface_dc.
BOOL WINAPI DeleteDC(HDC dc);
BOOL WINAPI BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop);
UINT WINAPI GetDIBColorTable(HDC dc, UINT start, UINT n, RGBQUAD* out);
HANDLE WINAPI LoadImageA(HINSTANCE inst, LPCSTR name, UINT type, int cx, int cy, UINT flags);
HBITMAP WINAPI LoadBitmapA(HINSTANCE inst, LPCSTR name);

#ifdef __cplusplus
}  // extern "C"
#endif

// These macros replace the plain names wherever they appear after this header, including members
// of unrelated classes that share a name.
#define CreateFont CreateFontA
#define GetObject GetObjectA
#define GetTextExtentPoint32 GetTextExtentPoint32A
#define ExtTextOut ExtTextOutA
#define TextOut TextOutA
#define LoadImage LoadImageA
#define LoadBitmap LoadBitmapA

#endif  // PLAT_WINGDI_H
