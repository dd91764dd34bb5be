// Verite board services: the board's display, command buffers, host memory
// and display-buffer blits.
//
// One board per process; everything runs on the calling thread. Command
// buffers are carried out synchronously: both issue calls interpret the
// buffer to its end before they return, so V_QueryCmdBuffer answers
// V_CMDBUF_BUSY (503) only from inside that interpretation.
#pragma once

#include <cstdint>

// ---- result codes ----------------------------------------------------------
constexpr int V_SUCCESS = 500;
constexpr int V_FAILURE = 501;
constexpr int V_CMDBUF_BUSY = 503;   // V_QueryCmdBuffer: the buffer is being carried out
constexpr int V_CMDBUF_DONE = 504;   // V_QueryCmdBuffer: finished (or never issued)

// ---- error codes (shared by both libraries) ------------------------------
constexpr int V_ERR_BOARD = 1;            // "Invalid board handle"
constexpr int V_ERR_CMDBUF = 2;           // "Invalid command buffer"
constexpr int V_ERR_SURFACE = 3;          // "Invalid surface"
constexpr int V_ERR_MEMOBJ = 4;           // "Invalid memory object"
constexpr int V_ERR_PARAM = 5;            // "Invalid parameter value"
constexpr int V_ERR_SURFACE_KIND = 6;     // "Unsupported surface kind"
constexpr int V_ERR_PIXFMT = 7;           // "Unsupported pixel format"
constexpr int V_ERR_NOMEM = 8;            // "Out of memory"
constexpr int V_ERR_TRANSFER = 9;         // "Transfer exceeds memory object or buffer"
constexpr int V_ERR_CMD_TOO_BIG = 10;     // "Command does not fit in a command buffer"
constexpr int V_ERR_NO_CALLBACK = 11;     // "Command buffer full and no callback installed"
constexpr int V_ERR_BAD_COMMAND = 12;     // "Invalid command in command buffer"
constexpr int V_ERR_VERTEX_TYPE = 13;     // "Unknown vertex type"
constexpr int V_ERR_NO_ZBUFFER = 14;      // "Surface has no Z buffer"
constexpr int V_ERR_NOT_DRAWABLE = 15;    // "Surface cannot be a drawing destination"
constexpr int V_ERR_DISPLAY_MODE = 16;    // "Display mode not supported"
constexpr int V_ERR_OPEN = 17;            // "Cannot open the board for this window"

// ---- routine codes of the V_* functions (handler argument) ---------------
constexpr int V_FN_RegisterErrorHandler = 101;
constexpr int V_FN_GetFunctionName = 102;
constexpr int V_FN_GetErrorText = 103;
constexpr int V_FN_SetDisplayType = 104;
constexpr int V_FN_SetDisplayMode = 105;
constexpr int V_FN_CreateCmdBuffer = 106;
constexpr int V_FN_SetCmdBufferCallBack = 107;
constexpr int V_FN_IssueCmdBuffer = 108;
constexpr int V_FN_IssueCmdBufferAsync = 109;
constexpr int V_FN_QueryCmdBuffer = 110;
constexpr int V_FN_DestroyCmdBuffer = 111;
constexpr int V_FN_AddToCmdList = 112;
constexpr int V_FN_AllocLockedMem = 113;
constexpr int V_FN_GetMemoryObjectAddress = 114;
constexpr int V_FN_FreeLockedMem = 115;
constexpr int V_FN_AllocMemoryObject = 116;
constexpr int V_FN_LockPages = 117;
constexpr int V_FN_UnlockPages = 118;
constexpr int V_FN_FreeMemoryObject = 119;
constexpr int V_FN_LockBuffer = 120;
constexpr int V_FN_UnlockBuffer = 121;
constexpr int V_FN_GetBufferAddress = 122;
constexpr int V_FN_GetBufferStride = 123;
constexpr int V_FN_BltDisplayBuffer = 124;

// ---- display types ---------------------------------------------------------
constexpr int V_DISPLAY_DESKTOP = 1;      // windowed (the default)
constexpr int V_DISPLAY_FULLSCREEN = 2;

