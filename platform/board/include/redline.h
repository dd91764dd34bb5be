// RRedline: surfaces, render state and primitives of the Verite board.
//
// Every call whose first argument is `V_CmdBuffer* pcur` (the address of the
// caller's current-buffer variable) is recorded: it appends one command to
// *pcur and acts when the buffer is issued. *pcur is read afresh at every
// call; when the buffer is full its callback is called and its result
// stored into *pcur. Every other call acts immediately.
//
// Render state belongs to the board, not to a buffer: it is kept until
// changed, across buffers and frames.
#pragma once

#include <cstdint>

#include <verite.h>

// ---- result codes ----------------------------------------------------------
constexpr int VL_SUCCESS = 600;
constexpr int VL_FAILURE = 601;

// ---- routine codes of the VL_* functions (handler argument) --------------
constexpr int VL_FN_RegisterErrorHandler = 201;
constexpr int VL_FN_GetFunctionName = 202;
constexpr int VL_FN_GetErrorText = 203;
constexpr int VL_FN_OpenVerite = 204;
constexpr int VL_FN_CloseVerite = 205;
constexpr int VL_FN_CreateSurface = 206;
constexpr int VL_FN_DestroySurface = 207;
constexpr int VL_FN_RestoreSurface = 208;
constexpr int VL_FN_SetSurfaceClamp = 209;
constexpr int VL_FN_InstallDstBuffer = 210;
constexpr int VL_FN_InstallZBuffer = 211;
constexpr int VL_FN_InstallTextureMap = 212;
constexpr int VL_FN_FillBuffer = 213;
constexpr int VL_FN_LoadBuffer = 214;
constexpr int VL_FN_CopyBuffer = 215;
constexpr int VL_FN_SwapDisplaySurface = 216;
constexpr int VL_FN_WaitForDisplaySwitch = 217;
constexpr int VL_FN_Triangle = 218;
constexpr int VL_FN_Tristrip = 219;
constexpr int VL_FN_Trifan = 220;
constexpr int VL_FN_Line = 221;
constexpr int VL_FN_AALine = 222;
constexpr int VL_FN_AAEdge = 223;
constexpr int VL_FN_Square = 224;
constexpr int VL_FN_VertexSize = 225;
constexpr int VL_FN_GetExtensions = 226;
constexpr int VL_FN_GetExtensionFunction = 227;
// render-state setters; these numbers are also the state ids of the
// set-state command (opcode 0x01)
constexpr int VL_FN_SetSrcFunc = 230;
constexpr int VL_FN_SetBlendEnable = 231;
constexpr int VL_FN_SetBlendSrcFunc = 232;
constexpr int VL_FN_SetBlendDstFunc = 233;
constexpr int VL_FN_SetA = 234;
constexpr int VL_FN_SetR = 235;
constexpr int VL_FN_SetG = 236;
constexpr int VL_FN_SetB = 237;
constexpr int VL_FN_SetFGColorARGB = 238;
constexpr int VL_FN_SetZBufWrMode = 239;
constexpr int VL_FN_SetZBufMode = 240;
constexpr int VL_FN_SetDitherEnable = 241;
constexpr int VL_FN_SetSrcFilter = 242;
constexpr int VL_FN_SetSOffset = 243;
constexpr int VL_FN_SetTOffset = 244;
constexpr int VL_FN_SetScissorX = 245;
constexpr int VL_FN_SetScissorY = 246;
constexpr int VL_FN_SetSrcBase = 247;
constexpr int VL_FN_SetSrcStride = 248;
constexpr int VL_FN_SetUMask = 249;
constexpr int VL_FN_SetVMask = 250;
constexpr int VL_FN_SetUClamp = 251;
constexpr int VL_FN_SetVClamp = 252;
constexpr int VL_FN_SetSrcColorNoPad = 253;
constexpr int VL_FN_SetChromaKey = 254;
constexpr int VL_FN_SetALUMode = 255;
constexpr int VL_FN_SetYUV2RGB = 256;
constexpr int VL_FN_SetTranspReject = 257;
constexpr int VL_FN_SetFogEnable = 258;
constexpr int VL_FN_SetPatEnable = 259;
constexpr int VL_FN_SetSpecularEnable = 260;
constexpr int VL_FN_SetSpecularColorRGB = 261;
constexpr int VL_FN_SetSurfaceTexturePalette = 262;

