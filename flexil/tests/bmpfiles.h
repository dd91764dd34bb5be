// Small BMP files for tests: 24-, 8- and 4-bit, filled by a colour function.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace bmpfiles {
using Colour = std::function<uint32_t(int x, int y)>;  // 0xRRGGBB
bool write24(const std::string& path, int w, int h, const Colour& c);
// 8-bit: palette entry i is pal(i); pixel index from idx(x, y).
bool write8(const std::string& path, int w, int h, const std::function<uint32_t(int)>& pal,
            const std::function<int(int, int)>& idx);
bool write4(const std::string& path, int w, int h, const std::function<uint32_t(int)>& pal,
            const std::function<int(int, int)>& idx);
}  // namespace bmpfiles