// ---- handles -----------------------------------------------------------------
// All handles are opaque; 0 (nullptr) is "none". Every call accepts a null
// or stale handle: it reports the error and returns failure.
typedef struct V_BoardRec* V_Handle;         // the board (from VL_OpenVerite)
typedef struct V_CmdBufferRec* V_CmdBuffer;  // a command buffer
typedef struct V_MemObjectRec* V_MemObject;  // host memory known to the board
typedef struct V_BufGroupRec* V_BufGroup;    // the buffers of one surface

// Error handler: called with the board (or 0), the failing routine's code,
// the error code and the offending value. It may call any V_/VL_ function
// and may end the process.
typedef void (*V_ErrorHandler)(V_Handle board, int routine, int error, uint32_t value);

// Full-buffer callback: called with the board and the full current buffer;
// returns the buffer to go on recording into.
typedef V_CmdBuffer (*V_CmdBufferCallBack)(V_Handle board, V_CmdBuffer full);

// ---- error reporting -------------------------------------------------------
int V_RegisterErrorHandler(V_ErrorHandler handler);            // 500; null unregisters
int V_GetFunctionName(int routine, char* text, int size);      // 500, or 501 for a non-V code
int V_GetErrorText(int error, char* text, int size);           // 500, or 501 for an unknown code

// ---- display ---------------------------------------------------------------
int V_SetDisplayType(V_Handle board, int type);                // 1 desktop, 2 full screen
int V_SetDisplayMode(V_Handle board, int width, int height, int bits, int hz);

// ---- command buffers -------------------------------------------------------
// Capacity in 32-bit words: max(size1, size2), 4096 when both are 0, at
// least 256.
V_CmdBuffer V_CreateCmdBuffer(V_Handle board, uint32_t size1, uint32_t size2);
int V_SetCmdBufferCallBack(V_CmdBuffer buffer, V_CmdBufferCallBack callback);
int V_IssueCmdBuffer(V_Handle board, V_CmdBuffer buffer);       // carried out on return
int V_IssueCmdBufferAsync(V_Handle board, V_CmdBuffer buffer);  // the same, here
int V_QueryCmdBuffer(V_Handle board, V_CmdBuffer buffer);       // 503 or 504 only
int V_DestroyCmdBuffer(V_Handle board, V_CmdBuffer buffer);
// Reserves n contiguous words in *pcur (after a switch through the
// callback when the buffer is full) for one whole command written by the
// caller: word 0 = (vertex type << 16) | opcode. Null on failure.
uint32_t* V_AddToCmdList(V_CmdBuffer* pcur, int n);

// ---- memory ----------------------------------------------------------------
V_MemObject V_AllocLockedMem(V_Handle board, uint32_t bytes);   // 0 on failure, no handler call
void* V_GetMemoryObjectAddress(V_MemObject mem);
int V_FreeLockedMem(V_Handle board, V_MemObject mem);
V_MemObject V_AllocMemoryObject(V_Handle board, void* host, uint32_t bytes);  // 0 on failure
int V_LockPages(V_Handle board, V_MemObject mem);
int V_UnlockPages(V_Handle board, V_MemObject mem);
int V_FreeMemoryObject(V_Handle board, V_MemObject mem);        // either kind of object

// ---- surface buffers -------------------------------------------------------
// Buffer numbers of a group: 0 = texture/target (0,1 surfaces) or the shown
// picture (display surfaces), 1 = the drawn colour buffer, 2 = Z.
void* V_LockBuffer(V_Handle board, V_BufGroup group, int buffer);  // rows width*2 bytes apart
int V_UnlockBuffer(V_Handle board, V_BufGroup group, int buffer);
uint32_t V_GetBufferAddress(V_BufGroup group, int buffer);  // board address token (VL_SetSrcBase)
uint32_t V_GetBufferStride(V_BufGroup group, int buffer);   // bytes per row (VL_SetSrcStride)

// Copies buffer src_buffer of src from (0,0) into buffer dst_buffer of dst
// at `rect` (a RECT: four 32-bit left, top, right, bottom, in screen
// coordinates), clipped, and presents it in the window. flags 0 = copy.
int V_BltDisplayBuffer(V_Handle board, V_BufGroup dst, int dst_buffer, const void* rect,
                       V_BufGroup src, int src_buffer, int flags);