// ---- surface kinds (the a, b arguments of VL_CreateSurface) --------------
//   (0, 1) texture or render target: buffer 0
//   (2, 2) display surface: buffer 0 shown picture, buffer 1 colour
//   (3, 3) display surface with Z: as (2, 2) plus buffer 2 = Z
// ---- pixel formats ---------------------------------------------------------
constexpr int VL_PIXFMT_565 = 4;     // 16-bit 5:6:5, little-endian words
constexpr int VL_PIXFMT_PAL4 = 8;    // 4-bit palette indices, left texel in the high nibble

// ---- buffer numbers (VL_FillBuffer, VL_LoadBuffer, VL_CopyBuffer, V_*) ---
constexpr int VL_BUFFER_TEXTURE = 0;   // also the shown picture of a display surface
constexpr int VL_BUFFER_COLOUR = 1;
constexpr int VL_BUFFER_Z = 2;

// ---- vertex types (record layouts, 32-bit words) -------------------------
// x, y signed 16.16 pixels; z unsigned 16.16; colours 0xAARRGGBB (alpha
// unused); u, v 16.16 (1.0 = the whole texture unless the multipliers say
// otherwise); q a perspective factor (only ratios matter; <= 0 = affine).
constexpr int VL_VTX_XY = 1;           // x, y                                   8 bytes
constexpr int VL_VTX_XYUV = 2;         // x, y, u, v                             16
constexpr int VL_VTX_XYUVQ = 3;        // x, y, u, v, q                          20
constexpr int VL_VTX_CXYZ = 18;        // colour, x, y, z                        16
constexpr int VL_VTX_CSXYZSTQ = 20;    // colour, second colour, x, y, z, s, t, q 32
constexpr int VL_VTX_CXYSTQ = 25;      // colour, x, y, s, t, q                  24
constexpr int VL_VTX_CXY = 28;         // colour, x, y                           12
constexpr int VL_VTX_CSXYUVQ = 33;     // colour, second colour, x, y, u, v, q   28
constexpr int VL_VTX_CSXYZUVQ = 34;    // colour, second colour, x, y, z, u, v, q 32

// ---- command words (raw commands through V_AddToCmdList) -----------------
// word 0 = (vertex type << 16) | opcode
constexpr uint32_t VL_OP_SETSTATE = 0x01;
constexpr uint32_t VL_OP_INSTALL_DST = 0x02;
constexpr uint32_t VL_OP_INSTALL_Z = 0x03;
constexpr uint32_t VL_OP_INSTALL_TEX = 0x04;
constexpr uint32_t VL_OP_FILL = 0x05;
constexpr uint32_t VL_OP_LOAD = 0x06;
constexpr uint32_t VL_OP_COPY = 0x07;
constexpr uint32_t VL_OP_SWAP = 0x08;
constexpr uint32_t VL_OP_WAIT = 0x09;
constexpr uint32_t VL_OP_DOT = 0x0F;        // 1 record: the pixel (floor x, floor y)
constexpr uint32_t VL_OP_LINE = 0x10;       // 2 records
constexpr uint32_t VL_OP_AALINE = 0x11;     // 2 records
constexpr uint32_t VL_OP_AAEDGE = 0x12;     // 2 records
constexpr uint32_t VL_OP_SQUARE = 0x16;     // size (16.16), then 1 record
constexpr uint32_t VL_OP_TRIANGLE = 0x18;   // 3 records
constexpr uint32_t VL_OP_STRIP = 0x19;      // triangle count, then count+2 records
constexpr uint32_t VL_OP_FAN = 0x1A;        // vertex count, then that many records
#define VL_CMD(type, op) ((uint32_t)(((uint32_t)(type) << 16) | (uint32_t)(op)))

// ---- source functions, blend factors, Z modes, ALU -----------------------
constexpr int VL_SRC_COLOUR = 0;       // vertex colour (R,G,B registers without colour)
constexpr int VL_SRC_TEXTURE = 1;      // texel
constexpr int VL_SRC_TEXTURE_A = 2;    // texel (alpha always comes from the A register)
constexpr int VL_SRC_MODULATE = 3;     // texel * colour, t*(c+1)>>8
constexpr int VL_BLEND_ZERO = 0;
constexpr int VL_BLEND_OTHER = 1;          // colour of the other operand
constexpr int VL_BLEND_A = 2;              // A register / 255
constexpr int VL_BLEND_ONE_MINUS_A = 3;
constexpr int VL_BLEND_DST_ALPHA = 4;      // 1 (5:6:5 has no alpha)
constexpr int VL_BLEND_ONE_MINUS_DST_ALPHA = 5;  // 0
constexpr int VL_BLEND_ONE_MINUS_OTHER = 6;
constexpr int VL_BLEND_ONE = 7;
constexpr int VL_Z_ALWAYS = 0;     // no test
constexpr int VL_Z_LEQUAL = 1;     // pass if new <= stored
constexpr int VL_Z_EQUAL = 2;
constexpr int VL_Z_LESS = 3;
constexpr int VL_Z_GEQUAL = 4;
constexpr int VL_Z_GREATER = 5;
constexpr int VL_Z_NOTEQUAL = 6;
constexpr int VL_Z_NEVER = 7;
constexpr int VL_ALU_COPY = 12;   // 2-operand ROP: bit (2*s + d); 12 = source

