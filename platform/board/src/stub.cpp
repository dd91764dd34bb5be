// Temporary bodies until the layer lands.
#include <redline.h>
#include <verite.h>
#include <plat/board.h>

int V_RegisterErrorHandler(V_ErrorHandler) { return V_SUCCESS; }
// An empty string is written only when there is room for the terminator, so a caller that prints
// the text despite V_FAILURE still has a valid string. With a null t, or n of 0 or less, nothing
// is touched.
int V_GetFunctionName(int, char* t, int n) { if (t && n > 0) t[0] = 0; return V_FAILURE; }
int V_GetErrorText(int, char* t, int n) { if (t && n > 0) t[0] = 0; return V_FAILURE; }
int V_SetDisplayType(V_Handle, int) { return V_SUCCESS; }
int V_SetDisplayMode(V_Handle, int, int, int, int) { return V_SUCCESS; }
// The handle is null, in step with V_AddToCmdList, which hands out no words to write either.
V_CmdBuffer V_CreateCmdBuffer(V_Handle, uint32_t, uint32_t) { return nullptr; }
int V_SetCmdBufferCallBack(V_CmdBuffer, V_CmdBufferCallBack) { return V_SUCCESS; }
int V_IssueCmdBuffer(V_Handle, V_CmdBuffer) { return V_SUCCESS; }
int V_IssueCmdBufferAsync(V_Handle, V_CmdBuffer) { return V_SUCCESS; }
// Done, not busy, so a loop that waits while a buffer is V_CMDBUF_BUSY ends at its first query.
int V_QueryCmdBuffer(V_Handle, V_CmdBuffer) { return V_CMDBUF_DONE; }
int V_DestroyCmdBuffer(V_Handle, V_CmdBuffer) { return V_SUCCESS; }
// Null tells the caller that no words were reserved, so it must test the pointer before writing.
// The caller's current buffer is left as it was.
uint32_t* V_AddToCmdList(V_CmdBuffer*, int) { return nullptr; }
V_MemObject V_AllocLockedMem(V_Handle, uint32_t) { return nullptr; }
void* V_GetMemoryObjectAddress(V_MemObject) { return nullptr; }
int V_FreeLockedMem(V_Handle, V_MemObject) { return V_SUCCESS; }
V_MemObject V_AllocMemoryObject(V_Handle, void*, uint32_t) { return nullptr; }
int V_LockPages(V_Handle, V_MemObject) { return V_SUCCESS; }
int V_UnlockPages(V_Handle, V_MemObject) { return V_SUCCESS; }
int V_FreeMemoryObject(V_Handle, V_MemObject) { return V_SUCCESS; }
// There are no pixels to hand out, yet the matching unlock succeeds, so a caller that unlocks
// without looking at the lock's result sees no error.
void* V_LockBuffer(V_Handle, V_BufGroup, int) { return nullptr; }
int V_UnlockBuffer(V_Handle, V_BufGroup, int) { return V_SUCCESS; }
uint32_t V_GetBufferAddress(V_BufGroup, int) { return 0; }
uint32_t V_GetBufferStride(V_BufGroup, int) { return 0; }
int V_BltDisplayBuffer(V_Handle, V_BufGroup, int, const void*, V_BufGroup, int, int) { return V_SUCCESS; }

