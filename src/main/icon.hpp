#pragma once
#include <cstdint>
#include <vector>

namespace kronvel {

// The procedural clock icon: size*size RGBA, straight alpha, rows from the top.
std::vector<std::uint8_t> make_icon_rgba(std::uint32_t size);

}  // namespace kronvel
