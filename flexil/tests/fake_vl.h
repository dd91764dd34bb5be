#pragma once

#include <string>
#include <vector>

namespace fakevl {
// The calls since the last take, one line each: "SetSrcFunc 1",
// "InstallTextureMap tex0 10000 10000", "cmd 00020018 x y u v ...", "flip".
std::vector<std::string> take();
}  // namespace fakevl