int VL_RegisterErrorHandler(VL_ErrorHandler) { return VL_SUCCESS; }
int VL_GetFunctionName(int, char* t, int n) { if (t && n > 0) t[0] = 0; return VL_FAILURE; }
int VL_GetErrorText(int, char* t, int n) { if (t && n > 0) t[0] = 0; return VL_FAILURE; }
// The handle is cleared before the failure is returned, so a caller that tests the handle instead
// of the result also finds no board. A null b is accepted.
int VL_OpenVerite(void*, V_Handle* b) { if (b) *b = nullptr; return VL_FAILURE; }
int VL_CloseVerite(V_Handle) { return VL_SUCCESS; }
// As with opening, the output is set to null first, so no stale surface handle stays behind in the
// caller's variable.
int VL_CreateSurface(V_Handle, VL_Surface* s, int, int, int, int, int) { if (s) *s = nullptr; return VL_FAILURE; }
int VL_DestroySurface(V_Handle, VL_Surface) { return VL_SUCCESS; }
int VL_RestoreSurface(V_Handle, VL_Surface) { return VL_SUCCESS; }
int VL_SetSurfaceClamp(VL_Surface, int, int) { return VL_SUCCESS; }
int VL_InstallDstBuffer(V_CmdBuffer*, VL_Surface) { return VL_SUCCESS; }
int VL_InstallZBuffer(V_CmdBuffer*, VL_Surface) { return VL_SUCCESS; }
int VL_InstallTextureMap(V_CmdBuffer*, VL_Surface) { return VL_SUCCESS; }
// This overload is a symbol of its own and needs its own body beside the two-argument form.
int VL_InstallTextureMap(V_CmdBuffer*, VL_Surface, uint32_t, uint32_t) { return VL_SUCCESS; }
int VL_FillBuffer(V_CmdBuffer*, VL_Surface, int, int, int, int, int, uint32_t) { return VL_SUCCESS; }
int VL_LoadBuffer(V_CmdBuffer*, VL_Surface, int, int, int, int, V_MemObject, uint32_t) { return VL_SUCCESS; }
int VL_CopyBuffer(V_CmdBuffer*, VL_Surface, int, int, int, int, int, int, int, int) { return VL_SUCCESS; }
int VL_SwapDisplaySurface(V_CmdBuffer*, VL_Surface) { return VL_SUCCESS; }
int VL_WaitForDisplaySwitch(V_CmdBuffer*) { return VL_SUCCESS; }
// Makes one whole function for each use: SETTER(VL_SetA, int32_t) becomes int
// VL_SetA(V_CmdBuffer*, int32_t) returning VL_SUCCESS. T has to match the declared parameter type,
// since another type would define a different overload.
#define SETTER(name, T) int name(V_CmdBuffer*, T) { return VL_SUCCESS; }
// No semicolons follow the uses, because each one expands to a complete function body.
SETTER(VL_SetSrcFunc, int32_t) SETTER(VL_SetBlendEnable, int32_t) SETTER(VL_SetBlendSrcFunc, int32_t)
SETTER(VL_SetBlendDstFunc, int32_t) SETTER(VL_SetA, int32_t) SETTER(VL_SetR, int32_t)
SETTER(VL_SetG, int32_t) SETTER(VL_SetB, int32_t) SETTER(VL_SetFGColorARGB, uint32_t)
SETTER(VL_SetZBufWrMode, int32_t) SETTER(VL_SetZBufMode, int32_t) SETTER(VL_SetDitherEnable, int32_t)
SETTER(VL_SetSrcFilter, int32_t) SETTER(VL_SetSOffset, int32_t) SETTER(VL_SetTOffset, int32_t)
SETTER(VL_SetScissorX, int32_t) SETTER(VL_SetScissorY, int32_t) SETTER(VL_SetSrcBase, uint32_t)
SETTER(VL_SetSrcStride, uint32_t) SETTER(VL_SetUMask, int32_t) SETTER(VL_SetVMask, int32_t)
SETTER(VL_SetUClamp, int32_t) SETTER(VL_SetVClamp, int32_t) SETTER(VL_SetSrcColorNoPad, int32_t)
SETTER(VL_SetChromaKey, int32_t) SETTER(VL_SetALUMode, int32_t) SETTER(VL_SetYUV2RGB, int32_t)
SETTER(VL_SetTranspReject, int32_t) SETTER(VL_SetFogEnable, int32_t) SETTER(VL_SetPatEnable, int32_t)
int VL_Triangle(V_CmdBuffer*, int, const void*, const void*, const void*) { return VL_SUCCESS; }
int VL_Tristrip(V_CmdBuffer*, int, int, const void*) { return VL_SUCCESS; }
int VL_Trifan(V_CmdBuffer*, int, int, const void*) { return VL_SUCCESS; }
int VL_Line(V_CmdBuffer*, int, const void*, const void*) { return VL_SUCCESS; }
int VL_AALine(V_CmdBuffer*, int, const void*, const void*) { return VL_SUCCESS; }
int VL_AAEdge(V_CmdBuffer*, int, const void*, const void*) { return VL_SUCCESS; }
int VL_Square(V_CmdBuffer*, int, int32_t, const void*) { return VL_SUCCESS; }
int VL_VertexSize(int) { return 0; }
// Every name has a space on both sides, the first and last included, so a search for " Specular "
// finds the whole name and not part of a longer one.
const char* VL_GetExtensions(V_Handle) { return " Specular SurfaceTexturePalette "; }
// The answer is null whatever the name, so the pointer has to be tested before it is called.
void* VL_GetExtensionFunction(const char*) { return nullptr; }

namespace plat::board {
void set_recording(Record, bool) {}
std::string take_recording() { return {}; }
std::string decode(const uint32_t*, size_t, Record) { return {}; }
bool read_buffer(VL_Surface, int, std::vector<uint16_t>&) { return false; }
bool read_z(VL_Surface, std::vector<uint32_t>&) { return false; }
bool write_buffer(VL_Surface, int, const std::vector<uint16_t>&) { return false; }
// The static local keeps the returned reference valid after the call; all callers share this one
// frame.
const Frame& last_frame() { static Frame f; return f; }
void set_settings(const Settings&) {}
// Returns a value-initialized Settings, whatever set_settings was given before.
Settings settings() { return {}; }
void reset_for_tests() {}
}
