// Test hooks of the Win32 layer: what the platform was asked to show or do,
// and failures to inject. Part of plat_win32.
#pragma once

#include <windows.h>

#include <plat/core.h>

#include <string>
#include <vector>

namespace plat::test {

struct MessageRecord { std::string caption, text; UINT type = 0; };
const std::vector<MessageRecord>& messages();
const std::vector<std::string>& crt_reports();
const std::vector<std::string>& shell_requests();   // "open <path> in <dir>"
const std::vector<std::string>& display_changes();  // "800x600x32" / "restore"
const std::vector<std::string>& sounds();           // "play SNDSPLASH" / "stop"
void clear_sinks();

// Makes the named call fail: "RegisterClassA", "CreateWindowExA",
// "LoadLibraryA:winmm", "GetProcAddress:PlaySound", "ChoosePixelFormat",
// "SetPixelFormat", "wglCreateContext", "ChangeDisplaySettings" (value = the
// result to answer). Other layers may test for their own names with failing().
// Whole programs get the same through PLAT_FAIL=name[=value][,name...].
void fail(const std::string& what, long value = 0);
void clear_failures();
// True (and the injected value) when `what` was made to fail.
bool failing(const std::string& what, long* value = nullptr);

// The file dialog's next answer: a path, or "cancel".
void answer_file(const std::string& path_or_cancel);
// Moves the layer clock (virtual clock only).
void advance(uint32_t ms);
// Sets the multimedia clock's offset (timeGetTime = offset + ms).
void set_time_offset(uint32_t offset);

// Forgets every window, class, timer, menu and queued message (between
// unit tests).
void reset_windows();

}  // namespace plat::test
