// Stand-ins for the menus, sizes, board and drawing that the model calls,
// recording each call as a short text.
#pragma once

#include <string>
#include <vector>

namespace fake {
extern std::vector<std::string> calls;     // "append 0", "lock 2", "zoom", ...
extern std::vector<std::string> messages;  // every Msg text
extern bool locked[10];
void reset();
// Calls whose text starts with `prefix`.
std::vector<std::string> only(const std::string& prefix);
}  // namespace fake