// ---- surfaces --------------------------------------------------------------
struct VL_SurfaceRec {
  uint32_t width, height;  // the first two words
  uint32_t pixfmt;         // 4 or 8
  uint32_t kind;           // the a argument: 0, 2 or 3
  V_BufGroup group;        // the buffer group (V_BltDisplayBuffer, V_LockBuffer, ...)
  uint32_t id;             // private: the id commands name it by
};
typedef VL_SurfaceRec* VL_Surface;

// ---- error reporting -------------------------------------------------------
typedef void (*VL_ErrorHandler)(V_Handle board, int routine, int error, uint32_t value);
int VL_RegisterErrorHandler(VL_ErrorHandler handler);          // 600; null unregisters
int VL_GetFunctionName(int routine, char* text, int size);     // 600, or 601 for a non-VL code
int VL_GetErrorText(int error, char* text, int size);          // 600, or 601 for an unknown code

// ---- board -----------------------------------------------------------------
// `window` is the program's HWND. On failure *board = 0 and 601.
int VL_OpenVerite(void* window, V_Handle* board);
int VL_CloseVerite(V_Handle board);

// ---- surfaces (immediate) ---------------------------------------------------
// Sizes 1..8192. On failure *surface = 0 and 601.
int VL_CreateSurface(V_Handle board, VL_Surface* surface, int a, int b, int pixfmt,
                     int width, int height);
int VL_DestroySurface(V_Handle board, VL_Surface surface);
int VL_RestoreSurface(V_Handle board, VL_Surface surface);    // contents are never lost
int VL_SetSurfaceClamp(VL_Surface surface, int uclamp, int vclamp);  // 0 wrap (default), 1 clamp

// ---- recorded: installs, transfers, presentation --------------------------
int VL_InstallDstBuffer(V_CmdBuffer* pcur, VL_Surface surface);
int VL_InstallZBuffer(V_CmdBuffer* pcur, VL_Surface surface);
// Resets source, stride, masks, clamps (from the surface) and the U/V
// multipliers (width<<16, height<<16, so 1.0 = the whole texture).
int VL_InstallTextureMap(V_CmdBuffer* pcur, VL_Surface surface);
// The same with explicit multipliers (16.16; 0x10000 = texel coordinates).
int VL_InstallTextureMap(V_CmdBuffer* pcur, VL_Surface surface, uint32_t umult, uint32_t vmult);
// Raw fill of a rectangle of buffer `buffer`, clipped; for Z a value v
// stores (v << 16) | v.
int VL_FillBuffer(V_CmdBuffer* pcur, VL_Surface surface, int buffer, int x, int y, int w,
                  int h, uint32_t value);
// h rows of w texels from mem + offset (row i at offset + i*stride) into
// `buffer` at (0,0); the rows are copied at the call.
int VL_LoadBuffer(V_CmdBuffer* pcur, VL_Surface surface, int buffer, int stride, int w, int h,
                  V_MemObject mem, uint32_t offset);
// Block copy within one buffer, (sx,sy) -> (dx,dy), w x h, as if read whole first.
int VL_CopyBuffer(V_CmdBuffer* pcur, VL_Surface surface, int buffer, int rop, int dx, int dy,
                  int w, int h, int sx, int sy);
int VL_SwapDisplaySurface(V_CmdBuffer* pcur, VL_Surface display);
int VL_WaitForDisplaySwitch(V_CmdBuffer* pcur);

// ---- recorded: render state -------------------------------------------------
int VL_SetSrcFunc(V_CmdBuffer* pcur, int32_t value);
int VL_SetBlendEnable(V_CmdBuffer* pcur, int32_t value);
int VL_SetBlendSrcFunc(V_CmdBuffer* pcur, int32_t value);
int VL_SetBlendDstFunc(V_CmdBuffer* pcur, int32_t value);
int VL_SetA(V_CmdBuffer* pcur, int32_t value);   // 16.16, 255.0 = full
int VL_SetR(V_CmdBuffer* pcur, int32_t value);
int VL_SetG(V_CmdBuffer* pcur, int32_t value);
int VL_SetB(V_CmdBuffer* pcur, int32_t value);
int VL_SetFGColorARGB(V_CmdBuffer* pcur, uint32_t argb);
int VL_SetZBufWrMode(V_CmdBuffer* pcur, int32_t value);
int VL_SetZBufMode(V_CmdBuffer* pcur, int32_t value);
int VL_SetDitherEnable(V_CmdBuffer* pcur, int32_t value);
int VL_SetSrcFilter(V_CmdBuffer* pcur, int32_t value);   // 0 point, 1 bilinear
int VL_SetSOffset(V_CmdBuffer* pcur, int32_t value);     // 16.16 texels
int VL_SetTOffset(V_CmdBuffer* pcur, int32_t value);
int VL_SetScissorX(V_CmdBuffer* pcur, int32_t value);    // inclusive maximum
int VL_SetScissorY(V_CmdBuffer* pcur, int32_t value);
int VL_SetSrcBase(V_CmdBuffer* pcur, uint32_t address);  // from V_GetBufferAddress
int VL_SetSrcStride(V_CmdBuffer* pcur, uint32_t bytes);
int VL_SetUMask(V_CmdBuffer* pcur, int32_t value);       // last texel index (size - 1)
int VL_SetVMask(V_CmdBuffer* pcur, int32_t value);
int VL_SetUClamp(V_CmdBuffer* pcur, int32_t value);
int VL_SetVClamp(V_CmdBuffer* pcur, int32_t value);
int VL_SetSrcColorNoPad(V_CmdBuffer* pcur, int32_t value);   // only 1
int VL_SetChromaKey(V_CmdBuffer* pcur, int32_t value);       // only 0
int VL_SetALUMode(V_CmdBuffer* pcur, int32_t value);
int VL_SetYUV2RGB(V_CmdBuffer* pcur, int32_t value);         // only 0
int VL_SetTranspReject(V_CmdBuffer* pcur, int32_t value);    // only 0
int VL_SetFogEnable(V_CmdBuffer* pcur, int32_t value);       // only 0
int VL_SetPatEnable(V_CmdBuffer* pcur, int32_t value);       // only 0

// ---- recorded: primitives (records are copied at the call) ---------------
int VL_Triangle(V_CmdBuffer* pcur, int type, const void* r0, const void* r1, const void* r2);
// ntri triangles from ntri + 2 contiguous records; triangle i = (r_i, r_i+1, r_i+2).
int VL_Tristrip(V_CmdBuffer* pcur, int type, int ntri, const void* records);
// nvert contiguous records (count = vertices); triangle i = (r_0, r_i, r_i+1).
int VL_Trifan(V_CmdBuffer* pcur, int type, int nvert, const void* records);
int VL_Line(V_CmdBuffer* pcur, int type, const void* a, const void* b);
int VL_AALine(V_CmdBuffer* pcur, int type, const void* a, const void* b);
int VL_AAEdge(V_CmdBuffer* pcur, int type, const void* a, const void* b);
// A square of side `size` (16.16 pixels) centred on the record's x, y; a
// texture maps whole onto it. The record is read as a full record of `type`.
int VL_Square(V_CmdBuffer* pcur, int type, int32_t size, const void* record);
// Bytes per record of a vertex type; 0 for an unknown type.
int VL_VertexSize(int type);

// ---- extensions ------------------------------------------------------------
// " Specular SurfaceTexturePalette "
const char* VL_GetExtensions(V_Handle board);
// The address of an extension function by name ("VL_SetSpecularEnable",
// "VL_SetSpecularColorRGB", "VL_SetSurfaceTexturePalette"), else null.
// The extension functions are reached only this way (programs keep the
// pointers in variables of those names); their types:
void* VL_GetExtensionFunction(const char* name);
typedef int (*VL_SetSpecularEnable_t)(V_CmdBuffer* pcur, int32_t enable);   // recorded
typedef int (*VL_SetSpecularColorRGB_t)(V_CmdBuffer* pcur, uint32_t rgb);   // recorded
// Immediate: palette entries first..first+count-1 (<= 16) of a format-8
// surface, from 0x00RRGGBB words.
typedef int (*VL_SetSurfaceTexturePalette_t)(VL_Surface texture, int first, int count,
                                             const uint32_t* rgb);
